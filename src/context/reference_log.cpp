#include "context/reference_log.hpp"

#include <unordered_set>

namespace morvane {

std::vector<SourceSite> ReferenceLog::sites(std::string_view name) const {
  std::vector<SourceSite> out;
  for (const Entry& e : entries_)
    if (same_text(store_.text(e.name), name))
      out.push_back(SourceSite{std::string(files_.text(e.file)), e.line});
  return out;
}

std::unordered_map<std::string, std::vector<std::string>> ReferenceLog::names_by_scope() const {
  // Numbers for the texts first, so that the pairs are cheap to tell apart.
  TextPool texts;
  std::vector<std::vector<std::uint32_t>> by_scope;
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(entries_.size());
  for (const Entry& e : entries_) {
    const std::uint32_t scope = texts.intern(store_.text(e.scope_prefix));
    const std::uint32_t name = texts.intern(store_.text(e.name));
    if (by_scope.size() < texts.size()) by_scope.resize(texts.size());
    if (seen.insert(std::uint64_t{scope} << 32 | name).second) by_scope[scope].push_back(name);
  }
  std::unordered_map<std::string, std::vector<std::string>> out;
  for (std::uint32_t scope = 0; scope < by_scope.size(); ++scope) {
    if (by_scope[scope].empty()) continue;
    std::vector<std::string>& names = out[std::string(texts.text(scope))];
    names.reserve(by_scope[scope].size());
    for (std::uint32_t name : by_scope[scope]) names.emplace_back(texts.text(name));
  }
  return out;
}

}  // namespace morvane
