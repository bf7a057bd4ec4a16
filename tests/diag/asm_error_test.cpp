// The error catalogue: every kind's code and formatted message, the code sets
// that [lint] relies on, and the special formatting rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "diag/asm_error.hpp"

namespace morvane {
namespace {

// Expected message of every code when its values are the samples below:
// value i is "v<i>" for a text, -(i+2)*100-7 for a signed number, 200+i for
// 8 bits, 0x1234+i for 16 bits, 70000+i for 32 bits, 5+i for 64 bits, 0xABC+i
// for a hexadecimal value and 'q' for a character.
const std::map<std::uint32_t, std::string> kExpected = {
    {1001, "address overflow: PC past $FFFF"},
    {1002, "invalid character in label `v0`"},
    {1003, "undefined symbol `v0`"},
    {1004, "file not found: `v0`"},
    {1005, "syntax error: v0"},
    {1006, "invalid constant definition"},
    {1007, "invalid register pair"},
    {1008, "invalid instruction: v0"},
    {1009, "value -207 out of range"},
    {1010, "address $0ABC truncated to $0ABD"},
    {1011, "value -207 truncated to 8 bits ($31)"},
    {1012, "value -207 truncated to 16 bits ($FF31)"},
    {1013, "`v0` is already defined"},
    {1014, "unexpected end of line"},
    {1015, "invalid condition `v0`"},
    {1016, "Z80N instructions are not enabled"},
    {1017, "unmatched `)`"},
    {1018, "unclosed `(`"},
    {1019, "CSpect pseudo-ops are not enabled"},
    {1020, "unknown assembler option `v0`"},
    {1021, "invalid expression"},
    {1022, "invalid hex string `v0`"},
    {1023, "bit number -207 out of range 0..7"},
    {1024, "circular include: v0"},
    {1025, "extra characters at end of line: `v0`"},
    {1026, "ENDM without MACRO"},
    {1027, "ENDIF without IF"},
    {1028, "ELSE without IF"},
    {1029, "expected a macro name, found `v0`"},
    {1030, "expected `,`"},
    {1031, "expected a parameter name, found `v0`"},
    {1032, "nested MACRO definition"},
    {1033, "macro `v0` takes 6 parameters, but 7 were given"},
    {1035, "macro `v0` is already defined"},
    {1036, "code size limit exceeded"},
    {1037, "cannot determine the size of `v0`"},
    {1038, "non-ASCII character in stringv0"},
    {1039, "expected an 8-bit register"},
    {1040, "expected a name after ENUM"},
    {1041, "ENDE without ENUM"},
    {1042, "invalid ENUM member name `v0`"},
    {1043, "ENUM step cannot be zero"},
    {1044, "expected a name after STRUCT"},
    {1045, "ENDS without STRUCT"},
    {1046, "invalid STRUCT member name `v0`"},
    {1047, "invalid size for STRUCT member `v0`"},
    {1048, "STRUCT `v0` is already defined"},
    {1049, "unused label v0"},
    {1050, "unknown directive `v0`"},
    {1052, "unknown `!sna` option `v0`"},
    {1053, "unknown `!nex` option `v0`"},
    {1054, "expected a `!nex` option, found `v0`"},
    {1055, "expected a `!sna` option, found `v0`"},
    {1056, "v0"},
    {1057, "shebang line ignored"},
    {1058, "General error: v0"},
    {1059, "address $0ABC in bank 201 has already been written"},
    {1060, "`v0` is a reserved word and cannot be a macro name"},
    {1061, "`v0` is a reserved word and cannot be a macro parameter name"},
    {1063, "expected a name after v0, found `v1`"},
    {1064, "ENDMODULE without MODULE"},
    {1065, "unterminated MODULE `v0`"},
    {1066, "expected a label after KEEP, found `v0`"},
    {1067, "undefined symbol `v0` in KEEP"},
    {1068, "code at v0 is in ROM on `v1`"},
    {1069, "code at v0 assembled before the first ORG"},
    {1070, "expected a name after GLOBAL, found `v0`"},
    {1071, "undefined symbol `v0` in GLOBAL"},
    {1072, "unknown escape sequence `\\q`"},
    {1073, "size computed from `$` at v0, but the line was placed at v1"},
    {1074, "unterminated v0"},
    {1075, "`v0` is a string and cannot be used as a number"},
    {1076, "invalid digit separator `'` after `v0`"},
    {1077, "circular dependency between targets: v0"},
    {1078, "`v0` not found: it is written by target `v1`, which `v2` does not depend on"},
    {1079, "`ifdef` cannot test macro `v0`"},
    {1080, "v0"},
    {1081, "v0"},
    {1082, "invalid v0"},
    {1083, "v0"},
    {1084, "`v0` is only referenced from a `!test` block and was removed by `v1`"},
    {1085, "output is not contiguous: $0ABC..$0ABD spans 2 bytes but 7 were emitted"},
    {1086, "`v0` evaluated to -307 before its MODULE body was placed, and is now -407"},
    {1087, "IF condition evaluated to -207 before the MODULE body was placed, and is now -307"},
    {1088, "undefined Vesk function `v0`"},
    {1089, "`v0` is a label and cannot be used in `!opt`"},
    {1090, "Vesk function `v0` in v1 shadows the definition in v2"},
    {1091, "v0"},
    {1092, "`v0` cannot be relocated"},
    {1093, "unknown instruction, directive or macro `v0`"},
    {1094, "`v0` at column 0 defines a label, not a macro call"},
    {1095, "`!library` must be at the top level of its file"},
    {1096, "library `v0` is already declared in `v1`"},
    {1097, "INTERFACE must be at the top level of a library"},
    {1098, "duplicate INTERFACE in library `v0`"},
    {1099, "ENDINTERFACE without INTERFACE"},
    {1100, "INTERFACE of library `v0` lists undefined symbol `v1`"},
    {1101, "`v0` is private to library `v1`"},
    {1102, "`--reloc` requires a single-segment `bin` image: v0"},
    {1103, "`v0` is deprecated; use `v1`"},
    {1104, "test `v0` did not halt within 6 T-states"},
    {1105, "unknown option `v0` for `v1`: expected one of v2"},
    {1106, "duplicate option `v0` on `v1`"},
    {1107, "cannot mix positional and `name=value` arguments on `v0`"},
    {1108, "expected an option name for `v0`: one of v1"},
    {1109, "`v0` requires v1"},
    {1110, "`v0` and `v1` cannot both be given on `v2`"},
    {1111, "span v0 is outside physical memory (6 bytes)"},
    {1112, "span v0 runs past the end of `v1` (7 bytes)"},
    {1113, "second ELSE for one IF"},
    {1114, "invalid NEX version `v0`: expected V1.2 or V1.3"},
    {1115, "NEX V1.2 was requested, but v0 requires V1.3"},
    {1116, "macro `v0` exceeds the nesting limit of 64"},
    {1117, "`!nex screen` is not supported"},
    {1118, "STRUCT `v0` cannot contain itself"},
    {1119, "unknown member type `v0`"},
    {1120, "`v0` is ignored without an SLD file"},
    {1121, "block size -207 out of range 0..65536"},
    {1122, "`v0` outside a `!test` block"},
    {1123, "index displacement -207 out of range -128..127"},
    {1124, "unknown key `v0` in morvane.toml"},
    {1125, "`REP` repeats an instruction, and `v0` is not one"},
    {1126, "REP count -207 out of range 0..65536"},
    {1127, "expected `,` after the REP count"},
    {1128, "ENDR without REP"},
    {1129, "unknown device `v0`"},
    {1130, "`v0` has 16K banks, not 8K pages"},
    {1131, "unknown diagnostic code `v0` in `[lint]`"},
    {1132, "`[lint] v0` is not configurable"},
    {1133, "invalid level `v0` for `[lint] v1`: expected `allow`, `warn` or `deny`"},
    {1134, "invalid value `v0` for option `v1`"},
    {1135, "unknown output format `v0`"},
    {1136, "`v0` is not supported on `v1`"},
    {1137, "`bank` takes no slot on `v0`"},
    {1138, "5 tests failed"},
    {1139, "test `v0` has an empty body"},
    {1140, "no room for test `v0` above the program"},
    {1141, "unknown target `v0`"},
    {1142, "target `v0` depends on unknown target `v1`"},
    {1143, "`!endvirtual` without `!virtual`"},
    {1144, "`v0` is not allowed inside a `!virtual` block"},
    {1145, "nested `!virtual` block"},
    {1146, "`!virtual` cannot be used with `--reloc`"},
    {1147, "invalid IF condition `v0`"},
    {1148, "`ALIGN -207` is not a power of two, rounded up to -307"},
    {1149, "output was not written in address order"},
    {1150, "`v0` takes no value"},
    {1151, "`v0` requires a value"},
    {1152, "expected a section name, found `v0`"},
    {1153, "conflicting options on section `v0`: v1"},
    {1154, "SECTION is not allowed inside a MODULE"},
    {1155, "ORG is not allowed inside a SECTION"},
    {1156, "EXTERN requires object output"},
    {1157, "expected a symbol name after EXTERN, found `v0`"},
    {1158, "`v0` is not allowed inside a SECTION"},
    {1159, "`v0` cannot be used with object output"},
    {1160, "cannot determine the page of `v0`"},
    {1161, "labels file `v0` is stale: `v1` has been rebuilt since it was written"},
    {1162, "labels file `v0` names `v1`, which cannot be read"},
    {1163, "`v0` is not allowed in an object file"},
    {1165, "undefined reference to `v0` in v1"},
    {1166, "multiple definition of `v0` in `v1` and `v2`"},
    {1167, "`v0` and `v1` were assembled for different devices"},
    {1168, "cannot read object file `v0`: v1"},
    {1169, "section `v0` uses placement rule `v1`, which is not supported"},
    {1170, "no space for section `v0` (70001 bytes)"},
    {1171, "section `v0` extends 70001 bytes past $FFFF"},
    {1172, "section `v0` is 70001 bytes larger than a page"},
    {1173, "section `v0` crosses from page 4661 into page 4662 without `straddle`"},
    {1174, "section `v0` loads at $0ABD, overlapping a section that loads at $0ABE"},
    {1175, "section `v0` at $1235 is in ROM"},
    {1176, "relocation `v0` against `v1` out of range: -407"},
    {1177, "cannot resolve relocation `v0` against `v1`: v2"},
    {1179, "`v0` in page 4661 has no window and cannot be called from page 4662"},
    {1200, "Vesk function `v0` failed: v1"},
    {1201, "section `v0` names region `v1`, which the link map does not"},
    {1202, "region `v0`'s run address `v1` is not a defined global"},
    {1203, "region `v0` has no sections, and is not optional"},
    {1204, "`v0` names no region the link map declares"},
    {1205, "region `v0`'s run address `v1` is a label, not a constant"},
    {1206, "region `v0` has more than one header"},
    {1207, "section `v0` is `append` and cannot carry a relocation"},
    {1208, "`v0` is defined in append section `v1`, which is never placed"},
    {1209, "append section `v0` needs `morvane link`, and cannot build straight to this format"},
    {1210, "`v0` set differently by `v1` and `v2`"},
    {1211, "unknown `!tlx` option `v0`"},
    {1212, "expected a `!tlx` option, found `v0`"},
    {1213, "unknown `!tlx kind` `v0`"},
    {1214, "`!tlx entry v0` names nothing the link defines"},
    {1215, "`tlx` needs `morvane link`, and cannot build straight to this format"},
    {1216,
     "`v0` and `v1` are not adjacent; an `tlx` region table cannot describe the 70002 addresses between "
     "them"},
    {1217, "`REGION` is only valid in a link map, not ordinary source"},
    {1218, "a link map holds `REGION` declarations only, found `v0`"},
    {1219, "expected a region name, found `v0`"},
    {1220, "unmatched `}`"},
    {1221, "`v0 v1` names nothing the link defines"},
    {1222, "bank 200 has no place in the NEX header's 112-bank bitmap"},
    {1223, "test body label `v0` named by address"},
    {1224, "test `v0` names `v1`, which `--gc-sections` removed"},
    {1225, "relative jump from a test body to `v0`, outside it"},
    {1226, "`!tests_ready` requires object output"},
    {1227, "ready label `v0` names nothing the link places"},
    {1228, "static assertion failed: v0"},
    {1229, "`!static_assert` names `v0`, which is EXTERN and has no value until link"},
    {1230, "screen file `v0` is 6 bytes; a `v2` block is v3"},
    {1231,
     "unknown screen kind `v0`; expected `layer2`, `ula`, `lores`, `hires`, `hicolour`, `layer2_320`, "
     "`layer2_640` or `tilemap`"},
    {1232, "a `v0` screen takes no palette"},
    {1233, "bank 200 is loaded over the `v1` loading screen"},
    {1234, "`v0` is in page 4661 with no `window=`, and an `tlx` region needs an address"},
    {1235, "`v0` output describes a Spectrum, and the device is `v1`"},
    {1236, "count evaluated to -207 before the MODULE body was placed, and is now -307"},
    {1237, "span v0 is longer than the 64K address space"},
    {1240, "`v0` -307 out of range v2"},
    {1252, "section `v0` in page 4661 overwrites section `v2` at $0ABF"},
    {1253, "entry point `v0` names nothing the link defines"},
};

// Builds the test value for one placeholder. The letter is the value's type as the catalogue
// declares it, and `i` is the value's place in the message, counted from 0. Numbers change with
// `i`, so two swapped values show up in the text: the message about macro parameters has a name
// and two counts, giving `v0`, 5 + 1 = 6 and 5 + 2 = 7.
AsmErrorValue sample_value(char letter, int i) {
  switch (letter) {
    case 'T':
      // Makes an owned string, so the value does not depend on anything local to this function.
      return std::string("v") + std::to_string(i);
    case 'I':
      // Places 0, 1 and 2 give -207, -307 and -407. The negative sign also exercises truncation:
      // -207 + 256 = 49, the $31 of the 8-bit message, and -207 + 65536 = 65329, the $FF31 of the
      // 16-bit one.
      return std::int64_t{-(i + 2) * 100 - 7};
    case 'B':
      // Stays within 8 bits up to place 55, so cutting the value to its declared width leaves it
      // unchanged.
      return std::uint64_t(200 + i);
    case 'W':
      // $1234 is 4660, so place 1 reads as 4661 in messages that print a page in decimal and as
      // $1235 in the one that prints an address.
      return std::uint64_t(0x1234 + i);
    case 'D':
      // Lies above 65535, so a value cut to 16 bits by mistake would show: 70001 would print as
      // 4465.
      return std::uint64_t(70000 + i);
    case 'Q':
      // Place 0 gives 5, so the message about failed tests takes its plural form in the catalogue
      // test; other counts have their own cases further down.
      return std::uint64_t(5 + i);
    case 'H':
      // Has three hexadecimal digits, so the expected text shows the padding to `$0ABC`. The
      // message about output that is not contiguous takes places 0 and 1 as its bounds, which
      // makes the span $0ABD - $0ABC + 1 = 2 bytes.
      return std::uint64_t(0xABC + i);
    case 'C':
      // Ignores the place, so a message with two characters would not reveal a swap of the two.
      return char32_t{'q'};
  }
  // Reports the failure without leaving the function, because the fatal googletest macros work
  // only where the return type is void. A new letter in the catalogue needs its own case above.
  ADD_FAILURE() << "unknown value letter " << letter;
  // A value must still be returned after the failure has been recorded; the empty text lets the
  // caller carry on.
  return std::string();
}

// Walks the kinds by number and checks each against the table both ways, from kind to code and
// message and from code back to kind. Adding a kind means adding its row to the table and raising
// the counts asserted here and in the next test.
TEST(AsmErrorCatalogue, EveryKindFormatsItsMessage) {
  // With 215 rows, 215 kinds and no code used twice, finding a row for each kind also proves that
  // no row is left over.
  ASSERT_EQ(kExpected.size(), 215u);
  ASSERT_EQ(kAsmErrorKindCount, 215u);
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i < kAsmErrorKindCount; ++i) {
    // Relies on the kinds being numbered from 0 without gaps up to the count.
    const auto kind = static_cast<AsmErrorKind>(i);
    const auto code = asm_error_code(kind);
    // `insert` gives false in `second` when an earlier kind already had this code.
    EXPECT_TRUE(seen.insert(code).second) << "code " << code << " used twice";
    std::vector<AsmErrorValue> values;
    const auto letters = asm_error_value_types(kind);
    // The catalogue decides how many values are built, so a kind whose message has no values gets
    // an empty list.
    for (std::size_t v = 0; v < letters.size(); ++v) values.push_back(sample_value(letters[v], int(v)));
    // `values` is moved from here and must not be read further down.
    const AsmError error(kind, std::move(values));
    // The error object has to report the same code as its kind does alone.
    EXPECT_EQ(asm_error_code(error), code);
    const auto it = kExpected.find(code);
    // Fatal, since the checks below read through `it`.
    ASSERT_NE(it, kExpected.end()) << asm_error_kind_name(kind) << " has unexpected code " << code;
    EXPECT_EQ(asm_error_message(error), it->second) << asm_error_kind_name(kind);
    // Can hold only while codes are unique, as one code cannot lead back to two kinds.
    EXPECT_EQ(asm_error_kind_from_code(code), kind);
    // Formatting through fmt must give the bare message, with no code or severity added.
    EXPECT_EQ(fmt::format("{}", error), it->second);
  }
}

// The range from 1001 to 1253 holds 253 numbers. Seven single gaps, 20 numbers from 1180 to 1199
// and 11 from 1241 to 1251 make 38, which leaves the 215 codes of the catalogue. A new code that
// fills a gap has to leave the expected set, and one past 1253 needs a longer range.
TEST(AsmErrorCatalogue, CodesLieInRangeAndLeaveExactlyTheGaps) {
  std::set<std::uint32_t> gaps;
  for (std::uint32_t c = 1001; c <= 1253; ++c) {
    if (!is_known_error_code(c)) gaps.insert(c);
  }
  std::set<std::uint32_t> expected = {1034, 1051, 1062, 1164, 1178, 1238, 1239};
  for (std::uint32_t c = 1180; c <= 1199; ++c) expected.insert(c);
  for (std::uint32_t c = 1241; c <= 1251; ++c) expected.insert(c);
  // Comparing the whole sets catches a code that disappeared as well as one that was added.
  EXPECT_EQ(gaps, expected);
  // The scan above cannot see a known code outside its range; this count would.
  EXPECT_EQ(known_error_codes().size(), 215u);
  EXPECT_TRUE(is_known_error_code(1142));
  // Ties one kind to its number by name, whereas the catalogue test reaches the kinds by counting.
  EXPECT_EQ(asm_error_code(AsmErrorKind::UnknownTargetDependency), 1142u);
  // 1000 and 1254 are the nearest numbers on either side of the range.
  EXPECT_FALSE(is_known_error_code(1000));
  EXPECT_FALSE(is_known_error_code(1254));
  // A number in a gap gives no kind at all, so callers have to check the optional before using it.
  EXPECT_FALSE(asm_error_kind_from_code(1034).has_value());
}

// The catalogue states in two ways which codes `[lint]` may configure, as a list and as an answer
// for each kind. Both are held against the same 25 codes, so changing one without the other fails.
TEST(AsmErrorCatalogue, LintConfigurableCodes) {
  const std::vector<std::uint32_t> expected = {1009, 1010, 1011, 1012, 1025, 1049, 1050, 1059, 1068,
                                               1069, 1073, 1079, 1083, 1084, 1086, 1090, 1094, 1103,
                                               1120, 1124, 1129, 1130, 1148, 1161, 1233};
  const auto codes = lint_configurable_codes();
  // Comparing as vectors makes the order count too, so the list must be ascending like the
  // expected one.
  EXPECT_EQ(std::vector<std::uint32_t>(codes.begin(), codes.end()), expected);
  for (std::size_t i = 0; i < kAsmErrorKindCount; ++i) {
    const auto kind = static_cast<AsmErrorKind>(i);
    // `count` gives 1 for a listed code and 0 for another, so 190 of the 215 kinds must answer no.
    EXPECT_EQ(asm_error_is_lint_configurable(kind),
              std::count(expected.begin(), expected.end(), asm_error_code(kind)) == 1);
  }
}

// Covers forms that the fixed samples of the catalogue test do not reach, such as an empty detail,
// a singular count or a number wider than its field.
TEST(AsmErrorFormatting, SpecialRules) {
  struct Case {
    AsmError error;
    std::string message;
  };
  // An empty detail takes its colon with it. Truncation prints the low bits: 300 - 256 = 44, which
  // is $2C, and $1FF keeps its low 8 bits, 255. Addresses get at least four digits, so $3FF is
  // padded and $12345 keeps its fifth. The span counts both ends: $80FF - $8000 + 1 = 256. Only a
  // count of 1 is singular, so 0 reads `tests`. Braces in a user message are printed as they
  // stand. The non-ASCII detail is appended without a space, so whoever makes the error supplies
  // one.
  const Case cases[] = {
      {AsmError::make(AsmErrorKind::SyntaxError, ""), "syntax error"},
      {AsmError::make(AsmErrorKind::SyntaxError, "x"), "syntax error: x"},
      {AsmError::make(AsmErrorKind::InvalidInstruction, ""), "invalid instruction"},
      {AsmError::make(AsmErrorKind::InvalidInstruction, "`djnz` takes no condition"),
       "invalid instruction: `djnz` takes no condition"},
      {AsmError::make(AsmErrorKind::ValueTruncated8, 300), "value 300 truncated to 8 bits ($2C)"},
      {AsmError::make(AsmErrorKind::ValueTruncated16, -1), "value -1 truncated to 16 bits ($FFFF)"},
      {AsmError::make(AsmErrorKind::AddressTruncated, 0x12345u, 0x2345u),
       "address $12345 truncated to $2345"},
      {AsmError::make(AsmErrorKind::OutputNotContiguous, 0x8000u, 0x80FFu, 200u),
       "output is not contiguous: $8000..$80FF spans 256 bytes but 200 were emitted"},
      {AsmError::make(AsmErrorKind::TestsFailed, 1u), "1 test failed"},
      {AsmError::make(AsmErrorKind::TestsFailed, 0u), "0 tests failed"},
      {AsmError::make(AsmErrorKind::TestsFailed, 2u), "2 tests failed"},
      {AsmError::make(AsmErrorKind::SectionInRom, "boot", 0x3FFu), "section `boot` at $03FF is in ROM"},
      {AsmError::make(AsmErrorKind::UserMessage, "hello {} world"), "hello {} world"},
      {AsmError::make(AsmErrorKind::ScriptError, "boom"), "boom"},
      {AsmError::make(AsmErrorKind::ScriptOutput, "line"), "line"},
      {AsmError::make(AsmErrorKind::ImageWriterWarning, "careful"), "careful"},
      {AsmError::make(AsmErrorKind::TestFailure, "a: expected 1"), "a: expected 1"},
      {AsmError::make(AsmErrorKind::NonAsciiInString, std::string(" €")), "non-ASCII character in string €"},
      {AsmError::make(AsmErrorKind::UnknownEscapeSequence, char32_t{0x00E9}),
       "unknown escape sequence `\\é`"},
      {AsmError::make(AsmErrorKind::AddressAlreadyWritten, 0x8000u, std::uint8_t{5}),
       "address $8000 in bank 5 has already been written"},
      // Unsigned values are cut to their declared width.
      {AsmError::make(AsmErrorKind::BankNotInNexBitmap, 0x1FFu),
       "bank 255 has no place in the NEX header's 112-bank bitmap"},
      {AsmError::make(AsmErrorKind::UnknownTargetDependency, "app", "lib"),
       "target `app` depends on unknown target `lib`"},
      {AsmError(AsmErrorKind::UnmatchedCloseBrace), "unmatched `}`"},
  };
  // A mismatch does not stop the loop, so one run shows all the messages that differ.
  for (const auto& c : cases) EXPECT_EQ(asm_error_message(c.error), c.message);
}

// Four digits are a minimum and not a limit. Short values are padded with zeros and longer ones
// keep all their digits, so a caller that wants 16 bits must cut the value first.
TEST(AsmErrorFormatting, HexWord) {
  EXPECT_EQ(format_hex_word(0x8000), "$8000");
  EXPECT_EQ(format_hex_word(0xFF), "$00FF");
  EXPECT_EQ(format_hex_word(0x12345), "$12345");
  // Zero is padded like other short values and does not shrink to a single digit.
  EXPECT_EQ(format_hex_word(0), "$0000");
}

TEST(AsmErrorValues, MoveAndCompare) {
  // Made from a `std::string` here and from a literal in the comparison below. The two must be
  // equal, so both forms have to end up as the same kind of text value.
  AsmError a = AsmError::make(AsmErrorKind::UndefinedSymbol, std::string("loop"));
  // From here on only `b` is read; what the move leaves in `a` is not checked and should not be
  // relied on.
  AsmError b = std::move(a);
  EXPECT_EQ(b, AsmError::make(AsmErrorKind::UndefinedSymbol, "loop"));
  EXPECT_EQ(b.text(0), "loop");
  // The error holds one value, so asking for place 3 must give an empty text and not read past the
  // end.
  EXPECT_EQ(b.text(3), "");
  // Sets a limit on the object itself, whatever the length of its texts. A new field that takes
  // the error past 32 bytes fails here.
  EXPECT_LE(sizeof(AsmError), 32u);
}

}  // namespace
}  // namespace morvane
