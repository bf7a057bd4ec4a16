// Whether two output paths reach one file, and the clean-up of temporary output files
// when a run is interrupted.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/atomic_output_file.hpp"
#include "support/output_clash.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morvane-outputs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

TEST_F(OutputFilesTest, PathsThatReachOneFile) {
  write("game.bin", "image");
  write("other.bin", "image");
  fs::create_hard_link(dir_ / "game.bin", dir_ / "hard.bin");
  fs::create_symlink("game.bin", dir_ / "soft.bin");
  fs::create_symlink("nowhere.bin", dir_ / "dangling.bin");
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink("real", dir_ / "linked");
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      // Existing files: another spelling, a hard link, a symbolic link.
      {path("game.bin"), path("./game.bin"), true},
      {path("game.bin"), path("hard.bin"), true},
      {path("game.bin"), path("soft.bin"), true},
      {path("game.bin"), path("other.bin"), false},
      // Files not written yet: the same place through "." or a linked folder.
      {path("new.sld"), path("./new.sld"), true},
      {path("new.sld"), path("real/../new.sld"), true},
      {path("real/new.sld"), path("linked/new.sld"), true},
      {path("new.sld"), path("new.labels"), false},
      // A file that is there is never one that is not.
      {path("game.bin"), path("game.sld"), false},
      // A write replaces a dangling link rather than creating its target.
      {path("dangling.bin"), path("nowhere.bin"), false},
      {path("dangling.bin"), path("./dangling.bin"), true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    const RoleFile outputs[] = {{"output file", c.a}, {"sld file", c.b}};
    const auto clash = find_output_clash({}, outputs);
    EXPECT_EQ(clash.has_value(), c.same) << c.a << " and " << c.b;
    if (clash) EXPECT_EQ(clash->kind, OutputClashKind::NamesEarlierOutput);
  }
  // An input clashes only with an output that reaches it; an input not there is no file.
  for (const auto& c : cases) {
    const RoleFile inputs[] = {{"source file", c.a}};
    const RoleFile outputs[] = {{"output file", c.b}};
    const bool existing = fs::exists(c.a);
    EXPECT_EQ(find_output_clash(inputs, outputs).has_value(), c.same && existing) << c.a << " and " << c.b;
  }
}

TEST_F(OutputFilesTest, OutputCheckMessages) {
  write("main.o", "object");
  fs::create_symlink("main.o", dir_ / "alias.o");
  const std::string main = path("main.o"), alias = path("alias.o"), out = path("out.bin");
  const std::string nul_out("o\0.bin", 6), nul_in("a\0b", 3);
  struct Case {
    std::vector<RoleFile> inputs;
    std::vector<RoleFile> outputs;
    std::string message;
  };
  const Case cases[] = {
      {{{"input file", main}}, {{"output file", alias}},
       "refusing to write `" + alias + "`: it is the input file `" + main + "`; name another output file"},
      {{{"input file", main}}, {{"output file", out}, {"sld file", out}},
       "refusing to write the sld file `" + out + "`: it is the output file `" + out + "`; name another sld file"},
      {{{"input file", main}}, {{"output file", nul_out}},
       "the output file `o\\u0000.bin` holds a NUL character; no file can be named so"},
      {{{"source file", nul_in}}, {{"output file", out}},
       "the source file `a\\u0000b` holds a NUL character; no file can be named so"},
      {{{"input file", main}}, {{"output file", out}}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refuse_output_clash(c.inputs, c.outputs).value_or(""), c.message) << c.message;
}

TEST_F(OutputFilesTest, WritesOfAnySizeLandInOrder) {
  // Small writes are buffered and a large one goes to the file as it stands: the buffer is
  // written out before it, and what follows comes after it.
  const std::string large(AtomicOutputFile::kBufferSize + 5, 'L');
  auto file = AtomicOutputFile::create(path("out.bin"));
  ASSERT_TRUE(file.ok());
  file->write(std::string_view("head"));
  file->write(std::string_view(large));
  file->write(std::string_view("tail"));
  file->write(std::string_view(large));
  ASSERT_FALSE(file->commit());
  EXPECT_EQ(read("out.bin"), "head" + large + "tail" + large);
}

TEST_F(OutputFilesTest, PipeTargetIsWrittenAndStaysAPipe) {
  // A FIFO (like a device) is written as it stands; renaming a file over it would put a plain
  // file in its place. The reader is opened first, so the writer's open does not wait.
  const std::string fifo = path("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto file = AtomicOutputFile::create(fifo);
  ASSERT_TRUE(file.ok());
  file->write(std::string_view("bytes"));
  ASSERT_FALSE(file->commit());
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 5);
  ::close(reader);
  EXPECT_EQ(std::string(got), "bytes");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(names(), std::vector<std::string>{"out.fifo"});  // no temporary file beside it
}

// An interrupted run removes the temporary files it still holds open, leaves earlier and
// committed files alone, and ends by the signal that stopped it.
TEST_F(OutputFilesTest, InterruptedRunRemovesItsTemporaryFiles) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
  for (int signal_number : {SIGINT, SIGTERM}) {
    write("game.bin", "earlier image");
    EXPECT_EXIT(
        {
          install_pending_output_cleanup();
          auto kept = AtomicOutputFile::create(path("kept.labels"));
          kept->write(std::string_view("labels"));
          (void)kept->commit();
          auto image = AtomicOutputFile::create(path("game.bin"));
          auto sld = AtomicOutputFile::create(path("game.sld"));
          image->write(std::string(AtomicOutputFile::kBufferSize * 2, 'x'));  // partly on disk
          sld->write(std::string_view("sld"));
          ::raise(signal_number);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signal_number), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"game.bin", "kept.labels"})) << strsignal(signal_number);
    EXPECT_EQ(read("game.bin"), "earlier image");
    EXPECT_EQ(read("kept.labels"), "labels");
    fs::remove(dir_ / "kept.labels");
  }
}

// A run started with the signal ignored keeps ignoring it.
TEST_F(OutputFilesTest, IgnoredSignalStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
  EXPECT_EXIT(
      {
        ::signal(SIGINT, SIG_IGN);
        install_pending_output_cleanup();
        auto image = AtomicOutputFile::create(path("game.bin"));
        ::raise(SIGINT);
        std::_Exit(image->commit() ? 1 : 7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(names(), std::vector<std::string>{"game.bin"});
}

}  // namespace
}  // namespace morvane
