/*
 * Rewrites token lists in two stages: recording turns identifiers that name a parameter into
 * MacroParam tokens, and expansion replaces those with the argument's tokens and renames local
 * labels. Marking has to come first, because substitution looks up plain identifiers only among
 * the local labels, never among the arguments. Both stages recurse into groups and indexed
 * operands. REP bodies go through the same substitution with an empty argument binding. No state
 * is kept between calls; the numbers that make label names distinct come from the caller.
 */
#include "assembler/macro_substitute.hpp"

#include <algorithm>

#include <fmt/core.h>

namespace morvane {

namespace {

bool has_nested_list(const Token& token) { return token.is(TokenKind::Group) || token.is(TokenKind::Indexed); }

// The whole text must match, so an identifier with the text `count:` is not taken for the
// parameter `count`. Nested lists are marked in their stored order, which keeps a group's reversed
// list reversed.
Token mark_token(Token token, const std::vector<std::string>& params) {
  if (token.is(TokenKind::Identifier)) {
    if (std::find(params.begin(), params.end(), token.text) != params.end()) return Token::macro_param(token.text);
    return token;
  }
  if (has_nested_list(token)) token.list = macro_param_mark(token.list, params);
  return token;
}

bool is_sizeof_or_suffix(const Token& token) {
  return token.is(TokenKind::PseudoCall) &&
         (token.call_kind() == PseudoCallKind::Sizeof || token.call_kind() == PseudoCallKind::Suffix);
}

// Appends the substitution of one token to `out`. `reversed`: `out` is a Group's list,
// kept last token first, so an argument goes in backwards.
void substitute_into(const Token& token, const MacroArgBinding& binding, const LocalLabelMap& locals, bool reversed,
                     std::vector<Token>& out) {
  switch (token.kind) {
    case TokenKind::Identifier: {
      // The map's keys have no colons, so both `.loop:` and `.loop` find the key `.loop`.
      if (auto it = locals.find(without_trailing_colons(token.text)); it != locals.end()) {
        out.push_back(Token::identifier(it->second));
        return;
      }
      out.push_back(token);
      return;
    }
    case TokenKind::MacroParam: {
      auto it = binding.find(token.text);
      // A parameter without a binding vanishes from the output.
      if (it == binding.end()) return;
      // Example: the group `(n + 1)` is stored as `1 + n`. With n bound to `a - b`, the argument
      // goes in as `b - a`, giving `1 + b - a`, which reads from the end as `a - b + 1`.
      if (reversed) {
        out.insert(out.end(), it->second.rbegin(), it->second.rend());
      } else {
        out.insert(out.end(), it->second.begin(), it->second.end());
      }
      return;
    }
    case TokenKind::Group:
    case TokenKind::Indexed: {
      Token copy = token;
      copy.list.clear();
      const bool group = token.is(TokenKind::Group);
      // The direction follows the kind of the token that owns this list and is not inherited, so
      // an indexed operand inside a group is filled in source order again.
      for (const Token& inner : token.list) substitute_into(inner, binding, locals, group, copy.list);
      out.push_back(std::move(copy));
      return;
    }
    default:
      break;
  }
  if (is_sizeof_or_suffix(token) && !token.global()) {
    // The call has room for one name only, so the argument must be a single identifier or global
    // reference. Otherwise the call is passed on with the parameter's name still in it.
    if (auto it = binding.find(token.text); it != binding.end() && it->second.size() == 1) {
      const Token& arg = it->second.front();
      if (arg.is(TokenKind::Identifier) || arg.is(TokenKind::GlobalRef)) {
        Token copy = token;
        copy.text = arg.text;
        // Overwrites the copied flag so that it tells whether the argument was a GlobalRef.
        copy.flag = arg.is(TokenKind::GlobalRef);
        out.push_back(std::move(copy));
        return;
      }
    }
  }
  out.push_back(token);
}

}  // namespace

// The result points into the caller's characters and must not outlive them;
// without_trailing_colons gives an owned copy.
std::string_view trailing_colons_dropped(std::string_view name) {
  while (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return name;
}

std::string without_trailing_colons(std::string_view name) { return std::string(trailing_colons_dropped(name)); }

// Example: `..loop:` becomes `loop`.
std::string local_label_stem(std::string_view name) {
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  return without_trailing_colons(name);
}

// Example: `.loop:` with serial 3 and iteration 2 gives `.REP3__loop__2`.
std::string rep_local_name(std::string_view name, std::uint64_t serial, std::uint64_t iteration) {
  return fmt::format(".REP{}__{}__{}", serial, local_label_stem(name), iteration);
}

// Example: macro `delay`, label `.wait` and expansion 5 give `.delay__wait__5`.
std::string macro_local_name(std::string_view macro, std::string_view name, std::uint64_t expansion) {
  return fmt::format(".{}__{}__{}", macro, local_label_stem(name), expansion);
}

std::vector<Token> macro_param_mark(const std::vector<Token>& tokens, const std::vector<std::string>& params) {
  std::vector<Token> out;
  out.reserve(tokens.size());
  for (const Token& token : tokens) out.push_back(mark_token(token, params));
  return out;
}

std::vector<LexToken> macro_param_mark_entries(std::vector<LexToken> entries,
                                               const std::vector<std::string>& params) {
  for (LexToken& entry : entries) entry.token = mark_token(std::move(entry.token), params);
  return entries;
}

std::vector<Token> macro_param_substitute(const std::vector<Token>& tokens, const MacroArgBinding& binding,
                                          const LocalLabelMap& locals) {
  std::vector<Token> out;
  out.reserve(tokens.size());
  for (const Token& token : tokens) substitute_into(token, binding, locals, false, out);
  return out;
}

// `args` serves parameters that are entries of their own, while `binding` serves those inside
// groups, indexed operands and sizeof or suffix calls. Both maps must therefore describe the same
// arguments.
std::vector<LexToken> macro_param_substitute_entries(const std::vector<LexToken>& entries,
                                                     const std::map<std::string, std::vector<LexToken>>& args,
                                                     const MacroArgBinding& binding, const LocalLabelMap& locals) {
  std::vector<LexToken> out;
  out.reserve(entries.size());
  std::vector<Token> one;
  for (const LexToken& entry : entries) {
    if (entry.token.is(TokenKind::MacroParam)) {
      // The argument's tokens keep their written text and stand where the parameter stood.
      if (auto it = args.find(entry.token.text); it != args.end()) {
        for (const LexToken& arg : it->second) out.push_back(LexToken{arg.text, arg.token, entry.column});
      }
      continue;
    }
    // The buffer is reused for each entry, so tokens left from the previous one must go first.
    one.clear();
    substitute_into(entry.token, binding, locals, false, one);
    for (Token& token : one) {
      // A renamed local label shows its new name.
      const bool renamed = token.is(TokenKind::Identifier) && entry.token.is(TokenKind::Identifier) &&
                           token.text != entry.token.text;
      // Braced initialisation runs left to right, so the new name is copied out of the token
      // before the token is moved.
      out.push_back(LexToken{renamed ? token.text : entry.text, std::move(token), entry.column});
    }
  }
  return out;
}

// Labels must come without colons, or the lookup misses them. The binding is empty, so a
// MacroParam still in `tokens` would be dropped; macro arguments have to be substituted before
// this call.
std::vector<Token> rep_label_mangle(const std::vector<Token>& tokens, const std::vector<std::string>& labels,
                                    std::uint64_t serial, std::uint64_t iteration) {
  LocalLabelMap locals;
  for (const std::string& label : labels) locals.emplace(label, rep_local_name(label, serial, iteration));
  return macro_param_substitute(tokens, {}, locals);
}

}  // namespace morvane
