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
//       A diagnostic as "line:column: <severity letter><code>: message", line and column
//       counted from 1 ("-:-" for a diagnostic without a line; code 0 shows as 0000).
//       Every expected diagnostic must be reported exactly as written, and every error or
//       warning reported must be expected. Info diagnostics are compared only when the file
//       expects at least one.
//   ; options: device=zxnext cspect
//       Settings of the run: device=<name>, cspect, define=<NAME=VALUE>.
// Without expect-bytes or expect-no-bytes the image is not checked. `golden_runner --print
// file.asm` prints what the assembly gives, in the same notation, for writing new files.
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
#include "context/device.hpp"
#ifdef MORVANE_HAVE_DIRECTIVES
#include "directives/directive_table.hpp"
#endif

using namespace morvane;

namespace {

struct Expectations {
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
    } else if (after_marker(line, "expect-no-bytes")) {
      out.check_bytes = true;
    } else if (auto error = after_marker(line, "expect-error:")) {
      out.diagnostics.push_back(*error);
    } else if (auto warning = after_marker(line, "expect-warning:")) {
      out.diagnostics.push_back(*warning);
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

std::string diagnostic_text(const AsmDiagnostic& d) {
  const std::string where = d.has_line() ? fmt::format("{}:{}", d.line, d.column + 1) : std::string("-:-");
  return fmt::format("{}: {}{:04}: {}", where, severity_letter(d.severity), d.code, d.message);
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

bool apply_options(Assembler& assembler, const std::vector<std::string>& options, std::string& problem) {
  for (const std::string& option : options) {
    if (option.rfind("device=", 0) == 0) {
      select_device(asm_device_target(assembler), option.substr(7));
    } else if (option == "cspect") {
      assembler.cspect = true;
    } else if (option.rfind("define=", 0) == 0) {
      assembler.defines.push_back(option.substr(7));
    } else {
      problem = fmt::format("unknown option `{}`", option);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool print = argc == 3 && std::string(argv[1]) == "--print";
  if (argc != 2 && !print) {
    std::fprintf(stderr, "usage: golden_runner [--print] file.asm\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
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

#ifdef MORVANE_HAVE_DIRECTIVES
  install_directive_handlers();
#endif
  Assembler assembler = assembler_new();
  if (!apply_options(assembler, expected.options, problem)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
    return 2;
  }
  (void)asm_first_pass_main(assembler, path);

  std::vector<std::string> actual;
  for (const auto* list : {&assembler.errors, &assembler.warnings})
    for (const AsmDiagnostic& d : *list)
      if (d.severity != Severity::Info || expected.check_info || print) actual.push_back(diagnostic_text(d));
  const std::vector<std::uint8_t> bytes = image_bytes(assembler);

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
                                                             : "error";
        std::printf("; expect-%s: %s\n", kind, diagnostic_text(d).c_str());
      }
    return 0;
  }

  bool ok = true;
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
  if (!ok) std::printf("in %s\n", path.c_str());
  return ok ? 0 : 1;
}
