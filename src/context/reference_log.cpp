/*
 * Answers two questions from one list of numbered entries: at which files and lines a name occurs,
 * and which distinct names occur in each scope. Both scan all the entries and turn numbers into
 * text only for the results.
 */
#include "context/reference_log.hpp"

#include <unordered_set>

namespace morvane {

std::vector<SourceSite> ReferenceLog::sites(std::string_view name) const {
  std::vector<SourceSite> out;
  const std::uint32_t id = names_.find(name, text_hash(name));
  if (id == TextPool::kNone) return out;
  for (const Entry& e : entries_)
    if (e.name == id) out.push_back(SourceSite{std::string(files_.text(e.file)), e.line});
  return out;
}

std::unordered_map<std::string, std::vector<std::string>> ReferenceLog::names_by_scope() const {
  std::vector<std::vector<std::uint32_t>> by_scope(scopes_.size());
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(entries_.size());
  // Scope in the high half and name in the low half make one key per pair: scope 2 with name 5
  // gives 0x200000005, listed once.
  for (const Entry& e : entries_)
    if (seen.insert(std::uint64_t{e.scope} << 32 | e.name).second) by_scope[e.scope].push_back(e.name);
  std::unordered_map<std::string, std::vector<std::string>> out;
  for (std::uint32_t scope = 0; scope < by_scope.size(); ++scope) {
    if (by_scope[scope].empty()) continue;
    std::vector<std::string>& names = out[std::string(scopes_.text(scope))];
    names.reserve(by_scope[scope].size());
    for (std::uint32_t name : by_scope[scope]) names.emplace_back(names_.text(name));
  }
  return out;
}

}  // namespace morvane
