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

// A note keeps its name and scope prefix as text in the log's own store, where a run of
// notes under one scope shares one copy, and its file and module path by number in a pool
// of texts that outlives the notes. An open-addressing index over the notes keeps the
// "no equal note twice" test to one hash of the name. Cutting back (truncate) only ever
// removes the newest notes, so the index drops them slot by slot and the store shrinks
// back to where they began. Copies are deep.
class SymbolUseLog {
 public:
  struct Note {
    std::uint64_t name_hash = 0;   // text_hash of the name
    std::uint64_t scope_hash = 0;  // text_hash of the scope prefix
    TextSpan name;
    TextSpan scope_prefix;
    std::uint32_t file = 0;  // numbers in texts()
    std::uint32_t module_path = 0;
    std::uint32_t store_before = 0;  // the store's size before this note added to it
    std::uint8_t global = 0;
    std::int64_t line = 0;
  };

  SymbolUseLog();

  // Appends the note unless an equal one is waiting, or the log takes no more notes; true
  // when it was appended.
  bool add(std::string_view name, std::string_view file, std::string_view scope_prefix,
           std::string_view module_path, std::int64_t line, std::uint8_t global) {
    return add(name, text_hash(name), file, scope_prefix, module_path, line, global);
  }
  // The same with the name's text_hash worked out by the caller.
  bool add(std::string_view name, std::uint64_t name_hash, std::string_view file, std::string_view scope_prefix,
           std::string_view module_path, std::int64_t line, std::uint8_t global);
  // Forgets the newest notes down to `length`.
  void truncate(std::size_t length);
  // Forgets every note; the pool keeps its texts for the next ones.
  void clear();

  // Notes made after the next commit are read by no one when no later commit follows it:
  // from then on the log takes none, and callers can skip building them.
  void stop_after_next_commit() { stop_after_commit_ = true; }
  // For an assembly where nothing reads any use: the log takes none from now on.
  void stop() { taking_ = false; }
  // Forgets the notes a commit has taken over, and stops taking notes when so told.
  void committed() {
    clear();
    if (stop_after_commit_) taking_ = false;
  }
  bool taking() const { return taking_; }

  std::size_t size() const { return notes_.size(); }
  const std::vector<Note>& waiting() const { return notes_; }
  std::string_view text(TextSpan span) const { return store_.text(span); }
  const TextPool& texts() const { return texts_; }
  // The waiting notes with their texts, in the order they were made.
  std::vector<SymbolUse> notes() const;

 private:
  TextPool texts_;
  std::uint32_t last_file_ = TextPool::kNone;
  std::uint32_t last_module_ = TextPool::kNone;
  TextStore store_;  // the notes' names and scope prefixes
  std::vector<Note> notes_;
  std::vector<std::uint32_t> index_;  // position + 1 of a waiting note, 0 where empty
  bool taking_ = true;
  bool stop_after_commit_ = false;
};

}  // namespace morvane
