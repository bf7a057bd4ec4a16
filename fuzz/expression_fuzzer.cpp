// The expression parser and evaluator over the tokens of any text. Each line is read as a
// statement would be: the whole line as one expression, and each comma-separated operand after
// its first token, with parenthesised groups unfolded as the operand taker does. The shortcuts
// must agree with the tree: evaluate_number_tokens with parse-then-evaluate (value or first
// error, and the names noted), plain_sum_value with the tree's value.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/assembler_context.hpp"
#include "expr/evaluate_expression.hpp"
#include "expr/parse_expression.hpp"
#include "lex/token_reader.hpp"

using namespace morvane;

namespace {

void unfold_into(const Token& token, std::vector<Token>& out) {
  if (!token.is(TokenKind::Group)) {
    out.push_back(token);
    return;
  }
  out.push_back(Token::op(Operator::LParen));
  for (auto it = token.list.rbegin(); it != token.list.rend(); ++it) unfold_into(*it, out);
  out.push_back(Token::op(Operator::RParen));
}

std::vector<Token> unfolded(std::span<const LexToken> entries) {
  std::vector<Token> out;
  for (const LexToken& entry : entries) unfold_into(entry.token, out);
  return out;
}

void check_expression(AssemblerContext& context, std::span<const Token> tokens) {
  const std::size_t uses_before = ctx_symbol_use_count(context);
  auto parsed = parse_expression(tokens);
  Result<std::int64_t, AsmError> stepwise = parsed ? evaluate_number_expression(*parsed, context)
                                                   : Result<std::int64_t, AsmError>(Err{parsed.error()});
  const std::size_t stepwise_uses = ctx_symbol_use_count(context) - uses_before;
  ctx_truncate_symbol_uses(context, uses_before);

  auto direct = evaluate_number_tokens(tokens, context);
  const std::size_t direct_uses = ctx_symbol_use_count(context) - uses_before;
  ctx_truncate_symbol_uses(context, uses_before);
  if (direct.ok() != stepwise.ok() || direct_uses != stepwise_uses) std::abort();
  if (direct.ok() ? *direct != *stepwise : direct.error() != stepwise.error()) std::abort();

  if (auto sum = plain_sum_value(tokens); sum && (!stepwise || *stepwise != *sum)) std::abort();

  if (parsed) {
    (void)evaluate_expression(*parsed, context);
    expr_visit_symbols(*parsed, context);
    ctx_truncate_symbol_uses(context, uses_before);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  AssemblerContext context = ctx_constructor();
  static const std::vector<std::string> kDefinitions = {"five=5", "greeting=\"hi\"", "flag"};
  if (!ctx_apply_definitions(context, "expr.asm", kDefinitions)) std::abort();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t newline = text.find('\n', begin);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    TokenReader reader{std::string(text.substr(begin, end - begin))};
    begin = end;
    auto line = reader.read();
    if (!line) continue;
    std::span<const LexToken> entries(*line);
    if (!entries.empty() &&
        (entries.back().token.is(TokenKind::Eol) || entries.back().token.is(TokenKind::Eof)))
      entries = entries.first(entries.size() - 1);
    check_expression(context, unfolded(entries));
    if (entries.empty()) continue;
    // The operands after the first token, split at the commas.
    std::size_t from = 1;
    for (std::size_t i = 1; i <= entries.size(); ++i) {
      if (i < entries.size() && !entries[i].token.is_punct(Punct::Comma)) continue;
      check_expression(context, unfolded(entries.subspan(from, i - from)));
      from = i + 1;
    }
  }
  return 0;
}
