// Token rewrites of macro and REP bodies: marking parameters when a body is recorded,
// substituting arguments and local-label names when it is expanded, and renaming the
// local labels of each REP repetition. Pure functions over token lists; thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lex/token.hpp"

namespace morvane {

// Parameter name -> the argument's tokens (source order).
using MacroArgBinding = std::map<std::string, std::vector<Token>>;
// Local label name (no colons) -> the name one expansion gives it.
using LocalLabelMap = std::map<std::string, std::string>;

// Every identifier that names a parameter (also inside groups and indexed operands)
// becomes a MacroParam token. Same length and order.
std::vector<Token> macro_param_mark(const std::vector<Token>& tokens, const std::vector<std::string>& params);
// The same over a line's entries; the written texts and columns stay.
std::vector<LexToken> macro_param_mark_entries(std::vector<LexToken> entries, const std::vector<std::string>& params);

// Parameter tokens become their argument's tokens, local labels their expansion's names,
// and `sizeof`/suffix calls of a parameter bound to one name take that name.
std::vector<Token> macro_param_substitute(const std::vector<Token>& tokens, const MacroArgBinding& binding,
                                          const LocalLabelMap& locals);
// The same over a line's entries; an argument's entries take the parameter's column.
std::vector<LexToken> macro_param_substitute_entries(const std::vector<LexToken>& entries,
                                                     const std::map<std::string, std::vector<LexToken>>& args,
                                                     const MacroArgBinding& binding, const LocalLabelMap& locals);

// The name of a local label in one REP repetition. It keeps its leading point, so that it
// stays local to the enclosing label and does not end that label's scope.
std::string rep_local_name(std::string_view name, std::uint64_t serial, std::uint64_t iteration);
// The name of a local label in one macro expansion (kept local for the same reason).
std::string macro_local_name(std::string_view macro, std::string_view name, std::uint64_t expansion);
// A label name without its leading points and trailing colons.
std::string local_label_stem(std::string_view name);
// The name a label-defining identifier gives (trailing colons removed), as a view of it.
std::string_view trailing_colons_dropped(std::string_view name);
// The same as a string of its own.
std::string without_trailing_colons(std::string_view name);

// Renames the identifiers of `tokens` that `labels` holds (local labels defined in the REP
// body, without colons) for repetition `iteration` of the REP expansion `serial`.
std::vector<Token> rep_label_mangle(const std::vector<Token>& tokens, const std::vector<std::string>& labels,
                                    std::uint64_t serial, std::uint64_t iteration);

}  // namespace morvane
