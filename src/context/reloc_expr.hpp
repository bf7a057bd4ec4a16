// The relocation form of an item expression: which symbol or section a value written
// into the image depends on, with its addend, or that it is absolute.
// Plain values and pure functions over an EvalContext; no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "lex/names.hpp"

namespace morvane {

// Width of a Value item: 0 byte, 1 word (low byte first), 2 word high byte first,
// 3 index displacement (-128..127).
enum class ValueWidth : std::uint8_t { Byte = 0, Word = 1, WordHighFirst = 2, IndexDisplacement = 3 };

// What a term is relative to: an EXTERN symbol by name, or a section of the emitter
// (absent outside sections).
struct RelocIdentity {
  bool is_name = false;
  std::string name;
  std::optional<std::uint16_t> section;

  static RelocIdentity of_name(std::string n) { return {true, std::move(n), std::nullopt}; }
  static RelocIdentity of_section(std::optional<std::uint16_t> s) { return {false, {}, s}; }
  friend bool operator==(const RelocIdentity&, const RelocIdentity&) = default;
};

namespace reloc {
struct Absolute {
  friend bool operator==(const Absolute&, const Absolute&) = default;
};
struct AbsoluteNamed {
  friend bool operator==(const AbsoluteNamed&, const AbsoluteNamed&) = default;
};
struct Word {
  RelocIdentity identity;
  std::int64_t addend = 0;
  friend bool operator==(const Word&, const Word&) = default;
};
struct LowByte {
  RelocIdentity identity;
  std::int64_t addend = 0;
  friend bool operator==(const LowByte&, const LowByte&) = default;
};
struct HighByte {
  RelocIdentity identity;
  std::int64_t addend = 0;
  friend bool operator==(const HighByte&, const HighByte&) = default;
};
struct Byte {
  RelocIdentity identity;
  std::int64_t addend = 0;
  friend bool operator==(const Byte&, const Byte&) = default;
};
// Width kinds: 0 word, 1 byte, 2 index displacement, 3 low byte, 4 high byte.
struct Difference {
  RelocIdentity plus;
  RelocIdentity minus;
  std::int64_t addend = 0;
  std::uint8_t width_kind = 0;
  friend bool operator==(const Difference&, const Difference&) = default;
};
struct Suffix {
  std::string name;
  PseudoSuffix suffix = PseudoSuffix::Page;
  friend bool operator==(const Suffix&, const Suffix&) = default;
};
}  // namespace reloc

using RelocExpr = std::variant<reloc::Absolute, reloc::AbsoluteNamed, reloc::Word, reloc::LowByte,
                               reloc::HighByte, reloc::Byte, reloc::Difference, reloc::Suffix>;

// The program-counter-relative form that the writer of relative jumps records for a
// target in another section: the symbol's name and the addend of its Word form. For a
// label of the object itself `section` is set: the target is that section plus the
// addend (the label's offset there), and the name is only the label as written.
struct PcRelativeReloc {
  std::string name;
  std::int64_t addend = 0;
  std::optional<std::uint16_t> section;
  friend bool operator==(const PcRelativeReloc&, const PcRelativeReloc&) = default;
};

using RelocTarget = std::variant<RelocExpr, PcRelativeReloc>;

}  // namespace morvane

#include <span>
#include <vector>

#include "diag/asm_error.hpp"
#include "expr/eval_context.hpp"
#include "expr/expr.hpp"
#include "lex/token.hpp"
#include "support/result.hpp"

namespace morvane {

// One symbolic part of an expression: identity, coefficient, value as assembled, and
// the base that addends are measured from.
struct RelocTerm {
  RelocIdentity identity;
  std::int64_t coefficient = 0;
  std::int64_t value = 0;
  std::int64_t base = 0;
};

struct LinearForm {
  std::vector<RelocTerm> terms;
  std::int64_t constant = 0;
  std::int64_t value() const;
};

// The one identity an expression depends on; coefficient 0 when none is left (the
// identity is then that of the first named term, if one was met).
struct SingleSymbol {
  std::optional<RelocIdentity> identity;
  std::int64_t coefficient = 0;
  std::int64_t addend = 0;
};

std::optional<LinearForm> linear_form(const Expr& expr, EvalContext& context, bool object_output,
                                      std::optional<std::uint16_t> current_section);
std::optional<SingleSymbol> single_symbol_of(const LinearForm& form, bool object_output);
std::optional<reloc::Difference> difference_of(const LinearForm& form, bool object_output,
                                               std::uint8_t width_kind);
// The relocation form of the tokens of a Value item of the given width; reloc_mode 2
// is object output.
Result<RelocExpr, AsmError> item_reloc_expr(std::span<const Token> tokens, ValueWidth width,
                                            EvalContext& context, std::uint8_t reloc_mode,
                                            std::optional<std::uint16_t> current_section);
// The EXTERN symbol an expression is relative to with coefficient 1, and the offset.
std::optional<SymbolicValue> expr_single_symbol(EvalContext& context, std::span<const Token> tokens);

}  // namespace morvane
