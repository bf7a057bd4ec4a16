/*
 * Turns an error kind and its values into codes, flags and message text. During constant
 * evaluation the catalogue table becomes rows, the rows are packed into one character array, and
 * their codes are sorted into lookup arrays; the run-time queries read only these constants.
 * Constructing an error with values brings them to the representation named by the kind's value
 * letters. Writing an error takes the kind's template and fills its placeholders in order, and a
 * few kinds first derive the values that the template shows.
 */
#include "diag/asm_error.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <ostream>

#include "support/utf8.hpp"

namespace morvane {

namespace {

// One catalogue row as the table spells it. It only feeds the constant evaluation below: the
// packed catalogue and the sorted code arrays are computed from it.
struct KindInfo {
  std::string_view name;
  std::uint32_t code;
  std::string_view value_types;
  bool lint;
  std::string_view text;
};

// A row's position equals its enumerator's number, because the header expands the same table to
// declare AsmErrorKind. Lookups by kind are plain indexing and depend on that.
constexpr std::array<KindInfo, kAsmErrorKindCount> kKinds = {{
#define X(name, code, values, lint, text) {#name, code, values, lint, text},
#include "diag/asm_error_table.inc"
#undef X
}};

// The catalogue as the program holds it: every text in one character array and each row's
// texts as places in it. Rows of pointers would be relocated one by one at every start.
struct PackedText {
  // An offset into the character array, not a pointer. The texts stand back to back without
  // terminators, so the size is needed to find the end.
  std::uint32_t at = 0;
  std::uint32_t size = 0;
};
struct PackedKind {
  PackedText name;
  PackedText value_types;
  PackedText text;
  std::uint32_t code = 0;
  bool lint = false;
};

// Must count exactly the texts that the packing step copies. If the sum were too small, the write
// past the array would stop the constant evaluation and so the build.
constexpr std::size_t kCatalogueChars = [] {
  std::size_t n = 0;
  for (const auto& k : kKinds) n += k.name.size() + k.value_types.size() + k.text.size();
  return n;
}();

struct PackedCatalogue {
  std::array<char, kCatalogueChars> chars{};
  std::array<PackedKind, kAsmErrorKindCount> rows{};
};

// Packs the rows with one running offset. Braced initialisers are evaluated left to right, so each
// row's texts land as name, value letters, template: with a name of 11 characters and one letter,
// the first row has its name at 0, the letter at 11 and the template at 12.
constexpr PackedCatalogue kCatalogue = [] {
  PackedCatalogue packed;
  std::size_t at = 0;
  auto put = [&](std::string_view text) {
    // The place is recorded before the copy loop moves the offset on, so it marks the start of the
    // text.
    PackedText place{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(text.size())};
    for (char c : text) packed.chars[at++] = c;
    return place;
  };
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    const KindInfo& k = kKinds[i];
    packed.rows[i] = PackedKind{put(k.name), put(k.value_types), put(k.text), k.code, k.lint};
  }
  return packed;
}();

const PackedKind& info(AsmErrorKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  assert(i < kCatalogue.rows.size());
  // With assertions compiled out, a number outside the enumeration reads row 0 instead of memory
  // behind the array.
  return kCatalogue.rows[i < kCatalogue.rows.size() ? i : 0];
}

// The view points into constant static storage, so it stays valid for the whole run, but it is not
// null-terminated.
std::string_view unpack(PackedText place) { return {kCatalogue.chars.data() + place.at, place.size}; }

template <class Pred>
constexpr std::size_t count_codes(Pred pred) {
  std::size_t n = 0;
  for (const auto& k : kKinds) {
    if (pred(k)) ++n;
  }
  return n;
}

// N must equal the number of rows that match. A larger number of matches would write past the
// array, and a smaller one would leave zeros that sort to the front, which is why count_codes is
// run with the same predicate first.
template <std::size_t N, class Pred>
constexpr std::array<std::uint32_t, N> sorted_codes(Pred pred) {
  std::array<std::uint32_t, N> out{};
  std::size_t n = 0;
  for (const auto& k : kKinds) {
    if (pred(k)) out[n++] = k.code;
  }
  std::sort(out.begin(), out.end());
  return out;
}

constexpr auto kAll = [](const KindInfo&) { return true; };
constexpr auto kLint = [](const KindInfo& k) { return k.lint; };

constexpr auto kKnownCodes = sorted_codes<count_codes(kAll)>(kAll);
constexpr auto kLintCodes = sorted_codes<count_codes(kLint)>(kLint);

// Adding or removing a table row stops the build until these counts agree with it again.
static_assert(kKinds.size() == 215);
static_assert(kLintCodes.size() == 25);
// Sorting has put equal codes side by side, so comparing neighbours finds every duplicate.
static_assert(std::adjacent_find(kKnownCodes.begin(), kKnownCodes.end()) == kKnownCodes.end(),
              "two kinds share a code");
static_assert(kKnownCodes.front() >= 1001 && kKnownCodes.back() <= 1253);

bool is_unsigned_letter(char c) { return c == 'B' || c == 'W' || c == 'D' || c == 'Q' || c == 'H'; }

// The letters Q and H reach the default and keep all 64 bits. For B, 0x1FF becomes 0xFF.
std::uint64_t mask_for(char letter) {
  switch (letter) {
    case 'B':
      return 0xFF;
    case 'W':
      return 0xFFFF;
    case 'D':
      return 0xFFFFFFFF;
    default:
      return ~std::uint64_t{0};
  }
}

// Brings a value to the representation that the kind's letter asks for.
void normalise(AsmErrorValue& v, char letter) {
  if (letter == 'I') {
    // The cast copies the number out before the assignment changes the active alternative. The
    // next line asks the variant again instead of reusing the pointer, which no longer refers to a
    // live value.
    if (auto* u = std::get_if<std::uint64_t>(&v)) v = static_cast<std::int64_t>(*u);
    if (auto* c = std::get_if<char32_t>(&v)) v = static_cast<std::int64_t>(*c);
  } else if (is_unsigned_letter(letter)) {
    // Signed numbers and characters become unsigned first, so that the mask below reaches them
    // too. A value of -1 under B turns into 64 set bits and is then cut to 255; under W it ends as
    // 65535.
    if (auto* s = std::get_if<std::int64_t>(&v)) v = static_cast<std::uint64_t>(*s);
    if (auto* c = std::get_if<char32_t>(&v)) v = static_cast<std::uint64_t>(*c);
    if (auto* u = std::get_if<std::uint64_t>(&v)) *u &= mask_for(letter);
  } else if (letter == 'C') {
    if (auto* u = std::get_if<std::uint64_t>(&v)) v = static_cast<char32_t>(*u);
    if (auto* s = std::get_if<std::int64_t>(&v)) v = static_cast<char32_t>(*s);
  }
  // A text stays as it is; a number where a text is expected shows as the number.
}

void append_value(std::string& out, const AsmErrorValue& v) {
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          out += x;
        } else if constexpr (std::is_same_v<T, char32_t>) {
          utf8_append(out, x);
        } else {
          fmt::format_to(std::back_inserter(out), "{}", x);
        }
      },
      v);
}

