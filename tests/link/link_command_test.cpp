// The link command over files on disk: inputs that cannot be read, the side files in their
// order and forms (discard report, labels export, tests manifest with its ready point), and a
// failure after the image that leaves the files of the earlier steps in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "link/link_command.hpp"
#include "link_fixture.hpp"

namespace morvane {
namespace {

using test::ObjectBuilder;
namespace fs = std::filesystem;

// Binary mode keeps the image bytes unchanged on platforms that translate line ends. A file that
// cannot be opened gives an empty string, so a missing output shows up as a failed comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of its own per test, with main.o: `code` at $8000 (Global `start`, `ready` at 2),
// an unreferenced section `dead`, the constants NEG (-1) and a_long_constant_name (5); and one
// `!test` block naming `start`.
struct CommandFixture {
  fs::path dir;
  // Tests may still change this object before write_object encodes it.
  ObjectBuilder main;

  explicit CommandFixture(const std::string& name) : dir(fs::path(::testing::TempDir()) / name) {
    // Leftovers of an earlier run must go, because some tests check that a file was not created.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto code = main.section({.name = "code",
                                    .size = 4,
                                    .placement = PlacementKind::FixedAddress,
                                    .address = 0x8000,
                                    .content = ByteVector{0x21, 0, 0, 0xC9}});
    const auto start = main.label("start", code, 0);
    main.label("ready", code, 2);
    // The two zero bytes at offset 1 are the operand to patch. With `start` at $8000 they become
    // 00 80, so the image reads 21 00 80 C9.
    main.reloc(code, RelocKind::Abs16, 1, start);
    const auto dead = main.section({.name = "dead", .size = 2});
    main.label("dead_label", dead, 0);
    main.constant("NEG", -1);
    main.constant("a_long_constant_name", 5);
    const auto body = main.section({.name = "t", .size = 1, .flags = section_flag::kTest});
    TestRecord test;
    test.section = body;
    test.name = main.id("smoke");
    // The step refers to `start` by symbol index, so the manifest can only show an address after
    // the link has placed the label.
    test.steps = {{TestStepKind::InitReg, {TestString{main.id("pc")}, TestSymbol{start, 0}}}};
    main.model().tests.push_back(test);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  // Encodes the object as it stands at the time of the call, so changes to `main` must come first.
  void write_object() const {
    const ByteVector bytes = main.bytes();
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the file before the link opens it.
    std::ofstream(path("main.o"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Links main.o alone into out.bin; a test chooses only the link settings and the side files.
  Result<void, AsmDiagnostic> run(const LinkSettings& settings, const LinkSideFiles& side) const {
    const std::vector<std::string> inputs = {path("main.o")};
    return link_command(inputs, path("out.bin"), OutputKind::Bin, settings, std::nullopt, std::nullopt, side);
  }
};

// main.o is not written either; the single input does not exist, and the link must stop before it
// creates an image.
TEST(LinkCommand, AnInputThatCannotBeReadStopsEverything) {
  CommandFixture f("link_command_unreadable");
  const std::vector<std::string> inputs = {f.path("missing.o")};
  auto done = link_command(inputs, f.path("out.bin"), OutputKind::Bin, {}, std::nullopt, std::nullopt, {});
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().severity, Severity::FatalError);
  EXPECT_EQ(done.error().message, "cannot read `" + f.path("missing.o") + "`: No such file or directory");
  EXPECT_FALSE(fs::exists(f.path("out.bin")));
}

TEST(LinkCommand, SideFilesInTheirForms) {
  CommandFixture f("link_command_side_files");
  f.write_object();
  LinkSideFiles side;
  side.report_discards = f.path("discards.txt");
  side.export_labels = f.path("labels.txt");
  side.tests = f.path("tests.json");
  side.sld = f.path("out.sld");
  side.tests_ready = "ready";
  // The sweep starts from `start`. It keeps `code` and drops `dead`, which nothing refers to.
  auto done = f.run({.entry = "start", .gc_sections = true}, side);
  ASSERT_TRUE(done.ok()) << test::error_message(done);

  // The length is given because the text holds a zero byte, where a plain C string would end.
  EXPECT_EQ(read_file(f.path("out.bin")), std::string("\x21\x00\x80\xC9", 4));
  EXPECT_EQ(read_file(f.path("discards.txt")),
            "# Discarded by the linker's section sweep\n\n" + f.path("main.o") + "(dead)\n");
  // The labels come first, then the constants; all padded to the longest name and one more.
  const std::string labels = read_file(f.path("labels.txt"));
  // Skips the header, which ends at the first blank line. The exact comparison below also shows
  // that `dead_label` is left out, since its section was swept.
  const std::string body = labels.substr(labels.find("\n\n") + 2);
  EXPECT_EQ(body,
            "ready                 = 0x8002\n"
            "start                 = 0x8000\n"
            "NEG                   = -0x1\n"
            "a_long_constant_name  = 0x5\n");
  // The header gives the image by file name without its folder.
  EXPECT_NE(labels.find("; image   out.bin\n"), std::string::npos);
  EXPECT_NE(labels.find("; blake3  "), std::string::npos);
  EXPECT_NE(read_file(f.path("out.sld")).find("|SLD.data.version|1\n"), std::string::npos);

  const auto manifest = nlohmann::json::parse(read_file(f.path("tests.json")));
  // The label `ready` lies 2 bytes into `code`, so its address is 32768 + 2 = 32770. The cycle
  // limit is the value used when the side files set none.
  EXPECT_EQ(manifest["ready"], nlohmann::json::parse(R"({"address": 32770, "cycle_limit": 50000000})"));
  EXPECT_EQ(manifest["tests"][0]["commands"][0]["init_reg"]["value"], 0x8000);
}

TEST(LinkCommand, WithoutTheSweepNothingIsDiscardedAndTheObjectsNameTheReadyLabel) {
  CommandFixture f("link_command_object_ready");
  // Tag 48 carries the name of the ready label. The side files leave tests_ready unset here, so
  // the name has to come from the object, and `start` gives 32768.
  f.main.model().build_options = {{48, ByteVector{'s', 't', 'a', 'r', 't'}}};
  f.write_object();
  LinkSideFiles side;
  side.report_discards = f.path("discards.txt");
  side.tests = f.path("tests.json");
  side.tests_ready_limit = 7;
  ASSERT_TRUE(f.run({}, side).ok());
  // The report is written even when the sweep is off, with a sentence in place of the list.
  EXPECT_EQ(read_file(f.path("discards.txt")),
            "# Discarded by the linker's section sweep\n\nNothing was discarded.\n");
  const auto manifest = nlohmann::json::parse(read_file(f.path("tests.json")));
  EXPECT_EQ(manifest["ready"], nlohmann::json::parse(R"({"address": 32768, "cycle_limit": 7})"));
}

// `dead_label` exists in the object, but the sweep removes its section, so it has no address. The
// fault only appears when the manifest is made.
TEST(LinkCommand, AReadyLabelWithoutAnAddressFailsAfterTheOtherFiles) {
  CommandFixture f("link_command_ready_missing");
  f.write_object();
  LinkSideFiles side;
  side.export_labels = f.path("labels.txt");
  side.tests = f.path("tests.json");
  side.tests_ready = "dead_label";
  auto done = f.run({.entry = "start", .gc_sections = true}, side);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().code, 1227u);
  EXPECT_EQ(done.error().message, "ready label `dead_label` names nothing the link places");
  EXPECT_EQ(done.error().file, "");
  // The image and the labels were written by earlier steps and stay on disk; the manifest that
  // failed is not created.
  EXPECT_TRUE(fs::exists(f.path("out.bin")));
  EXPECT_TRUE(fs::exists(f.path("labels.txt")));
  EXPECT_FALSE(fs::exists(f.path("tests.json")));
}

TEST(LinkCommand, ASideFileThatCannotBeWrittenIsNamed) {
  CommandFixture f("link_command_unwritable");
  f.write_object();
  LinkSideFiles side;
  // The folder `no` does not exist, so the file cannot be opened for writing.
  side.report_discards = f.path("no/discards.txt");
  auto done = f.run({}, side);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().severity, Severity::FatalError);
  EXPECT_EQ(done.error().file, f.path("no/discards.txt"));
  EXPECT_EQ(done.error().message,
            "cannot write `" + f.path("no/discards.txt") + "`: No such file or directory");
}

}  // namespace
}  // namespace morvane
