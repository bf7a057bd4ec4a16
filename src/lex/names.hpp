// Name tables of the assembly language: directive kinds with their spellings, mnemonics, registers,
// conditions, punctuation, operators, option names and pseudo-function suffixes.
// Everything here is constant data and pure functions: safe to use from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// ---------------------------------------------------------------------------------------------
// Directive kinds. X(enumerator, display name). The numbering is fixed: other components store it.
#define MORVANE_DIRECTIVE_KINDS(X)                                                              \
  X(Org, "ORG") X(Line, "LINE") X(Include, "INCLUDE") X(Incbin, "INCBIN")                       \
  X(Message, "!message") X(Opt, "!opt") X(Db, "DB") X(Dw, "DW") X(Ds, "DS") X(Rs, "RS")        \
  X(Section, "SECTION") X(Dh, "DH") X(Define, "DEFINE") X(Macro, "MACRO") X(End, "END")        \
  X(Dz, "DZ") X(If, "IF") X(Ifdef, "IFDEF") X(Ifndef, "IFNDEF") X(Else, "ELSE")                \
  X(Endif, "ENDIF") X(Global, "GLOBAL") X(Extern, "EXTERN") X(Enum, "ENUM") X(Ende, "ENDE")    \
  X(Struct, "STRUCT") X(Ends, "ENDS") X(Nex, "!nex") X(Bank, "bank") X(Page, "page")           \
  X(Sna, "!sna") X(Tlx, "!tlx") X(Device, "!device") X(Target, "!target")                      \
  X(Format, "!format") X(Module, "MODULE") X(EndModule, "ENDMODULE") X(Library, "LIBRARY")     \
  X(Interface, "INTERFACE") X(EndInterface, "ENDINTERFACE") X(Keep, "KEEP") X(Test, "!test")   \
  X(EndTest, "!endtest") X(TestsReady, "!tests_ready") X(StaticAssert, "!static_assert")       \
  X(InitReg, "init_reg") X(InitMem, "init_mem") X(AssertReg, "assert_reg")                     \
  X(AssertMem, "assert_mem") X(AssertCycles, "assert_cycles")                                  \
  X(InitCycleLimit, "init_cycle_limit") X(AssertChecksum, "assert_checksum")                   \
  X(Vesk, "!vesk") X(Assert, "!assert") X(Debug, "!debug") X(Watch, "!watch") X(Rep, "REP")    \
  X(Endr, "ENDR") X(Align, "ALIGN") X(Virtual, "!virtual") X(EndVirtual, "!endvirtual")        \
  X(Region, "REGION")

enum class DirectiveKind : uint8_t {
#define MORVANE_X(e, d) e,
  MORVANE_DIRECTIVE_KINDS(MORVANE_X)
#undef MORVANE_X
};

inline constexpr std::array<std::string_view, 62> kDirectiveDisplayNames = {
#define MORVANE_X(e, d) d,
    MORVANE_DIRECTIVE_KINDS(MORVANE_X)
#undef MORVANE_X
};
inline constexpr std::size_t kDirectiveKindCount = kDirectiveDisplayNames.size();

