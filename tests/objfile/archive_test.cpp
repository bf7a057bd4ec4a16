// Archives: the layout they are built with, the index of exported names, reading with its
// checks, and the `ar` command on real files (create, list, extract and its refusals).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "objfile/archive.hpp"
#include "objfile/archive_command.hpp"
#include "objfile/container_file.hpp"
#include "objfile/object_reader.hpp"
#include "sample_object.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using test::small_object;

// `value()` is taken unchecked, so the models passed in must be ones that can be serialised.
ByteVector object_bytes(const ObjectModel& object) { return object_file_bytes(object).value(); }

// Has one symbol for each rule of the index. `draw`, `shared` and the constant `WIDTH` belong in
// it; the local, the undefined and the unnamed symbol do not. Tests below count on exactly these
// three names.
const ByteVector kFirst =
    object_bytes(small_object("a.asm", {0xC9},
                              {{"draw", 0x10},
                               {"shared", 1},
                               {"helper", 1, SymbolKind::Location, SymbolBinding::Local},
                               {"WIDTH", 32, SymbolKind::Constant},
                               {"print", 0, SymbolKind::Undefined},
                               {"", 5}}));
// Defines `shared` a second time, to give the index a tie between two members, and adds a weak
// symbol that must stay out of it.
const ByteVector kSecond = object_bytes(
    small_object("b.asm", {0, 0xC9},
                 {{"shared", 0}, {"clear", 0}, {"soft", 0, SymbolKind::Location, SymbolBinding::Weak}}));

// Writes each entry as name@member, such as `shared@1` for the second member, and keeps the stored
// order. One comparison therefore checks the names, the sorting and the order of ties together.
std::vector<std::string> index_names(const ReadArchive& archive) {
  std::vector<std::string> names;
  const ByteSpan strings = container_strings(archive.container);
  for (const auto& entry : archive.index)
    names.push_back(std::string(string_table_lookup(strings, entry.name).value()) + "@" +
                    std::to_string(entry.member));
  return names;
}

// Builds an archive of two members and reads it back, then checks the records, the place of each
// member's bytes and the two ways to get at the global names.
TEST(Archive, LayoutMembersAndIndex) {
  const ByteVector file =
      archive_build(std::vector<ArchiveMember>{{"a.o", kFirst, 7}, {"b.o", kSecond, 0}}).value();
  auto archive = archive_read(file);
  ASSERT_TRUE(archive.ok()) << obj_read_error_text(archive.error());
  const auto& records = archive->container.records;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].kind, static_cast<std::uint16_t>(RecordKind::Strings));
  EXPECT_EQ(records[1].kind, static_cast<std::uint16_t>(RecordKind::Members));
  EXPECT_EQ(records[2].kind, static_cast<std::uint16_t>(RecordKind::Index));
  // The index is the only record of the three that is not marked as one a reader must understand.
  EXPECT_TRUE(records[0].must_understand && records[1].must_understand && !records[2].must_understand);
  // The 32-bit little-endian size at byte 12 of the header covers the whole file, member bytes
  // included, and not just the records.
  EXPECT_EQ(load_le<std::uint32_t>(file, 12), file.size());

  ASSERT_EQ(archive->members.size(), 2u);
  // `std::tie` makes a tuple of references, so both names refer to the entries inside `archive`
  // and nothing is copied.
  const auto& [first, second] = std::tie(archive->members[0], archive->members[1]);
  EXPECT_EQ(first.offset, archive->container.end);  // right after the records
  // Members follow each other without padding, and the last one ends where the file ends, as the
  // comparison up to `file.end()` shows.
  EXPECT_EQ(second.offset, first.offset + first.size);
  EXPECT_EQ(first.mtime, 7u);
  EXPECT_EQ(ByteVector(file.begin() + first.offset, file.begin() + first.offset + first.size), kFirst);
  EXPECT_EQ(ByteVector(file.begin() + second.offset, file.end()), kSecond);
  const ByteSpan strings = container_strings(archive->container);
  EXPECT_EQ(string_table_lookup(strings, second.name), "b.o");

  // Globals that are defined and named, sorted by name, the lower member first on a tie;
  // never a local, weak, undefined or unnamed symbol.
  EXPECT_EQ(index_names(*archive),
            (std::vector<std::string>{"WIDTH@0", "clear@1", "draw@0", "shared@0", "shared@1"}));
  // Here the names come member by member in the order of each object's symbols, not sorted as in
  // the index. The file is passed along because a member entry holds just an offset and a size.
  EXPECT_EQ(archive_member_names_iter(file, *archive),
            (std::vector<MemberName>{{"draw", 0}, {"shared", 0}, {"WIDTH", 0}, {"shared", 1}, {"clear", 1}}));
}

