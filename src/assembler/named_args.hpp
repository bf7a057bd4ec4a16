// `name=value` argument lists of directives (SECTION attributes, the memory spans of the
// `!test` step directives): reading a list and looking names up in it.
// Operates on one Assembler on its own thread; lists are plain values.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembler.hpp"

namespace morvane {

struct NamedArg {
  std::string name;          // lower case
  std::vector<Token> value;  // the operand as written, source order
};
using NamedArgList = std::vector<NamedArg>;

// The option name of a token: an identifier's text or a directive word's display name,
// lower-cased; none for every other token.
std::optional<std::string> named_arg_opt_clone(const Token& token);
inline std::optional<std::string> token_option_name(const Token& token) { return named_arg_opt_clone(token); }
// The next statement tokens are a name followed by `=`.
bool tokens_next_is_named_arg(Assembler& assembler);
// "cannot mix positional and `name=value` arguments on `{}`" when a named argument is next.
Result<void, AsmDiagnostic> stmt_reject_named_arg(Assembler& assembler, std::string_view directive);
// Reads `name=value[, name=value...]`; names must be among `accepted` (compared exactly).
Result<NamedArgList, AsmDiagnostic> named_args_parse(Assembler& assembler, std::string_view directive,
                                                     std::span<const std::string_view> accepted);
const std::vector<Token>* named_arg_find(const NamedArgList& list, std::string_view name);
bool named_arg_list_contains(const NamedArgList& list, std::string_view name);

}  // namespace morvane