// Every accepted spelling (lower case, without the optional leading `!`) and the kind it names.
struct DirectiveSpelling {
  std::string_view spelling;
  DirectiveKind kind;
};
inline constexpr DirectiveSpelling kDirectiveSpellings[] = {
    {"org", DirectiveKind::Org},
    {"line", DirectiveKind::Line},
    {"include", DirectiveKind::Include},
    {"binary", DirectiveKind::Incbin},
    {"incbin", DirectiveKind::Incbin},
    {"message", DirectiveKind::Message},
    {"opt", DirectiveKind::Opt},
    {"#pragma", DirectiveKind::Opt},
    {"db", DirectiveKind::Db},
    {"defb", DirectiveKind::Db},
    {"byte", DirectiveKind::Db},
    {"dw", DirectiveKind::Dw},
    {"defw", DirectiveKind::Dw},
    {"word", DirectiveKind::Dw},
    {"ds", DirectiveKind::Ds},
    {"block", DirectiveKind::Ds},
    {"rs", DirectiveKind::Rs},
    {"section", DirectiveKind::Section},
    {"dh", DirectiveKind::Dh},
    {"hex", DirectiveKind::Dh},
    {"#define", DirectiveKind::Define},
    {"macro", DirectiveKind::Macro},
    {"end", DirectiveKind::End},
    {"endm", DirectiveKind::End},
    {"dz", DirectiveKind::Dz},
    {"if", DirectiveKind::If},
    {"#if", DirectiveKind::If},
    {"ifdef", DirectiveKind::Ifdef},
    {"#ifdef", DirectiveKind::Ifdef},
    {"ifndef", DirectiveKind::Ifndef},
    {"#ifndef", DirectiveKind::Ifndef},
    {"else", DirectiveKind::Else},
    {"#else", DirectiveKind::Else},
    {"endif", DirectiveKind::Endif},
    {"#endif", DirectiveKind::Endif},
    {"global", DirectiveKind::Global},
    {"extern", DirectiveKind::Extern},
    {"enum", DirectiveKind::Enum},
    {"ende", DirectiveKind::Ende},
    {"struct", DirectiveKind::Struct},
    {"ends", DirectiveKind::Ends},
    {"nex", DirectiveKind::Nex},
    {"bank", DirectiveKind::Bank},
    {"page", DirectiveKind::Page},
    {"slot", DirectiveKind::Page},
    {"sna", DirectiveKind::Sna},
    {"tlx", DirectiveKind::Tlx},
    {"device", DirectiveKind::Device},
    {"target", DirectiveKind::Target},
    {"format", DirectiveKind::Format},
    {"module", DirectiveKind::Module},
    {"endmodule", DirectiveKind::EndModule},
    {"library", DirectiveKind::Library},
    {"interface", DirectiveKind::Interface},
    {"endinterface", DirectiveKind::EndInterface},
    {"keep", DirectiveKind::Keep},
    {"test", DirectiveKind::Test},
    {"endtest", DirectiveKind::EndTest},
    {"tests_ready", DirectiveKind::TestsReady},
    {"static_assert", DirectiveKind::StaticAssert},
    {"init_reg", DirectiveKind::InitReg},
    {"init_mem", DirectiveKind::InitMem},
    {"assert_reg", DirectiveKind::AssertReg},
    {"assert_mem", DirectiveKind::AssertMem},
    {"assert_cycles", DirectiveKind::AssertCycles},
    {"init_cycle_limit", DirectiveKind::InitCycleLimit},
    {"assert_checksum", DirectiveKind::AssertChecksum},
    {"vesk", DirectiveKind::Vesk},
    {"assert", DirectiveKind::Assert},
    {"debug", DirectiveKind::Debug},
    {"watch", DirectiveKind::Watch},
    {"rep", DirectiveKind::Rep},
    {"endr", DirectiveKind::Endr},
    {"align", DirectiveKind::Align},
    {"virtual", DirectiveKind::Virtual},
    {"endvirtual", DirectiveKind::EndVirtual},
    {"region", DirectiveKind::Region},
};