void append_hex(std::string& out, const AsmErrorValue& v, int width) {
  std::uint64_t n = 0;
  if (auto* u = std::get_if<std::uint64_t>(&v)) {
    n = *u;
  } else if (auto* s = std::get_if<std::int64_t>(&v)) {
    // A negative number shows its two's complement: -1 gives sixteen F digits, whatever the width,
    // since the width is only a minimum.
    n = static_cast<std::uint64_t>(*s);
  } else {
    append_value(out, v);
    return;
  }
  fmt::format_to(std::back_inserter(out), "{:0{}X}", n, width);
}

// Fills the placeholders of a template in order. A placeholder is "{}" or
// "{:0NX}"; anything else (a lone "}" as in "unmatched `}`") is literal text.
// Placeholders without a value stay empty.
void fill_template(std::string& out, std::string_view text, const std::vector<AsmErrorValue>& args) {
  // Index of the value for the next placeholder. It advances even when no value is left, and both
  // placeholder forms share it.
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      const auto close = text.find('}', i);
      if (close != std::string_view::npos) {
        // For "{:04X}" the spec is ":04X", four characters long, and its third character gives the
        // width 4. Inserted values go straight to the output and are not scanned, so braces inside
        // a value stay literal.
        const auto spec = text.substr(i + 1, close - i - 1);
        if (spec.empty()) {
          if (next < args.size()) append_value(out, args[next]);
          ++next;
          i = close + 1;
          continue;
        }
        if (spec.size() == 4 && spec[0] == ':' && spec[1] == '0' && spec[3] == 'X' && spec[2] >= '1' &&
            spec[2] <= '9') {
          if (next < args.size()) append_hex(out, args[next], spec[2] - '0');
          ++next;
          i = close + 1;
          continue;
        }
      }
    }
    // Only this one character is consumed, so a real placeholder behind a stray brace is still
    // found: in "{ {}" the first brace is copied and the second one takes a value.
    out.push_back(text[i]);
    ++i;
  }
}

// Gives text() something to refer to when there is no text, as it returns a reference.
const std::string kEmpty;

}  // namespace

AsmError::AsmError(AsmErrorKind kind, std::vector<AsmErrorValue> values)
    : kind_(kind), values_(std::move(values)) {
  const auto letters = unpack(info(kind).value_types);
  assert(values_.size() == letters.size() && "wrong number of values for this error kind");
  for (std::size_t i = 0; i < values_.size() && i < letters.size(); ++i) {
    normalise(values_[i], letters[i]);
    // Checked after normalising, which never turns a text into a number or a number into a text.
    assert((letters[i] == 'T') == std::holds_alternative<std::string>(values_[i]) &&
           "a text value where a number is expected, or the other way round");
  }
}

