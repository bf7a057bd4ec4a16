/*
 * Connects the expression tests to the real token reader: source text becomes the flat token list
 * that the parser takes, and a parsed tree can be printed back as text that shows its grouping. It
 * also supplies the script function lookup of the table-backed context, which answers from a table
 * and logs each call for the tests to inspect.
 */
#include "expr_test_util.hpp"

#include <gtest/gtest.h>

#include "diag/diagnostic.hpp"
#include "lex/token_reader.hpp"
#include "table_context.hpp"

namespace morvane::testing {

namespace {

// Replaces a group by its parentheses with the contents between them, going down into nested
// groups. A group holds its tokens last first, so walking it backwards restores the source order.
void unfold_into(const Token& t, std::vector<Token>& out) {
  if (t.kind != TokenKind::Group) {
    out.push_back(t);
    return;
  }
  out.push_back(Token::op(Operator::LParen));
  for (auto it = t.list.rbegin(); it != t.list.rend(); ++it) unfold_into(*it, out);
  out.push_back(Token::op(Operator::RParen));
}

}  // namespace

// Uses only the first line read, up to its end token. Refused text fails the test and gives an
// empty list.
std::vector<Token> operand_tokens(std::string_view text) {
  TokenReader reader{std::string(text)};
  auto line = reader.read();
  if (!line) {
    ADD_FAILURE() << "the reader refused `" << text << "`";
    return {};
  }
  std::vector<Token> out;
  for (const LexToken& entry : *line) {
    if (entry.token.kind == TokenKind::Eol) break;
    unfold_into(entry.token, out);
  }
  return out;
}

// Operator nodes get parentheses even where the source had none, so a wrong precedence or
// associativity changes the text. Names are taken from kOperatorNames by enum value, so both must
// keep the same order.
std::string print_expr(const Expr& expr) {
  struct Printer {
    std::string operator()(const ExprNumber& n) const { return std::to_string(n.value); }
    std::string operator()(const ExprBinary& b) const {
      return "(" + print_expr(*b.left) + " " + std::string(kOperatorNames[static_cast<int>(b.op)]) + " " +
             print_expr(*b.right) + ")";
    }
    std::string operator()(const ExprUnary& u) const {
      return "(" + std::string(kOperatorNames[static_cast<int>(u.op)]) + print_expr(*u.operand) + ")";
    }
    std::string operator()(const ExprSymbol& s) const { return s.name; }
    std::string operator()(const ExprStr& s) const { return "\"" + s.text + "\""; }
    std::string operator()(const ExprGlobalSymbol& g) const { return "@" + g.name; }
    std::string operator()(const ExprSizeof& s) const {
      return "sizeof(" + std::string(s.global ? "@" : "") + s.name + ")";
    }
    std::string operator()(const ExprSuffix& s) const {
      return std::string(suffix_kind_name(s.suffix)) + "(" + (s.global ? "@" : "") + s.name + ")";
    }
    std::string operator()(const ExprScriptCall& c) const {
      std::string out = "vesk(\"" + c.function + "\"";
      for (const Token& t : c.args) out += ", " + token_display(t);
      return out + ")";
    }
    std::string operator()(const ExprCurrentAddress&) const { return "$"; }
  };
  // Needs an overload in Printer for every node type; one without it does not compile.
  return std::visit(Printer{}, expr.node);
}

Result<ExprValue, AsmError> TableContext::call_script_function(std::string_view function,
                                                               std::span<const Token> args) {
  std::vector<std::string> shown;
  for (const Token& t : args) shown.push_back(token_display(t));
  // Logged before the lookup, so a call to an unknown function is recorded too.
  script_calls.emplace_back(std::string(function), std::move(shown));
  auto it = script_functions.find(function);
  if (it == script_functions.end()) {
    return Err{AsmError::make(AsmErrorKind::UndefinedScriptFunction, function)};
  }
  return it->second;
}

}  // namespace morvane::testing
