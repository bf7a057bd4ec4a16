// Building the discard report text.
#include "formats/discard_report.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace morvane {

namespace {

std::string size_text(std::uint64_t size) { return fmt::format("{} {}", size, size == 1 ? "byte" : "bytes"); }

const char* sweeps_text(const AssemblyResult& assembly) {
  if (assembly.gc_modules && assembly.gc_libraries) return "--gc-modules and --gc-libraries";
  if (assembly.gc_modules) return "--gc-modules";
  if (assembly.gc_libraries) return "--gc-libraries";
  // The escaped bytes are the UTF-8 form of an em dash, so the output does not depend on the
  // encoding the compiler assumes for the source.
  return "nothing \xE2\x80\x94 no sweep ran";
}

// The swept names of one owner with their sizes; `size` is kept equal to the sum over `entries`.
// `has_module` stays false for the group of ownerless names, which therefore can't be reported as
// removed entirely.
struct Group {
  std::vector<std::pair<std::string, std::uint64_t>> entries;
  std::uint64_t size = 0;
  bool has_module = false;
};

}  // namespace

// Puts each swept name into one group, then prints the groups in name order. If module `m` lost
// `a` (3 bytes) and `b` (1 byte) and owns nothing more, the text has `m: 4 bytes, entirely`, the
// two indented entries and `Total: 4 bytes`.
std::string discard_report_text(const AssemblyResult& assembly) {
  const AssemblerContext& ctx = assembly.symbols;
  std::string out = fmt::format("# Discarded by {}\n\n", sweeps_text(assembly));
  if (ctx.swept_names.empty()) return out + "Nothing was discarded.\n";

  // The set drops repeated names, which would otherwise be listed twice and counted twice in the
  // totals.
  const std::set<std::string> names(ctx.swept_names.begin(), ctx.swept_names.end());
  std::map<std::string, Group> groups;
  std::uint64_t total = 0;
  for (const std::string& name : names) {
    std::uint64_t size = 0;
    // A name without an extent is still listed, with 0 bytes. Comparing before subtracting
    // matters: an end below the start would turn into a huge unsigned size.
    if (auto extent = ctx.symbols.extents().find(name); extent != ctx.symbols.extents().end())
      size = extent->second.end > extent->second.start
                 ? static_cast<std::uint64_t>(extent->second.end - extent->second.start)
                 : 0;
    auto owner = ctx.symbols.owners().find(name);
    const bool has_module = owner != ctx.symbols.owners().end();
    Group& group = groups[has_module ? owner->second : std::string("(no module)")];
    group.has_module = group.has_module || has_module;
    group.entries.emplace_back(name, size);
    group.size += size;
    total += size;
  }

  // Modules that still own an extent; a group whose name is among them lost only a part.
  std::set<std::string> still_owning;
  for (const OwnerExtent& owner : ctx_extents_by_owner(ctx)) still_owning.insert(owner.owner);
  for (auto& [name, group] : groups) {
    // A module of which nothing is left was removed entirely.
    const bool entirely = group.has_module && !still_owning.count(name);
    out += fmt::format("{}: {}{}\n", name, size_text(group.size), entirely ? ", entirely" : "");
    std::sort(group.entries.begin(), group.entries.end());
    for (const auto& [entry, size] : group.entries) out += fmt::format("    {} {}\n", entry, size_text(size));
  }
  out += fmt::format("\nTotal: {}\n", size_text(total));
  return out;
}

}  // namespace morvane
