#include "expr/parse_expression.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace morvane {

namespace {

// The binding level of each binary operator, loosest first; prefix operators and
// primaries bind tighter than all of them. Every level is left-associative.
constexpr int kNoLevel = -1;
constexpr std::array<std::pair<Operator, int>, 17> kBinaryLevels = {{
    {Operator::LogOr, 0},
    {Operator::LogAnd, 1},
    {Operator::BitOr, 2},
    {Operator::BitXor, 3},
    {Operator::BitAnd, 4},
    {Operator::Assign, 5},  // also spelled `==` and `equ`
    {Operator::Ne, 5},
    {Operator::Lt, 6},
    {Operator::Gt, 6},
    {Operator::Le, 6},
    {Operator::Ge, 6},
    {Operator::Shl, 7},
    {Operator::Shr, 7},
    {Operator::Plus, 8},
    {Operator::Minus, 8},
    {Operator::Star, 9},
    {Operator::Slash, 9},
}};

constexpr int binary_level(Operator op) {
  for (const auto& [o, level] : kBinaryLevels) {
    if (o == op) return level;
  }
  return kNoLevel;
}

bool is_prefix(Operator op) { return op == Operator::Plus || op == Operator::Minus || op == Operator::Not; }

const Token& token_of(const Token& t) { return t; }
const Token& token_of(const LexToken& t) { return t.token; }

AsmError invalid() { return AsmError(AsmErrorKind::InvalidExpression); }

// A parsed subtree with the depth of its deepest path, so that over-deep trees are
// refused while they are built.
struct Parsed {
  ExprPtr expr;
  int depth = 1;
};

template <class Entry>
class Parser {
 public:
  explicit Parser(std::span<const Entry> tokens) : tokens_(tokens) {}

  Result<Expr, AsmError> parse_all() {
    auto r = parse_binary(0);
    if (!r) return Err{std::move(r).error()};
    if (pos_ != tokens_.size()) return Err{invalid()};
    return std::move(*r->expr);
  }

 private:
  const Token* peek() const { return pos_ < tokens_.size() ? &token_of(tokens_[pos_]) : nullptr; }

  const Token* peek_operator() const {
    const Token* t = peek();
    return t != nullptr && t->kind == TokenKind::Operator ? t : nullptr;
  }

  static Parsed make(ExprPtr e, int depth) { return Parsed{std::move(e), depth}; }

  static ExprPtr node(auto alternative) {
    auto e = std::make_unique<Expr>();
    e->node = std::move(alternative);
    return e;
  }

  // Parses operands joined by operators of `min_level` or tighter. The right operand
  // of an operator only takes tighter operators, which makes every level
  // left-associative; the result is the tree of one routine per level, with a
  // recursion depth that grows with the parentheses rather than with the levels.
  Result<Parsed, AsmError> parse_binary(int min_level) {
    auto left = parse_unary();
    if (!left) return left;
    Parsed acc = std::move(*left);
    for (;;) {
      const Token* t = peek_operator();
      if (t == nullptr) break;
      const Operator op = t->op_code();
      const int level = binary_level(op);
      if (level == kNoLevel || level < min_level) break;
      ++pos_;
      auto right = parse_binary(level + 1);
      if (!right) return right;
      const int depth = 1 + std::max(acc.depth, right->depth);
      if (depth > kMaxExprDepth) return Err{invalid()};
      acc = make(node(ExprBinary{op, std::move(acc.expr), std::move(right->expr)}), depth);
    }
    return acc;
  }

  Result<Parsed, AsmError> parse_unary() {
    const Token* t = peek();
    if (t == nullptr) return Err{invalid()};
    ++pos_;
    switch (t->kind) {
      case TokenKind::Number:
        return make(node(ExprNumber{t->number}), 1);
      case TokenKind::Identifier:
        return make(node(ExprSymbol{t->text}), 1);
      case TokenKind::GlobalRef:
        return make(node(ExprGlobalSymbol{t->text}), 1);
      case TokenKind::Str:
        return make(node(ExprStr{t->text}), 1);
      case TokenKind::PseudoCall:
        return pseudo_call(*t);
      case TokenKind::Operator:
        break;
      default:
        return Err{invalid()};
    }
    const Operator op = t->op_code();
    if (op == Operator::Dollar) return make(node(ExprCurrentAddress{}), 1);
    if (op != Operator::LParen && !is_prefix(op)) return Err{invalid()};
    if (++nesting_ > kMaxExprNesting) return Err{invalid()};
    if (is_prefix(op)) {
      auto operand = parse_unary();
      --nesting_;
      if (!operand) return operand;
      const int depth = operand->depth + 1;
      if (depth > kMaxExprDepth) return Err{invalid()};
      return make(node(ExprUnary{op, std::move(operand->expr)}), depth);
    }
    // A parenthesised expression is the inner tree itself, with no node of its own.
    auto inner = parse_binary(0);
    --nesting_;
    if (!inner) return inner;
    const Token* close = peek_operator();
    if (close == nullptr || close->op_code() != Operator::RParen) return Err{invalid()};
    ++pos_;
    return inner;
  }

  static Result<Parsed, AsmError> pseudo_call(const Token& t) {
    switch (t.call_kind()) {
      case PseudoCallKind::Sizeof:
        return make(node(ExprSizeof{t.text, t.global()}), 1);
      case PseudoCallKind::Suffix:
        return make(node(ExprSuffix{t.text, t.global(), t.suffix_code()}), 1);
      case PseudoCallKind::ScriptCall:
        return make(node(ExprScriptCall{t.text, t.list}), 1);
    }
    return Err{invalid()};
  }

  std::span<const Entry> tokens_;
  std::size_t pos_ = 0;
  int nesting_ = 0;
};

}  // namespace

Result<Expr, AsmError> parse_expression(std::span<const Token> tokens) {
  // Most operands are one number or one name: their tree is a single node, built here
  // without the parser's heap node. The nodes are the ones the parser makes.
  if (tokens.size() == 1) {
    const Token& t = tokens.front();
    Expr e;
    switch (t.kind) {
      case TokenKind::Number: e.node = ExprNumber{t.number}; return e;
      case TokenKind::Identifier: e.node = ExprSymbol{t.text}; return e;
      case TokenKind::GlobalRef: e.node = ExprGlobalSymbol{t.text}; return e;
      default: break;
    }
  }
  return Parser<Token>(tokens).parse_all();
}

Result<Expr, AsmError> parse_expression(std::span<const LexToken> tokens) {
  return Parser<LexToken>(tokens).parse_all();
}

std::optional<std::int64_t> plain_sum_value(std::span<const Token> tokens) {
  // Short lists only: well inside the parser's nesting and depth limits.
  if (tokens.empty() || tokens.size() > 16) return std::nullopt;
  const auto sign = [](const Token& t) { return t.is_op(Operator::Plus) || t.is_op(Operator::Minus); };
  std::uint64_t total = 0;
  std::size_t i = 0;
  while (i < tokens.size()) {
    bool negative = false;
    if (i > 0) {  // the operator between two terms
      if (!sign(tokens[i])) return std::nullopt;
      negative = tokens[i].is_op(Operator::Minus);
      ++i;
    }
    for (; i < tokens.size() && sign(tokens[i]); ++i)
      if (tokens[i].is_op(Operator::Minus)) negative = !negative;
    if (i == tokens.size() || !tokens[i].is(TokenKind::Number)) return std::nullopt;
    const auto n = static_cast<std::uint64_t>(tokens[i].number);
    total = negative ? total - n : total + n;
    ++i;
  }
  return static_cast<std::int64_t>(total);
}

}  // namespace morvane
