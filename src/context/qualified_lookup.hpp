// Lookups of a name under the current scope that build the qualified text only when it
// differs from the name (inside a MODULE, for a local label, or with case folding).
// Reads one context on its own thread.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "context/assembler_context.hpp"

namespace morvane {

// True when ctx_qualify_name would give the name back unchanged.
inline bool name_is_own_qualified(const AssemblerContext& context, std::string_view name) {
  return !context.symbols.case_insensitive && context.session.scope.module_path.empty() &&
         (name.empty() || name.front() != '.');
}

inline constexpr std::size_t kQualifyOnStack = 128;

// Calls `fn` with the qualified name as a view; it must not keep the view.
template <class Fn>
auto with_qualified_name(const AssemblerContext& context, std::string_view name, Fn&& fn) {
  if (name_is_own_qualified(context, name)) return fn(name);
  // A plain name inside a MODULE without case folding is the module path, a dot and the
  // name: laid out on the stack rather than in a string of its own.
  const std::string& module = context.session.scope.module_path;
  if (!context.symbols.case_insensitive && !name.empty() && name.front() != '.' &&
      module.size() + name.size() < kQualifyOnStack && name.find('.') == std::string_view::npos) {
    char buffer[kQualifyOnStack];
    std::memcpy(buffer, module.data(), module.size());
    buffer[module.size()] = '.';
    std::memcpy(buffer + module.size() + 1, name.data(), name.size());
    return fn(std::string_view(buffer, module.size() + 1 + name.size()));
  }
  const std::string qualified = ctx_qualify_name(context, name);
  return fn(std::string_view(qualified));
}

// ctx_label_defined and ctx_constant_defined in one lookup.
struct NameHolders {
  bool label = false;
  bool constant = false;
};
NameHolders ctx_name_tables(const AssemblerContext& context, std::string_view name);

// Which table gave ctx_symbol_operand_quiet its value.
struct NameRead {
  enum class Kind : std::uint8_t { Other, Label, Extern };
  Kind kind = Kind::Other;
  std::uint32_t id = NameIndex::kNone;  // a label's number in the name index
};

// What ctx_symbol_operand gives, with the same note, but nothing in place of its error:
// for callers that would throw the error away, which then costs nothing to build. With
// `read`, that learns which table gave the value.
std::optional<ExprValue> ctx_symbol_operand_quiet(AssemblerContext& context, std::string_view name,
                                                  NameRead* read = nullptr);

}  // namespace morvane
