// Small objects for the tests, built through the model and its encoders the way a writer
// builds them.
#pragma once

#include <string>
#include <vector>

#include "objfile/object_model.hpp"

namespace morvane::test {

// A label or constant to put in a sample object.
struct SampleSymbol {
  std::string name;
  std::int64_t value = 0;
  SymbolKind kind = SymbolKind::Location;
  SymbolBinding binding = SymbolBinding::Global;
  // Used for Location symbols alone; small_object gives the other kinds kNoSection whatever is set
  // here.
  std::uint16_t section = 0;
};

// An object with one ".text" section of `code` and the given symbols after its section symbol.
inline ObjectModel small_object(const std::string& source, ByteVector code,
                                const std::vector<SampleSymbol>& symbols) {
  ObjectModel object;
  auto& strings = object.strings;
  ObjectSection text;
  text.header.name = string_table_intern(strings, ".text");
  // The size has to be taken before the code is moved into the section below, since the moved-from
  // vector no longer has a dependable length.
  text.header.size = static_cast<std::uint32_t>(code.size());
  text.header.flags = section_flag::kCode;
  text.content = std::move(code);
  object.sections.push_back(std::move(text));
  // The section symbol takes index 0, so the caller's symbols start at index 1 in the order given.
  SymbolEntry section_symbol;
  section_symbol.section = 0;
  section_symbol.kind = SymbolKind::Section;
  object.symbols.push_back(section_symbol);
  for (const auto& s : symbols) {
    SymbolEntry symbol;
    symbol.name = string_table_intern(strings, s.name);
    symbol.value = s.value;
    symbol.kind = s.kind;
    symbol.binding = s.binding;
    symbol.section = s.kind == SymbolKind::Location ? s.section : kNoSection;
    symbol.flags = s.kind == SymbolKind::Location ? symbol_flag::kLabel : 0;
    object.symbols.push_back(symbol);
  }
  object.page_space = page_space_record(string_table_intern(strings, "zxnext"), 8192, 224);
  object.source = {string_table_intern(strings, source), string_table_intern(strings, "morvane 2.3.0")};
  return object;
}

// An object that holds a record of every kind an object may hold, with every field set.
inline ObjectModel full_object() {
  // In Z80 code these bytes are LD A,1, then JP 0, then JR to itself. The JP operand lies at
  // offsets 3 and 4, where a relocation is placed further down.
  ObjectModel object = small_object("main.asm", {0x3E, 0x01, 0xC3, 0x00, 0x00, 0x18, 0xFE},
                                    {{"start", 0, SymbolKind::Location, SymbolBinding::Global},
                                     {"LIVES", -3, SymbolKind::Constant, SymbolBinding::Local},
                                     {"print", 0, SymbolKind::Undefined, SymbolBinding::Global}});
  auto& strings = object.strings;
  const auto file = string_table_intern(strings, "main.asm");
  // Index 1 is "start" at this point. The section symbol inserted later moves it to 2, so these
  // edits must come before that insertion.
  object.symbols[1].file = file;
  object.symbols[1].line = 3;
  object.symbols[1].name_parts = {string_table_intern(strings, "game"), string_table_intern(strings, "start"),
                                  string_table_intern(strings, "loop")};
  // Or-ing keeps the kLabel flag that small_object set for a location.
  object.symbols[1].flags |= symbol_flag::kKept;

  ObjectSection data;
  // The section size, 300, is deliberately independent of the content, which holds four bytes, so
  // a reader that derived one from the other would fail the round trip.
  data.header = {string_table_intern(strings, "data"),
                 300,
                 section_flag::kWrite | section_flag::kAppend,
                 string_table_intern(strings, "ram"),
                 0,
                 0,
                 8,
                 3,
                 PlacementKind::Region};
  data.content = ByteVector(4, 0xAA);
  // The 3 is the index of LIVES after the insertion below. In the Run16 entry the same field holds
  // a string id instead of a symbol index.
  data.relocs = {{2, 3, -1, kRelocJumpFlag, RelocKind::Abs16},
                 {0, string_table_intern(strings, "ram"), 0, 0, RelocKind::Run16}};
  data.reloc_diffs = {{1, 1, 0, 4, 0, RelocKind::Disp8}};
  data.lines = {{0, file, 7, 1, 12}, {2, file, 8, 0, 0}};
  data.annotations = {{2, string_table_intern(strings, "!assert a = 1"), file, 9, AnnotationKind::Assert},
                      {3, string_table_intern(strings, "watch hl"), file, 10, AnnotationKind::Watch}};
  object.sections.push_back(std::move(data));
  SymbolEntry data_symbol;
  data_symbol.section = 1;
  data_symbol.kind = SymbolKind::Section;
  // Putting this symbol second shifts "start", "LIVES" and "print" to 2, 3 and 4. The relocations
  // and the test operand in this function use the shifted numbers, so moving or dropping the
  // insertion would make them refer to other symbols.
  object.symbols.insert(object.symbols.begin() + 1, data_symbol);

  // Offset 3 is the JP operand in the code above, and symbol 4 is the undefined "print".
  object.sections[0].relocs = {{3, 4, 0, kRelocJumpFlag, RelocKind::Abs16}};
  object.sections[0].lines = {{0, file, 1, 0, 0}};

  TestRecord test{0, string_table_intern(strings, "adds"), file, 20, {}};
  test.steps.push_back(
      {TestStepKind::InitReg, {TestString{string_table_intern(strings, "a")}, TestNumber{-5}}});
  // Together with the step before, this covers five operand types. The physical address 0x12345
  // does not fit in 16 bits, and the negative numbers show a lost sign. The last step has no
  // operands, and the second test has no steps.
  test.steps.push_back(
      {TestStepKind::AssertMem, {TestSymbol{2, -2}, TestPhysical{0x12345}, TestBytes{{1, 2, 3}}}});
  test.steps.push_back({TestStepKind::InitCycleLimit, {}});
  object.tests.push_back(std::move(test));
  object.tests.push_back({1, string_table_intern(strings, "empty"), file, 30, {}});

  // The four different bytes of 0x04030201 reveal a wrong byte order. The palette has the 512
  // bytes the encoder insists on, and the missing last block checks that absence survives the
  // round trip.
  ScreenRecord screen{2, 0x28, 0x04030201, ByteVector(6144, 0x55), ByteVector(512, 1), std::nullopt};
  object.screen = std::move(screen);
  object.build_options = {{2, {1}}, {18, {0x00, 0x80}}, {0xFFFF, {}}};
  return object;
}

}  // namespace morvane::test
