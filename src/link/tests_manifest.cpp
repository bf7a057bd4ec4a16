/*
 * Writes linked tests as one JSON document for a runner outside this program.
 * `tests_manifest_text` hashes the image, builds the shared start state once, and turns each test
 * into an object holding its body, annotations, commands and cycle limit. Objects with more than
 * one key are built through `object_of`, which gives the same key order on each run, so equal
 * input yields equal text. Operand values carry no type tag: the key chosen from the step kind and
 * operand count tells the reader what a value is.
 */
#include "link/tests_manifest.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/sim_cpu.hpp"
#include "sim/sim_machine.hpp"
#include "support/base64.hpp"
#include "support/labels_header.hpp"

namespace morvane {

namespace {

using Json = nlohmann::ordered_json;

// An object whose keys are put in byte order, whatever order they were added in.
Json object_of(std::vector<std::pair<std::string, Json>> members) {
  // `ordered_json` keeps insertion order, so sorting the members first is what fixes the order in
  // the output. Keys are expected to be distinct: on a repeat, the later assignment would replace
  // the earlier value.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json object = Json::object();
  for (auto& [key, value] : members) object[key] = std::move(value);
  return object;
}

// These strings are part of the manifest format, so renaming one breaks its readers. The switch
// has no default, which lets a compiler warn about an enumerator without a case; the final return
// serves only values outside the enumeration.
std::string_view command_key(TestStepKind kind) {
  switch (kind) {
    case TestStepKind::InitReg:
      return "init_reg";
    case TestStepKind::InitMem:
      return "init_mem";
    case TestStepKind::AssertReg:
      return "assert_reg";
    case TestStepKind::AssertMem:
      return "assert_mem";
    case TestStepKind::AssertChecksum:
      return "assert_checksum";
    case TestStepKind::AssertCycles:
      return "assert_cycles";
    case TestStepKind::InitCycleLimit:
      return "init_cycle_limit";
  }
  return "init_reg";
}

// Text and byte strings both become JSON strings, the bytes in base64. A reader tells them apart
// by the key they are stored under.
Json operand_value(const ResolvedOperand& operand) {
  if (const auto* number = std::get_if<std::int64_t>(&operand)) return *number;
  if (const auto* text = std::get_if<std::string>(&operand)) return *text;
  if (const auto* physical = std::get_if<TestPhysical>(&operand)) return physical->address;
  return base64_encode(std::get<ByteVector>(operand));
}

// Picks the keys from the operand count first, then from the step kind and operand types. Three
// operands on an AssertMem step with a plain address and a number last give `address`, `length`
// and `fill`; a byte string in last place gives `bytes` instead. A count outside one to three
// gives an empty object.
Json operand_object(const LinkedTestStep& step) {
  const auto& o = step.operands;
  switch (o.size()) {
    case 1:
      return object_of({{"value", operand_value(o[0])}});
    case 2: {
      const bool reg = step.kind == TestStepKind::InitReg || step.kind == TestStepKind::AssertReg;
      return object_of({{reg ? "register" : "address", operand_value(o[0])}, {"value", operand_value(o[1])}});
    }
    case 3: {
      const bool physical = std::holds_alternative<TestPhysical>(o[0]);
      const bool bytes = std::holds_alternative<ByteVector>(o[2]);
      const char* third = bytes ? "bytes" : step.kind == TestStepKind::AssertChecksum ? "value" : "fill";
      return object_of({{physical ? "phys" : "address", operand_value(o[0])},
                        {"length", operand_value(o[1])},
                        {third, operand_value(o[2])}});
    }
    default:
      return Json::object();
  }
}

// The larger of the simulator's default limit and every limit the test sets or asserts.
std::int64_t test_cycle_limit(const LinkedTest& test) {
  // Starting from the default means a test can raise the limit but not lower it: a smaller
  // InitCycleLimit leaves the default in force.
  auto limit = static_cast<std::int64_t>(kSimDefaultCycleLimit);
  for (const LinkedTestStep& step : test.steps) {
    if (step.kind != TestStepKind::AssertCycles && step.kind != TestStepKind::InitCycleLimit) continue;
    if (step.operands.empty()) continue;
    if (const auto* number = std::get_if<std::int64_t>(&step.operands[0])) limit = std::max(limit, *number);
  }
  return limit;
}

Json state_object() {
  Json slots = Json::array();
  for (std::uint16_t page : kDefaultSlotPages) slots.push_back(page);
  // The stack pointer comes from a default-constructed `SimCpu`, so the manifest follows the
  // simulator's own starting value instead of repeating it.
  return object_of({{"interrupts", false}, {"slots", std::move(slots)}, {"sp", SimCpu{}.sp}});
}

Json test_object(const LinkedTest& test, const Json& state) {
  Json annotations = Json::array();
  for (const LinkedTestAnnotation& note : test.annotations)
    annotations.push_back(
        object_of({{"file", note.file}, {"line", note.line}, {"offset", note.offset}, {"text", note.text}}));
  Json commands = Json::array();
  for (const LinkedTestStep& step : test.steps) {
    Json command = Json::object();
    command[std::string(command_key(step.kind))] = operand_object(step);
    commands.push_back(std::move(command));
  }
  std::vector<std::pair<std::string, Json>> members = {{"annotations", std::move(annotations)},
                                                       {"body", base64_encode(test.body)},
                                                       {"commands", std::move(commands)},
                                                       {"cycle_limit", test_cycle_limit(test)},
                                                       {"file", test.file},
                                                       {"line", test.line},
                                                       {"name", test.name},
                                                       {"state", state}};
  // The key is left out when the body was linked at 0 for lack of room, so its absence tells a
  // reader that the body has no place above the program. Appending it last is harmless, since
  // `object_of` sorts.
  if (test.body_fits) members.emplace_back("address", test.body_address);
  return object_of(std::move(members));
}

// The last part of the path when it is a plain file name, else the path as given.
std::string image_file_name(const std::string& path) {
  // `out/game.bin` gives `game.bin`. A path ending in a separator, such as `out/`, has an empty
  // last part and is returned whole.
  const std::filesystem::path name = std::filesystem::path(path).filename();
  if (name.empty() || name == "." || name == "..") return path;
  return name.string();
}

}  // namespace

std::string tests_manifest_text(std::span<const LinkedTest> tests, const std::string& image_path,
                                const std::optional<ReadyPoint>& ready) {
  // A missing digest is written as an explicit null, so the `blake3` key is present either way.
  const std::optional<std::string> digest = file_blake3_hex(image_path);
  Json image =
      object_of({{"blake3", digest ? Json(*digest) : Json(nullptr)}, {"file", image_file_name(image_path)}});
  const Json state = state_object();
  Json tests_array = Json::array();
  for (const LinkedTest& test : tests) tests_array.push_back(test_object(test, state));
  std::vector<std::pair<std::string, Json>> members = {{"image", std::move(image)},
                                                       {"tests", std::move(tests_array)}};
  // Without a ready point the key is absent rather than null.
  if (ready)
    members.emplace_back("ready",
                         object_of({{"address", ready->address}, {"cycle_limit", ready->cycle_limit}}));
  // Texts from objects are valid UTF-8 by the time they get here; a replacement character
  // stands in for any byte that is not, rather than failing the whole document.
  return object_of(std::move(members)).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace morvane
