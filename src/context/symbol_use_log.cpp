#include "context/symbol_use_log.hpp"

#include "context/symbol_use_repeats.hpp"

#include <algorithm>
#include <utility>

namespace morvane {

SymbolUseLog::SymbolUseLog() { texts_.intern(std::string_view()); }  // the empty text is number 0

bool SymbolUseLog::add_scoped(std::string_view name, std::uint64_t name_hash, std::string_view file,
                              std::uint32_t scope, std::string_view module_path, std::int64_t line,
                              std::uint8_t global) {
  if (!taking_) return false;
  const std::uint32_t file_id = intern_remembered(texts_, last_file_, file);
  const std::uint32_t module_id =
      module_path.empty() ? 0 : intern_remembered(texts_, last_module_, module_path);
  // The same name noted twice in a row (checked, then evaluated) is the common repeat: it is
  // told by the name's text, before the name is looked up.
  if (!notes_.empty()) {
    const Note& last = notes_.back();
    if (last.line == line && last.scope == scope && last.file == file_id && last.module_path == module_id &&
        last.global == global && same_text(names_.text(last.name), name))
      return false;
  }
  const std::uint32_t name_id = names_.intern(name, name_hash);
  // A deferred log is only appended to: its later commit passes over repeats instead.
  if (deferred_) {
    notes_.push_back(Note{name_id, scope, file_id, module_id, global, line});
    return true;
  }
  if ((notes_.size() + 1) * 2 > index_.size()) {
    std::vector<std::uint32_t> index(index_.empty() ? 1024 : index_.size() * 2, 0);
    const std::size_t mask = index.size() - 1;
    // Entered in note order, the same state the adds left, so truncation stays exact.
    for (std::size_t n = 0; n < notes_.size(); ++n) {
      std::size_t i = note_hash(notes_[n]) & mask;
      while (index[i] != 0) i = (i + 1) & mask;
      index[i] = static_cast<std::uint32_t>(n + 1);
    }
    index_ = std::move(index);
  }
  const std::size_t mask = index_.size() - 1;
  std::size_t i = note_hash(name_id, scope, file_id, module_id, line, global) & mask;
  for (; index_[i] != 0; i = (i + 1) & mask)
    if (same_note(notes_[index_[i] - 1], name_id, scope, file_id, module_id, line, global)) return false;
  notes_.push_back(Note{name_id, scope, file_id, module_id, global, line});
  index_[i] = static_cast<std::uint32_t>(notes_.size());
  return true;
}

void SymbolUseLog::truncate(std::size_t length) {
  if (notes_.size() <= length) return;
  if (deferred_) {
    notes_.resize(length);
    return;
  }
  const std::size_t mask = index_.size() - 1;
  while (notes_.size() > length) {
    const auto position = static_cast<std::uint32_t>(notes_.size());
    std::size_t i = note_hash(notes_.back()) & mask;
    while (index_[i] != position) i = (i + 1) & mask;
    index_[i] = 0;
    notes_.pop_back();
  }
}

void SymbolUseLog::clear() {
  // A log that takes no notes after this commit gives its room back; one that goes on
  // keeps it for the next pass's notes.
  if (stop_after_commit_) {
    const bool taking = taking_;
    *this = SymbolUseLog();
    taking_ = taking;
    stop_after_commit_ = true;
    return;
  }
  notes_.clear();
  std::fill(index_.begin(), index_.end(), 0u);
}

std::vector<SymbolUse> SymbolUseLog::notes() const {
  std::vector<SymbolUse> out;
  out.reserve(notes_.size());
  SymbolUseRepeats repeats;
  for (const Note& n : notes_) {
    if (repeats.repeat(n)) continue;
    out.push_back(SymbolUse{std::string(names_.text(n.name)), std::string(texts_.text(n.file)),
                            std::string(scopes_.text(n.scope)), std::string(texts_.text(n.module_path)),
                            n.line, n.global});
  }
  return out;
}

}  // namespace morvane
