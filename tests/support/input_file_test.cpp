// Reading the files a build names: whole files up to a size limit, parts of a file, and
// the refusal of anything that is not a regular file, without waiting on it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/input_file.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/morvane-input-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Opening a FIFO that nobody writes blocks forever: a regression ends the test
    // program instead of hanging it.
    ::alarm(20);
  }
  void TearDown() override {
    ::alarm(0);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  fs::path dir_;
};

TEST_F(InputFileTest, ReadsWholeFilesUpToTheLimit) {
  write("empty", "");
  const std::string text("ld a,1\r\n\0nop", 12);
  write("text", text);
  EXPECT_EQ(*read_whole_file(path("empty"), 16), "");
  EXPECT_EQ(*read_whole_file(path("text"), 16), text);
  EXPECT_EQ(*read_whole_file(path("text"), 12), text);  // exactly the limit
  EXPECT_FALSE(read_whole_file(path("text"), 11).ok());
  const auto bytes = read_whole_binary_file(path("text"), 12);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), text);

  // A file of no size that still has content, as the kernel's own files are.
  const auto status = read_whole_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.ok()) << status.error().reason;
  EXPECT_NE(status->find("Name:"), std::string::npos);
  EXPECT_FALSE(read_whole_file("/proc/self/status", 8).ok());
}

TEST_F(InputFileTest, RefusesAFileOverTheLimitFromItsSize) {
  // Sparse files: they take no room on disk.
  write("big", "");
  ASSERT_EQ(::truncate(path("big").c_str(), (300ll << 20)), 0);
  const auto big = read_whole_file(path("big"), 256ull << 20);
  ASSERT_FALSE(big.ok());
  EXPECT_FALSE(big.error().at_open);
  EXPECT_EQ(big.error().reason, "file is larger than 256 MiB");

  write("one_over", "");
  ASSERT_EQ(::truncate(path("one_over").c_str(), (1 << 20) + 1), 0);
  const auto one_over = read_whole_binary_file(path("one_over"), 1 << 20);
  ASSERT_FALSE(one_over.ok());
  EXPECT_EQ(one_over.error().reason, "file is larger than 1 MiB");
}

TEST_F(InputFileTest, RefusesWhatIsNotARegularFileAtOnce) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool at_open;
    std::string reason;
  };
  const Case cases[] = {
      {path("fifo"), false, "not a regular file"},
      {"/dev/zero", false, "not a regular file"},
      {"/dev/null", false, "not a regular file"},
      {dir_.string(), false, "Is a directory"},
      {path("missing"), true, "No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto whole = read_whole_file(c.path, 256ull << 20);
    ASSERT_FALSE(whole.ok()) << c.path;
    EXPECT_EQ(whole.error().at_open, c.at_open) << c.path;
    EXPECT_EQ(whole.error().reason, c.reason) << c.path;
    const auto opened = InputFile::open(c.path);
    ASSERT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.error().reason, c.reason) << c.path;
  }
}

TEST_F(InputFileTest, ReadsPartsOfAFile) {
  write("data", "0123456789");
  auto file = InputFile::open(path("data"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->size(), 10u);
  char buffer[8] = {};
  EXPECT_EQ(*file->read_at(2, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "2345");
  EXPECT_EQ(*file->read_at(7, buffer, 8), 3u);  // stops at the end
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(*file->read_at(20, buffer, 8), 0u);
}

}  // namespace
}  // namespace morvane
