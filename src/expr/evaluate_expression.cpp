/*
 * Computes the value of an expression, either by walking its tree or, for short operands, straight
 * from the tokens. evaluate_number_tokens chooses the route. The short routes have to ask the
 * EvalContext the same questions in the same order as the Evaluator does, because a question can
 * note a reference or fail. Both routes share apply_binary, while `+` is handled apart because it
 * also meets strings. Errors travel back as Err values, and the first one ends the evaluation.
 */
#include "expr/evaluate_expression.hpp"

#include <limits>
#include <string>
#include <utility>

#include "expr/parse_expression.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

using Value = Result<ExprValue, AsmError>;
using Number = Result<std::int64_t, AsmError>;

// The one dividend whose quotient by -1 does not fit into 64 bits.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

AsmError invalid() { return AsmError(AsmErrorKind::InvalidExpression); }

// Puts the `@` back in front of a global name, so that an error message shows it as a global one.
std::string with_at(const std::string& name, bool global) { return global ? "@" + name : name; }

// How error 1075 names an expression that gave a string.
std::string describe(const Expr& expr) {
  if (auto* s = expr.as<ExprSymbol>()) return s->name;
  if (auto* g = expr.as<ExprGlobalSymbol>()) return g->name;
  if (expr.as<ExprStr>() != nullptr) return "a string literal";
  if (auto* c = expr.as<ExprScriptCall>()) return "vesk(\"" + c->function + "\")";
  return "the expression";
}

AsmError string_as_number(std::string description) {
  return AsmError::make(AsmErrorKind::StringUsedAsNumber, std::move(description));
}

