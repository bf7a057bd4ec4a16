// The tests manifest read back by a JSON parser: every field of the image, ready point, test,
// annotation and command objects, keys in byte order, and the exact text of a small one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "link/tests_manifest.hpp"
#include "support/labels_header.hpp"

namespace morvane {
namespace {

using Json = nlohmann::ordered_json;

// Every object of the document has its keys in ascending byte order.
void expect_sorted_keys(const Json& value, const std::string& where = "/") {
  // The check works because ordered_json keeps members in the order of the text; the default json
  // type would sort them itself and pass on any input. Nested values are visited before their
  // parent is judged.
  if (value.is_object()) {
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) {
      keys.push_back(key);
      expect_sorted_keys(member, where + key + "/");
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << where;
  } else if (value.is_array()) {
    for (const Json& element : value) expect_sorted_keys(element, where + "[]/");
  }
}

LinkedTest sample_test() {
  LinkedTest t;
  // The quotes here and the control byte in the file name below must be escaped in the JSON to
  // read back unchanged.
  t.name = "adds \"two\"";
  t.file = "t\x01.asm";
  t.line = 12;
  t.body = {0x3E, 0x02, 0xC9};
  t.body_address = 0x8200;
  t.body_fits = true;
  // The operand count selects the form of assert_mem: three give address, length and fill, two
  // give address and value. A physical address is written under `phys` instead of `address`, and a
  // step without operands gives an empty object.
  t.steps = {
      {TestStepKind::InitReg, {std::string("hl"), std::int64_t{0x8000}}},
      {TestStepKind::InitMem, {TestPhysical{0x20000}, std::int64_t{4}, ByteVector{1, 2, 3, 4}}},
      {TestStepKind::AssertChecksum, {std::int64_t{0x8000}, std::int64_t{16}, std::int64_t{-1}}},
      {TestStepKind::AssertMem, {std::int64_t{0x9000}, std::int64_t{2}, std::int64_t{7}}},
      {TestStepKind::AssertMem, {std::int64_t{0x9000}, std::int64_t{0x55}}},
      {TestStepKind::InitCycleLimit, {std::int64_t{5000000}}},
      {TestStepKind::AssertCycles, {std::int64_t{10}}},
      {TestStepKind::AssertReg, {}},
  };
  // The fields are text, file, offset and line, so 1 is the offset into the body and 13 the source
  // line.
  t.annotations = {{"watch me", "t.asm", 1, 13}};
  return t;
}

TEST(TestsManifest, EveryFieldReadsBack) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "tests_manifest";
  std::filesystem::create_directories(dir);
  const std::string image = (dir / "game.nex").string();
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // manifest code hashes the file.
  std::ofstream(image, std::ios::binary) << "image bytes";

  LinkedTest unfitted = sample_test();
  // body_address stays 0x8200, so the missing `address` checked below comes from this flag alone.
  unfitted.body_fits = false;
  unfitted.steps = {{TestStepKind::InitCycleLimit, {std::int64_t{10}}}};
  const std::vector<LinkedTest> tests = {sample_test(), unfitted};
  const std::string text = tests_manifest_text(tests, image, ReadyPoint{0x8123, 42});
  // Stops the test here on an empty text, since back() needs at least one character.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const Json doc = Json::parse(text);
  expect_sorted_keys(doc);

  EXPECT_EQ(doc["image"]["file"], "game.nex");
  EXPECT_EQ(doc["image"]["blake3"],
            blake3_hex(std::vector<std::uint8_t>{'i', 'm', 'a', 'g', 'e', ' ', 'b', 'y', 't', 'e', 's'}));
  // 0x8123 is 33059. The ready point's limit of 42 is written as given, unlike the small limit of
  // the second test.
  EXPECT_EQ(doc["ready"], Json::parse(R"({"address": 33059, "cycle_limit": 42})"));

  const Json& t = doc["tests"][0];
  EXPECT_EQ(t["name"], "adds \"two\"");
  EXPECT_EQ(t["file"], "t\x01.asm");
  EXPECT_EQ(t["line"], 12);
  EXPECT_EQ(t["address"], 0x8200);
  // Base64 of 3E 02 C9: three bytes make four characters without padding, while the four bytes of
  // init_mem below need `==`.
  EXPECT_EQ(t["body"], "PgLJ");
  // Taken from the InitCycleLimit step, which also remains in the commands.
  EXPECT_EQ(t["cycle_limit"], 5000000);
  // sample_test sets none of these values; the manifest supplies the starting state itself.
  EXPECT_EQ(t["state"],
            Json::parse(R"({"interrupts": false, "slots": [20, 21, 10, 11, 4, 5, 0, 1], "sp": 65535})"));
  EXPECT_EQ(t["annotations"],
            Json::parse(R"([{"file": "t.asm", "line": 13, "offset": 1, "text": "watch me"}])"));
  const Json expected_commands = Json::parse(R"([
    {"init_reg": {"register": "hl", "value": 32768}},
    {"init_mem": {"bytes": "AQIDBA==", "length": 4, "phys": 131072}},
    {"assert_checksum": {"address": 32768, "length": 16, "value": -1}},
    {"assert_mem": {"address": 36864, "fill": 7, "length": 2}},
    {"assert_mem": {"address": 36864, "value": 85}},
    {"init_cycle_limit": {"value": 5000000}},
    {"assert_cycles": {"value": 10}},
    {"assert_reg": {}}
  ])");
  EXPECT_EQ(t["commands"], expected_commands);

  const Json& u = doc["tests"][1];
  // contains() is needed because operator[] on a const document must not be given an absent key.
  EXPECT_FALSE(u.contains("address"));
  // The step asked for 10 cycles, yet the test gets 1000000, whereas the 5000000 of the first test
  // was kept.
  EXPECT_EQ(u["cycle_limit"], 1000000);
}

TEST(TestsManifest, TheLayoutOfASmallOne) {
  // The directory `none` is not created, so the image cannot be read: the hash becomes null, the
  // file name is still written, and without a ready point the `ready` key is left out.
  const std::string missing = (std::filesystem::path(::testing::TempDir()) / "none" / "out.bin").string();
  EXPECT_EQ(tests_manifest_text({}, missing, std::nullopt),
            "{\n"
            "  \"image\": {\n"
            "    \"blake3\": null,\n"
            "    \"file\": \"out.bin\"\n"
            "  },\n"
            "  \"tests\": []\n"
            "}\n");
  // A path ending in a slash has no file name part, so the whole path is written instead.
  const Json doc = Json::parse(tests_manifest_text({}, "out/", std::nullopt));
  EXPECT_EQ(doc["image"]["file"], "out/");
}

}  // namespace
}  // namespace morvane