// ---------------------------------------------------------------------------------------------
// Mnemonics. X(enumerator, spelling). 0..67 Z80, 68..88 Z80N, 89..90 emulator instructions.
#define MORVANE_MNEMONICS(X)                                                                    \
  X(Nop, "nop") X(Adc, "adc") X(Add, "add") X(And, "and") X(Bit, "bit") X(Call, "call")        \
  X(Ccf, "ccf") X(Cp, "cp") X(Cpd, "cpd") X(Cpdr, "cpdr") X(Cpi, "cpi") X(Cpir, "cpir")        \
  X(Cpl, "cpl") X(Daa, "daa") X(Dec, "dec") X(Di, "di") X(Djnz, "djnz") X(Ei, "ei")            \
  X(Ex, "ex") X(Exx, "exx") X(Halt, "halt") X(Im, "im") X(In, "in") X(Inc, "inc")              \
  X(Ind, "ind") X(Indr, "indr") X(Ini, "ini") X(Inir, "inir") X(Jr, "jr") X(Jp, "jp")          \
  X(Ld, "ld") X(Ldd, "ldd") X(Lddr, "lddr") X(Ldi, "ldi") X(Ldir, "ldir") X(Neg, "neg")        \
  X(Or, "or") X(Otdr, "otdr") X(Otir, "otir") X(Out, "out") X(Outd, "outd") X(Outi, "outi")    \
  X(Pop, "pop") X(Push, "push") X(Res, "res") X(Ret, "ret") X(Reti, "reti") X(Retn, "retn")    \
  X(Rl, "rl") X(Rla, "rla") X(Rlc, "rlc") X(Rlca, "rlca") X(Rld, "rld") X(Rr, "rr")            \
  X(Rra, "rra") X(Rrc, "rrc") X(Rrca, "rrca") X(Rrd, "rrd") X(Rst, "rst") X(Sbc, "sbc")        \
  X(Scf, "scf") X(Set, "set") X(Sla, "sla") X(Sll, "sll") X(Sra, "sra") X(Srl, "srl")          \
  X(Sub, "sub") X(Xor, "xor") X(Ldix, "ldix") X(Ldws, "ldws") X(Ldirx, "ldirx")                \
  X(Ldirscale, "ldirscale") X(Lddx, "lddx") X(Lddrx, "lddrx") X(Ldpirx, "ldpirx")              \
  X(Outinb, "outinb") X(Mul, "mul") X(Swapnib, "swapnib") X(Mirror, "mirror")                  \
  X(Nextreg, "nextreg") X(Pixeldn, "pixeldn") X(Pixelad, "pixelad") X(Setae, "setae")          \
  X(Test, "test") X(Bsla, "bsla") X(Bsra, "bsra") X(Bsrl, "bsrl") X(Bsrf, "bsrf")              \
  X(Brlc, "brlc") X(Break, "break") X(Exit, "exit")

enum class Mnemonic : uint8_t {
#define MORVANE_X(e, s) e,
  MORVANE_MNEMONICS(MORVANE_X)
#undef MORVANE_X
};

inline constexpr std::array<std::string_view, 91> kMnemonicNames = {
#define MORVANE_X(e, s) s,
    MORVANE_MNEMONICS(MORVANE_X)
#undef MORVANE_X
};
inline constexpr std::size_t kMnemonicCount = kMnemonicNames.size();
// What `mnemonic_id` gives for a word that is no mnemonic.
inline constexpr uint8_t kNoMnemonic = 255;

// ---------------------------------------------------------------------------------------------
// Registers, conditions, punctuation.

// Register pairs; I and R share the numbering as special registers.
enum class RegPair : uint8_t { BC = 0, DE, HL, SP, IX, IY, AF, AFAlt, I, R };
inline constexpr std::array<std::string_view, 10> kRegPairNames = {"bc", "de", "hl", "sp", "ix",
                                                                   "iy", "af", "af'", "I", "R"};

// 8-bit registers; code 6 is (hl), which only folding of `(hl)` produces.
enum class Reg8 : uint8_t { B = 0, C, D, E, H, L, HLInd, A };
inline constexpr std::array<std::string_view, 8> kReg8Names = {"b", "c", "d", "e",
                                                               "h", "l", "(hl)", "a"};

// Halves of IX and IY carry 4 (high) or 5 (low), as H and L do.
inline constexpr uint8_t kHalfHigh = 4;
inline constexpr uint8_t kHalfLow = 5;

enum class IndirectReg : uint8_t { BC = 0, DE, SP, C };
inline constexpr std::array<std::string_view, 4> kIndirectRegNames = {"(bc)", "(de)", "(sp)",
                                                                      "(c)"};

enum class Condition : uint8_t { NZ = 0, Z, NC, C, PO, PE, P, M };
inline constexpr std::array<std::string_view, 8> kConditionNames = {"nz", "z",  "nc", "c",
                                                                    "po", "pe", "p",  "m"};