// The contents differ here, so it is the name alone that makes the build fail.
TEST(Archive, BuildingRefusesMembersOfOneName) {
  auto built = archive_build(std::vector<ArchiveMember>{{"a.o", kFirst, 0}, {"a.o", kSecond, 0}});
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "two members are both named `a.o`");
}

// Bytes that cannot be read as an object give an empty list instead of an error. The second case
// is serialised again after the record is removed, so the absent names are what is tested and not
// a damaged header.
TEST(Archive, GlobalNamesOfWhatIsNoObjectAreNone) {
  EXPECT_TRUE(obj_object_global_names(ByteVector{1, 2, 3}).empty());
  auto container = object_container(small_object("a.asm", {}, {{"x", 0}})).value();
  container.records.erase(container.records.begin());  // no Strings
  EXPECT_TRUE(obj_object_global_names(obj_serialise(container).value()).empty());
}

// An archive whose Members and Index payloads are given as they are.
ByteVector archive_with(const ByteVector& members, const ByteVector& index, std::size_t trailing = 0) {
  // The string payload holds the empty name at offset 0 and `m` at offset 1, which is why the
  // entries in the tests use name id 1.
  ObjContainer container;
  container.magic = kArchiveMagic;
  // Must equal the number of bytes appended below, since the header's size has to count them as
  // well.
  container.trailing_bytes = trailing;
  container.records = {{static_cast<std::uint16_t>(RecordKind::Strings), true, {0, 'm', 0}},
                       {static_cast<std::uint16_t>(RecordKind::Members), true, members},
                       {static_cast<std::uint16_t>(RecordKind::Index), false, index}};
  ByteVector file = obj_serialise(container).value();
  // Filler in place of member contents; reading the archive checks where a member lies, not what
  // its bytes say.
  file.resize(file.size() + trailing, 0xAB);
  return file;
}

TEST(Archive, ReadingChecksEveryMemberAgainstTheFile) {
  const ByteVector good_index = encode_index(std::vector<IndexEntry>{{1, 9}});  // member 9: not checked here
  // This first build only serves to learn the file's length. Offsets take the same room whatever
  // their value, so the second build has the same length and its member can point at the last 8
  // bytes.
  ByteVector file = archive_with(encode_members(std::vector<MemberEntry>{{0, 1, 0, 0}}), good_index, 8);
  const auto end = static_cast<std::uint32_t>(file.size());
  file = archive_with(encode_members(std::vector<MemberEntry>{{0, 1, end - 8, 8}}), good_index, 8);
  auto read = archive_read(file);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->index, (std::vector<IndexEntry>{{1, 9}}));

  // The first entry runs one byte past the end. The second has no bytes but starts beyond the end,
  // which is refused too. The third adds up to 0x1FFFFFFFE, more than 32 bits can hold.
  for (const MemberEntry& bad : {MemberEntry{0, 1, end - 8, 9}, MemberEntry{0, 1, end + 1, 0},
                                 MemberEntry{0, 1, 0xFFFFFFFF, 0xFFFFFFFF}}) {
    auto damaged = archive_read(archive_with(encode_members(std::vector{bad}), good_index, 8));
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error(), ObjReadError{obj_error::RunsPast{bad.offset}});
  }

  // Unreadable tables count as empty ones.
  auto unreadable = archive_read(archive_with(ByteVector{5, 0, 0, 0, 20, 0, 0, 0}, ByteVector{1, 2}));
  // A table that cannot be decoded does not fail the read, unlike a readable entry whose range
  // leaves the file.
  ASSERT_TRUE(unreadable.ok());
  EXPECT_TRUE(unreadable->members.empty());
  EXPECT_TRUE(unreadable->index.empty());
  EXPECT_FALSE(archive_read(kFirst).ok());  // an object is no archive
}

