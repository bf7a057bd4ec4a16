// Telling a symbol use log's notes apart: the hash and equality of a note, and the filter
// that passes over the repeats of a log that was only appended to (a deferred one), so that
// each note counts once, where it was first made.
#pragma once

#include <cstdint>
#include <vector>

#include "context/symbol_use_log.hpp"

namespace morvane {

inline std::uint64_t note_hash(std::uint32_t name, std::uint32_t scope, std::uint32_t file, std::uint32_t module_path,
                               std::int64_t line, std::uint8_t global) {
  std::uint64_t h = (std::uint64_t{name} << 32 | scope) * 0x9E3779B97F4A7C15ull;
  h ^= (std::uint64_t{file} << 33 | std::uint64_t{module_path} << 1 | global) +
       static_cast<std::uint64_t>(line) * 0x632BE59BD9B4E019ull;
  return mix_bits(h);
}

inline std::uint64_t note_hash(const SymbolUseLog::Note& n) {
  return note_hash(n.name, n.scope, n.file, n.module_path, n.line, n.global);
}

inline bool same_note(const SymbolUseLog::Note& n, std::uint32_t name, std::uint32_t scope, std::uint32_t file,
                      std::uint32_t module_path, std::int64_t line, std::uint8_t global) {
  return n.name == name && n.scope == scope && n.line == line && n.file == file && n.module_path == module_path &&
         n.global == global;
}

// Notes are kept by address: the log they come from must not change while the filter is used.
class SymbolUseRepeats {
 public:
  // True when an equal note was passed before; the note is remembered otherwise.
  bool repeat(const SymbolUseLog::Note& n) {
    if ((taken_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = note_hash(n) & mask;
    for (; slots_[i] != nullptr; i = (i + 1) & mask)
      if (same_note(*slots_[i], n.name, n.scope, n.file, n.module_path, n.line, n.global)) return true;
    slots_[i] = &n;
    ++taken_;
    return false;
  }

 private:
  void grow() {
    std::vector<const SymbolUseLog::Note*> slots(slots_.empty() ? 1024 : slots_.size() * 2, nullptr);
    const std::size_t mask = slots.size() - 1;
    for (const SymbolUseLog::Note* kept : slots_)
      if (kept != nullptr) {
        std::size_t i = note_hash(*kept) & mask;
        while (slots[i] != nullptr) i = (i + 1) & mask;
        slots[i] = kept;
      }
    slots_ = std::move(slots);
  }

  std::vector<const SymbolUseLog::Note*> slots_;
  std::size_t taken_ = 0;
};

}  // namespace morvane