const std::string& AsmError::text(std::size_t i) const {
  if (i < values_.size()) {
    if (auto* s = std::get_if<std::string>(&values_[i])) return *s;
  }
  return kEmpty;
}

std::int64_t AsmError::int_value(std::size_t i) const {
  if (i >= values_.size()) return 0;
  if (auto* s = std::get_if<std::int64_t>(&values_[i])) return *s;
  // A value above the signed maximum comes out negative, but its bits are kept, so uint_value gets
  // the original number back by casting again.
  if (auto* u = std::get_if<std::uint64_t>(&values_[i])) return static_cast<std::int64_t>(*u);
  if (auto* c = std::get_if<char32_t>(&values_[i])) return *c;
  return 0;
}

std::uint64_t AsmError::uint_value(std::size_t i) const { return static_cast<std::uint64_t>(int_value(i)); }

std::uint32_t asm_error_code(AsmErrorKind kind) { return info(kind).code; }
std::string_view asm_error_template(AsmErrorKind kind) { return unpack(info(kind).text); }
std::string_view asm_error_value_types(AsmErrorKind kind) { return unpack(info(kind).value_types); }
std::string_view asm_error_kind_name(AsmErrorKind kind) { return unpack(info(kind).name); }
bool asm_error_is_lint_configurable(AsmErrorKind kind) { return info(kind).lint; }

std::optional<AsmErrorKind> asm_error_kind_from_code(std::uint32_t code) {
  // Rows stand in enum order, not code order, hence the linear search. Codes are unique, so the
  // first hit is the only one.
  for (std::size_t i = 0; i < kCatalogue.rows.size(); ++i) {
    if (kCatalogue.rows[i].code == code) return static_cast<AsmErrorKind>(i);
  }
  return std::nullopt;
}

std::uint32_t asm_error_code(const AsmError& error) { return asm_error_code(error.kind()); }

void asm_error_write(std::string& out, const AsmError& error) {
  const auto& v = error.values();
  const auto text = asm_error_template(error.kind());
  switch (error.kind()) {
    case AsmErrorKind::SyntaxError:
    case AsmErrorKind::InvalidInstruction: {
      const auto& detail = error.text(0);
      // The separator belongs to the detail: "x" fills the placeholder with ": x", and an empty
      // detail leaves no dangling colon.
      fill_template(out, text, {AsmErrorValue(detail.empty() ? std::string() : ": " + detail)});
      return;
    }
    case AsmErrorKind::ValueTruncated8:
    case AsmErrorKind::ValueTruncated16: {
      const std::uint64_t mask = error.kind() == AsmErrorKind::ValueTruncated8 ? 0xFF : 0xFFFF;
      const auto n = error.int_value(0);
      // Passes the full number and what remains of it: 300 cut to 8 bits gives 300 and 44.
      fill_template(out, text, {n, static_cast<std::uint64_t>(n) & mask});
      return;
    }
    case AsmErrorKind::OutputNotContiguous: {
      const auto first = error.uint_value(0);
      const auto last = error.uint_value(1);
      // Both ends are inclusive, hence the + 1: $8000 to $80FF is 256 bytes. The derived size goes
      // third, which moves the carried third value to fourth place.
      fill_template(out, text, {first, last, last - first + 1, error.uint_value(2)});
      return;
    }
    case AsmErrorKind::SectionInRom:
      fill_template(out, text, {error.text(0), format_hex_word(error.uint_value(1))});
      return;
    case AsmErrorKind::TestsFailed: {
      const auto n = error.uint_value(0);
      fill_template(out, text, {n, std::string(n == 1 ? "test" : "tests")});
      return;
    }
    default:
      fill_template(out, text, v);
      return;
  }
}

std::string asm_error_message(const AsmError& error) {
  std::string out;
  asm_error_write(out, error);
  return out;
}

std::string format_hex_word(std::uint64_t value) { return fmt::format("${:04X}", value); }

void PrintTo(const AsmError& error, std::ostream* os) {
  *os << asm_error_kind_name(error.kind()) << " [" << asm_error_code(error) << "] \""
      << asm_error_message(error) << "\"";
}

std::span<const std::uint32_t> lint_configurable_codes() { return kLintCodes; }

bool is_lint_configurable_code(std::uint32_t code) {
  return std::binary_search(kLintCodes.begin(), kLintCodes.end(), code);
}

std::span<const std::uint32_t> known_error_codes() { return kKnownCodes; }

bool is_known_error_code(std::uint32_t code) {
  return std::binary_search(kKnownCodes.begin(), kKnownCodes.end(), code);
}

}  // namespace morvane
