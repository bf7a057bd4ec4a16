// Latency of the language server's requests on a 10,000-line source: the median time of
// completion, hover, definition and references after an edit, each against a tenth of a cold
// `morvane` build of the same file, and formatting the whole file against a cold build.
// Usage: lsp_latency [path to morvane]   (run by hand; prints one line per figure)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assembler/assemble.hpp"
#include "directives/directive_table.hpp"
#include "lsp/document_backend.hpp"
#include "lsp/request_methods.hpp"
#include "lsp/text_position.hpp"
#include "support/child_process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using morvane::lsp::LspBackend;
using nlohmann::json;

constexpr int kRoutines = 1800;
constexpr int kPerModule = 100;
constexpr int kConstants = 1000;
constexpr int kRuns = 31;

struct NullClient final : morvane::lsp::ClientSink {
  void log_message(int, std::string_view) override {}
  void publish_diagnostics(std::string_view, json) override {}
};

// Constants, then routines in modules of 100; each routine calls the one before it. The
// lines are indented with tabs, so formatting with spaces rewrites most of them.
std::string make_source() {
  std::string s = "\torg $8000\n";
  for (int i = 0; i < kConstants; ++i) s += fmt::format("CONST_{} equ {}\n", i, i % 256);
  for (int r = 0; r < kRoutines; ++r) {
    if (r % kPerModule == 0) s += fmt::format("\tmodule m{}\n", r / kPerModule);
    s += fmt::format("routine_{}:\n", r);
    s += fmt::format("\tld b, @CONST_{}\n", r % kConstants);
    s += ".loop:\tdjnz .loop\n";
    s += r % kPerModule == 0 ? "\tnop\n" : fmt::format("\tcall routine_{}\n", r - 1);
    s += "\tret\n";
    if (r % kPerModule == kPerModule - 1) s += "\tendmodule\n";
  }
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double time_ms(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void analyse(LspBackend& backend, const std::string& path, const std::string& uri, const std::string& text) {
  morvane::Assembler assembler = morvane::assembler_new();
  morvane::asm_assemble_document(assembler, text, path);
  backend.snapshots.snapshots[uri] = morvane::lsp::snapshot_from_result(morvane::take_assembly_result(assembler));
  backend.documents[uri] = text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string morvane_exe = argc > 1 ? argv[1] : MORVANE_EXE;
  morvane::install_directive_handlers();
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("lsp_latency_{}", ::getpid());
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "big.asm").string();
  const std::string source = make_source();
  std::ofstream(path, std::ios::binary) << source;
  const auto lines = std::count(source.begin(), source.end(), '\n');

  std::vector<double> builds;
  for (int i = 0; i < 5; ++i) {
    builds.push_back(time_ms([&] {
      auto end = morvane::run_child_process(morvane_exe, {path, (dir / "big.bin").string()}, dir.string());
      if (!end || end->code != 0) std::fprintf(stderr, "the cold build failed\n");
    }));
  }
  const double cold = median(builds);

  NullClient client;
  LspBackend backend(client);
  morvane::lsp::MethodTable table;
  morvane::lsp::register_request_methods(backend, table);
  const std::string uri = morvane::lsp::path_to_file_uri(path).value();

  // The edit: one operand changed in the middle of the file, then the analysis it causes.
  std::string edited = source;
  const std::string needle = "ld b, @CONST_900\n";
  edited.replace(edited.find(needle), needle.size(), "ld b, @CONST_901\n");
  const double analysis = time_ms([&] { analyse(backend, path, uri, edited); });

  // A line `call routine_N` inside a module, and an unfinished word to complete.
  const std::string call_line = "\tcall routine_1000";
  const auto before = std::count(edited.begin(), edited.begin() + edited.find(call_line), '\n');
  const auto line = static_cast<std::uint32_t>(before);
  auto at = [&](std::uint32_t character) {
    return json{{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
  };
  struct Probe {
    const char* method;
    json params;
    double budget;
  };
  const Probe probes[] = {
      {"textDocument/completion", at(6), cold / 10},  // an empty prefix: every name
      {"textDocument/hover", at(8), cold / 10},
      {"textDocument/definition", at(8), cold / 10},
      {"textDocument/references", at(8), cold / 10},
      {"textDocument/formatting",
       json{{"textDocument", {{"uri", uri}}}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}}, cold},
  };

  std::printf("source: %ld lines; cold build %.2f ms (median of %zu); analysis after the edit %.2f ms\n",
              static_cast<long>(lines), cold, builds.size(), analysis);
  std::printf("%-28s %12s %12s %8s\n", "request", "median ms", "budget ms", "ratio");
  bool within = true;
  for (const Probe& probe : probes) {
    std::vector<double> runs;
    std::size_t answer_size = 0;
    for (int i = 0; i < kRuns; ++i)
      runs.push_back(time_ms([&] {
        auto result = table.requests.at(probe.method)(probe.params);
        answer_size = result.ok() ? result->size() : 0;
      }));
    const double m = median(runs);
    within = within && m <= probe.budget;
    std::printf("%-28s %12.3f %12.3f %8.3f  (%zu items)\n", probe.method, m, probe.budget, m / probe.budget,
                answer_size);
  }
  std::filesystem::remove_all(dir);
  std::printf("%s\n", within ? "every request within its budget" : "a request is over its budget");
  return within ? 0 : 1;
}
