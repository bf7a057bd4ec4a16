// INCLUDE and INCBIN (also BINARY): the directives that bring other files into the
// assembly. Finding and reading the files, and the nested statement loop, live in
// assembler/include_file.*; these handlers read the operands and place the bytes.
#include <string>
#include <vector>

#include <fmt/core.h>

#include "assembler/include_file.hpp"
#include "assembler/script_hooks.hpp"
#include "assembler/statement_cursor.hpp"
#include "diag/source_file.hpp"
#include "directives/directives.hpp"

namespace morvane {

namespace {

bool names_script(const std::string& name) {
  constexpr std::string_view suffix = ".vesk";
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

DirectiveResult include_script(Assembler& assembler, const std::string& path, const std::string& display) {
  asm_verbose_info(assembler, fmt::format("including script `{}`", display));
  auto text = read_source_text(assembler.documents, path);
  if (!text) return Err{std::move(text).error()};
  if (text->empty()) return std::vector<DataItem>{};
  if (auto ran = vesk_include_file(assembler, display, *text); !ran) return Err{std::move(ran).error()};
  return std::vector<DataItem>{};
}

// Gives the label written just before INCBIN the file's length as its size, so that
// `sizeof` of it reads the number of bytes included.
void size_preceding_labels(Assembler& assembler, std::size_t count) {
  const SessionState& s = assembler.ctx.session;
  SymbolTables& t = assembler.ctx.symbols;
  const auto at_location = [&](const std::string& name) {
    const auto it = t.labels().find(name);
    return it != t.labels().end() && it->second == s.location;
  };
  const std::string& owner = s.scope.current_label;
  if (!owner.empty() && at_location(owner)) t.struct_sizes[owner] = static_cast<std::int64_t>(count);
  if (s.last_label && *s.last_label != owner && at_location(*s.last_label))
    t.struct_sizes[*s.last_label] = static_cast<std::int64_t>(count);
}

}  // namespace

DirectiveResult directive_include(Assembler& assembler) {
  auto name = directive_read_name(assembler);
  if (!name) return Err{std::move(name).error()};
  auto path = resolve_source_file(assembler, *name);
  if (!path) return Err{std::move(path).error()};
  const std::string display = include_display_path(*path);
  if (names_script(*name)) return include_script(assembler, *path, display);
  if (auto included = include_source_file(assembler, *path, display); !included)
    return Err{std::move(included).error()};
  return std::vector<DataItem>{};
}

DirectiveResult directive_binary(Assembler& assembler) {
  auto name = directive_read_name(assembler);
  if (!name) return Err{std::move(name).error()};
  auto path = resolve_source_file(assembler, *name);
  if (!path) return Err{std::move(path).error()};
  const std::string display = include_display_path(*path);
  asm_verbose_info(assembler, fmt::format("including binary `{}`", display));
  auto bytes = read_binary_file(assembler, *path, display);
  if (!bytes) return Err{std::move(bytes).error()};
  size_preceding_labels(assembler, bytes->size());
  std::vector<DataItem> items;
  items.reserve(bytes->size());
  for (std::uint8_t byte : *bytes) items.emplace_back(item::Byte{byte});
  return items;
}

}  // namespace morvane
