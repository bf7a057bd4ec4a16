// Helpers shared by the context tests: a context with one file level open, token
// lists for small expressions, and diagnostic lookups.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "context/assembler_context.hpp"
#include "lex/token.hpp"

namespace morvane::testing_support {

inline AssemblerContext context_in_file(const std::string& file = "main.asm", std::int64_t line = 1) {
  AssemblerContext ctx = ctx_constructor();
  // The file level has to be open before the line number is set, because line_numbers.back() needs
  // an entry to write to.
  auto opened = ctx_apply_definitions(ctx, file, {});
  (void)opened;
  ctx.session.line_numbers.back() = line;
  ctx.session.pass = 1;
  return ctx;
}

inline Token id(const std::string& name) { return Token::identifier(name); }
inline Token num(std::int64_t v) { return Token::num(v); }
inline Token op(Operator o) { return Token::op(o); }
inline Token plus() { return op(Operator::Plus); }
inline Token minus() { return op(Operator::Minus); }

// Keeps order and duplicates, so a test can check how often a code was reported as well as which
// codes came.
inline std::vector<std::uint32_t> codes_of(const std::vector<AsmDiagnostic>& diags) {
  std::vector<std::uint32_t> out;
  for (const auto& d : diags) out.push_back(d.code);
  return out;
}

// Writes straight into the label table: a second definition replaces the first, and no section is
// recorded, so tests that need one fill sections() themselves.
inline void define_label(AssemblerContext& ctx, const std::string& qualified, std::int64_t value) {
  ctx.symbols.labels()[qualified] = value;
}

}  // namespace morvane::testing_support
