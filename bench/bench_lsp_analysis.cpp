// The language server's analysis of a 10,000-line document: the whole in-memory assembly
// (first pass, pass driver) and the analysis around it (context, snapshot, diagnostics),
// once after a change near the end of the text. Every analysis assembles its unit in
// full; this shows what a keystroke costs.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "assembler/assemble.hpp"
#include "directives/directive_table.hpp"
#include "lsp/document_backend.hpp"

namespace morvane::lsp {
namespace {

constexpr int kBlocks = 1000;  // ten lines each

std::string generated_source() {
  std::string text = "  org $8000\n";
  for (int i = 0; i < kBlocks; ++i) {
    text += fmt::format("lab{}:\n", i);
    text += fmt::format("  ld hl, lab{}\n", (i * 7) % kBlocks);
    text += fmt::format("K{} equ {} * 2\n", i, i);
    text += ".inner:\n";
    text += "  djnz .inner\n";
    text += fmt::format("  ld a, K{} & $ff\n", i);
    text += i % 10 == 0 ? fmt::format("  call lab{}\n", i / 10) : "  nop\n";
    text += "  db 1, 2, 3, 4\n";
    text += "; a comment line\n";
    text += "\n";
  }
  return text;
}

// Counts the diagnostics sent: the generated source has none, so a count above 0 means the
// benchmark measures a failing assembly.
struct CountingClient final : ClientSink {
  std::size_t diagnostics = 0;
  void log_message(int, std::string_view) override {}
  void publish_diagnostics(std::string_view, nlohmann::json list) override { diagnostics += list.size(); }
};

void BM_AssembleDocumentInMemory(benchmark::State& state) {
  install_directive_handlers();
  const std::string text = generated_source();
  for (auto _ : state) {
    Assembler assembler = assembler_new();
    asm_assemble_document(assembler, text, "/bench/big.asm");
    if (!assembler.errors.empty()) state.SkipWithError(assembler.errors.front().message.c_str());
    benchmark::DoNotOptimize(assembler.ctx.symbols.labels().size());
    state.counters["labels"] = static_cast<double>(assembler.ctx.symbols.labels().size());
  }
}
BENCHMARK(BM_AssembleDocumentInMemory)->Unit(benchmark::kMillisecond);

void BM_AnalyseChangedDocument(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("bench_lsp_{}", ::getpid());
  std::filesystem::create_directories(dir);
  const std::string uri = "file://" + (dir / "big.asm").string();
  CountingClient client;
  DocumentMethods methods(client);
  std::string text = generated_source();
  methods.methods().notifications.at("textDocument/didOpen")(
      {{"textDocument", {{"uri", uri}, {"text", text}}}});
  int edit = 0;
  for (auto _ : state) {
    text += fmt::format("extra{}: nop\n", edit++);
    methods.methods().notifications.at("textDocument/didChange")(
        {{"textDocument", {{"uri", uri}}}, {"contentChanges", {{{"text", text}}}}});
  }
  if (client.diagnostics != 0) state.SkipWithError("the analysed source has diagnostics");
  if (const auto* snapshot = snapshot_for_uri(methods.backend().snapshots, uri))
    state.counters["labels"] = static_cast<double>(snapshot->context.symbols.labels().size());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AnalyseChangedDocument)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane::lsp

BENCHMARK_MAIN();
