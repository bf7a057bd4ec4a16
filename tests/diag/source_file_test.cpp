// Source reading with editor overrides and their failure messages, and output
// files that are written whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "diag/source_file.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Gives a test its own temporary folder, with helpers that turn short names into paths inside it.
// Reading goes through `read_source_file` or, with editor overrides, `read_source_text`. Writing
// goes through `create_output_file`, then writes on the returned object, then
// `commit_output_file`, which makes the result visible. `names` lists the whole folder, so a
// comparison with it also catches working files left behind.
class SourceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` replaces the trailing X characters in place, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/morvane-diag-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // One test takes away write permission, without which the folder could not be emptied. The
    // error code overloads keep cleanup from throwing.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the caller reads them.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string, the same as an empty one.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // stable.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(SourceFileTest, ReadsWholeFileUnchanged) {
  // A byte order mark, a CRLF ending and a tab must all come back as they were written.
  const std::string text = "\xEF\xBB\xBF  ld a,1\r\n\tnop\n";
  write("a.asm", text);
  auto r = read_source_file(path("a.asm"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, text);
}

TEST_F(SourceFileTest, ReadFailures) {
  auto missing = read_source_file(path("none.asm"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().severity, Severity::FatalError);
  EXPECT_EQ(missing.error().file, path("none.asm"));
  // The failure concerns the file as a whole, so no line is attached.
  EXPECT_FALSE(missing.error().has_line());
  EXPECT_EQ(missing.error().message, "cannot open `" + path("none.asm") + "`: No such file or directory");

  // C3 opens a two-byte UTF-8 sequence and needs a follower in 80..BF. 28 is outside that range.
  write("bad.asm", "ld a,\xC3\x28\n");
  auto bad = read_source_file(path("bad.asm"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "cannot read `" + path("bad.asm") + "`: stream did not contain valid UTF-8");

  // The folder exists, so the failure is worded as a read and not as an open.
  auto folder = read_source_file(dir_.string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "cannot read `" + dir_.string() + "`: Is a directory");
}

TEST_F(SourceFileTest, OverridesWinOverDiskForAnySpellingOfThePath) {
  write("main.asm", "on disk");
  SourceOverrides overrides;
  overrides[path_try_canonical(path("main.asm"))] = "in editor";
  // This file has no copy on disk, yet its key must match the path used in the lookup.
  overrides[path_try_canonical(path("unsaved.asm"))] = "new file";

  EXPECT_EQ(*read_source_text(overrides, path("main.asm")), "in editor");
  EXPECT_EQ(*read_source_text(overrides, dir_.string() + "/./main.asm"), "in editor");
  EXPECT_EQ(*read_source_text(overrides, path("unsaved.asm")), "new file");

  const auto cwd = fs::current_path();
  fs::current_path(dir_);
  auto relative = read_source_text(overrides, "main.asm");
  // The working directory belongs to the whole process, so it is restored before the result is
  // checked.
  fs::current_path(cwd);
  EXPECT_EQ(*relative, "in editor");

  EXPECT_EQ(*read_source_text(SourceOverrides{}, path("main.asm")), "on disk");
  EXPECT_EQ(source_override_lookup(SourceOverrides{}, path("main.asm")), nullptr);
}

TEST_F(SourceFileTest, OutputFileIsWrittenWhole) {
  auto file = create_output_file(path("out.bin"));
  ASSERT_TRUE(file.ok());
  std::string big(20000, 'x');
  file->write("head");
  file->write(big);
  file->put(0x41);
  // Nothing is visible at the target before the commit.
  EXPECT_FALSE(fs::exists(path("out.bin")));
  ASSERT_TRUE(commit_output_file(*file).ok());
  EXPECT_EQ(read("out.bin"), "head" + big + "A");
  // The finished file must be the sole entry, with no working file beside it.
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
}

TEST_F(SourceFileTest, DroppedOrFailedWriteLeavesEarlierFile) {
  write("out.bin", "old");
  {
    auto file = create_output_file(path("out.bin"));
    ASSERT_TRUE(file.ok());
    // Leaving the scope without a commit has to discard this text.
    file->write("new but abandoned");
  }
  EXPECT_EQ(read("out.bin"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});

  // A rename that cannot happen: the target became a folder meanwhile.
  auto file = create_output_file(path("late"));
  ASSERT_TRUE(file.ok());
  file->write("data");
  fs::create_directory(path("late"));
  // Content inside the folder makes sure that it cannot be replaced by a rename.
  fs::create_directory(path("late/inner"));
  auto committed = commit_output_file(*file);
  ASSERT_FALSE(committed.ok());
  // Only the start of the message is compared, since the rest is the system's own wording.
  EXPECT_EQ(committed.error().message.rfind("cannot write `" + path("late") + "`: ", 0), 0u);
  // `file` is still in scope here, so the failed commit itself must have removed the working file.
  EXPECT_EQ(names(), (std::vector<std::string>{"late", "out.bin"}));
}

TEST_F(SourceFileTest, CreateFailures) {
  auto missing = create_output_file(path("no/such/folder/out.bin"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().severity, Severity::FatalError);
  EXPECT_EQ(missing.error().message,
            "cannot create `" + path("no/such/folder/out.bin") + "`: No such file or directory");

  auto folder = create_output_file(dir_.string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "cannot create `" + dir_.string() + "`: Is a directory");

  // Root passes permission checks regardless of the mode bits, so the refusal could not be
  // provoked.
  if (::geteuid() != 0) {
    write("out.bin", "old");
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    auto denied = create_output_file(path("out.bin"));
    // Restored before the assertions, because a failing one returns at once.
    fs::permissions(dir_, fs::perms::owner_all);
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error().message, "cannot create `" + path("out.bin") + "`: Permission denied");
    EXPECT_EQ(read("out.bin"), "old");
  }
}

TEST_F(SourceFileTest, ExistingFileKeepsPermissionsAndLinksAreFollowed) {
  write("real.bin", "old");
  // The execute bit is not set on a newly created ordinary file, so it shows whether the old mode
  // was carried over.
  fs::permissions(path("real.bin"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  fs::create_symlink(path("real.bin"), path("link.bin"));
  auto file = create_output_file(path("link.bin"));
  ASSERT_TRUE(file.ok());
  file->write("new");
  ASSERT_TRUE(commit_output_file(*file).ok());
  // The link must survive as a link, with the new bytes landing in the file it points to.
  EXPECT_TRUE(fs::is_symlink(path("link.bin")));
  EXPECT_EQ(read("real.bin"), "new");
  EXPECT_EQ(fs::status(path("real.bin")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
}

}  // namespace
}  // namespace morvane
