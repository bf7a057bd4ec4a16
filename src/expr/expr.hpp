// Expr: the tree of one expression of the assembly language, as parse_expression
// builds it from tokens and evaluate_expression reads it. A tree owns its children;
// it is a plain value, safe to read from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "lex/token.hpp"

namespace morvane {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

// The ten kinds, in the order of the alternatives of Expr::node.
enum class ExprKind : std::uint8_t {
  Number,
  Binary,
  Unary,
  Symbol,
  Str,
  GlobalSymbol,
  Sizeof,
  Suffix,
  ScriptCall,
  CurrentAddress,
};

struct ExprNumber {
  std::int64_t value = 0;
};
struct ExprBinary {
  Operator op;
  ExprPtr left;
  ExprPtr right;
};
struct ExprUnary {
  Operator op;  // `+`, `-` or `!`
  ExprPtr operand;
};
struct ExprSymbol {
  std::string name;
};
struct ExprStr {
  std::string text;
};
struct ExprGlobalSymbol {
  std::string name;  // without the `@`
};
struct ExprSizeof {
  std::string name;
  bool global = false;
};
struct ExprSuffix {
  std::string name;
  bool global = false;
  PseudoSuffix suffix;
};
// The arguments stay tokens: the script host turns them into values when the call
// is made.
struct ExprScriptCall {
  std::string function;
  std::vector<Token> args;
};
struct ExprCurrentAddress {};

struct Expr {
  std::variant<ExprNumber, ExprBinary, ExprUnary, ExprSymbol, ExprStr, ExprGlobalSymbol, ExprSizeof,
               ExprSuffix, ExprScriptCall, ExprCurrentAddress>
      node;

  ExprKind kind() const { return static_cast<ExprKind>(node.index()); }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
};

}  // namespace morvane