enum class Punct : uint8_t { Comma = 0, LBrace, RBrace };
inline constexpr std::array<std::string_view, 3> kPunctNames = {",", "{", "}"};

// ---------------------------------------------------------------------------------------------
// Operators. X(enumerator, display text).
#define MORVANE_OPERATORS(X)                                                                    \
  X(Plus, "+") X(Minus, "-") X(Star, "*") X(Slash, "/") X(Shl, "<<") X(Shr, ">>") X(Lt, "<")   \
  X(Gt, ">") X(LParen, "(") X(RParen, ")") X(Assign, "=") X(BitAnd, "&") X(BitOr, "|")         \
  X(BitXor, "^") X(Dollar, "$") X(Not, "!") X(Ne, "!=") X(Le, "<=") X(Ge, ">=")                \
  X(LogAnd, "&&") X(LogOr, "||")

enum class Operator : uint8_t {
#define MORVANE_X(e, d) e,
  MORVANE_OPERATORS(MORVANE_X)
#undef MORVANE_X
};

inline constexpr std::array<std::string_view, 21> kOperatorNames = {
#define MORVANE_X(e, d) d,
    MORVANE_OPERATORS(MORVANE_X)
#undef MORVANE_X
};

// ---------------------------------------------------------------------------------------------
// Option names of `!opt`: accepted spelling and display text.
enum class OptionName : uint8_t {
  Verbose = 0, Cspect, Z80n, MaxCodeSize, CaseInsensitive, Device, Target, Format
};
inline constexpr std::array<std::string_view, 8> kOptionSpellings = {
    "verbose", "cspect", "z80n", "maxcodesize", "case_insensitive", "device", "target", "format"};
inline constexpr std::array<std::string_view, 8> kOptionDisplayNames = {
    "verbose", "cspect", "z80n", "maxcodesize", "case-insensitive", "device", "target", "format"};

// ---------------------------------------------------------------------------------------------
// Name suffixes of pseudo-calls such as `_page(label)`.
enum class PseudoSuffix : uint8_t { Page = 0, Bank, Slot, Window, Run, Load, Size };
inline constexpr std::array<std::string_view, 7> kPseudoSuffixNames = {
    "_page", "_bank", "_slot", "_window", "_run", "_load", "_size"};

// The three forms of a folded pseudo-call.
enum class PseudoCallKind : uint8_t { Sizeof = 0, Suffix, ScriptCall };

// ---------------------------------------------------------------------------------------------
// Lookups.

// Id of a mnemonic; the word is lower-cased (full Unicode) and compared whole. kNoMnemonic when
// the word is no mnemonic.
uint8_t mnemonic_id(std::string_view word);
// Same lookup for a word known to be lower case already.
std::optional<Mnemonic> mnemonic_from_lower(std::string_view lower_word);
// Spelling of a mnemonic id; an id outside the table gives "".
std::string_view mnemonic_to_string(uint8_t id);
inline std::string_view mnemonic_to_string(Mnemonic m) {
  return mnemonic_to_string(static_cast<uint8_t>(m));
}

// Display name of a directive kind ("ORG", "!opt", "bank", ...); "" outside the table.
std::string_view directive_kind_to_string(DirectiveKind kind);
// Kind of a lower-case spelling without its leading `!` ("org", "#define", "binary", ...).
std::optional<DirectiveKind> directive_kind_from_spelling(std::string_view lower_spelling);

// Exact comparison with the seven suffix names; no result for any other text.
std::optional<PseudoSuffix> suffix_kind_from_name(std::string_view name);
// Name of a suffix code; "_page" for a code outside the table.
std::string_view suffix_kind_name(uint8_t code);
inline std::string_view suffix_kind_name(PseudoSuffix s) {
  return suffix_kind_name(static_cast<uint8_t>(s));
}

// Sort key of a 16K bank in a NEX file: banks 5, 2, 0, 1, 3, 4, 6, 7 first, then 8 and up.
uint8_t nex_bank_order(uint8_t bank);
// "1 byte", "0 bytes", "2 bytes".
std::string byte_or_bytes(uint64_t count);

}  // namespace morvane
