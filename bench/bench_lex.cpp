// Throughput of the token reader in its first-pass form over typical instruction lines.
#include <benchmark/benchmark.h>

#include <string>

#include "lex/token_reader.hpp"

namespace {

// Each block is one label line followed by the thirteen entries of kLines. The text is only split
// into tokens, so names such as table and routine_5 need no definition.
std::string generate_source(int blocks) {
  static const char* const kLines[] = {
      "    ld a,(ix+{})\n",
      "    add a,b\n",
      "    ld (hl),a\n",
      "    inc hl\n",
      "    ld bc,${}\n",
      "    call nz,routine_{}   ; call the routine\n",
      "    jr c,.skip\n",
      "    db 1,2,3,\"text\"\n",
      "    ld de,table+{}*2\n",
      "    cp 'A'\n",
      "    djnz loop_{}\n",
      ".skip:\n",
      "    ret\n",
  };
  std::string out;
  for (int b = 0; b < blocks; ++b) {
    out += "loop_" + std::to_string(b) + ":\n";
    for (const char* line : kLines) {
      std::string s = line;
      const auto at = s.find("{}");
      // Only the first {} of a line is filled. The modulo keeps operands to two digits, so block
      // 250 opens with loop_250 while its djnz names loop_50.
      if (at != std::string::npos) s.replace(at, 2, std::to_string(b % 100));
      out += s;
    }
  }
  return out;
}

constexpr int kBlocks = 10000;
// One label line plus the thirteen entries of kLines. It must change with that list, because the
// line rates are computed from it, not counted.
constexpr int64_t kLinesPerBlock = 14;

void BM_TokenReaderFirstPass(benchmark::State& state) {
  const std::string source = generate_source(kBlocks);
  int64_t tokens = 0;
  for (auto _ : state) {
    // A new reader per iteration starts again at the top of the text, so its construction is timed
    // too.
    morvane::TokenReader reader(source);
    for (;;) {
      auto entry = reader.read_first_pass();
      if (!entry.ok()) state.SkipWithError("reader diagnostic");
      // SkipWithError does not leave this inner loop, so a failed read must break here. An entry
      // that is ok but empty marks the end of the text.
      if (!entry.ok() || !*entry) break;
      ++tokens;
      benchmark::DoNotOptimize(entry);
    }
  }
  // 140,000 lines per iteration, summed over the iterations because kIsRate divides the total by
  // the elapsed time.
  const int64_t lines = kBlocks * kLinesPerBlock * static_cast<int64_t>(state.iterations());
  state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.counters["tokens_per_second"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(source.size()) * state.iterations());
}
BENCHMARK(BM_TokenReaderFirstPass)->Unit(benchmark::kMillisecond);

// The same reading through the pointer form, which hands out entries without moving them.
void BM_TokenReaderFirstPassEntries(benchmark::State& state) {
  const std::string source = generate_source(kBlocks);
  for (auto _ : state) {
    morvane::TokenReader reader(source);
    for (;;) {
      auto entry = reader.next_first_pass_entry();
      if (!entry.ok()) state.SkipWithError("reader diagnostic");
      // Here the end of the text is a null pointer inside a successful result.
      if (!entry.ok() || *entry == nullptr) break;
      benchmark::DoNotOptimize(*entry);
    }
  }
  const int64_t lines = kBlocks * kLinesPerBlock * static_cast<int64_t>(state.iterations());
  state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TokenReaderFirstPassEntries)->Unit(benchmark::kMillisecond);

// Whole lines as the assembler reads them: the reader's own entries, valid until the next line.
void BM_TokenReaderLines(benchmark::State& state) {
  const std::string source = generate_source(kBlocks);
  for (auto _ : state) {
    morvane::TokenReader reader(source);
    for (;;) {
      auto line = reader.read_view();
      if (!line.ok()) state.SkipWithError("reader diagnostic");
      // The end shows as a line whose first token is Eof; ok() is tested first because the line
      // exists only on success.
      if (!line.ok() || line->front().token.kind == morvane::TokenKind::Eof) break;
      benchmark::DoNotOptimize(line->data());
    }
  }
  const int64_t lines = kBlocks * kLinesPerBlock * static_cast<int64_t>(state.iterations());
  state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TokenReaderLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
