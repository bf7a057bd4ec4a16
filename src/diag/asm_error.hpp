// AsmError: the program-wide error value (one kind of the catalogue plus the
// values it carries) and the catalogue queries: code, message, template, lint flag.
// The catalogue is constant data; AsmError is a plain value type (thread-safe as
// any value; cheap to move).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>

namespace morvane {

enum class AsmErrorKind : std::uint8_t {
#define X(name, code, values, lint, text) name,
#include "diag/asm_error_table.inc"
#undef X
};

inline constexpr std::size_t kAsmErrorKindCount = 0
#define X(name, code, values, lint, text) +1
#include "diag/asm_error_table.inc"
#undef X
    ;

// One value carried by an error: a text, a signed number, an unsigned number
// (all unsigned widths and hexadecimal values) or one character.
using AsmErrorValue = std::variant<std::string, std::int64_t, std::uint64_t, char32_t>;

class AsmError {
 public:
  AsmError() = default;
  // Values are normalised to the kind's value types: integers take the signedness
  // the kind expects and unsigned values are cut to their declared width.
  AsmError(AsmErrorKind kind, std::vector<AsmErrorValue> values);
  explicit AsmError(AsmErrorKind kind) : kind_(kind) {}

  // The usual way to build an error:
  //   AsmError::make(AsmErrorKind::UndefinedSymbol, name)
  //   AsmError::make(AsmErrorKind::MacroArgumentCount, name, expected, given)
  // Texts may be std::string, string_view or const char*; any integer type works.
  template <class... Args>
  static AsmError make(AsmErrorKind kind, Args&&... args) {
    std::vector<AsmErrorValue> values;
    values.reserve(sizeof...(Args));
    (values.push_back(to_value(std::forward<Args>(args))), ...);
    return AsmError(kind, std::move(values));
  }

  AsmErrorKind kind() const { return kind_; }
  const std::vector<AsmErrorValue>& values() const { return values_; }
  std::size_t value_count() const { return values_.size(); }

  // Typed access to value `i`; a value of another type (or a missing one) gives
  // the empty text or 0.
  const std::string& text(std::size_t i) const;
  std::int64_t int_value(std::size_t i) const;
  std::uint64_t uint_value(std::size_t i) const;

  friend bool operator==(const AsmError&, const AsmError&) = default;

 private:
  template <class A>
  static AsmErrorValue to_value(A&& a) {
    using D = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<D, char32_t>) {
      return AsmErrorValue(std::in_place_type<char32_t>, a);
    } else if constexpr (std::is_same_v<D, bool>) {
      return AsmErrorValue(std::in_place_type<std::uint64_t>, a ? 1u : 0u);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
      return AsmErrorValue(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(a));
    } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
      return AsmErrorValue(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(a));
    } else {
      static_assert(std::is_convertible_v<A, std::string_view> || std::is_constructible_v<std::string, A>,
                    "an error value is a text, an integer or a char32_t");
      return AsmErrorValue(std::in_place_type<std::string>, std::string(std::forward<A>(a)));
    }
  }

  AsmErrorKind kind_ = AsmErrorKind::GeneralError;
  std::vector<AsmErrorValue> values_;
};

// Catalogue queries by kind.
std::uint32_t asm_error_code(AsmErrorKind kind);
std::string_view asm_error_template(AsmErrorKind kind);
// The value letters of the kind (see asm_error_table.inc).
std::string_view asm_error_value_types(AsmErrorKind kind);
std::string_view asm_error_kind_name(AsmErrorKind kind);
bool asm_error_is_lint_configurable(AsmErrorKind kind);
std::optional<AsmErrorKind> asm_error_kind_from_code(std::uint32_t code);

// The code number of the error's kind (1001..1253).
std::uint32_t asm_error_code(const AsmError& error);
// The message: the kind's template with its values put in. Never ends in a newline.
std::string asm_error_message(const AsmError& error);
// The same text appended to `out` (the display form).
void asm_error_write(std::string& out, const AsmError& error);

// "$" and at least four upper-case hexadecimal digits: $8000, $00FF, $12345.
std::string format_hex_word(std::uint64_t value);

// Readable test output (GoogleTest finds it by argument lookup).
void PrintTo(const AsmError& error, std::ostream* os);

// The warning codes that [lint] may configure, in ascending order (25 codes).
std::span<const std::uint32_t> lint_configurable_codes();
bool is_lint_configurable_code(std::uint32_t code);
// Every code that belongs to a kind, in ascending order. A code outside this set
// is unknown to [lint].
std::span<const std::uint32_t> known_error_codes();
bool is_known_error_code(std::uint32_t code);

}  // namespace morvane

// fmt::format("{}", error) gives the message.
template <>
struct fmt::formatter<morvane::AsmError> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Ctx>
  auto format(const morvane::AsmError& e, Ctx& ctx) const {
    const std::string text = morvane::asm_error_message(e);
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