// Wrapping arithmetic goes through unsigned numbers, where overflow is defined.
std::int64_t wrap(std::uint64_t v) { return static_cast<std::int64_t>(v); }
// Used together with wrap: the largest number plus 1 comes out as kMin instead of being undefined
// behaviour.
std::uint64_t bits(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// Takes two plain numbers. `+`, `&&` and `||` have no case here and would end as
// InvalidExpression, so callers deal with them first.
Number apply_binary(Operator op, std::int64_t a, std::int64_t b) {
  switch (op) {
    case Operator::Minus:
      return wrap(bits(a) - bits(b));
    case Operator::Star:
      return wrap(bits(a) * bits(b));
    case Operator::Slash:
      if (b == 0) return Err{invalid()};
      // The true quotient is one too large for the type and the C++ division would be undefined,
      // so the wrapped result is given directly.
      if (a == kMin && b == -1) return kMin;
      return a / b;  // rounds towards zero
    case Operator::Shl:
      if (b < 0) return Err{invalid()};
      // C++ leaves a shift by 64 or more undefined. The bits have all left the number by then, so
      // the answer is 0.
      return b >= 64 ? 0 : wrap(bits(a) << b);
    case Operator::Shr:
      if (b < 0) return Err{invalid()};
      // The count is capped at 63, which leaves just the sign: -8 >> 100 gives -1 and 8 >> 100
      // gives 0.
      return a >> (b >= 63 ? 63 : b);  // arithmetic: the sign is copied in
    case Operator::Lt:
      return a < b ? 1 : 0;
    case Operator::Gt:
      return a > b ? 1 : 0;
    case Operator::Le:
      return a <= b ? 1 : 0;
    case Operator::Ge:
      return a >= b ? 1 : 0;
    // Inside an expression this operator compares and stores nothing.
    case Operator::Assign:
      return a == b ? 1 : 0;
    case Operator::Ne:
      return a != b ? 1 : 0;
    case Operator::BitAnd:
      return a & b;
    case Operator::BitOr:
      return a | b;
    case Operator::BitXor:
      return a ^ b;
    default:
      return Err{invalid()};  // `(`, `)`, `$`, `!` are no binary operators
  }
}

// Walks one tree. value() picks the eval overload for the node's type, so a new alternative in
// Expr::node does not compile until it has an overload here. The context is held by reference and
// must outlive the walk.
class Evaluator {
 public:
  explicit Evaluator(EvalContext& ctx) : ctx_(ctx) {}

  Value value(const Expr& e) {
    return std::visit([this](const auto& node) { return eval(node); }, e.node);
  }

  // The error names the operand that gave the string, not the whole expression: in `2 * title`
  // with a text constant it names `title`.
  Number number(const Expr& e) {
    auto v = value(e);
    if (!v) return Err{std::move(v).error()};
    if (v->is_string()) return Err{string_as_number(describe(e))};
    return v->number();
  }

 private:
  Value eval(const ExprNumber& n) { return ExprValue(n.value); }
  Value eval(const ExprStr& s) { return ExprValue(s.text); }
  Value eval(const ExprCurrentAddress&) { return ExprValue(ctx_.statement_address()); }

  Value eval(const ExprSymbol& s) { return ctx_.symbol_operand(s.name); }

  Value eval(const ExprGlobalSymbol& g) {
    // Noted before the lookup, so the reference counts even when the name is undefined. Unlike
    // symbol_operand, this path does not ask about text constants, library privacy or EXTERN
    // names.
    ctx_.note_global_reference(g.name);
    if (auto n = ctx_.symbol_value(g.name)) return ExprValue(*n);
    return Err{AsmError::make(AsmErrorKind::UndefinedSymbol, g.name)};
  }

  Value eval(const ExprSizeof& s) {
    // A STRUCT wins over a text constant of the same name; the constant's length is the fallback.
    // No reference is noted from here.
    auto size = s.global ? ctx_.size_of_global(s.name) : ctx_.size_of(s.name);
    if (size) return ExprValue(*size);
    if (auto text = ctx_.constant_string(s.name)) {
      return ExprValue(static_cast<std::int64_t>(utf8_length(*text)));
    }
    return Err{AsmError::make(AsmErrorKind::CannotDetermineSize, with_at(s.name, s.global))};
  }

  Value eval(const ExprSuffix& s) {
    if (auto n = ctx_.suffix_value(s.suffix, s.name, s.global)) return ExprValue(*n);
    // The message says "page" whatever the suffix was.
    return Err{AsmError::make(AsmErrorKind::CannotDeterminePage, with_at(s.name, s.global))};
  }

  Value eval(const ExprScriptCall& c) { return ctx_.call_script_function(c.function, c.args); }

  Value eval(const ExprUnary& u) {
    auto operand = number(*u.operand);
    if (!operand) return Err{std::move(operand).error()};
    const std::int64_t v = *operand;
    switch (u.op) {
      case Operator::Plus:
        return ExprValue(v);
      case Operator::Minus:
        // Negating through unsigned numbers leaves kMin as kMin instead of overflowing.
        return ExprValue(wrap(0 - bits(v)));
      case Operator::Not:
        return ExprValue(std::int64_t{v == 0 ? 1 : 0});
      default:
        return Err{invalid()};
    }
  }

  Value eval(const ExprBinary& b) {
    switch (b.op) {
      case Operator::Plus:
        return plus(b);
      case Operator::LogAnd:
      case Operator::LogOr: {
        // The right side is only evaluated when the left one does not settle the
        // result, so `0 && undefined` is fine.
        auto left = number(*b.left);
        if (!left) return Err{std::move(left).error()};
        const bool is_and = b.op == Operator::LogAnd;
        // A skipped right side is not noted as a reference either. `5 || name` gives 1 without
        // asking for `name`.
        if (is_and ? *left == 0 : *left != 0) return ExprValue(std::int64_t{is_and ? 0 : 1});
        auto right = number(*b.right);
        if (!right) return Err{std::move(right).error()};
        // The left side has not settled the result, so the right side alone decides it, reduced to
        // 1 or 0: `2 && 4` gives 1, not 4.
        return ExprValue(std::int64_t{*right != 0 ? 1 : 0});
      }
      default:
        break;
    }
    // Left before right fixes the order of the notes and which error is reported when both sides
    // fail.
    auto left = number(*b.left);
    if (!left) return Err{std::move(left).error()};
    auto right = number(*b.right);
    if (!right) return Err{std::move(right).error()};
    auto result = apply_binary(b.op, *left, *right);
    if (!result) return Err{std::move(result).error()};
    return ExprValue(*result);
  }

  // `+` adds numbers and joins strings; mixing the two is an error.
  Value plus(const ExprBinary& b) {
    // Both sides are read with value(), so a string survives until the kinds are compared. "ab" +
    // "c" gives "abc", and 1 + "c" is refused.
    auto left = value(*b.left);
    if (!left) return left;
    auto right = value(*b.right);
    if (!right) return right;
    if (left->is_number() && right->is_number()) {
      return ExprValue(wrap(bits(left->number()) + bits(right->number())));
    }
    if (left->is_string() && right->is_string()) {
      return ExprValue(std::move(*left).string() + right->string());
    }
    return Err{string_as_number("the expression")};
  }

  EvalContext& ctx_;
};

}  // namespace

// The order of the questions matters. The reference is noted first, so it counts even if the name
// turns out private or undefined. Privacy comes before the lookups, so a private name gives no
// value. EXTERN comes last, so its 0 cannot hide a real value.
Result<ExprValue, AsmError> EvalContext::symbol_operand(std::string_view name) {
  note_reference(name);
  if (auto priv = library_privacy(name)) {
    return Err{AsmError::make(AsmErrorKind::PrivateToLibrary, priv->name, priv->library)};
  }
  if (auto text = constant_string(name)) return ExprValue(std::move(*text));
  if (auto n = constant_value(name)) return ExprValue(*n);
  if (auto n = label_value(name)) return ExprValue(*n);
  // An EXTERN name has no value until the link; 0 stands in for it here.
  if (is_extern(name)) return ExprValue(std::int64_t{0});
  return Err{AsmError::make(AsmErrorKind::UndefinedSymbol, name)};
}

Result<ExprValue, AsmError> evaluate_expression(const Expr& expr, EvalContext& context) {
  return Evaluator(context).value(expr);
}

