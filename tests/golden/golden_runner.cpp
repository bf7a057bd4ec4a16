// Runs one golden file: assembles it in memory and compares the memory image and the
// diagnostics with what the file declares in its comments. Exit status 0 when they agree.
//
// The convention, in comments anywhere in the .asm file (after code on a line, too):
//   ; expect-bytes: 3E 05 C9
//       Bytes of the image, appended in file order. The image is compared from the lowest
//       written address to the highest; unwritten bytes in between read as 00.
//   ; expect-no-bytes
//       Nothing may be written.
//   ; expect-error: 12:5: E1003: undefined symbol `foo`
//   ; expect-warning: 3:1: W1011: value 300 truncated to 8 bits ($2C)
//   ; expect-info: 1:1: I1057: shebang line ignored
//   ; expect-message: 4:1: M1081: printed by a script
//       A diagnostic as "line:column: <severity letter><code>: message", line and column
//       counted from 1 ("-:-" for a diagnostic without a line; code 0 shows as 0000).
//       Every expected diagnostic must be reported exactly as written, and every error or
//       warning reported must be expected. Info diagnostics are compared only when the file
//       expects at least one.
//   ; expect-bank: 7 0000: 3E 05
//   ; expect-page: 41 1FFE: C9
//       Bytes of one 16K bank (or 8K page) from a hexadecimal offset in it, whatever the
//       address they were assembled at.
//   ; options: device=zxnext cspect
//       Settings of the run: device=<name>, cspect, define=<NAME=VALUE>, include=<dir>
//       (an include directory, relative to the golden file's folder).
//       gc-modules and gc-libraries turn the sweeps on; format=<name> selects the output kind.
//   A diagnostic in another file of the golden file's folder (an included file) shows as
//   "include/file.asm:line:column: ...", and
//   paths in messages, with the file name, are relative to the golden file's folder.
// Every file is assembled a second time with its lines read in parts as small as they can be
// cut (as very long lines are read), which must give the same image and diagnostics.
// Without expect-bytes or expect-no-bytes the image is not checked. `golden_runner --print
// file.asm` prints what the assembly gives, in the same notation, for writing new files.
// `golden_runner --object file.asm` assembles the file to an object instead: wherever it
// assembles without errors to its own output, the object must be written and read back,
// unless every error is one by which object output refuses a construct.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "assembler/assemble.hpp"
#include "assembler/assembler.hpp"
#include "formats/make_format_context.hpp"
#include "formats/object_writer.hpp"
#include "objfile/dump_object.hpp"
#include "objfile/object_reader.hpp"
#include "support/assemble_fixture.hpp"

using namespace morvane;

