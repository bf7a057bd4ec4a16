// The documentation texts, keyed by the assembler's own name tables: an instruction row names
// its mnemonic by id and a directive row must be a spelling of the directive table, so the
// documentation cannot drift from the names the assembler reads.
#include "lsp/doc_tables.hpp"

#include <algorithm>

#include "lex/names.hpp"

namespace morvane::lsp {

namespace {

// One row of the source table, kept as views into string literals so that the whole table can be
// `constexpr`. `build_instruction_docs` turns each row into the form that callers get, with the
// name spelled out and the signatures split.
struct InstructionRow {
  // Stored as an enumerator, not as text: removing or renaming a mnemonic stops this table from
  // compiling, and the displayed name is derived from `mnemonic_to_string`.
  Mnemonic mnemonic;
  std::string_view description;
  // The separator is a semicolon followed by one space, and both characters are needed for a
  // split. Commas belong to the operands. A separator at the very end would produce an extra empty
  // signature.
  std::string_view signatures;  // separated by "; "
};

// Rows keep this order in the table callers see. Nothing checks that each mnemonic has a row: one
// left out still compiles, and `find_instruction_doc` then returns null for it. Where a signature
// list spans several literals, the compiler joins them with nothing in between, so each piece but
// the last must end with the separator and its space, as the LD row does. Without that, two forms
// would run together into one.
constexpr InstructionRow kInstructionRows[] = {
    {Mnemonic::Adc, "Add with carry.",
     "ADC A, r; ADC A, n; ADC A, (HL); ADC A, (IX+d); ADC A, (IY+d); ADC HL, rr"},
    {Mnemonic::Add, "Add without carry.",
     "ADD A, r; ADD A, n; ADD A, (HL); ADD A, (IX+d); ADD A, (IY+d); ADD HL, rr; ADD IX, rr; ADD IY, rr"},
    {Mnemonic::And, "Logical AND.", "AND r; AND n; AND (HL); AND (IX+d); AND (IY+d)"},
    {Mnemonic::Bit, "Test bit.", "BIT b, r; BIT b, (HL); BIT b, (IX+d); BIT b, (IY+d)"},
    {Mnemonic::Call, "Call subroutine.", "CALL nn; CALL cc, nn"},
    {Mnemonic::Ccf, "Complement Carry Flag.", "CCF"},
    {Mnemonic::Cp, "Compare.", "CP r; CP n; CP (HL); CP (IX+d); CP (IY+d)"},
    {Mnemonic::Cpd, "Compare and Decrement.", "CPD"},
    {Mnemonic::Cpdr, "Compare and Decrement Repeated.", "CPDR"},
    {Mnemonic::Cpi, "Compare and Increment.", "CPI"},
    {Mnemonic::Cpir, "Compare and Increment Repeated.", "CPIR"},
    {Mnemonic::Cpl, "Complement Accumulator.", "CPL"},
    {Mnemonic::Daa, "Decimal Adjust Accumulator.", "DAA"},
    {Mnemonic::Dec, "Decrement.", "DEC r; DEC rr; DEC (HL); DEC (IX+d); DEC (IY+d)"},
    {Mnemonic::Di, "Disable Interrupts.", "DI"},
    {Mnemonic::Djnz, "Decrement B and Jump if Not Zero.", "DJNZ d"},
    {Mnemonic::Ei, "Enable Interrupts.", "EI"},
    {Mnemonic::Ex, "Exchange registers.", "EX (SP), HL; EX (SP), IX; EX (SP), IY; EX AF, AF'; EX DE, HL"},
    {Mnemonic::Exx, "Exchange alternate register sets.", "EXX"},
    {Mnemonic::Halt, "Halt CPU.", "HALT"},
    {Mnemonic::Im, "Set Interrupt Mode.", "IM 0; IM 1; IM 2"},
    {Mnemonic::In, "Input from port.", "IN A, (C); IN A, (n); IN r, (C)"},
    {Mnemonic::Inc, "Increment.", "INC r; INC rr; INC (HL); INC (IX+d); INC (IY+d)"},
    {Mnemonic::Jp, "Jump to address.", "JP nn; JP cc, nn; JP (HL); JP (IX); JP (IY)"},
    {Mnemonic::Jr, "Relative Jump.", "JR d; JR cc, d"},
    {Mnemonic::Ld, "Load value.",
     "LD r, r'; LD r, n; LD r, (HL); LD r, (IX+d); LD r, (IY+d); LD (HL), r; LD (HL), n; LD (IX+d), r; "
     "LD (IY+d), r; LD (IX+d), n; LD (IY+d), n; LD A, (BC); LD A, (DE); LD A, (nn); LD (BC), A; LD (DE), A; "
     "LD (nn), A; LD A, I; LD A, R; LD I, A; LD R, A; LD rr, nn; LD IX, nn; LD IY, nn; LD HL, (nn); "
     "LD rr, (nn); LD IX, (nn); LD IY, (nn); LD (nn), HL; LD (nn), rr; LD (nn), IX; LD (nn), IY; LD SP, HL; "
     "LD SP, IX; LD SP, IY"},
    {Mnemonic::Ldi, "Load and Increment.", "LDI"},
    {Mnemonic::Ldir, "Load and Increment Repeated.", "LDIR"},
    {Mnemonic::Ldd, "Load and Decrement.", "LDD"},
    {Mnemonic::Lddr, "Load and Decrement Repeated.", "LDDR"},
    {Mnemonic::Neg, "Negate Accumulator.", "NEG"},
    {Mnemonic::Nop, "No Operation.", "NOP"},
    {Mnemonic::Or, "Logical OR.", "OR r; OR n; OR (HL); OR (IX+d); OR (IY+d)"},
    {Mnemonic::Out, "Output to port.", "OUT (C), r; OUT (n), A"},
    {Mnemonic::Pop, "Pop from stack.", "POP rr; POP IX; POP IY"},
    {Mnemonic::Push, "Push onto stack.", "PUSH rr; PUSH IX; PUSH IY"},
    {Mnemonic::Res, "Reset bit.", "RES b, r; RES b, (HL); RES b, (IX+d); RES b, (IY+d)"},
    {Mnemonic::Ret, "Return from subroutine.", "RET; RET cc"},
    {Mnemonic::Reti, "Return from interrupt.", "RETI"},
    {Mnemonic::Retn, "Return from non-maskable interrupt.", "RETN"},
    {Mnemonic::Rl, "Rotate Left through Carry.", "RL r; RL (HL); RL (IX+d); RL (IY+d)"},
    {Mnemonic::Rla, "Rotate Left Accumulator through Carry.", "RLA"},
    {Mnemonic::Rlc, "Rotate Left Circular.", "RLC r; RLC (HL); RLC (IX+d); RLC (IY+d)"},
    {Mnemonic::Rlca, "Rotate Left Circular Accumulator.", "RLCA"},
    {Mnemonic::Rld, "Rotate Left Decimal.", "RLD"},
    {Mnemonic::Rr, "Rotate Right through Carry.", "RR r; RR (HL); RR (IX+d); RR (IY+d)"},
    {Mnemonic::Rra, "Rotate Right Accumulator through Carry.", "RRA"},
    {Mnemonic::Rrc, "Rotate Right Circular.", "RRC r; RRC (HL); RRC (IX+d); RRC (IY+d)"},
    {Mnemonic::Rrca, "Rotate Right Circular Accumulator.", "RRCA"},
    {Mnemonic::Rrd, "Rotate Right Decimal.", "RRD"},
    {Mnemonic::Rst, "Restart.", "RST p"},
    {Mnemonic::Sbc, "Subtract with carry.",
     "SBC A, r; SBC A, n; SBC A, (HL); SBC A, (IX+d); SBC A, (IY+d); SBC HL, rr"},
    {Mnemonic::Scf, "Set Carry Flag.", "SCF"},
    {Mnemonic::Set, "Set bit.", "SET b, r; SET b, (HL); SET b, (IX+d); SET b, (IY+d)"},
    {Mnemonic::Sla, "Shift Left Arithmetic.", "SLA r; SLA (HL); SLA (IX+d); SLA (IY+d)"},
    {Mnemonic::Sll, "Shift Left Logical (undocumented).", "SLL r; SLL (HL); SLL (IX+d); SLL (IY+d)"},
    {Mnemonic::Sra, "Shift Right Arithmetic.", "SRA r; SRA (HL); SRA (IX+d); SRA (IY+d)"},
    {Mnemonic::Srl, "Shift Right Logical.", "SRL r; SRL (HL); SRL (IX+d); SRL (IY+d)"},
    {Mnemonic::Sub, "Subtract.", "SUB r; SUB n; SUB (HL); SUB (IX+d); SUB (IY+d)"},
    {Mnemonic::Xor, "Logical XOR.", "XOR r; XOR n; XOR (HL); XOR (IX+d); XOR (IY+d)"},
    {Mnemonic::Lddx, "Z80N Load and decrement with skip.", "LDDX"},
    {Mnemonic::Lddrx, "Z80N Load and decrement repeated with skip.", "LDDRX"},
    {Mnemonic::Ldix, "Z80N Load and increment with skip.", "LDIX"},
    {Mnemonic::Ldirx, "Z80N Load and increment repeated with skip.", "LDIRX"},
    {Mnemonic::Ldpirx, "Z80N Load and increment repeated with skip and pixel logic.", "LDPIRX"},
    {Mnemonic::Ldws, "Z80N Load Word and Skip.", "LDWS"},
    {Mnemonic::Mirror, "Z80N Mirror bits in accumulator.", "MIRROR A"},
    {Mnemonic::Mul, "Z80N multiply D and E, result in DE.", "MUL D, E"},
    {Mnemonic::Nextreg, "Z80N Set Next register.", "NEXTREG n, n; NEXTREG n, A"},
    {Mnemonic::Outinb, "Z80N Output and increment.", "OUTINB"},
    {Mnemonic::Pixelad, "Z80N Pixel address.", "PIXELAD"},
    {Mnemonic::Pixeldn, "Z80N Pixel down.", "PIXELDN"},
    {Mnemonic::Setae, "Z80N Set AE.", "SETAE"},
    {Mnemonic::Swapnib, "Z80N Swap nibbles in accumulator.", "SWAPNIB"},
    {Mnemonic::Test, "Z80N Test Accumulator with immediate value.", "TEST n"},
    {Mnemonic::Bsla, "Z80N Barrel Shift Left Arithmetic.", "BSLA DE, B"},
    {Mnemonic::Bsra, "Z80N Barrel Shift Right Arithmetic.", "BSRA DE, B"},
    {Mnemonic::Bsrl, "Z80N Barrel Shift Right Logical.", "BSRL DE, B"},
    {Mnemonic::Bsrf, "Z80N Barrel Shift Right Fill.", "BSRF DE, B"},
    {Mnemonic::Brlc, "Z80N Barrel Rotate Left Circular.", "BRLC DE, B"},
};

// Each row holds the bare name, the form as written in a script, and a description. The fields are
// filled by position, so they must stay in the order `ScriptApiDoc` declares them. `to_hex` is the
// one entry written without the `ctx.` prefix, because it is a free function. No compile-time
// check ties these names to the script functions themselves, so a renamed function has to be
// changed here by hand.
constexpr ScriptApiDoc kScriptApiRows[] = {
    {"pass", "ctx.pass", "Current assembly pass (1 inside a block)."},
    {"pc", "ctx.pc", "Current program counter."},
    {"bank", "ctx.bank", "Current bank (assignable: `ctx.bank = n`)."},
    {"get_constant", "ctx.get_constant(name)", "Value of a constant, or () if undefined."},
    {"get_label", "ctx.get_label(name)", "Value of a label, or () if undefined."},
    {"get_sizeof", "ctx.get_sizeof(name)", "sizeof a struct, or () if unknown."},
    {"symbol_exists", "ctx.symbol_exists(name)", "True if a constant or label is defined."},
    {"constant_names", "ctx.constant_names()", "Sorted array of defined constant names."},
    {"label_names", "ctx.label_names()", "Sorted array of defined label names."},
    {"define_constant", "ctx.define_constant(name, value)", "Define a constant. Blocks only."},
    {"define_label", "ctx.define_label(name, value)", "Define a label. Blocks only."},
    {"set_bank", "ctx.set_bank(n)", "Set the current bank. Blocks only."},
    {"peek", "ctx.peek(addr)", "Read a byte already emitted."},
    {"poke", "ctx.poke(addr, val)", "Overwrite a byte at addr (does not move the PC). Blocks only."},
    {"emit_byte", "ctx.emit_byte(val)", "Emit a byte at the PC and advance. Blocks only."},
    {"emit_word", "ctx.emit_word(val)", "Emit a 16-bit word, little-endian. Blocks only."},
    {"emit_bytes", "ctx.emit_bytes(array)", "Emit each array element as a byte. Blocks only."},
    {"emit_string", "ctx.emit_string(s)", "Emit a ZX-translated string. Blocks only."},
    {"emit_string_zero", "ctx.emit_string_zero(s)",
     "Emit a ZX-translated string + NUL terminator. Blocks only."},
    {"warn", "ctx.warn(msg)", "Emit a warning."},
    {"error", "ctx.error(msg)", "Emit an error and abort assembly."},
    {"to_hex", "to_hex(v)", "Format an int as \"0x...\" (free function)."},
};

// Pairs one spelling with its help text. Spellings with the same meaning get separate rows,
// because the lookup compares whole names and knows nothing of aliases.
struct DirectiveHelpRow {
  // Must equal an entry of `kDirectiveSpellings` exactly, including letter case; the static
  // assertion below enforces it.
  std::string_view name;
  std::string_view help;
};

// Aliases repeat their text, as `db`, `defb` and `byte` do, so a change of wording has to be made
// in each of them. A directive may be missing from this table; it then gets the general text from
// `directive_help_table`. If a name appeared twice, the earlier row would win, and the check below
// would not notice.
constexpr DirectiveHelpRow kDirectiveHelpRows[] = {
    {"org", "Set the origin."},
    {"include", "Assemble another source file here."},
    {"binary", "Copy a file's bytes into the image."},
    {"incbin", "Copy a file's bytes into the image."},
    {"message", "Print a message while assembling."},
    {"db", "Define bytes."},
    {"defb", "Define bytes."},
    {"byte", "Define bytes."},
    {"dw", "Define words."},
    {"defw", "Define words."},
    {"word", "Define words."},
    {"dh", "Define bytes from a hex string."},
    {"hex", "Define bytes from a hex string."},
    {"dz", "Define bytes with a zero terminator."},
    {"ds", "Reserve a run of bytes."},
    {"block", "Reserve a run of bytes."},
    {"align", "Pad to the next multiple of a power-of-two boundary."},
    {"region", "Declare a region, in a link map only."},
    {"macro", "Begin a macro definition."},
    {"endm", "End a macro definition."},
    {"if", "Assemble the following lines only if the expression is true."},
    {"ifdef", "Assemble the following lines only if the name is defined."},
    {"ifndef", "Assemble the following lines only if the name is not defined."},
    {"else", "The other branch of an IF."},
    {"endif", "End a conditional block."},
    {"struct", "Begin a structure definition."},
    {"ends", "End a structure definition."},
    {"enum", "Begin an enumeration."},
    {"ende", "End an enumeration."},
    {"module", "Begin a namespace whose body is placed after the program."},
    {"endmodule", "End a module."},
    {"library", "The rest of this file is a library of that name."},
    {"interface", "Begin the list of names a library publishes."},
    {"endinterface", "End an interface."},
    {"global", "Publish a name to the labels file and to other modules."},
    {"keep", "Pin a label the sweep cannot see a reference to."},
    {"end", "Stop reading this file."},
    {"test", "Begin a block the simulator runs under --test."},
    {"endtest", "End a test block."},
    {"assert", "Record a claim about the running program into the SLD."},
    {"debug", "Record a note for a debugger to act on into the SLD."},
    {"watch", "Record a register and a bound, to break wherever it first holds."},
    {"virtual", "Begin a block whose labels resolve at that address, its bytes staying here."},
    {"endvirtual", "End a virtual block, returning labels to the image address."},
};

// Compares each help row with the full list of spellings and fails on the first row without a
// match. It works in one direction only: a row for a name the assembler does not know is caught,
// while a spelling without a help row passes. Being `constexpr`, it can run inside the static
// assertion, so the nested loops cost compile time and nothing at run time.
constexpr bool every_help_row_is_a_directive_spelling() {
  for (const DirectiveHelpRow& row : kDirectiveHelpRows) {
    bool found = false;
    for (const DirectiveSpelling& s : kDirectiveSpellings) found = found || s.spelling == row.name;
    if (!found) return false;
  }
  return true;
}
// Turns a mistyped or outdated row into a build error. A row named `endmodul`, for example, would
// match no spelling and stop the compilation.
static_assert(every_help_row_is_a_directive_spelling(), "a directive help row names no directive spelling");

// Cuts the joined list at each separator and returns views into the original text without copying
// characters. The views are valid as long as that text is, which for the table's string literals
// means the whole run of the program. An empty input gives one empty piece, not an empty list.
std::vector<std::string_view> split_signatures(std::string_view joined) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = joined.find("; ");
    // The piece is added before the end test so that the last one, which no separator follows, is
    // kept. `RET; RET cc` is found at 3 and yields `RET`; the five characters up to the next form
    // are dropped, and the second round finds no separator, adds `RET cc` and returns. When `at`
    // is `npos`, `substr` takes everything that is left.
    out.push_back(joined.substr(0, at));
    if (at == std::string_view::npos) return out;
    joined.remove_prefix(at + 2);
  }
}

