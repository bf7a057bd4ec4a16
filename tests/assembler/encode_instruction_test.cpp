// Instruction encodings: bytes of each form, the error each wrong operand gives (code and
// message), leftover tokens, and the T-states each instruction adds.
#include <gtest/gtest.h>

#include "assembler/encode_instruction.hpp"

#include "encode_test_util.hpp"

namespace morvane::test {
namespace {

// Runs encode_line over tables of source lines and compares what comes back: the bytes, the code
// and message of an error, the warnings, the number of tokens left over, the T-states and the
// facts of the chosen form. A row is a line of source text, so the lexer and the statement cursor
// take part as well as the encoder. The Z80N and CSpect switches are off unless a test passes them
// on. encode_line makes new assemblers for each call, so rows share no state and their order does
// not matter. Bytes are rendered as if the instruction stood at address 0, so `$` is 0 throughout.
struct BytesCase {
  const char* line;
  // Must be spelled exactly as hex_bytes prints it: upper-case pairs with one space between them.
  // The comparison is on text, so `ed b0` would not match `ED B0`.
  const char* bytes;
};

// Expects success without any warning: a row with the right bytes still fails if the encoder
// warned, so lines that warn need a test of their own. A failed ASSERT returns from this helper
// only, and the calling loop goes on to its next row.
void expect_bytes(const BytesCase& c, EncodeSwitches switches) {
  SCOPED_TRACE(c.line);
  const EncodedLine e = encode_line(c.line, switches);
  // The streamed text is evaluated only when the assertion fails, which is exactly when `error`
  // holds a value. The same goes for warnings.front() below.
  ASSERT_FALSE(e.error.has_value()) << e.error->code << " " << e.error->message;
  EXPECT_EQ(hex_bytes(e.bytes), c.bytes);
  EXPECT_TRUE(e.warnings.empty()) << e.warnings.front().message;
}

// A relative jump stores its target minus 2, because the displacement counts from the end of the
// two-byte instruction: `jr c,$+10` gives 10 - 2 = 08 and `jr $` gives -2, which is FE. Words go
// low byte first, so `ld sp,$5B00+256` makes $5C00 and the bytes 00 5C. Brackets do not always
// mean memory: `cp (5)` is the immediate form FE 05, while `ld a,($4000)` reads an address. An
// omitted displacement counts as 0, as in `ld a,(ix)`.
constexpr BytesCase kZ80Forms[] = {
    // Fixed forms.
    {"nop", "00"},
    {"halt", "76"},
    {"exx", "D9"},
    {"ldir", "ED B0"},
    {"otdr", "ED BB"},
    {"neg", "ED 44"},
    {"retn", "ED 45"},
    {"reti", "ED 4D"},
    {"rld", "ED 6F"},
    {"rrd", "ED 67"},
    {"daa", "27"},
    {"scf", "37"},
    // 8-bit arithmetic and logic.
    {"sub b", "90"},
    {"and ixl", "DD A5"},
    {"xor $80", "EE 80"},
    {"cp (ix-1)", "DD BE FF"},
    {"cp (5)", "FE 05"},
    {"or (hl)", "B6"},
    {"sub iyh", "FD 94"},
    {"cp 1+2*3", "FE 07"},
    {"add b", "80"},
    {"add a,b", "80"},
    {"adc a,(ix+2)", "DD 8E 02"},
    {"sbc a,7", "DE 07"},
    {"sbc (hl)", "9E"},
    {"adc 5", "CE 05"},
    {"add a,iyl", "FD 85"},
    // 16-bit arithmetic.
    {"add hl,bc", "09"},
    {"add hl,hl", "29"},
    {"add hl,sp", "39"},
    {"add ix,ix", "DD 29"},
    {"add ix,bc", "DD 09"},
    {"add iy,iy", "FD 29"},
    {"add iy,sp", "FD 39"},
    {"adc hl,sp", "ED 7A"},
    {"sbc hl,de", "ED 52"},
    {"adc hl,hl", "ED 6A"},
    {"sbc hl,bc", "ED 42"},
    // Bits, rotates, shifts.
    {"bit 7,(iy+2)", "FD CB 02 7E"},
    {"set 0,(ix+1),a", "DD CB 01 C7"},
    {"bit 3,(hl)", "CB 5E"},
    {"res 5,a", "CB AF"},
    {"set 7,b", "CB F8"},
    {"res 0,(iy-1),b", "FD CB FF 80"},
    {"sll (ix+0),b", "DD CB 00 30"},
    {"rl c", "CB 11"},
    {"rlc (hl)", "CB 06"},
    {"srl a", "CB 3F"},
    {"sll e", "CB 33"},
    {"sra (iy+3)", "FD CB 03 2E"},
    {"rr (ix+4),l", "DD CB 04 1D"},
    // Increment and decrement.
    {"inc (iy-128)", "FD 34 80"},
    {"dec ixh", "DD 25"},
    {"inc a", "3C"},
    {"dec (hl)", "35"},
    {"inc sp", "33"},
    {"dec bc", "0B"},
    {"inc ix", "DD 23"},
    {"dec iy", "FD 2B"},
    {"inc iyl", "FD 2C"},
    // Stack.
    {"push bc", "C5"},
    {"pop af", "F1"},
    {"push iy", "FD E5"},
    {"push ix", "DD E5"},
    {"pop hl", "E1"},
    // Exchanges.
    {"ex af,af'", "08"},
    {"ex hl,de", "EB"},
    {"ex de,hl", "EB"},
    {"ex (sp),iy", "FD E3"},
    {"ex (sp),hl", "E3"},
    // Ports.
    {"in a,(c)", "ED 78"},
    {"in f,(c)", "ED 70"},
    {"in F,(c)", "ED 70"},
    {"in (c)", "ED 70"},
    {"in b,(c)", "ED 40"},
    {"out (c),0", "ED 71"},
    {"out (c)", "ED 71"},
    {"out (c),l", "ED 69"},
    {"out ($FE),a", "D3 FE"},
    {"in a,($FE)", "DB FE"},
    // Returns, jumps and calls.
    {"ret", "C9"},
    {"ret nz", "C0"},
    {"ret c", "D8"},
    {"ret m", "F8"},
    {"jp (hl)", "E9"},
    {"jp (iy)", "FD E9"},
    {"jp (ix)", "DD E9"},
    {"jp $1234", "C3 34 12"},
    {"jp z,$1234", "CA 34 12"},
    {"jp m,0", "FA 00 00"},
    {"call c,$10", "DC 10 00"},
    {"call po,1", "E4 01 00"},
    {"call 258", "CD 02 01"},
    {"jr $", "18 FE"},
    {"jr nz,$", "20 FE"},
    {"jr c,$+10", "38 08"},
    {"djnz $", "10 FE"},
    // Interrupts and restarts.
    {"im 0", "ED 46"},
    {"im 1", "ED 56"},
    {"im 2", "ED 5E"},
    {"rst 0x28", "EF"},
    {"rst $38", "FF"},
    {"rst 0", "C7"},
    // LD.
    {"ld a,b", "78"},
    {"ld (hl),a", "77"},
    {"ld (hl),5", "36 05"},
    {"ld a,ixh", "DD 7C"},
    {"ld ixh,ixl", "DD 65"},
    {"ld ixh,5", "DD 26 05"},
    {"ld iyl,a", "FD 6F"},
    {"ld a,(bc)", "0A"},
    {"ld (de),a", "12"},
    {"ld a,(ix+5)", "DD 7E 05"},
    {"ld (iy-2),c", "FD 71 FE"},
    {"ld (ix+1),$80", "DD 36 01 80"},
    {"ld h,(ix+1)", "DD 66 01"},
    {"ld hl,($8000)", "2A 00 80"},
    {"ld ix,($1234)", "DD 2A 34 12"},
    {"ld de,($10)", "ED 5B 10 00"},
    {"ld ($10),bc", "ED 43 10 00"},
    {"ld ($10),hl", "22 10 00"},
    {"ld ($10),iy", "FD 22 10 00"},
    {"ld a,($4000)", "3A 00 40"},
    {"ld ($4000),a", "32 00 40"},
    {"ld sp,hl", "F9"},
    {"ld sp,iy", "FD F9"},
    {"ld sp,$FF00", "31 00 FF"},
    {"ld sp,$5B00+256", "31 00 5C"},
    {"ld sp,($10)", "ED 7B 10 00"},
    {"ld ($10),sp", "ED 73 10 00"},
    {"ld i,a", "ED 47"},
    {"ld r,a", "ED 4F"},
    {"ld a,i", "ED 57"},
    {"ld a,r", "ED 5F"},
    {"ld bc,$1234", "01 34 12"},
    {"ld iy,$4000", "FD 21 00 40"},
    {"ld a,($+2)", "3A 02 00"},
    {"ld a,($+2)+1", "3A 03 00"},
    {"ld a,($)+1", "3A 01 00"},
    {"ld a,(ix)", "DD 7E 00"},
    {"ld e,-1&$FF", "1E FF"},
    {"ld (ix-128),255", "DD 36 80 FF"},
};

TEST(EncodeInstruction, Z80FormsGiveTheirBytes) {
  // The empty switch set leaves both extensions off, so a plain Z80 form that began to need one of
  // them would fail here.
  for (const BytesCase& c : kZ80Forms) expect_bytes(c, {});
}

// `push $1234` stores its word high byte first, as 12 34, whereas `add bc,$1234` stores 34 12; the
// encoder has to pick a different value width for each. The second operand of `nextreg` selects
// the opcode: `a` gives ED 92 and one operand byte, a number gives ED 91 and two. `mul de` and
// `mirror a` are second spellings of `mul d,e` and `mirror`.
constexpr BytesCase kZ80nForms[] = {
    {"add hl,a", "ED 31"},
    {"add de,a", "ED 32"},
    {"add bc,a", "ED 33"},
    {"add bc,$1234", "ED 36 34 12"},
    {"add de,1", "ED 35 01 00"},
    {"add hl,$10", "ED 34 10 00"},
    {"push $1234", "ED 8A 12 34"},
    {"jp (c)", "ED 98"},
    {"ldix", "ED A4"},
    {"ldws", "ED A5"},
    {"ldirx", "ED B4"},
    {"ldirscale", "ED B6"},
    {"lddx", "ED AC"},
    {"lddrx", "ED BC"},
    {"ldpirx", "ED B7"},
    {"outinb", "ED 90"},
    {"mul d,e", "ED 30"},
    {"mul de", "ED 30"},
    {"swapnib", "ED 23"},
    {"mirror", "ED 24"},
    {"mirror a", "ED 24"},
    {"nextreg $07,a", "ED 92 07"},
    {"nextreg $07,3", "ED 91 07 03"},
    {"pixeldn", "ED 93"},
    {"pixelad", "ED 94"},
    {"setae", "ED 95"},
    {"test 5", "ED 27 05"},
    {"bsla de,b", "ED 28"},
    {"bsra de,b", "ED 29"},
    {"bsrl de,b", "ED 2A"},
    {"bsrf de,b", "ED 2B"},
    {"brlc de,b", "ED 2C"},
};

TEST(EncodeInstruction, Z80nFormsGiveTheirBytesWithTheSwitchOn) {
  for (const BytesCase& c : kZ80nForms) expect_bytes(c, {.z80n = true});
}

TEST(EncodeInstruction, TestNeedsNoSwitchAndEmulatorInstructionsNeedCspect) {
  // `test 5` is in kZ80nForms too; the same bytes with both switches off show that the flag makes
  // no difference to it.
  expect_bytes({"test 5", "ED 27 05"}, {});
  // Only cspect is on here, so the pseudo-ops must not ask for z80n as well. With both off they
  // give error 1019, which kErrors covers.
  expect_bytes({"break", "FD 00"}, {.cspect = true});
  expect_bytes({"exit", "DD 00"}, {.cspect = true});
}

// One line that must fail. Code and message are both needed, since different failures share a
// code: 1005 appears as `syntax error` and as `syntax error: expected an address`.
struct ErrorCase {
  const char* line;
  std::uint32_t code;
  const char* message;
  // A row that omits this runs with Z80N off. It is set where the operands of an extended form are
  // to be refused: `mul d` with it on is a syntax error, while the well-formed `mul d,e` with it
  // off is error 1016.
  bool z80n = false;
};

// Error 1016 is kept for operand shapes that the switch would allow: `add hl,a` gets it, but `add
// hl,b` is plain 1008. Displacements are tested just past the limit: `(iy-129)` is refused here,
// while kZ80Forms accepts `(iy-128)` as 80. A value that becomes part of the opcode must be known
// at once, so `set later,a` and `im later` give 1003 instead of waiting for the name to be
// defined.
constexpr ErrorCase kErrors[] = {
    // Arithmetic.
    {"add ix,hl", 1007, "invalid register pair"},
    {"add hl,ix", 1007, "invalid register pair"},
    {"adc ix,bc", 1008, "invalid instruction"},
    {"sub hl,bc", 1005, "syntax error"},
    {"add b,c", 1008, "invalid instruction"},
    {"add bc,de", 1008, "invalid instruction"},
    {"cp (bc)", 1005, "syntax error"},
    {"and", 1014, "unexpected end of line"},
    {"add de,label", 1016, "Z80N instructions are not enabled"},
    {"add hl,a", 1016, "Z80N instructions are not enabled"},
    {"add hl,b", 1008, "invalid instruction"},
    {"add de,@x", 1008, "invalid instruction"},
    {"add de,-1", 1008, "invalid instruction"},
    {"add sp,5", 1008, "invalid instruction", true},
    {"adc hl,a", 1008, "invalid instruction", true},
    {"add ix,a", 1008, "invalid instruction", true},
    {"add hl,(5)", 1008, "invalid instruction", true},
    // Bits, rotates, increments.
    {"bit 8,a", 1023, "bit number 8 out of range 0..7"},
    {"set -1,a", 1023, "bit number -1 out of range 0..7"},
    {"res 3,ixh", 1039, "expected an 8-bit register"},
    {"bit 3 b", 1030, "expected `,`"},
    {"bit 1,(ix+1),ixh", 1039, "expected an 8-bit register"},
    {"set b,a", 1039, "expected an 8-bit register"},
    {"set later,a", 1003, "undefined symbol `later`"},
    {"bit ,a", 1039, "expected an 8-bit register"},
    {"rl ixh", 1005, "syntax error"},
    {"rr (ix+1),5", 1005, "syntax error"},
    {"inc af", 1007, "invalid register pair"},
    {"dec 5", 1005, "syntax error"},
    {"inc (ix+200)", 1123, "index displacement 200 out of range -128..127"},
    {"ld a,(iy-129)", 1123, "index displacement -129 out of range -128..127"},
    // Stack, exchanges, ports.
    {"pop sp", 1007, "invalid register pair"},
    {"push af'", 1007, "invalid register pair"},
    {"pop 5", 1008, "invalid instruction"},
    {"push $1234", 1016, "Z80N instructions are not enabled"},
    {"ex de,bc", 1007, "invalid register pair"},
    {"ex af,af", 1007, "invalid register pair"},
    {"ex de hl", 1005, "syntax error"},
    {"out (c),(hl)", 1005, "syntax error"},
    {"out (-1),a", 1005, "syntax error"},
    {"in (hl),(c)", 1005, "syntax error"},
    {"out (c),1", 1005, "syntax error"},
    // Jumps.
    {"jp (ix+2)", 1008, "invalid instruction: `jp` takes `(ix)` or `(iy)` with no displacement"},
    {"jp (c)", 1016, "Z80N instructions are not enabled"},
    {"jp", 1005, "syntax error: expected an address"},
    {"call", 1005, "syntax error: expected an address"},
    {"jp foo,1", 1015, "invalid condition `foo`"},
    {"jr po,$", 1015, "invalid condition `po`"},
    {"jr PE,$", 1015, "invalid condition `PE`"},
    {"djnz z,$", 1008, "invalid instruction: `djnz` takes no condition"},
    {"jr -2", 1005, "syntax error"},
    {"jr (5)", 1005, "syntax error"},
    {"jr", 1005, "syntax error"},
    {"jr nz $", 1005, "syntax error"},
    // IM and RST need their value now.
    {"im 3", 1009, "value 3 out of range"},
    {"im -1", 1009, "value -1 out of range"},
    {"rst 9", 1009, "value 9 out of range"},
    {"rst 64", 1009, "value 64 out of range"},
    {"im later", 1003, "undefined symbol `later`"},
    {"rst", 1005, "syntax error"},
    // Z80N.
    {"ldix", 1016, "Z80N instructions are not enabled"},
    {"mul d,e", 1016, "Z80N instructions are not enabled"},
    {"mul d", 1005, "syntax error", true},
    {"mul e,d", 1005, "syntax error", true},
    {"mirror b", 1016, "Z80N instructions are not enabled"},
    {"nextreg 7,a", 1016, "Z80N instructions are not enabled"},
    {"nextreg 7 a", 1005, "syntax error", true},
    {"bsla de,b", 1016, "Z80N instructions are not enabled"},
    {"bsla hl,b", 1005, "syntax error", true},
    {"bsrf de,c", 1005, "syntax error", true},
    {"break", 1019, "CSpect pseudo-ops are not enabled"},
    {"exit", 1019, "CSpect pseudo-ops are not enabled"},
    // LD.
    {"ld (hl),(hl)", 1008, "invalid instruction: `ld (hl),(hl)` is not an instruction"},
    {"ld iyl,ixh", 1008, "invalid instruction: `ix` and `iy` cannot both appear in one instruction"},
    {"ld ixh,h", 1008, "invalid instruction: `ix` and `iy` cannot both appear in one instruction"},
    {"ld l,iyh", 1008, "invalid instruction: `ix` and `iy` cannot both appear in one instruction"},
    {"ld ixh,bc", 1008, "invalid instruction: a 16-bit register is not allowed here"},
    {"ld a,hl", 1008, "invalid instruction: cannot load a 16-bit register into an 8-bit register"},
    {"ld b,(bc)", 1008, "invalid instruction"},
    {"ld hl,(bc)", 1007, "invalid register pair"},
    {"ld (hl),(ix+1)", 1008,
     "invalid instruction: `(hl)` and an index operand cannot both appear in one `ld`"},
    {"ld (ix+1),(hl)", 1008,
     "invalid instruction: `(hl)` and an index operand cannot both appear in one `ld`"},
    {"ld hl,(ix+0)", 1008, "invalid instruction"},
    {"ld ($10),af", 1007, "invalid register pair"},
    {"ld af,($10)", 1007, "invalid register pair"},
    {"ld b,($10)", 1008, "invalid instruction"},
    {"ld hl,sp", 1008, "invalid instruction"},
    {"ld i,b", 1008, "invalid instruction"},
    {"ld b,r", 1008, "invalid instruction"},
    {"ld af,0", 1007, "invalid register pair"},
    {"ld bc,de", 1005, "syntax error"},
    {"ld a,()", 1005, "syntax error: expected an operand inside `()`"},
    {"ld a,($+2", 1018, "unclosed `(`"},
    {"ld a 5", 1005, "syntax error"},
    {"ld a,", 1014, "unexpected end of line"},
    {"ld (c),a", 1008, "invalid instruction"},
    {"ld (sp),hl", 1008, "invalid instruction"},
    {"ld nz,5", 1005, "syntax error"},
};

TEST(EncodeInstruction, WrongOperandsGiveTheirErrors) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.line);
    // cspect keeps its default of false in every row, which the `break` and `exit` rows depend on
    // for error 1019.
    const EncodedLine e = encode_line(c.line, {.z80n = c.z80n});
    // If the line encodes after all, the printed bytes show which form was taken. This ASSERT
    // stands in the test body, so unlike in expect_bytes a failure here ends the loop and the
    // remaining rows do not run.
    ASSERT_TRUE(e.error.has_value()) << hex_bytes(e.bytes);
    EXPECT_EQ(e.error->code, c.code);
    EXPECT_EQ(e.error->message, c.message);
  }
}