namespace {

// Bytes expected in one bank of the image, from an offset in it.
struct BankBytes {
  unsigned bank = 0;
  unsigned offset = 0;
  std::vector<std::uint8_t> bytes;
};

struct Expectations {
  std::vector<BankBytes> bank_bytes;
  bool check_bytes = false;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> diagnostics;
  bool check_info = false;
  std::vector<std::string> options;
};

std::string trim(std::string text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// The text after `marker` in the line's comment, if the marker is there.
std::optional<std::string> after_marker(const std::string& line, std::string_view marker) {
  const auto semicolon = line.find(';');
  if (semicolon == std::string::npos) return std::nullopt;
  const auto at = line.find(marker, semicolon);
  if (at == std::string::npos) return std::nullopt;
  return trim(line.substr(at + marker.size()));
}

// "N OFFSET: bytes" of expect-bank (`page` false) or expect-page (`page` true).
bool parse_bank_bytes(const std::string& text, bool page, BankBytes& out) {
  std::istringstream words(text);
  unsigned number = 0;
  std::string offset;
  if (!(words >> number >> offset) || offset.size() < 2 || offset.back() != ':') return false;
  offset.pop_back();
  if (offset.size() > 4 || offset.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  const unsigned within = static_cast<unsigned>(std::stoul(offset, nullptr, 16));
  out.bank = page ? number / 2 : number;
  out.offset = (page ? (number % 2) * 0x2000 : 0) + within;
  if (out.bank > 255 || out.offset >= kBankSize) return false;
  std::string word;
  while (words >> word) {
    if (word.size() != 2 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    out.bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return true;
}

bool parse_expectations(const std::string& text, Expectations& out, std::string& problem) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (auto bytes = after_marker(line, "expect-bytes:")) {
      out.check_bytes = true;
      std::istringstream words(*bytes);
      std::string word;
      while (words >> word) {
        if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
            !std::isxdigit(static_cast<unsigned char>(word[1]))) {
          problem = fmt::format("line {}: `{}` is not a byte in hexadecimal", number, word);
          return false;
        }
        out.bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
      }
    } else if (auto bank = after_marker(line, "expect-bank:"), page = after_marker(line, "expect-page:");
               bank || page) {
      BankBytes expected;
      if (!parse_bank_bytes(bank ? *bank : *page, !bank, expected)) {
        problem = fmt::format("line {}: expected `N OFFSET: bytes` after expect-{}:", number, bank ? "bank" : "page");
        return false;
      }
      out.bank_bytes.push_back(std::move(expected));
    } else if (after_marker(line, "expect-no-bytes")) {
      out.check_bytes = true;
    } else if (auto error = after_marker(line, "expect-error:")) {
      out.diagnostics.push_back(*error);
    } else if (auto warning = after_marker(line, "expect-warning:")) {
      out.diagnostics.push_back(*warning);
    } else if (auto message = after_marker(line, "expect-message:")) {
      out.diagnostics.push_back(*message);
    } else if (auto info = after_marker(line, "expect-info:")) {
      out.diagnostics.push_back(*info);
      out.check_info = true;
    } else if (auto options = after_marker(line, "options:")) {
      std::istringstream words(*options);
      std::string word;
      while (words >> word) out.options.push_back(word);
    }
  }
  return true;
}

// The golden file's folder with a trailing "/", taken out of paths so that the expectations
// do not depend on where the tree is checked out.
std::string golden_folder;

std::string relative_paths(std::string text) {
  if (golden_folder.empty()) return text;
  for (std::size_t at = text.find(golden_folder); at != std::string::npos; at = text.find(golden_folder, at))
    text.erase(at, golden_folder.size());
  return text;
}

std::string diagnostic_text(const AsmDiagnostic& d, const std::string& main_path) {
  std::string where = d.has_line() ? fmt::format("{}:{}", d.line, d.column + 1) : std::string("-:-");
  // Only files next to the golden file get the prefix; LINE renames keep the plain form.
  if (d.file != main_path && !golden_folder.empty() && d.file.rfind(golden_folder, 0) == 0)
    where = relative_paths(d.file) + ":" + where;
  return fmt::format("{}: {}{:04}: {}", where, severity_letter(d.severity), d.code, relative_paths(d.message));
}

std::vector<std::uint8_t> image_bytes(const Assembler& assembler) {
  const MemoryModel& memory = assembler.emitter.memory;
  std::vector<std::uint8_t> bytes;
  if (!memory.written_range) return bytes;
  const auto [low, high] = *memory.written_range;
  for (std::int64_t address = low; address <= high; ++address) {
    const MappedAddress mapped = mem_map_address(address, assembler.ctx.session.slot_pages);
    const BankArray* bank = memory.banks.find(mapped.bank);
    bytes.push_back(bank ? (*bank)[mapped.offset] : 0);
  }
  return bytes;
}

std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::uint8_t b : bytes) out += fmt::format("{}{:02X}", out.empty() ? "" : " ", b);
  return out;
}

// A build's assembly of the golden file with the settings its options ask for.
Assembler golden_assembly(const BuildSettings& settings) {
  return testing_support::test_assembly(settings, {}, AssemblyUse::Build);
}

// Codes of the errors by which object output refuses what another output accepts: a header
// setting an object cannot hold, an option that needs the whole program, a value the link
// could not settle, and what a `!test` body may not do once it is linked on its own. A
// static assertion about an address fails too: in an object, addresses count from the start
// of their section until the link places it.
constexpr unsigned kObjectRefusals[] = {1163, 1159, 1092, 1223, 1225, 1228};

bool refused_by_object_output(const AsmDiagnostic& d) {
  return std::find(std::begin(kObjectRefusals), std::end(kObjectRefusals), d.code) != std::end(kObjectRefusals);
}