// Builds the table in row order. The CALL row, for example, becomes the name `CALL` with the two
// signatures `CALL nn` and `CALL cc, nn` and its description.
std::vector<InstructionDoc> build_instruction_docs() {
  std::vector<InstructionDoc> docs;
  docs.reserve(std::size(kInstructionRows));
  for (const InstructionRow& row : kInstructionRows) {
    std::string upper(mnemonic_to_string(row.mnemonic));
    // Raises ASCII letters only and does not depend on the locale, so the names match the
    // upper-case key that `find_instruction_doc` expects. For `d` the sum is 100 - 97 + 65 = 68,
    // which is `D`. The arithmetic is done in `int`, hence the cast back.
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    docs.push_back({std::move(upper), split_signatures(row.signatures), row.description});
  }
  return docs;
}

}  // namespace

std::span<const InstructionDoc> instruction_doc_table() {
  // Built on the first call and kept until the program ends; the language guarantees that
  // concurrent first calls build it once. The vector is constant, so spans over it and pointers
  // into it stay valid after this function returns.
  static const std::vector<InstructionDoc> docs = build_instruction_docs();
  return docs;
}

// The comparison is exact, so the caller has to pass the mnemonic in upper case: `ldir` finds
// nothing where `LDIR` does. The search is linear and returns the first match.
const InstructionDoc* find_instruction_doc(std::string_view upper_mnemonic) {
  const auto table = instruction_doc_table();
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const InstructionDoc& d) { return d.mnemonic == upper_mnemonic; });
  // Points into the static table rather than at a copy, so the caller must not free it and may
  // keep it. Null means that no row documents the name.
  return it == table.end() ? nullptr : &*it;
}

// A direct view of the constant array, with no building step, since its rows are already stored in
// the form callers need.
std::span<const ScriptApiDoc> script_api_doc_table() { return kScriptApiRows; }

// Matches the spelling as the table writes it, in lower case, so a caller holding `ORG` has to
// lower it first.
std::string_view directive_help_table(std::string_view name) {
  for (const DirectiveHelpRow& row : kDirectiveHelpRows)
    if (row.name == name) return row.help;
  // Also the answer for a name that is no directive at all, so the result cannot be used to test
  // whether a directive exists.
  return "Directive.";
}

}  // namespace morvane::lsp
