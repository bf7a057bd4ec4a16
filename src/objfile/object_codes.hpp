// The numeric codes that object and archive records share, with the names that messages
// and listings print for them. A payload stores each as one byte (record kinds as 16 bits);
// a byte read from a file becomes a code only through the *_from_code functions.
// Constant data and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvane {

enum class RecordKind : std::uint16_t {
  Source = 1,
  PageSpace = 2,
  Strings = 3,
  BuildOptions = 4,
  Screen = 5,
  Section = 16,
  Content = 17,
  Symbols = 32,
  Relocs = 48,
  RelocDiffs = 49,
  Lines = 64,
  Annotations = 65,
  Abi = 66,
  Tests = 67,
  Members = 256,
  Index = 257,
};

enum class SymbolKind : std::uint8_t { Location = 0, Constant = 1, Undefined = 2, Section = 3 };
enum class SymbolBinding : std::uint8_t { Local = 0, Global = 1, Weak = 2 };
enum class PlacementKind : std::uint8_t {
  Anywhere = 0,
  FixedPage = 1,
  Region = 2,
  FixedAddress = 3,
  Last = 4,
  DefaultWindow = 5,
};
enum class TestStepKind : std::uint8_t {
  InitReg = 0,
  InitMem = 1,
  AssertReg = 2,
  AssertMem = 3,
  AssertChecksum = 4,
  AssertCycles = 5,
  InitCycleLimit = 6,
};
enum class AnnotationKind : std::uint8_t { Assert = 0, Debug = 1, Watch = 2 };
// The tag byte in front of each operand of a test step.
enum class TestOperandTag : std::uint8_t {
  Number = 0,
  SymbolOffset = 1,
  String = 2,
  Physical = 3,
  ByteBlock = 4
};

enum class RelocKind : std::uint8_t {
  None = 0,
  Abs8 = 1,
  Abs16 = 2,
  Lo8 = 3,
  Hi8 = 4,
  Rel8 = 5,
  Disp8 = 6,
  Page8 = 16,
  Bank8 = 17,
  Slot8 = 18,
  Window16 = 19,
  PageOff16 = 20,
  Size16 = 32,
  Run16 = 33,
  Load16 = 34,
  RegionSize16 = 35,
};

// The bits of a section's flag word.
namespace section_flag {
inline constexpr std::uint32_t kCode = 1;
inline constexpr std::uint32_t kWrite = 2;
inline constexpr std::uint32_t kZero = 4;
inline constexpr std::uint32_t kStraddle = 8;
inline constexpr std::uint32_t kGcRoot = 16;
inline constexpr std::uint32_t kMerge = 32;
inline constexpr std::uint32_t kPageAlign = 64;
inline constexpr std::uint32_t kHeader = 128;
inline constexpr std::uint32_t kKeep = 256;
inline constexpr std::uint32_t kAppend = 512;
inline constexpr std::uint32_t kTest = 1024;
}  // namespace section_flag

// The bits of a symbol's flag word.
namespace symbol_flag {
inline constexpr std::uint32_t kLabel = 1;
inline constexpr std::uint32_t kKept = 8;
inline constexpr std::uint32_t kLabelOffset = 16;
}  // namespace symbol_flag

// The bit of a relocation's flag byte: the value is the operand of jp, call, jr or djnz.
inline constexpr std::uint8_t kRelocJumpFlag = 1;
// The section index that stands for none in a symbol.
inline constexpr std::uint16_t kNoSection = 0xFFFF;
// The window slot that stands for any slot in a section.
inline constexpr std::uint8_t kAnySlot = 255;

// The name of a known record kind; empty for every other code.
std::string_view record_kind_name(std::uint16_t kind);
// True for the kinds a file may hold at most one record of.
bool record_kind_is_single(std::uint16_t kind);
// True for the kinds a file may hold any number of.
bool record_kind_is_multiple(std::uint16_t kind);

std::string_view symbol_kind_name(SymbolKind kind);
std::string_view symbol_binding_name(SymbolBinding binding);
std::string_view placement_kind_name(PlacementKind kind);
std::string_view reloc_kind_name(RelocKind kind);
std::string_view test_step_kind_name(TestStepKind kind);

// The code read from a file as its kind, or nothing when the byte is no code of the set.
std::optional<SymbolKind> symbol_kind_from_code(std::uint8_t code);
std::optional<SymbolBinding> symbol_binding_from_code(std::uint8_t code);
std::optional<PlacementKind> placement_kind_from_code(std::uint8_t code);
std::optional<TestStepKind> test_step_kind_from_code(std::uint8_t code);
std::optional<AnnotationKind> annotation_kind_from_code(std::uint8_t code);
std::optional<RelocKind> reloc_kind_from_code(std::uint8_t code);

// True for the kinds a relocation difference may carry: Abs8, Abs16, Lo8, Hi8, Disp8.
bool reloc_kind_fits_difference(RelocKind kind);
// True for Run16, Load16 and RegionSize16, whose target is a region name, not a symbol.
bool reloc_kind_names_a_region(RelocKind kind);

}  // namespace morvane