int check_object(const std::string& path, const BuildSettings& settings) {
  Assembler own = golden_assembly(settings);
  (void)asm_first_pass_main(own, path);
  const bool own_ok = own.errors.empty();

  BuildSettings object_settings = settings;
  object_settings.output_kind = OutputKind::Obj;
  Assembler assembler = golden_assembly(object_settings);
  (void)asm_first_pass_main(assembler, path);
  if (!assembler.errors.empty()) {
    if (!own_ok) return 0;
    bool ok = true;
    for (const AsmDiagnostic& d : assembler.errors)
      if (!refused_by_object_output(d)) {
        std::printf("object output fails: %s\n", diagnostic_text(d, path).c_str());
        ok = false;
      }
    return ok ? 0 : 1;
  }
  AssemblyResult assembly = take_assembly_result(assembler);
  auto input = make_format_context(assembly, OutputKind::Obj, "golden.o");
  if (!input) {
    std::printf("no format context: %s\n", input.error().message.c_str());
    return 1;
  }
  MemorySink sink;
  if (auto written = write_object_file(sink, *input); !written) {
    std::printf("object not written: %s\n", written.error().message.c_str());
    return 1;
  }
  auto read = obj_read(sink.bytes());
  if (!read) {
    std::printf("object does not read back: %s\n", obj_read_error_text(read.error()).c_str());
    return 1;
  }
  if (!dump_object(sink.bytes())) {
    std::printf("object does not dump\n");
    return 1;
  }
  // Every section's bytes come through: the object holds as many as the image has.
  std::size_t content = 0;
  for (const ObjRecord& record : obj_records_of_kind(read->records, RecordKind::Content))
    content += obj_decode_content(record.payload)->bytes.size();
  if (content < assembly.memory.code.size()) {
    std::printf("the object holds %zu bytes of content for %zu of code\n", content,
                assembly.memory.code.size());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool print = argc == 3 && std::string(argv[1]) == "--print";
  const bool object = argc == 3 && std::string(argv[1]) == "--object";
  if (argc != 2 && !print && !object) {
    std::fprintf(stderr, "usage: golden_runner [--print | --object] file.asm\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
  if (const auto slash = path.find_last_of('/'); slash != std::string::npos) golden_folder = path.substr(0, slash + 1);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 2;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  Expectations expected;
  std::string problem;
  if (!parse_expectations(buffer.str(), expected, problem)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
    return 2;
  }

  BuildSettings settings = testing_support::test_settings(path);
  if (!testing_support::apply_golden_options(settings, expected.options, golden_folder, problem)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
    return 2;
  }
  if (object) {
    const int status = check_object(path, settings);
    if (status != 0) std::printf("in %s\n", path.c_str());
    return status;
  }
  Assembler assembler = golden_assembly(settings);
  (void)asm_first_pass_main(assembler, path);

  std::vector<std::string> actual;
  for (const auto* list : {&assembler.errors, &assembler.warnings})
    for (const AsmDiagnostic& d : *list)
      if (d.severity != Severity::Info || expected.check_info || print) actual.push_back(diagnostic_text(d, path));
  const std::vector<std::uint8_t> bytes = image_bytes(assembler);

  // Long lines are read in parts: with every line cut after each comma it can be, the file
  // assembles to the same image with the same diagnostics.
  Assembler parted = golden_assembly(settings);
  parted.line_part_entries = 1;
  (void)asm_first_pass_main(parted, path);
  std::vector<std::string> parted_actual;
  for (const auto* list : {&parted.errors, &parted.warnings})
    for (const AsmDiagnostic& d : *list)
      if (d.severity != Severity::Info || expected.check_info || print) parted_actual.push_back(diagnostic_text(d, path));
  const bool parted_differs = parted_actual != actual || image_bytes(parted) != bytes;

  if (print) {
    if (bytes.empty()) std::printf("; expect-no-bytes\n");
    for (std::size_t i = 0; i < bytes.size(); i += 16) {
      std::vector<std::uint8_t> row(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), i + 16)));
      std::printf("; expect-bytes: %s\n", hex_bytes(row).c_str());
    }
    for (const auto* list : {&assembler.errors, &assembler.warnings})
      for (const AsmDiagnostic& d : *list) {
        const char* kind = d.severity == Severity::Info      ? "info"
                           : d.severity == Severity::Warning ? "warning"
                           : d.severity == Severity::Message ? "message"
                                                             : "error";
        std::printf("; expect-%s: %s\n", kind, diagnostic_text(d, path).c_str());
      }
    return 0;
  }

  bool ok = true;
  if (parted_differs) {
    std::printf("read in parts, the file assembles differently:\n");
    for (const std::string& line : parted_actual) std::printf("  %s\n", line.c_str());
    std::printf("image: %s\n", hex_bytes(image_bytes(parted)).c_str());
    ok = false;
  }
  std::vector<std::string> unmatched = actual;
  for (const std::string& want : expected.diagnostics) {
    auto it = std::find(unmatched.begin(), unmatched.end(), want);
    if (it == unmatched.end()) {
      std::printf("missing diagnostic:    %s\n", want.c_str());
      ok = false;
    } else {
      unmatched.erase(it);
    }
  }
  for (const std::string& extra : unmatched) {
    std::printf("unexpected diagnostic: %s\n", extra.c_str());
    ok = false;
  }
  if (expected.check_bytes && bytes != expected.bytes) {
    std::printf("expected bytes: %s\nactual bytes:   %s\n", hex_bytes(expected.bytes).c_str(),
                hex_bytes(bytes).c_str());
    ok = false;
  }
  for (const BankBytes& want : expected.bank_bytes) {
    const BankArray* bank = assembler.emitter.memory.banks.find(static_cast<std::uint8_t>(want.bank));
    std::vector<std::uint8_t> got;
    for (std::size_t i = 0; i < want.bytes.size() && want.offset + i < kBankSize; ++i)
      got.push_back(bank ? (*bank)[want.offset + i] : 0);
    if (got != want.bytes) {
      std::printf("bank %u at %04X: expected %s\n                  actual   %s\n", want.bank, want.offset,
                  hex_bytes(want.bytes).c_str(), hex_bytes(got).c_str());
      ok = false;
    }
  }
  if (!ok) std::printf("in %s\n", path.c_str());
  return ok ? 0 : 1;
}
