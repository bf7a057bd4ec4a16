// EvalContext: everything an expression may ask of the world (symbol values, the
// current address, sizes, pages, scopes, library privacy, script functions) and the
// way it notes the references it makes. The assembler context implements it; the
// evaluator and the encoders only ever see this interface. An implementation is used
// from one thread at a time; the notes may go to state shared with copies of the
// context, which the implementation guards itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/asm_error.hpp"
#include "expr/expr_value.hpp"
#include "expr/format_context.hpp"
#include "lex/token.hpp"
#include "support/result.hpp"

namespace morvane {

// A name that a library keeps to itself: the name without the library prefix, and
// the library as it was declared.
struct LibraryPrivacy {
  std::string name;
  std::string library;
  friend bool operator==(const LibraryPrivacy&, const LibraryPrivacy&) = default;
};

// Operations 13 to 31, after the 13 of FormatContext. Names are qualified by the
// implementation where the operation says so; `name` is always as written.
class EvalContext : public FormatContext {
 public:
  // 13: every committed reference to the (qualified) name, in commit order.
  virtual std::vector<SourceSite> reference_list(std::string_view name) const = 0;
  // 14: the location counter at the start of the current statement (`$`).
  virtual std::int64_t statement_address() const = 0;
  // 15: the number of a numeric constant; nothing for a text constant or none.
  virtual std::optional<std::int64_t> constant_value(std::string_view name) const = 0;
  // 16: the text of a text constant.
  virtual std::optional<std::string> constant_string(std::string_view name) const = 0;
  // 17: a built-in symbol of that name, else the qualified label.
  virtual std::optional<std::int64_t> label_value(std::string_view name) const = 0;
  // 18: the name qualified in the current scope.
  virtual std::string qualify_name(std::string_view name) const = 0;
  // 19: a built-in symbol, else a numeric constant, else a label; folded, no scope.
  virtual std::optional<std::int64_t> symbol_value(std::string_view name) const = 0;
  // 20: the bank-map entry of the (qualified) name; kind kAbsent when there is none.
  virtual BankEntry page_entry(std::string_view name) const = 0;
  // 21: the value of a name-suffix query such as _page(name).
  virtual std::optional<std::int64_t> suffix_value(PseudoSuffix kind, std::string_view name,
                                                   bool global) const = 0;
  // 22: the size of the STRUCT the name resolves to in the current scope.
  virtual std::optional<std::int64_t> size_of(std::string_view name) const = 0;
  // 23: the size of the STRUCT the name resolves to without scope.
  virtual std::optional<std::int64_t> size_of_global(std::string_view name) const = 0;
  // 24: the module path of the current scope.
  virtual std::string current_module_path() const = 0;
  // 25: names are folded to upper case.
  virtual bool case_insensitive() const = 0;
  // 26: the name was declared EXTERN.
  virtual bool is_extern(std::string_view name) const = 0;
  // 27: a library that keeps the name private from the current scope.
  virtual std::optional<LibraryPrivacy> library_privacy(std::string_view name) const = 0;
  // 28: notes a reference to the name, qualified.
  virtual void note_reference(std::string_view name) = 0;
  // 29: notes a reference to the name, folded and marked global.
  virtual void note_global_reference(std::string_view name) = 0;
  // 30: calls a script function with the argument tokens, unevaluated; the result
  // is a number or a text.
  virtual Result<ExprValue, AsmError> call_script_function(std::string_view function,
                                                           std::span<const Token> args) = 0;
  // 31: what a plain name gives as an operand, after noting the reference: a text or
  // numeric constant, a built-in symbol, a label, 0 for an EXTERN name, else error 1032
  // (or the library's privacy error). The default asks 28, 27, 16, 15, 17 and 26 in
  // turn; an implementation may answer it at once.
  virtual Result<ExprValue, AsmError> symbol_operand(std::string_view name);
};

}  // namespace morvane
