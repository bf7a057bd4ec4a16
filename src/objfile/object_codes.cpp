/*
 * Constant tables and lookups turn the codes of object and archive records into names, and bytes
 * into enum values. Symbol, binding, placement and test step codes run from 0 without a gap, so
 * their names sit in arrays indexed by the code, and an array's length is the bound for accepting
 * a byte. Record and relocation kinds have gaps, so their tables are searched row by row. A code
 * outside its set gives an empty name, false or nothing.
 */
#include "objfile/object_codes.hpp"

#include <array>
#include <utility>

namespace morvane {

namespace {

struct RecordKindInfo {
  RecordKind kind;
  std::string_view name;
  bool single;  // at most one record of the kind per file
};

// A new record kind needs a row here and a larger array size. Without a row it has no name and
// counts as neither single nor multiple.
constexpr std::array<RecordKindInfo, 16> kRecordKinds{{
    {RecordKind::Source, "Source", true},
    {RecordKind::PageSpace, "PageSpace", true},
    {RecordKind::Strings, "Strings", true},
    {RecordKind::BuildOptions, "BuildOptions", true},
    {RecordKind::Screen, "Screen", true},
    {RecordKind::Section, "Section", false},
    {RecordKind::Content, "Content", false},
    {RecordKind::Symbols, "Symbols", true},
    {RecordKind::Relocs, "Relocs", false},
    {RecordKind::RelocDiffs, "RelocDiffs", false},
    {RecordKind::Lines, "Lines", false},
    {RecordKind::Annotations, "Annotations", false},
    {RecordKind::Abi, "Abi", true},
    {RecordKind::Tests, "Tests", false},
    {RecordKind::Members, "Members", true},
    {RecordKind::Index, "Index", true},
}};

// Takes the raw 16-bit code, so a number can be looked up without first becoming a RecordKind. The
// pointer is into the constant table and stays valid.
const RecordKindInfo* find_record_kind(std::uint16_t kind) {
  for (const auto& info : kRecordKinds)
    if (static_cast<std::uint16_t>(info.kind) == kind) return &info;
  return nullptr;
}

constexpr std::array<std::pair<RelocKind, std::string_view>, 16> kRelocKinds{{
    {RelocKind::None, "None"},
    {RelocKind::Abs8, "Abs8"},
    {RelocKind::Abs16, "Abs16"},
    {RelocKind::Lo8, "Lo8"},
    {RelocKind::Hi8, "Hi8"},
    {RelocKind::Rel8, "Rel8"},
    {RelocKind::Disp8, "Disp8"},
    {RelocKind::Page8, "Page8"},
    {RelocKind::Bank8, "Bank8"},
    {RelocKind::Slot8, "Slot8"},
    {RelocKind::Window16, "Window16"},
    {RelocKind::PageOff16, "PageOff16"},
    {RelocKind::Size16, "Size16"},
    {RelocKind::Run16, "Run16"},
    {RelocKind::Load16, "Load16"},
    {RelocKind::RegionSize16, "RegionSize16"},
}};

// The position in each array is the enumerator's code, so the order must follow the enum:
// kBindingNames[2] is Weak because Weak is 2.
constexpr std::array<std::string_view, 4> kSymbolKindNames{"Location", "Constant", "Undefined", "Section"};
constexpr std::array<std::string_view, 3> kBindingNames{"Local", "Global", "Weak"};
constexpr std::array<std::string_view, 6> kPlacementNames{"Anywhere",     "FixedPage", "Region",
                                                          "FixedAddress", "Last",      "DefaultWindow"};
constexpr std::array<std::string_view, 7> kStepNames{
    "InitReg", "InitMem", "AssertReg", "AssertMem", "AssertChecksum", "AssertCycles", "InitCycleLimit"};

// The array is passed only for its length N. With the three binding names, code 2 becomes Weak and
// code 3 gives nothing.
template <class Enum, std::size_t N>
std::optional<Enum> enum_below(std::uint8_t code, const std::array<std::string_view, N>&) {
  if (code >= N) return std::nullopt;
  return static_cast<Enum>(code);
}

// The bound check matters because an enum variable can hold a number that has no enumerator.
template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, std::uint8_t code) {
  return code < N ? names[code] : std::string_view{};
}

}  // namespace

std::string_view record_kind_name(std::uint16_t kind) {
  const auto* info = find_record_kind(kind);
  return info ? info->name : std::string_view{};
}
bool record_kind_is_single(std::uint16_t kind) {
  const auto* info = find_record_kind(kind);
  return info && info->single;
}
// Not the negation of record_kind_is_single: for an unknown kind such as 6 both return false.
bool record_kind_is_multiple(std::uint16_t kind) {
  const auto* info = find_record_kind(kind);
  return info && !info->single;
}

std::string_view symbol_kind_name(SymbolKind kind) {
  return name_at(kSymbolKindNames, static_cast<std::uint8_t>(kind));
}
std::string_view symbol_binding_name(SymbolBinding binding) {
  return name_at(kBindingNames, static_cast<std::uint8_t>(binding));
}
std::string_view placement_kind_name(PlacementKind kind) {
  return name_at(kPlacementNames, static_cast<std::uint8_t>(kind));
}
std::string_view test_step_kind_name(TestStepKind kind) {
  return name_at(kStepNames, static_cast<std::uint8_t>(kind));
}
std::string_view reloc_kind_name(RelocKind kind) {
  for (const auto& [code, name] : kRelocKinds)
    if (code == kind) return name;
  return {};
}

std::optional<SymbolKind> symbol_kind_from_code(std::uint8_t code) {
  return enum_below<SymbolKind>(code, kSymbolKindNames);
}
std::optional<SymbolBinding> symbol_binding_from_code(std::uint8_t code) {
  return enum_below<SymbolBinding>(code, kBindingNames);
}
std::optional<PlacementKind> placement_kind_from_code(std::uint8_t code) {
  return enum_below<PlacementKind>(code, kPlacementNames);
}
std::optional<TestStepKind> test_step_kind_from_code(std::uint8_t code) {
  return enum_below<TestStepKind>(code, kStepNames);
}
// Annotation kinds have no name array to take the bound from, so the 2 is Watch's code and must
// grow with the enum.
std::optional<AnnotationKind> annotation_kind_from_code(std::uint8_t code) {
  if (code > 2) return std::nullopt;
  return static_cast<AnnotationKind>(code);
}
// Only codes with a row are accepted: 6 is Disp8, 7 falls in the gap before Page8 and gives
// nothing, and 0 is accepted as None.
std::optional<RelocKind> reloc_kind_from_code(std::uint8_t code) {
  for (const auto& [kind, name] : kRelocKinds)
    if (static_cast<std::uint8_t>(kind) == code) return kind;
  return std::nullopt;
}

bool reloc_kind_fits_difference(RelocKind kind) {
  switch (kind) {
    case RelocKind::Abs8:
    case RelocKind::Abs16:
    case RelocKind::Lo8:
    case RelocKind::Hi8:
    case RelocKind::Disp8:
      return true;
    default:
      return false;
  }
}

bool reloc_kind_names_a_region(RelocKind kind) {
  return kind == RelocKind::Run16 || kind == RelocKind::Load16 || kind == RelocKind::RegionSize16;
}

}  // namespace morvane
