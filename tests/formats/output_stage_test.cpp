// The output stage: checks before writing, whole-or-nothing files, the relocation list
// and the side files written with it; and the format context of an assembly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"
#include "formats/make_format_context.hpp"
#include "formats/output_stage.hpp"
#include "objfile/object_reader.hpp"
#include "support/labels_header.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Each test sets up assembly_ by hand, with no pass run, then calls write_all_outputs or
// make_format_context and checks the error or the files left in folder_. GoogleTest builds a new
// fixture object for each test, so no change to the assembly carries over.
class OutputStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time in separate folders.
    // The folder is emptied first because several tests count its files, and a leftover from an
    // interrupted run would upset the count.
    folder_ = fs::temp_directory_path() / ("morvane_out_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    assembly_.source_path = "main.asm";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Only joins the name to the folder; nothing has to exist there. A name such as
  // `missing/game.bin` is how a test gets a path that cannot be created.
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // Emits bytes at an address as the emit pass would.
  void emit_at(std::int64_t address, std::vector<std::uint8_t> bytes) {
    MemoryModel& memory = assembly_.memory;
    // Only the first emit sets the origin. After emits at $8002 and then $8000 the origin is still
    // $8002.
    if (memory.code.empty()) memory.origin = static_cast<std::uint16_t>(address);
    memory.emit_address = address;
    // A failed ASSERT returns from this helper only, and the calling test carries on; the macro
    // also requires the helper to return void.
    ASSERT_TRUE(mem_emit_bytes(memory, bytes, kDefaultSlotPages).ok());
  }

  // A file that cannot be opened reads as an empty vector, so tests that care whether a file
  // exists check that separately, with fs::exists or the file count.
  static std::vector<std::uint8_t> read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The stream closes when the function returns, so the text is on disk before the build under
  // test starts.
  static void write_text_file(const std::string& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  // No temporary file may stay behind in the folder.
  std::size_t files_in_folder() const {
    // Counts direct entries of any kind and does not go into subfolders.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  // What a fresh assembly leaves, filled by each test as the passes would.
  static AssemblyResult fresh_result() {
    Assembler assembler = assembler_new();
    return take_assembly_result(assembler);
  }

  fs::path folder_;
  // Set when the fixture is constructed, before SetUp runs and gives it a source path.
  AssemblyResult assembly_ = fresh_result();
};

TEST_F(OutputStageTest, WritesRawBinary) {
  // No output kind is set, so this relies on a fresh assembly defaulting to the raw binary, which
  // has no header or load address around the three bytes.
  emit_at(0x8000, {0x3E, 0x05, 0xC9});
  ASSERT_TRUE(write_all_outputs(assembly_, path("game.bin")).ok());
  EXPECT_EQ(read_file(path("game.bin")), (std::vector<std::uint8_t>{0x3E, 0x05, 0xC9}));
  EXPECT_EQ(files_in_folder(), 1u);
}

TEST_F(OutputStageTest, WritesIntelHexFromTheOrigin) {
  emit_at(0x8000, {0x3E});
  assembly_.output_kind = OutputKind::Hex;
  ASSERT_TRUE(write_all_outputs(assembly_, path("game.hex")).ok());
  const auto bytes = read_file(path("game.hex"));
  // The data record is count 01, address 8000, type 00, data 3E and checksum 41: 01+80+00+00+3E is
  // BF, and 41 brings the sum to 100, zero in its low byte. The second line is the end record.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ":018000003E41\n:00000001FF\n");
}

TEST_F(OutputStageTest, AdjustsTheExtensionToTheFormat) {
  emit_at(0x8000, {0x00});
  // The kind is still the default binary, so the kind decides and the `.hex` in the requested path
  // is replaced.
  ASSERT_TRUE(write_all_outputs(assembly_, path("prog.hex")).ok());
  EXPECT_TRUE(fs::exists(path("prog.bin")));
  EXPECT_FALSE(fs::exists(path("prog.hex")));
}

TEST_F(OutputStageTest, RefusesAGapAndKeepsTheEarlierFile) {
  write_text_file(path("game.bin"), "earlier good image");
  emit_at(0x8000, {1, 2});
  // Bytes now stand at $8000, $8001 and $8010. Counting both ends, the span is 17 addresses for 3
  // bytes, the two numbers in the message.
  emit_at(0x8010, {3});
  auto result = write_all_outputs(assembly_, path("game.bin"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, 1085u);
  EXPECT_EQ(result.error().message,
            "output is not contiguous: $8000..$8010 spans 17 bytes but 3 were emitted");
  EXPECT_EQ(result.error().file, "main.asm");
  // The gap belongs to the output as a whole, so the error names the source file but no line.
  EXPECT_FALSE(result.error().has_line());
  const auto kept = read_file(path("game.bin"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier good image");
  EXPECT_EQ(files_in_folder(), 1u);
}

TEST_F(OutputStageTest, RefusesBlocksOutOfAddressOrder) {
  // Two blocks that touch, the second written below the first.
  emit_at(0x8002, {3, 4});
  // Together the blocks fill $8000..$8003, four addresses for four bytes, so the gap check has
  // nothing to report and the order alone causes the error.
  emit_at(0x8000, {1, 2});
  assembly_.output_kind = OutputKind::Hex;
  auto result = write_all_outputs(assembly_, path("game.hex"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, 1149u);
  EXPECT_EQ(result.error().message, "output was not written in address order");
  EXPECT_FALSE(fs::exists(path("game.hex")));
}

TEST_F(OutputStageTest, FormatContextFailureLeavesNoFile) {
  emit_at(0x8000, {1});
  SectionRecord append;
  append.name = "tail";
  append.flags = kSectionFlagAppend;
  assembly_.sections.push_back(append);
  auto result = write_all_outputs(assembly_, path("game.bin"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "append section `tail` needs `morvane link`, and cannot build straight to this format");
  EXPECT_FALSE(fs::exists(path("game.bin")));

  // The append section has to go first: with it still there, the tlx build would report that
  // section and never reach its own error 1215.
  assembly_.sections.clear();
  assembly_.output_kind = OutputKind::Tlx;
  result = write_all_outputs(assembly_, path("game.tlx"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, 1215u);
  EXPECT_EQ(files_in_folder(), 0u);
}

// An append section, which only a link can place, is what an object is for; the object
// file gets its own extension from an image's.
TEST_F(OutputStageTest, ObjectOutputKeepsAppendSections) {
  emit_at(0x8000, {1});
  SectionRecord append;
  append.name = "tail";
  append.flags = kSectionFlagAppend;
  // Both ends are 1, in step with the single byte emitted above.
  append.end_address = 1;
  append.end_emit = 1;
  assembly_.sections.push_back(append);
  assembly_.output_kind = OutputKind::Obj;
  auto result = write_all_outputs(assembly_, path("game.bin"));
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(files_in_folder(), 1u);
  const auto bytes = read_file(path("game.o"));
  auto read = obj_read(bytes);
  ASSERT_TRUE(read.ok()) << obj_read_error_text(read.error());
  const ObjRecord* section = obj_find_record(read->records, RecordKind::Section);
  // This must be an ASSERT, since the next line dereferences the pointer.
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(obj_section_decode(section->payload)->flags, kSectionFlagAppend);
}

TEST_F(OutputStageTest, CannotCreateInAMissingFolder) {
  emit_at(0x8000, {1});
  const std::string target = path("missing/game.bin");
  auto result = write_all_outputs(assembly_, target);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().severity, Severity::FatalError);
  // The error names the output path here, not main.asm as the contiguity error does.
  EXPECT_EQ(result.error().file, target);
  // rfind with position 0 can match only at the start, so this is a prefix test. What follows the
  // colon is left out of the comparison and shown only on failure.
  EXPECT_EQ(result.error().message.rfind("cannot create `" + target + "`: ", 0), 0u)
      << result.error().message;
}

TEST_F(OutputStageTest, RelocationListOfABinary) {
  // As Z80 code this is `jp $8000`, `ld a,$00` and `ld a,$80`. The address word is at offset 1,
  // its low byte alone at offset 4 and its high byte alone at offset 6, which are the offsets
  // pushed below.
  emit_at(0x8000, {0xC3, 0x00, 0x80, 0x3E, 0x00, 0x3E, 0x80});
  auto push = [&](RelocExpr expr, std::uint64_t offset) {
    assembly_.relocations.push_back(RelocationRecord{std::nullopt, 0, RelocTarget{expr}, offset, 0});
  };
  push(reloc::Word{RelocIdentity::of_section(std::nullopt), 0}, 1);
  push(reloc::LowByte{RelocIdentity::of_section(std::nullopt), 0}, 4);
  push(reloc::HighByte{RelocIdentity::of_section(std::nullopt), 0}, 6);
  push(reloc::Byte{RelocIdentity::of_section(std::nullopt), 0}, 2);  // not listed
  assembly_.reloc_path = path("game.reloc");
  ASSERT_TRUE(write_all_outputs(assembly_, path("game.bin")).ok());
  // Three lists follow one another, for words, low bytes and high bytes. Each is a 16-bit
  // little-endian count and then its 16-bit offsets: one word at 1, one low byte at 4, one high
  // byte at 6. Offset 2, pushed as a plain Byte, appears in none of them.
  EXPECT_EQ(read_file(path("game.reloc")), (std::vector<std::uint8_t>{1, 0, 1, 0, 1, 0, 4, 0, 1, 0, 6, 0}));
}

TEST_F(OutputStageTest, EmptyRelocationListIsThreeZeroCounts) {
  emit_at(0x8000, {0});
  assembly_.reloc_path = path("game.reloc");
  ASSERT_TRUE(write_all_outputs(assembly_, path("game.bin")).ok());
  // The parentheses matter: (6, 0) is six zero bytes, three 16-bit counts, while braces would make
  // the two bytes 6 and 0. The file is written even with nothing to relocate.
  EXPECT_EQ(read_file(path("game.reloc")), std::vector<std::uint8_t>(6, 0));
}

TEST_F(OutputStageTest, RelocationListNeedsABinary) {
  emit_at(0x8000, {0});
  assembly_.output_kind = OutputKind::Hex;
  assembly_.reloc_path = path("game.reloc");
  auto result = write_all_outputs(assembly_, path("game.hex"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "`--reloc` requires a single-segment `bin` image: output format is `hex`");
  // A refused side file stops the whole build: not even the main output is written.
  EXPECT_EQ(files_in_folder(), 0u);
}

TEST_F(OutputStageTest, AFailedSideFileWritesNoneAndKeepsEarlierFiles) {
  write_text_file(path("game.bin"), "old image");
  write_text_file(path("game.labels"), "old labels");
  emit_at(0x8000, {0});
  assembly_.labels_path = path("game.labels");
  // The image and the labels file could both be written; only this path, in a folder that does not
  // exist, fails, and it has to hold back the other two.
  assembly_.sld_path = path("missing/game.sld");
  auto result = write_all_outputs(assembly_, path("game.bin"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message.rfind("cannot create `" + path("missing/game.sld") + "`", 0), 0u);
  const auto image = read_file(path("game.bin"));
  const auto labels = read_file(path("game.labels"));
  EXPECT_EQ(std::string(image.begin(), image.end()), "old image");
  EXPECT_EQ(std::string(labels.begin(), labels.end()), "old labels");
  // Just the two files written at the start, with nothing added beside them.
  EXPECT_EQ(files_in_folder(), 2u);
}

TEST_F(OutputStageTest, WritesTheLabelsAndSldFilesWithTheImage) {
  emit_at(0x8000, {0xC9});
  // No pass runs here to define the symbol, so it is entered by hand in both the label map and the
  // list of globals.
  assembly_.symbols.symbols.labels()["start"] = 0x8000;
  assembly_.symbols.symbols.global_list.push_back("start");
  assembly_.labels_path = path("game.labels");
  assembly_.sld_path = path("game.sld");
  ASSERT_TRUE(write_all_outputs(assembly_, path("game.bin")).ok());
  const auto labels_bytes = read_file(path("game.labels"));
  const std::string labels(labels_bytes.begin(), labels_bytes.end());
  // The digest is of the image as written: BLAKE3 of the one byte C9.
  EXPECT_EQ(labels_file_header_value(labels, "image"), "game.bin");
  EXPECT_EQ(labels_file_header_value(labels, "blake3"), file_blake3_hex(path("game.bin")));
  // The leading newline ties the match to the start of a line, so a longer name ending in `start`
  // would not pass.
  EXPECT_NE(labels.find("\nstart  = 0x8000\n"), std::string::npos) << labels;
  const auto sld_bytes = read_file(path("game.sld"));
  EXPECT_EQ(std::string(sld_bytes.begin(), sld_bytes.end()).rfind("|SLD.data.version|1\n", 0), 0u);
  EXPECT_EQ(files_in_folder(), 3u);
}

TEST_F(OutputStageTest, FormatContextOfAnAssembly) {
  emit_at(0x6000, {1, 2});
  auto input = make_format_context(assembly_, OutputKind::Bin, "x.bin");
  ASSERT_TRUE(input.ok());
  // Base address and default entry both come out as the origin, which the emit above set to $6000.
  EXPECT_EQ(input->base_address, 0x6000u);
  EXPECT_EQ(input->default_entry, 0x6000u);
  EXPECT_EQ(input->device, Device::Zx48);
  EXPECT_EQ(input->output_path, "x.bin");
  EXPECT_EQ(input->source_path, "main.asm");
  EXPECT_FALSE(input->sp.value.has_value());
  // The context points into the assembly and holds no copy, so the assembly must outlive it.
  EXPECT_EQ(input->memory, &assembly_.memory);
  EXPECT_EQ(input->warnings, &assembly_.warnings);

  // The append-section check is skipped for object and SLD output.
  SectionRecord append;
  append.name = "tail";
  append.flags = kSectionFlagAppend;
  assembly_.sections.push_back(append);
  EXPECT_TRUE(make_format_context(assembly_, OutputKind::Obj, "x.o").ok());
  // No output kind at all stands for the SLD file, as it does in find_output_format.
  EXPECT_TRUE(make_format_context(assembly_, std::nullopt, "x.sld").ok());
  // A tlx build reports the append section first.
  auto tlx = make_format_context(assembly_, OutputKind::Tlx, "x.tlx");
  ASSERT_FALSE(tlx.ok());
  // Without the append section the same kind of build gives 1215, as
  // FormatContextFailureLeavesNoFile shows.
  EXPECT_EQ(tlx.error().code, 1209u);
}

TEST_F(OutputStageTest, HeaderOperandsAreEvaluatedAtTheirOwnLine) {
  assembly_.symbols.symbols.labels()["stack"] = 0xFF00;
  DeferredOperand sp;
  // The tokens spell `stack - 2`. They are evaluated only when the context is made, giving $FF00 -
  // 2 = $FEFE.
  sp.tokens = {Token::identifier("stack"), Token::op(Operator::Minus), Token::num(2)};
  sp.file = "header.asm";
  sp.line = 7;
  assembly_.header_operands.sna_sp = sp;
  auto input = make_format_context(assembly_, OutputKind::Sna, "x.sna");
  ASSERT_TRUE(input.ok());
  EXPECT_EQ(input->sp.value, 0xFEFE);
  EXPECT_EQ(input->sp.file, "header.asm");
  EXPECT_EQ(input->sp.line, 7u);

  DeferredOperand pc;
  pc.tokens = {Token::identifier("nowhere")};
  pc.file = "header.asm";
  pc.line = 9;
  // The stack operand set above stays in place and is still valid, so the failure can come only
  // from this one.
  assembly_.header_operands.sna_pc = pc;
  auto failed = make_format_context(assembly_, OutputKind::Sna, "x.sna");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().file, "header.asm");
  EXPECT_EQ(failed.error().line, 9);
  EXPECT_EQ(failed.error().column, 0u);
  EXPECT_EQ(failed.error().code, 1003u);
}

}  // namespace
}  // namespace morvane
