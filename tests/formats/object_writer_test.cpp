// Object files written from small sources: the exact bytes of each (objects/<name>.hex, whose
// notes after `;` are for people), their `dump` listings (objects/<name>.dump), the model the
// reader gives back, and what an object build refuses in `!test` blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "../objfile/decode_model.hpp"
#include "assembler/assemble.hpp"
#include "assembler/assembler.hpp"
#include "context/device.hpp"
#include "formats/make_format_context.hpp"
#include "formats/object_writer.hpp"
#include "objfile/dump_object.hpp"
#include "objfile/object_reader.hpp"
#include "objfile/string_table.hpp"
#include "support/assemble_fixture.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

const fs::path kObjects = fs::path(MORVANE_SOURCE_DIR) / "tests" / "formats" / "objects";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bytes of an expected file: hexadecimal byte pairs, everything after `;` on a line left out.
ByteVector expected_bytes(const fs::path& path) {
  ByteVector bytes;
  std::istringstream lines(read_text(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line.substr(0, line.find(';')));
    std::string word;
    while (words >> word) bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

// A plain hexadecimal listing, 16 bytes a line with their offset, for a failure message.
std::string hex_listing(const ByteVector& bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    out += fmt::format("{:06x}:", at);
    for (std::size_t i = at; i < std::min(bytes.size(), at + 16); ++i)
      out += fmt::format(" {:02X}", bytes[i]);
    out += '\n';
  }
  return out;
}

class ObjectWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("morvane_obj_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The files the sources name: a palette, a copper list and the bytes of a test span.
    ByteVector palette(512), copper(2048);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < copper.size(); ++i) copper[i] = static_cast<std::uint8_t>(i * 7);
    write_file("palette.bin", palette);
    write_file("copper.bin", copper);
    write_file("span.bin", {0xA0, 0xA1, 0xA2, 0xA3, 0xA4});
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write_file(const std::string& name, const ByteVector& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Assembles a text as the object build of main.asm, its files found in the test's folder.
  AssemblyResult assemble(const std::string& text, const std::string& device = "zx48") {
    BuildSettings settings = testing_support::test_settings();
    settings.device = device;
    settings.output_kind = OutputKind::Obj;
    settings.include_dirs.push_back(folder_.string());
    Assembler a = testing_support::test_assembly(settings);
    a.source_path = "main.asm";
    auto first = asm_assemble_in_memory(a, text, "main.asm");
    if (first) (void)asm_pass_driver(a);
    return take_assembly_result(a);
  }

  static std::string errors_of(const AssemblyResult& a) {
    std::string out;
    for (const AsmDiagnostic& d : a.errors)
      out += fmt::format("{}:{} E{}: {}\n", d.line, d.column + 1, d.code, d.message);
    return out;
  }

  // The object file of an assembly that must have succeeded.
  static ByteVector object_bytes(AssemblyResult& a) {
    EXPECT_TRUE(a.errors.empty()) << errors_of(a);
    auto input = make_format_context(a, OutputKind::Obj, "main.o");
    EXPECT_TRUE(input.ok());
    MemorySink sink;
    auto written = write_object_file(sink, *input);
    EXPECT_TRUE(written.ok()) << written.error().message;
    return sink.take();
  }

  static ObjectModel model_of(AssemblyResult& a) {
    auto input = make_format_context(a, OutputKind::Obj, "main.o");
    EXPECT_TRUE(input.ok());
    return object_model_of(*input);
  }

  fs::path folder_;
};

// Every record kind the writer makes, in small sources: the bytes exactly, and the listing
// `dump` makes of them.
TEST_F(ObjectWriterTest, ObjectsOfTheSampleSourcesAreTheExpectedBytes) {
  struct Case {
    const char* name;
    const char* device;
  };
  for (const Case c : {Case{"sections", "zx48"}, Case{"tests_screen", "zxnext"}}) {
    SCOPED_TRACE(c.name);
    AssemblyResult a = assemble(read_text(kObjects / (std::string(c.name) + ".asm")), c.device);
    const ByteVector bytes = object_bytes(a);
    EXPECT_EQ(bytes, expected_bytes(kObjects / (std::string(c.name) + ".hex"))) << hex_listing(bytes);
    auto listing = dump_object(bytes);
    ASSERT_TRUE(listing.ok());
    EXPECT_EQ(*listing, read_text(kObjects / (std::string(c.name) + ".dump")));
  }
}

// What the writer puts in comes back from the reader, for sources that reach the less common
// paths: code without SECTION that reserves bytes, a name that is both EXTERN and defined, a
// source with no code at all.
TEST_F(ObjectWriterTest, TheReaderGivesBackWhatTheWriterPutIn) {
  struct Case {
    const char* what;
    std::string text;
    const char* device;
  };
  const Case cases[] = {
      {"sections", read_text(kObjects / "sections.asm"), "zx48"},
      {"tests and screen", read_text(kObjects / "tests_screen.asm"), "zxnext"},
      {"reserved bytes without SECTION", "start: ld hl, data\n rs 4\ndata: db 1\n rs 2\n jp start\n", "zx48"},
      {"EXTERN and defined", " extern foo\nfoo: nop\n ld hl, foo\n", "zx128"},
      {"nothing", "; only a comment\n", "generic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AssemblyResult a = assemble(c.text, c.device);
    const ObjectModel written = model_of(a);
    const ByteVector bytes = object_bytes(a);
    auto read = obj_read(bytes);
    ASSERT_TRUE(read.ok()) << obj_read_error_text(read.error());
    const ObjectModel decoded = test::decode_model(*read);
    EXPECT_EQ(decoded.strings.bytes, written.strings.bytes);
    EXPECT_EQ(decoded.page_space, written.page_space);
    EXPECT_EQ(decoded.source, written.source);
    EXPECT_EQ(decoded.sections, written.sections);
    EXPECT_EQ(decoded.symbols, written.symbols);
    EXPECT_EQ(decoded.tests, written.tests);
    EXPECT_EQ(decoded.screen, written.screen);
    EXPECT_EQ(decoded.build_options, written.build_options);
  }
}

// Code without SECTION is one ".text" section: its reserved bytes keep their place in the
// content, and an ORG before it is where its offsets count from. A name both EXTERN and
// defined is written against its definition.
TEST_F(ObjectWriterTest, CodeWithoutSectionsAndNamesDefinedTwice) {
  AssemblyResult a = assemble(" org $8000\nstart: ld hl, data\n rs 4\ndata: db 1\n rs 2\n jp start\n");
  const ObjectModel object = model_of(a);
  ASSERT_EQ(object.sections.size(), 1u);
  const ObjectSection& text = object.sections[0];
  EXPECT_EQ(text.header.size, 3u + 4 + 1 + 2 + 3);
  EXPECT_EQ(text.content, (ByteVector{0x21, 0x07, 0x80, 0, 0, 0, 0, 0x01, 0, 0, 0xC3, 0x00, 0x80}));
  ASSERT_EQ(text.relocs.size(), 2u);
  EXPECT_EQ(text.relocs[0], (RelocEntry{1, 0, 7, 0, RelocKind::Abs16}));
  EXPECT_EQ(text.relocs[1], (RelocEntry{11, 0, 0, kRelocJumpFlag, RelocKind::Abs16}));
  ASSERT_EQ(object.symbols.size(), 3u);
  EXPECT_EQ(object.symbols[1].value, 0);  // start
  EXPECT_EQ(object.symbols[2].value, 7);  // data

  AssemblyResult twice = assemble(" extern foo\nfoo: nop\n ld hl, foo\n");
  const ObjectModel named = model_of(twice);
  ASSERT_EQ(named.symbols.size(), 3u);
  EXPECT_EQ(named.symbols[1].kind, SymbolKind::Location);
  EXPECT_EQ(named.symbols[2].kind, SymbolKind::Undefined);
  ASSERT_EQ(named.sections[0].relocs.size(), 1u);
  EXPECT_EQ(named.sections[0].relocs[0].target, 1u);
}

// Symbols of one kind and value stand in the byte order of their names, however the names
// share their first bytes: alike in eight or more, one the start of another, case apart.
TEST_F(ObjectWriterTest, SymbolsOfOneKindAndValueStandInNameOrder) {
  const std::vector<std::string> names = {"routine_long_b", "routine_long_a", "routine_lon", "routine_",
                                          "Routine_long",   "r",              "routine_long_a2",
                                          "zeta",           "routine_longer", "routine_long"};
  std::string text;
  for (const std::string& name : names) text += " extern " + name + "\n";
  for (const std::string& name : names) text += "k_" + name + " equ 1\n";
  AssemblyResult a = assemble(text);
  ASSERT_TRUE(a.errors.empty()) << errors_of(a);
  const ObjectModel object = model_of(a);
  std::vector<std::string> externs;
  std::vector<std::string> constants;
  for (const SymbolEntry& symbol : object.symbols) {
    const auto name = string_table_lookup(object.strings.bytes, symbol.name);
    ASSERT_TRUE(name.has_value());
    if (symbol.kind == SymbolKind::Undefined) externs.emplace_back(*name);
    if (symbol.kind == SymbolKind::Constant) constants.emplace_back(*name);
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(externs, sorted);
  for (std::string& name : sorted) name = "k_" + name;
  EXPECT_EQ(constants, sorted);
}

// The one failure of a write: the sink's, reported at the output path.
TEST_F(ObjectWriterTest, AFailedWriteIsTheOnlyDiagnostic) {
  class FullDisk final : public ByteSink {
   public:
    std::error_code write_bytes(std::span<const std::uint8_t>) override {
      return std::make_error_code(std::errc::no_space_on_device);
    }
    std::error_code write_text(std::string_view) override { return write_bytes({}); }
  };
  AssemblyResult a = assemble("start: nop\n");
  auto input = make_format_context(a, OutputKind::Obj, "out/game.o");
  ASSERT_TRUE(input.ok());
  FullDisk sink;
  auto written = write_object_file(sink, *input);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message,
            "cannot write `out/game.o`: " + std::make_error_code(std::errc::no_space_on_device).message());
  EXPECT_EQ(written.error().file, "out/game.o");
}

// A writer's bytes given up to a memory sink follow whatever the sink holds already.
TEST(MemorySinkTest, BytesGivenUpFollowWhatIsThere) {
  MemorySink sink;
  EXPECT_FALSE(sink.write_owned(std::vector<std::uint8_t>{1, 2}));
  EXPECT_FALSE(sink.write_bytes(std::vector<std::uint8_t>{3}));
  EXPECT_FALSE(sink.write_owned(std::vector<std::uint8_t>{4, 5}));
  EXPECT_EQ(sink.bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

// A `!test` block of an object is linked on its own, away from the program: what it may not
// do is refused where it is written, and the first step that fails ends the list of tests.
TEST_F(ObjectWriterTest, WhatTestBlocksOfAnObjectMayNotDo) {
  struct Case {
    const char* what;
    const char* body;   // after a program of five lines
    const char* error;  // "line:column code: message"
  };
  const Case cases[] = {
      {"a step names a body label", "!test t {\n init_reg hl, here\nhere: halt\n}\n",
       "7:2 1223: test body label `here` named by address"},
      {"body code takes a body address", "!test t {\nhere: ld hl, here\n}\n",
       "7:14 1223: test body label `$` named by address"},
      {"a relative jump out of the body", "!test t {\n jr start\n}\n",
       "7:5 1225: relative jump from a test body to `start`, outside it"},
      {"a relative jump to an EXTERN", " extern ext\n!test t {\n jr ext\n}\n",
       "8:5 1225: relative jump from a test body to `ext`, outside it"},
      {"a count that depends on a label", "!test t {\n assert_cycles start\n halt\n}\n",
       "7:2 1092: `start` cannot be relocated"},
      {"a fill that is no label plus a number",
       "!test t {\n init_mem addr=$9000, length=1, fill=start >> 8\n}\n",
       "7:2 1092: `start >> 8` cannot be relocated"},
      {"a span past the end of its file",
       "!test t {\n assert_mem addr=$9000, file=\"span.bin\", length=9\n}\n",
       "7:2 1112: span file_offset=0, length=9 runs past the end of `"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AssemblyResult a = assemble(std::string(" org $8000\nstart: ret\n!test ok {\n halt\n}\n") + c.body);
    ASSERT_FALSE(a.errors.empty());
    const AsmDiagnostic& d = a.errors.front();
    EXPECT_EQ(fmt::format("{}:{} {}: {}", d.line, d.column + 1, d.code, d.message).rfind(c.error, 0), 0u)
        << fmt::format("{}:{} {}: {}", d.line, d.column + 1, d.code, d.message);
  }
  // The tests before the failing one are kept.
  AssemblyResult a =
      assemble(" org $8000\nstart: ret\n!test ok {\n halt\n}\n!test bad {\n assert_cycles start\n}\n");
  ASSERT_EQ(a.object_tests.size(), 1u);
  EXPECT_EQ(a.object_tests[0].name, "ok");
}

}  // namespace
}  // namespace morvane