TEST(EncodeInstruction, OutOfRangeImmediatesWarnAndKeepTheLowBits) {
  // -1 is all ones in two's complement, so the byte kept is FF. The value is cut down rather than
  // refused: the warning comes along with the bytes and `error` stays empty.
  const EncodedLine e = encode_line("or -1");
  ASSERT_FALSE(e.error.has_value());
  EXPECT_EQ(hex_bytes(e.bytes), "F6 FF");
  // Asserted, not just expected, because the next line reads element 0 and must not run on an
  // empty list.
  ASSERT_EQ(e.warnings.size(), 1u);
  EXPECT_EQ(e.warnings[0].code, 1011u);

  // $12345 needs 17 bits; its low 16 are $2345, stored as 45 23. A word that is cut down warns
  // with 1012, a byte with 1011.
  const EncodedLine w = encode_line("ld bc,$12345");
  ASSERT_FALSE(w.error.has_value());
  EXPECT_EQ(hex_bytes(w.bytes), "01 45 23");
  ASSERT_EQ(w.warnings.size(), 1u);
  EXPECT_EQ(w.warnings[0].code, 1012u);
}

// Tokens an instruction does not use begin a further statement of the same line.
TEST(EncodeInstruction, LeavesUnusedTokensForTheNextStatement) {
  struct Case {
    const char* line;
    const char* bytes;
    // Punctuation counts as tokens too: after `sub a` the rest of `sub a,b` is a comma and `b`, so
    // 2.
    std::size_t left;
  };
  // `sub` takes a single operand, so `sub a,b` encodes `sub a`. `foo` is no condition, so `ret
  // foo` becomes a plain `ret`, whereas `jp foo,1` is error 1015. `ld a,(5)+1` stops at the
  // closing bracket and leaves `+` and `1`, but `ld a,($+2)+1` in kZ80Forms takes the tail into
  // the address and gives 0 + 2 + 1 = 3.
  constexpr Case kCases[] = {
      {"nop nop", "00", 1},       {"sub a,b", "97", 2},          {"ret foo", "C9", 1},
      {"ld a,5 , b", "3E 05", 2}, {"ld a,(5)+1", "3A 05 00", 2}, {"in (c) nop", "ED 70", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const EncodedLine e = encode_line(c.line);
    ASSERT_FALSE(e.error.has_value()) << e.error->message;
    EXPECT_EQ(hex_bytes(e.bytes), c.bytes);
    EXPECT_EQ(e.tokens_left, c.left);
  }
}

// jp nn, call, jr and djnz mark the statement so that the emit pass can relocate the target;
// jumps through a register have no target to relocate.
TEST(EncodeInstruction, MarksJumpsWithATarget) {
  for (const char* line : {"jp 5", "jp z,5", "call 5", "call c,5", "jr $", "jr nz,$", "djnz $"}) {
    SCOPED_TRACE(line);
    // is_jump starts as false and is set only once the encoder has succeeded, so a line it refuses
    // fails here too.
    EXPECT_TRUE(encode_line(line).is_jump);
  }
  // `rst 8` does go to an address, but the address is part of the opcode byte, so no operand is
  // left to relocate.
  for (const char* line : {"jp (hl)", "jp (ix)", "ret", "rst 8", "ld a,5"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(encode_line(line).is_jump);
  }
}

struct TStatesCase {
  const char* line;
  std::int64_t tstates;
};

// A form with two times counts with the longer one: `jr nz,$` adds 12, not 7, `call nc,1` adds 17,
// not 10, and `ldir` adds 21, not 16. The CSpect pseudo-ops add nothing.
constexpr TStatesCase kTStates[] = {
    {"nop", 4},          {"ld a,(ix+3)", 19},  {"inc (iy+1)", 23},   {"ld (ix+0),5", 19},
    {"ld ixh,7", 11},    {"push iy", 15},      {"jp (ix)", 8},       {"bit 3,(hl)", 12},
    {"set 3,(hl)", 15},  {"rl c", 8},          {"bit 0,(ix+1)", 20}, {"res 0,(iy+1)", 23},
    {"jr nz,$", 12},     {"djnz $", 13},       {"ret z", 11},        {"call nc,1", 17},
    {"jp z,1", 10},      {"ldir", 21},         {"ldi", 16},          {"in a,(c)", 12},
    {"im 1", 8},         {"ld a,i", 9},        {"rld", 18},          {"ldirx", 21},
    {"nextreg 7,a", 17}, {"nextreg 7,1", 20},  {"test 1", 11},       {"push $1234", 23},
    {"add hl,$10", 16},  {"mul d,e", 8},       {"break", 0},         {"exit", 0},
    {"ld hl,($10)", 16}, {"ld de,($10)", 20},  {"sbc hl,de", 15},    {"add ix,bc", 15},
    {"ld sp,ix", 10},    {"ex (sp),ix", 23},   {"out ($fe),a", 11},  {"jp (c)", 13},
    {"ld a,(bc)", 7},    {"ldws", 14},         {"ldix", 16},         {"cpir", 21},
    {"otdr", 21},        {"neg", 8},           {"add hl,a", 8},      {"and ixl", 8},
    {"inc ix", 10},      {"rst 8", 11},        {"ret", 10},          {"jr $", 12},
    {"halt", 4},         {"rlc (ix+1),b", 23},
};

TEST(EncodeInstruction, TStatesOfEachForm) {
  for (const TStatesCase& c : kTStates) {
    SCOPED_TRACE(c.line);
    // Both switches are on because the table mixes plain Z80, Z80N and CSpect lines.
    const EncodedLine e = encode_line(c.line, {.z80n = true, .cspect = true});
    ASSERT_FALSE(e.error.has_value()) << e.error->message;
    ASSERT_TRUE(e.tstates.has_value());
    EXPECT_EQ(*e.tstates, c.tstates);
  }
}

// Each form states how long it takes, whether execution runs on after it and whether its
// target is relocated; conditional and repeating forms carry both of their times.
TEST(EncodeInstruction, FormsReportTheirFacts) {
  using TS = InstructionTStates;
  struct Case {
    const char* line;
    // Filled in the order time, ends_flow, is_jump. The last two are both bool, so swapping them
    // in a row still compiles.
    InstructionFacts facts;
  };
  // ends_flow is true where execution cannot run on into the next instruction: `jp 5` sets it, `jp
  // z,5` does not because the condition may fail, and `call 5` does not because the routine can
  // return. is_jump is independent of it: `jp (hl)` ends the flow without a target to relocate,
  // while `djnz $` has a target and may fall through. `jp z,5` has a fixed time, as it takes 10
  // whether or not it jumps.
  const Case kCases[] = {
      {"jp 5", {TS::fixed(10), true, true}},
      {"jp z,5", {TS::fixed(10), false, true}},
      {"jp (hl)", {TS::fixed(4), true, false}},
      {"jp (iy)", {TS::fixed(8), true, false}},
      {"jp (c)", {TS::fixed(13), true, false}},
      {"jr $", {TS::fixed(12), true, true}},
      {"jr c,$", {TS::conditional(12, 7), false, true}},
      {"djnz $", {TS::conditional(13, 8), false, true}},
      {"call 5", {TS::fixed(17), false, true}},
      {"call pe,5", {TS::conditional(17, 10), false, true}},
      {"ret", {TS::fixed(10), true, false}},
      {"ret m", {TS::conditional(11, 5), false, false}},
      {"reti", {TS::fixed(14), true, false}},
      {"retn", {TS::fixed(14), true, false}},
      {"rst 8", {TS::fixed(11), false, false}},
      {"halt", {TS::fixed(4), false, false}},
      {"ldir", {TS::repeating(21, 16), false, false}},
      {"otdr", {TS::repeating(21, 16), false, false}},
      {"lddrx", {TS::repeating(21, 16), false, false}},
      {"ldpirx", {TS::repeating(21, 16), false, false}},
      {"nextreg 7,a", {TS::fixed(17), false, false}},
      {"break", {TS::fixed(0), false, false}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const EncodedLine e = encode_line(c.line, {.z80n = true, .cspect = true});
    ASSERT_FALSE(e.error.has_value()) << e.error->message;
    ASSERT_TRUE(e.facts.has_value());
    // Comparing field by field makes a failure name the fact that differs.
    EXPECT_EQ(e.facts->tstates, c.facts.tstates);
    EXPECT_EQ(e.facts->ends_flow, c.facts.ends_flow);
    EXPECT_EQ(e.facts->is_jump, c.facts.is_jump);
  }
}

}  // namespace
}  // namespace morvane::test
