// The object files and archives that the command-line cases and the fuzzer's seeds are made
// of come from here, by the encoders, so that they stay what the serialiser writes. Set
// MORVANE_UPDATE_FIXTURES=1 to write them again after a deliberate change of the format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "objfile/archive.hpp"
#include "sample_object.hpp"

namespace morvane {
namespace {

using test::SampleSymbol;
using test::small_object;

// Builds every fixture in memory with the encoders, then holds each one against the file of the
// same path in the source tree. The two byte helpers turn an encoder's error into a test failure
// and empty bytes, so the list is still completed and the remaining fixtures are still compared.
// When the environment variable is exactly 1, each file is written just before it is compared, so
// an update run also checks what it wrote.
ByteVector file_bytes(const ObjectModel& object) {
  auto bytes = object_file_bytes(object);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : ByteVector{};
}

ByteVector archive_bytes(const std::vector<ArchiveMember>& members) {
  auto bytes = archive_build(members);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : ByteVector{};
}

struct Fixture {
  std::string path;  // from the top of the source tree
  ByteVector bytes;
};

// One buffer serves several paths on purpose: the a.o packed into lib.qvlib is the same one that
// ar_extract expects back, so a case's input and expected output cannot drift apart.
std::vector<Fixture> fixtures() {
  const ByteVector a = file_bytes(small_object("a.asm", {0xC9},
                                               {{"draw", 0x10, SymbolKind::Location, SymbolBinding::Global},
                                                {"helper", 1, SymbolKind::Location, SymbolBinding::Local},
                                                {"WIDTH", 32, SymbolKind::Constant, SymbolBinding::Global}}));
  // Shares the name draw with a.asm, weak here and global there, and leaves print undefined, so
  // the library holds a name defined by two members and one defined by neither.
  const ByteVector b = file_bytes(small_object("b.asm", {0x00, 0xC9},
                                               {{"clear", 0, SymbolKind::Location, SymbolBinding::Global},
                                                {"draw", 1, SymbolKind::Location, SymbolBinding::Weak},
                                                {"print", 0, SymbolKind::Undefined, SymbolBinding::Global}}));
  const ByteVector lib = archive_bytes({{"a.o", a, 1700000000}, {"b.o", b, 0}});
  // The names carry ESC and BEL, and also U+009B, a control character that takes two bytes in
  // UTF-8. A hex escape swallows every hex digit after it, so text that follows one directly must
  // not begin with 0-9 or a-f.
  const ByteVector hostile_names =
      file_bytes(small_object("\x1b]0;owned\x07main.asm", {0},
                              {{"\x1b[2Jclear", 0, SymbolKind::Location, SymbolBinding::Global},
                               {"bell\x07\xc2\x9b", 0, SymbolKind::Constant, SymbolBinding::Global}}));
  // The good member comes first: the list gives this case a.o as an expected file and nothing for
  // the second name.
  const ByteVector escaping = archive_bytes({{"a.o", a, 0}, {"../escaped.o", b, 0}});
  ObjectModel compact = test::full_object();
  compact.screen->pixels.resize(4);  // small seeds fuzz faster
  const std::string cases = "tests/cli/cases/";
  const std::string seeds = "fuzz/corpus/objfile/";
  return {
      {cases + "ar_create/files/a.o", a},
      {cases + "ar_create/files/b.o", b},
      {cases + "ar_create_refuses_bad_object/files/a.o", a},
      {cases + "ar_create_refuses_same_names/files/a.o", a},
      {cases + "ar_create_refuses_same_names/files/sub/a.o", b},
      {cases + "ar_list/files/lib.qvlib", lib},
      {cases + "ar_extract/files/lib.qvlib", lib},
      {cases + "ar_extract/expected_files/a.o", a},
      {cases + "ar_extract/expected_files/b.o", b},
      {cases + "ar_extract_refuses_path_names/files/lib.qvlib", escaping},
      {cases + "ar_extract_refuses_path_names/expected_files/a.o", a},
      {cases + "dump_object/files/full.o", file_bytes(test::full_object())},
      {cases + "dump_archive/files/lib.qvlib", lib},
      {cases + "dump_escapes_control_characters/files/names.o", hostile_names},
      {seeds + "every_record.o", file_bytes(compact)},
      {seeds + "small.o", a},
      {seeds + "two_members.qvlib", lib},
      {seeds + "control_names.o", hostile_names},
  };
}

// A file that cannot be opened reads as empty, so a missing fixture shows up as a mismatch.
ByteVector read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CliFixtures, AreWhatTheSerialiserWrites) {
  const std::filesystem::path top(MORVANE_SOURCE_DIR);
  const char* update = std::getenv("MORVANE_UPDATE_FIXTURES");
  for (const auto& fixture : fixtures()) {
    const auto path = top / fixture.path;
    if (update && std::string(update) == "1") {
      std::filesystem::create_directories(path.parent_path());
      // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
      // and closed before it is read back below.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(fixture.bytes.data()),
                 static_cast<std::streamsize>(fixture.bytes.size()));
    }
    // Not an ASSERT, so one run names every stale fixture.
    EXPECT_EQ(read_file(path), fixture.bytes) << fixture.path;
  }
}

}  // namespace
}  // namespace morvane