TEST(Archive, NamesOfMembersThatShareBytesAreReadOnce) {
  ByteVector file = archive_build(std::vector<ArchiveMember>{{"a.o", kFirst, 0}}).value();
  auto archive = archive_read(file).value();
  archive.members.push_back(archive.members[0]);  // a crafted second member over the same bytes
  // Three names are `draw`, `shared` and `WIDTH` once; reading both entries would give six.
  EXPECT_EQ(archive_member_names_iter(file, archive).size(), 3u);
}

// The first function reduces a path to the name stored in an archive, the second decides whether a
// stored name may be used for a file. Where a path has no last name, as in `x/..` or `/`, the
// whole text comes back, and the second function then refuses it.
TEST(ArchiveNames, MemberNamesAndPlainFileNames) {
  EXPECT_EQ(archive_member_name("build/obj/a.o"), "a.o");
  EXPECT_EQ(archive_member_name("a.o"), "a.o");
  EXPECT_EQ(archive_member_name("dir/"), "dir");
  EXPECT_EQ(archive_member_name("x/.."), "x/..");
  EXPECT_EQ(archive_member_name("/"), "/");
  // The byte 0xff is not valid UTF-8 and becomes U+FFFD, written here as its three bytes.
  EXPECT_EQ(archive_member_name("b\xffq.o"), "b\xEF\xBF\xBDq.o");

  // A colon is refused only as the second character, where it looks like a drive letter: `ab:c`
  // passes, while `c:` and `C:a.o` below do not.
  for (std::string_view name : {"a.o", "?", "..a", "ab:c", "-x", "a b"})
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  for (std::string_view name : {"", ".", "..", "/etc/passwd", "a/b", "../a.o", "a\\b", "C:a.o", "c:", "x/"})
    EXPECT_FALSE(is_plain_file_name(name)) << name;
  // The length is given because a plain literal would end at the NUL and leave `a`, which is an
  // acceptable name.
  EXPECT_FALSE(is_plain_file_name(std::string_view("a\0b", 3)));
}

