// Every committed use of a name, in commit order: the name it counts for, the scope
// prefix it was made under, and where. The log only appends; the per-name and per-scope
// views are built when asked for, which an assembly does at most once or twice.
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
    // A run of uses under one scope shares the newest entry's copy of its prefix.
    const bool same_scope =
        !entries_.empty() && same_text(store_.text(entries_.back().scope_prefix), scope_prefix);
    const TextSpan scope = same_scope ? entries_.back().scope_prefix : store_.append(scope_prefix);
    entries_.push_back(Entry{store_.append(name), scope, intern_remembered(files_, last_file_, file), line});
  }
  void reserve(std::size_t more) { entries_.reserve(entries_.size() + more); }
  std::size_t size() const { return entries_.size(); }

  // Where `name` was used, in commit order; empty when it never was.
  std::vector<SourceSite> sites(std::string_view name) const;
  // Scope prefix -> the names used under it, each once, in the order of their first use.
  std::unordered_map<std::string, std::vector<std::string>> names_by_scope() const;

 private:
  struct Entry {
    TextSpan name;
    TextSpan scope_prefix;
    std::uint32_t file = 0;  // number in files_
    std::int64_t line = 0;
  };
  TextStore store_;  // names and scope prefixes
  TextPool files_;
  std::uint32_t last_file_ = TextPool::kNone;
  std::vector<Entry> entries_;
};

}  // namespace morvane
