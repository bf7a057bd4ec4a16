// Every committed use of a name, in commit order: the name it counts for, the scope
// prefix it was made under, and where. An entry holds each of its texts by number in a
// pool that keeps it once. The log only appends; the per-name and per-scope views are
// built when asked for, which an assembly does at most once or twice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "context/text_pool.hpp"
#include "expr/format_context.hpp"

namespace morvane {

class ReferenceLog {
 public:
  void add(std::string_view name, std::string_view scope_prefix, std::string_view file, std::int64_t line) {
    add_ids(name_id(name, text_hash(name)), scope_id(scope_prefix), file_id(file), line);
  }
  // The numbers that add_ids takes; `hash` is text_hash(name).
  std::uint32_t name_id(std::string_view name, std::uint64_t hash) { return names_.intern(name, hash); }
  std::uint32_t scope_id(std::string_view scope_prefix) {
    return intern_remembered(scopes_, last_scope_, scope_prefix);
  }
  std::uint32_t file_id(std::string_view file) { return intern_remembered(files_, last_file_, file); }
  void add_ids(std::uint32_t name, std::uint32_t scope, std::uint32_t file, std::int64_t line) {
    entries_.push_back(Entry{name, scope, file, line});
  }
  void reserve(std::size_t more) { entries_.reserve(entries_.size() + more); }
  std::size_t size() const { return entries_.size(); }

  // Where `name` was used, in commit order; empty when it never was.
  std::vector<SourceSite> sites(std::string_view name) const;
  // Scope prefix -> the names used under it, each once, in the order of their first use.
  std::unordered_map<std::string, std::vector<std::string>> names_by_scope() const;

 private:
  struct Entry {
    std::uint32_t name = 0;   // number in names_
    std::uint32_t scope = 0;  // number in scopes_
    std::uint32_t file = 0;   // number in files_
    std::int64_t line = 0;
  };
  TextPool names_;
  TextPool scopes_;
  TextPool files_;
  std::uint32_t last_scope_ = TextPool::kNone;
  std::uint32_t last_file_ = TextPool::kNone;
  std::vector<Entry> entries_;
};

}  // namespace morvane
