// The symbol uses that expressions note while they are evaluated, waiting to be committed
// to the symbol tables: each once, in the order they were first made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/text_pool.hpp"

namespace morvane {

// One waiting note with its texts.
struct SymbolUse {
  std::string name;
  std::string file;
  std::string scope_prefix;
  std::string module_path;
  std::int64_t line = 0;
  std::uint8_t global = 0;
  friend bool operator==(const SymbolUse&, const SymbolUse&) = default;
};

// A note is a handful of numbers: its name, scope prefix, file and module path each by
// number in a pool of texts that outlives the notes, so a name used a thousand times is
// kept once and a note copies no text. The scope prefix of the scope in force is worked out
// only when the scope changes (scope_of). An open-addressing index over the notes keeps the
// "no equal note twice" test to one probe. Cutting back (truncate) only ever removes the
// newest notes, so the index drops them slot by slot. Copies are deep.
class SymbolUseLog {
 public:
  struct Note {
    std::uint32_t name = 0;         // number in names()
    std::uint32_t scope = 0;        // number in scopes()
    std::uint32_t file = 0;         // number in texts()
    std::uint32_t module_path = 0;  // number in texts()
    std::uint8_t global = 0;
    std::int64_t line = 0;
  };

  SymbolUseLog();

  // Appends the note unless an equal one is waiting, or the log takes no more notes; true
  // when it was appended.
  bool add(std::string_view name, std::string_view file, std::string_view scope_prefix,
           std::string_view module_path, std::int64_t line, std::uint8_t global) {
    if (!taking_) return false;
    return add_scoped(name, text_hash(name), file, scope_id(scope_prefix), module_path, line, global);
  }
  // The same with the name's text_hash worked out by the caller and the scope prefix by
  // its number (scope_id, scope_of).
  bool add_scoped(std::string_view name, std::uint64_t name_hash, std::string_view file, std::uint32_t scope,
                  std::string_view module_path, std::int64_t line, std::uint8_t global);

  // The number of a scope prefix.
  std::uint32_t scope_id(std::string_view scope_prefix) {
    return intern_remembered(scopes_, last_scope_, scope_prefix);
  }
  // The number of the scope prefix of the scope (module path, current label, case flag);
  // `make_prefix()` gives its text, and is called only when the scope differs from the one
  // asked about last.
  template <class MakePrefix>
  std::uint32_t scope_of(std::string_view module_path, std::string_view label, bool case_insensitive,
                         MakePrefix&& make_prefix) {
    if (scope_known_ && case_insensitive == scope_case_ && same_text(label, scope_label_) &&
        same_text(module_path, scope_module_))
      return scope_known_id_;
    scope_module_.assign(module_path);
    scope_label_.assign(label);
    scope_case_ = case_insensitive;
    scope_known_ = true;
    return scope_known_id_ = scope_id(make_prefix());
  }

  // Forgets the newest notes down to `length`.
  void truncate(std::size_t length);
  // Forgets every note; the pools keep their texts for the next ones.
  void clear();

  // Notes made after the next commit are read by no one when no later commit follows it:
  // from then on the log takes none, and callers can skip building them.
  void stop_after_next_commit() { stop_after_commit_ = true; }
  // For an assembly where nothing reads any use: the log takes none from now on.
  void stop() { taking_ = false; }
  // The notes wait past the commit that would take them (which stops the log instead)
  // for a reader after the assembly.
  void defer_commit() { deferred_ = true; }
  bool commit_deferred() const { return deferred_; }
  // The log becomes one whose next commit takes its notes and ends it.
  void end_deferral() {
    deferred_ = false;
    stop_after_commit_ = true;
  }
  // Forgets the notes a commit has taken over, and stops taking notes when so told.
  void committed() {
    clear();
    if (stop_after_commit_) taking_ = false;
  }
  bool taking() const { return taking_; }

  std::size_t size() const { return notes_.size(); }
  const std::vector<Note>& waiting() const { return notes_; }
  const TextPool& names() const { return names_; }
  const TextPool& scopes() const { return scopes_; }
  const TextPool& texts() const { return texts_; }  // files and module paths
  // The waiting notes with their texts, in the order they were made.
  std::vector<SymbolUse> notes() const;

 private:
  TextPool names_;
  TextPool scopes_;
  TextPool texts_;
  std::uint32_t last_scope_ = TextPool::kNone;
  std::uint32_t last_file_ = TextPool::kNone;
  std::uint32_t last_module_ = TextPool::kNone;
  // The scope scope_of was asked about last, and the number of its prefix.
  std::string scope_module_;
  std::string scope_label_;
  std::uint32_t scope_known_id_ = 0;
  bool scope_case_ = false;
  bool scope_known_ = false;
  std::vector<Note> notes_;
  std::vector<std::uint32_t> index_;  // position + 1 of a waiting note, 0 where empty
  bool taking_ = true;
  bool stop_after_commit_ = false;
  bool deferred_ = false;
};

}  // namespace morvane