Result<std::int64_t, AsmError> evaluate_name_number(std::string_view name, EvalContext& context) {
  auto v = context.symbol_operand(name);
  if (!v) return Err{std::move(v).error()};
  if (v->is_string()) return Err{string_as_number(std::string(name))};  // as describe() names a symbol
  return v->number();
}

Result<std::int64_t, AsmError> evaluate_number_expression(const Expr& expr, EvalContext& context) {
  // Most kept operands are one name: answered without the walk.
  if (const auto* symbol = expr.as<ExprSymbol>()) return evaluate_name_number(symbol->name, context);
  return Evaluator(context).number(expr);
}

namespace {

// A number or a plain name: one leaf of the tree.
bool is_leaf(const Token& t) { return t.kind == TokenKind::Number || t.kind == TokenKind::Identifier; }

// A leaf's value as the evaluator's value() gives it.
Value leaf_value(const Token& t, EvalContext& context) {
  if (t.kind == TokenKind::Number) return ExprValue(t.number);
  return context.symbol_operand(t.text);
}

// A leaf's value as the evaluator's number() gives it.
Number leaf_number(const Token& t, EvalContext& context) {
  if (t.kind == TokenKind::Number) return t.number;
  return evaluate_name_number(t.text, context);
}

// `a op b` of two leaves (`label >> 8`, `table + 2`, `value & $FF`), the evaluator's steps in
// its order without the tree: the same value, notes and first error.
Number leaf_binary_number(Operator op, const Token& left, const Token& right, EvalContext& context) {
  // As in Evaluator::plus, both sides are read before their kinds are checked, so an undefined
  // name on the right is reported ahead of a string on the left. The other operators below refuse
  // a string on the left before the right side is looked up.
  if (op == Operator::Plus) {
    auto a = leaf_value(left, context);
    if (!a) return Err{std::move(a).error()};
    auto b = leaf_value(right, context);
    if (!b) return Err{std::move(b).error()};
    // Two strings join into a string, which is no number either.
    if (!a->is_number() || !b->is_number()) return Err{string_as_number("the expression")};
    return wrap(bits(a->number()) + bits(b->number()));
  }
  auto a = leaf_number(left, context);
  if (!a) return Err{std::move(a).error()};
  auto b = leaf_number(right, context);
  if (!b) return Err{std::move(b).error()};
  return apply_binary(op, *a, *b);
}

}  // namespace

Result<std::int64_t, AsmError> binary_number(Operator op, std::int64_t a, std::int64_t b) {
  // Added here because apply_binary has no case for `+`.
  if (op == Operator::Plus) return wrap(bits(a) + bits(b));
  return apply_binary(op, a, b);
}

bool is_leaf_binary(std::span<const Token> tokens) {
  // The size is tested first, which makes the three indexes valid. A string literal or `$` is no
  // leaf, so `$ + 2` goes through the tree.
  if (tokens.size() != 3 || !is_leaf(tokens[0]) || !is_leaf(tokens[2]) || tokens[1].kind != TokenKind::Operator)
    return false;
  switch (tokens[1].op_code()) {
    case Operator::Plus: case Operator::Minus: case Operator::Star: case Operator::Slash:
    case Operator::Shl: case Operator::Shr: case Operator::Lt: case Operator::Gt: case Operator::Le:
    case Operator::Ge: case Operator::Assign: case Operator::Ne: case Operator::BitAnd:
    case Operator::BitOr: case Operator::BitXor:
      return true;
    default:
      return false;  // `&&` and `||` may skip their right side; other operators are no binary ones
  }
}

Result<std::int64_t, AsmError> evaluate_number_tokens(std::span<const Token> tokens, EvalContext& context) {
  // A single token of another kind, and an empty span, drop through to parse_expression, which
  // decides about them.
  if (tokens.size() == 1) {
    const Token& t = tokens.front();
    if (t.kind == TokenKind::Number) return t.number;
    if (t.kind == TokenKind::Identifier) return evaluate_name_number(t.text, context);
  }
  // With `label` at 0x8123, `label >> 8` gives 0x81 here. `a + b * 2` has five tokens and is
  // parsed, so precedence is left to the parser.
  if (is_leaf_binary(tokens)) return leaf_binary_number(tokens[1].op_code(), tokens[0], tokens[2], context);
  auto parsed = parse_expression(tokens);
  if (!parsed) return Err{std::move(parsed).error()};
  return evaluate_number_expression(parsed.value(), context);
}

// Both sides of `&&` and `||` are visited, so `0 && name` notes `name` here although evaluating it
// would not. A name written twice is noted twice.
void expr_visit_symbols(const Expr& expr, EvalContext& context) {
  if (auto* s = expr.as<ExprSymbol>()) {
    context.note_reference(s->name);
  } else if (auto* g = expr.as<ExprGlobalSymbol>()) {
    context.note_global_reference(g->name);
  } else if (auto* b = expr.as<ExprBinary>()) {
    expr_visit_symbols(*b->left, context);
    expr_visit_symbols(*b->right, context);
  } else if (auto* u = expr.as<ExprUnary>()) {
    expr_visit_symbols(*u->operand, context);
  }
}

}  // namespace morvane