// Runs each test in a fresh folder of its own, which is the current one while it runs.
class ArCommand : public ::testing::Test {
 protected:
  // The current folder belongs to the whole process, so the old one is saved before anything
  // changes. Leftovers of an earlier run under the same test name are removed first.
  void SetUp() override {
    previous_ = fs::current_path();
    folder_ = fs::path(::testing::TempDir()) /
              ("ar_command_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
  }
  void TearDown() override {
    // Goes back before deleting, so the process does not stand in a removed folder. This also
    // covers tests that end early while they are in a subfolder.
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // Replaces an existing file. The temporary stream is closed at the end of the statement, so the
  // bytes are written out before the next command reads them.
  static void write(const std::string& path, ByteSpan bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // A file that cannot be opened gives an empty vector, not a failure, so compare the result with
  // contents that are not empty.
  static ByteVector read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Sets access and modification time alike, in whole seconds. A failing assertion here leaves
  // only this helper; the calling test is marked as failed but runs on.
  static void set_mtime(const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // With objects the command creates the archive, and with an empty list it reads one. The output
  // is cleared first, so `out_` holds the text of the latest run alone.
  Result<void, std::string> ar(const std::string& archive, std::vector<std::string> objects, bool list,
                               bool extract) {
    out_.str("");
    return archive_command(archive, objects, list, extract, out_);
  }

  std::ostringstream out_;

 private:
  fs::path previous_;
  fs::path folder_;
};

TEST_F(ArCommand, CreatesListsAndExtracts) {
  fs::create_directories("obj");
  write("obj/a.o", kFirst);
  write("b.o", kSecond);
  set_mtime("obj/a.o", 1700000000);
  set_mtime("b.o", 5);
  ASSERT_TRUE(ar("lib.qvlib", {"obj/a.o", "b.o"}, true, true).ok());
  EXPECT_EQ(out_.str(), "");  // creating neither lists nor extracts
  // The stored name is the last part of the path, `a.o` for `obj/a.o`, and the stored time is the
  // file's own. The result must match `archive_build` byte for byte.
  EXPECT_EQ(
      read("lib.qvlib"),
      archive_build(std::vector<ArchiveMember>{{"a.o", kFirst, 1700000000}, {"b.o", kSecond, 5}}).value());

  fs::create_directories("out");
  // Extraction writes into the current folder. The parent already holds a `b.o`, so a separate
  // folder is needed to show that the files come from the archive.
  fs::current_path("out");
  ASSERT_TRUE(ar("../lib.qvlib", {}, true, false).ok());
  EXPECT_EQ(out_.str(), "a.o\nb.o\n");
  EXPECT_FALSE(fs::exists("a.o"));
  ASSERT_TRUE(ar("../lib.qvlib", {}, false, true).ok());
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(read("a.o"), kFirst);
  EXPECT_EQ(read("b.o"), kSecond);
  ASSERT_TRUE(ar("../lib.qvlib", {}, false, false).ok());  // only checked
}

TEST_F(ArCommand, CreatingStopsAtTheFirstBadObjectAndWritesNothing) {
  write("a.o", kFirst);
  // The file ends after these seven bytes and is reported as no object file. `big.qvlib` further
  // down has the same last byte, but goes on after it and gets the version message.
  write("bad.o", ByteVector{'Q', 'V', 'O', 'B', 'J', 0x1A, 2});
  // Objects are taken in the order given, so the missing one is reported and the bad one after it
  // is not.
  auto failed = ar("lib.qvlib", {"a.o", "missing.o", "bad.o"}, false, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "missing.o: No such file or directory");
  failed = ar("lib.qvlib", {"a.o", "bad.o"}, false, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "bad.o: not an object file");
  // Different paths, but both reduce to the member name `a.o`.
  failed = ar("lib.qvlib", {"a.o", "./a.o"}, false, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "two members are both named `a.o`");
  EXPECT_FALSE(fs::exists("lib.qvlib"));

  // An earlier archive survives a failed run untouched.
  ASSERT_TRUE(ar("lib.qvlib", {"a.o"}, false, false).ok());
  const ByteVector before = read("lib.qvlib");
  EXPECT_FALSE(ar("lib.qvlib", {"bad.o"}, false, false).ok());
  EXPECT_EQ(read("lib.qvlib"), before);
}

// An archive that holds kFirst under each of these names, in order.
ByteVector archive_named(std::vector<std::string> names) {
  // Works below `archive_build`, which refuses repeated names, so that tests can store duplicates
  // and paths. The names go into the string table, and each entry in `members` only carries the id
  // it got there.
  StringTable strings = string_table_new();
  std::vector<MemberEntry> members;
  for (const auto& name : names) members.push_back({0, string_table_intern(strings, name), 0, 0});
  std::vector<ArchiveMember> files(names.size(), ArchiveMember{"", kFirst, 0});
  // Gives the Members payload for contents that start at `start`, one member after the other.
  const auto table = [&](std::uint64_t start) {
    std::vector<std::uint32_t> ids;
    for (const auto& m : members) ids.push_back(m.name);
    return archive_member_table(files, ids, start);
  };
  // The offsets depend on the length of the records, which must be known first. A trial with start
  // 0 yields that length, and the second call uses it as the real start; a different start does
  // not change the size of the table.
  const std::size_t length = archive_write(files, strings.bytes, table(0), {}).value().size();
  ByteVector file = archive_write(files, strings.bytes, table(length), {}).value();
  // `archive_write` returns just the header and records, so the contents must follow here, in the
  // same order as the table.
  for (const auto& f : files) put_bytes(file, f.bytes);
  return file;
}

TEST_F(ArCommand, ExtractingRefusesNamesThatLeaveTheFolder) {
  fs::create_directories("inner");
  for (const std::string name : {"../up.o", "/tmp/abs.o", "sub/a.o", "..", ".", "", "C:x.o", "a\\b.o"}) {
    write("inner/lib.qvlib", archive_named({"first.o", name}));
    // The folder is left again before the assertions, since the paths used below and in the next
    // round are relative to the outer one.
    fs::current_path("inner");
    auto failed = ar("lib.qvlib", {}, true, true);
    fs::current_path("..");
    ASSERT_FALSE(failed.ok()) << name;
    EXPECT_EQ(failed.error(), name + ": not a plain file name");
    EXPECT_EQ(out_.str(), "first.o\n" + name + "\n");  // listed before it is refused
    // Members are handled one at a time: the acceptable first one is written and stays there after
    // the second is refused.
    EXPECT_TRUE(fs::exists("inner/first.o"));
    // Without this, the check in the next round would pass on the old file.
    fs::remove("inner/first.o");
  }
  // These are the places that `../up.o` and `/tmp/abs.o` would have reached from `inner`.
  EXPECT_FALSE(fs::exists("up.o"));
  EXPECT_FALSE(fs::exists("/tmp/abs.o"));
}

// Covers three clashes: two members of one name, a member named like the archive being read, and
// an archive to be created over one of its inputs.
TEST_F(ArCommand, ExtractingNeverReplacesAnEarlierMemberOrTheArchive) {
  write("lib.qvlib", archive_named({"a.o", "b.o", "a.o"}));
  auto failed = ar("lib.qvlib", {}, false, true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "a.o: a second member of this name would replace the first");
  // The second member was written before the third, a repeated `a.o`, was refused.
  EXPECT_TRUE(fs::exists("b.o"));

  const ByteVector named_as_archive = archive_named({"lib.qvlib"});
  write("lib.qvlib", named_as_archive);
  failed = ar("lib.qvlib", {}, false, true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "lib.qvlib: it would replace the archive itself");
  EXPECT_EQ(read("lib.qvlib"), named_as_archive);

  write("a.o", kFirst);
  // An object under an archive's name; inputs are judged by their contents, not by their ending.
  write("lib.qvlib", kSecond);
  failed = ar("a.o", {"a.o", "lib.qvlib"}, false, false);  // the archive would replace a member
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "refusing to write `a.o`: it is the input object `a.o`; name another output file");
  EXPECT_EQ(read("a.o"), kFirst);
}

// 0x7f is refused along with the characters below 0x20.
TEST_F(ArCommand, ExtractingRefusesControlCharactersInNames) {
  for (const std::string name : {"a\x01.o", "\x1b[2J.o", "tab\t.o", "del\x7f.o", "line\n.o"}) {
    write("lib.qvlib", archive_named({name}));
    auto failed = ar("lib.qvlib", {}, false, true);
    ASSERT_FALSE(failed.ok()) << name;
    // Just the end of the message is compared, which leaves open how the control character itself
    // is shown.
    EXPECT_NE(failed.error().find(": not a plain file name"), std::string::npos);
    EXPECT_FALSE(fs::exists(name));
  }
}

TEST_F(ArCommand, ExtractingNeverWritesThroughASymbolicLink) {
  write("lib.qvlib", archive_named({"a.o"}));
  write("precious", as_bytes("keep me"));
  // The link stands where the member is to be written. Opening that path for writing would follow
  // it and overwrite `precious`; instead, the link has to be replaced by a regular file.
  fs::create_symlink("precious", "a.o");
  ASSERT_TRUE(ar("lib.qvlib", {}, false, true).ok());
  EXPECT_EQ(read("precious"), ByteVector(as_bytes("keep me").begin(), as_bytes("keep me").end()));
  EXPECT_FALSE(fs::is_symlink("a.o"));
  EXPECT_EQ(read("a.o"), kFirst);

  fs::remove("a.o");
  fs::create_directory("a.o");  // a folder in the way is an error, not a place to write into
  auto failed = ar("lib.qvlib", {}, false, true);
  ASSERT_FALSE(failed.ok());
  // `rfind` from position 0 is a test for the prefix. The reason after it is left open.
  EXPECT_EQ(failed.error().rfind("a.o: ", 0), 0u);
  EXPECT_TRUE(fs::is_empty("a.o"));
  // No file with `.morvane` in its name may stay behind, either from the run that succeeded or
  // from the one that failed.
  for (const auto& entry : fs::directory_iterator("."))
    EXPECT_EQ(entry.path().filename().string().find(".morvane"), std::string::npos);
}

TEST_F(ArCommand, ListingShowsUnreadableNamesAsAQuestionMarkAndEscapesControls) {
  ByteVector file = archive_named({"a.o", "\x1b[31mred.o"});
  const auto archive = archive_read(file).value();
  write("lib.qvlib", file);
  ASSERT_TRUE(ar("lib.qvlib", {}, true, false).ok());
  // Listing shows such a name with its escape character spelled out as `\x1b`, whereas extracting
  // refuses it.
  EXPECT_EQ(out_.str(), "a.o\n\\x1b[31mred.o\n");

  // Member 0's name id, the first field of the first Members entry, now points past the strings.
  const std::size_t strings_record = kContainerHeaderSize;
  // Steps over the Strings record, which is its header, its payload and the padding after that.
  // The Members record starts right behind.
  const std::size_t members_record = strings_record + kRecordHeaderSize +
                                     archive.container.records[0].payload.size() +
                                     record_padding(archive.container.records[0].payload.size());
  // Overwrites four bytes in place, so no other offset moves. The id 0xFFFF lies far past this
  // small string table, and the listing goes on to the second member all the same.
  patch_u32(file, members_record + kRecordHeaderSize + kTableHeaderSize, 0xFFFF);
  write("lib.qvlib", file);
  ASSERT_TRUE(ar("lib.qvlib", {}, true, false).ok());
  EXPECT_EQ(out_.str(), "?\n\\x1b[31mred.o\n");
}

// When an archive is read, the message stands alone, without the path that failures on input
// objects put in front.
TEST_F(ArCommand, ReadingFailuresAreTheSystemsOrTheReadersText) {
  auto failed = ar("missing.qvlib", {}, true, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "No such file or directory");
  write("obj.o", kFirst);
  failed = ar("obj.o", {}, true, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "not an object file");
  fs::create_directory("dir");
  failed = ar("dir", {}, true, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Is a directory");
}

TEST_F(ArCommand, FilesThatAreNoRegularFileOrTooLongAreRefusedUnread) {
  // Opening a pipe for reading normally waits for a writer, and there is none here. The command
  // must refuse it without getting stuck.
  ASSERT_EQ(::mkfifo("pipe.o", 0600), 0);
  auto failed = ar("lib.qvlib", {"pipe.o"}, false, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "pipe.o: not a regular file");

  // Past 4 GiB no header can describe the file: it is refused from its first bytes, as a
  // sparse file that takes no room on disk shows.
  const std::uint64_t huge = 5ull << 30;
  write("big.o", ByteVector{'Q', 'V', 'O', 'B', 'J', 0x1A, 1, 0, 0, 0, 0, 0, 16, 0, 0, 0});
  write("big.qvlib", ByteVector{'Q', 'V', 'L', 'I', 'B', 0x1A, 2});
  // Extends both files to 5 GiB with a hole that reads as zeros. The 32-bit size in the header
  // ends just below 4 GiB, so it can never match.
  for (const char* path : {"big.o", "big.qvlib"}) ASSERT_EQ(::truncate(path, static_cast<off_t>(huge)), 0);
  failed = ar("lib.qvlib", {"big.o"}, false, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "big.o: the header claims 16 bytes and the file is 5368709120");
  failed = ar("big.qvlib", {}, true, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "object version 2, and this build reads 1");
  // Shows the order of the checks. With either kind allowed, the version is refused; when an
  // object is demanded, the archive's kind is refused before its version counts. `big.o` passes
  // both and fails on its size.
  EXPECT_EQ(read_container_file("big.qvlib", ContainerExpected::Either).error(), failed.error());
  EXPECT_EQ(read_container_file("big.qvlib", ContainerExpected::Object).error(), "not an object file");
}

}  // namespace
}  // namespace morvane
