// The object file of a large program: a generated source of 200,000 lines in 100 sections
// (labels, constants, exported names, relocated operands, calls to EXTERN names, reserved
// bytes) assembled to an object, the object written from the finished assembly, and the
// object read back with every record decoded. Writing is measured against assembling (target:
// at most 20 % of it), reading back likewise (at most 10 %); the ratios are printed for two
// mixes: one symbol every ten lines (a label before each instruction), and three (a label, a
// local label and a constant), with the time the format context's own queries take.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/core.h>

#include "assembler/assemble.hpp"
#include "context/device.hpp"
#include "directives/directive_table.hpp"
#include "formats/make_format_context.hpp"
#include "formats/object_writer.hpp"
#include "objfile/object_reader.hpp"

namespace morvane {
namespace {

constexpr int kBlocks = 20'000;  // ten lines each
constexpr int kBlocksPerSection = 200;
constexpr int kExterns = 10;

// Code of at most 64 KB in all: about three bytes for every ten lines. With `dense`, each
// block also defines a local label and a constant.
std::string generated_source(bool dense) {
  std::string text;
  text.reserve(static_cast<std::size_t>(kBlocks) * 140);
  for (int e = 0; e < kExterns; ++e) text += fmt::format(" EXTERN ext{}\n", e);
  for (int i = 0; i < kBlocks; ++i) {
    if (i % kBlocksPerSection == 0) text += fmt::format(" SECTION part{}, align=2\n", i / kBlocksPerSection);
    text += fmt::format("lab{}:\n", i);
    text += i == 0 ? " nop\n nop\n nop\n" : fmt::format(" ld hl, lab{}\n", i - 1);
    text += dense ? fmt::format("K{} equ {} * 2\n", i, i) : "\n";
    text += " rs 2\n";
    text += fmt::format("; block {} of the generated program\n", i);
    text += dense ? ".inner:\n" : "; a comment\n";
    text += i % 10 == 0 ? fmt::format(" GLOBAL lab{}\n", i) : "\n";
    text += i % 20 == 0 ? fmt::format(" call ext{}\n", i % kExterns) : " ; nothing here\n";
    text += "\n";
  }
  return text;
}

const std::string& source(bool dense) {
  static const std::string sparse_text = generated_source(false);
  static const std::string dense_text = generated_source(true);
  return dense ? dense_text : sparse_text;
}

AssemblyResult assembled(bool dense) {
  install_directive_handlers();
  Assembler a = assembler_new();
  apply_output_kind(asm_device_target(a), OutputKind::Obj);
  a.source_path = "big.asm";
  auto first = asm_assemble_in_memory(a, source(dense), "big.asm");
  if (first) first = asm_pass_driver(a);
  if (!first) std::fprintf(stderr, "assembly failed: %s\n", first.error().message.c_str());
  return take_assembly_result(a);
}

ByteVector object_of(AssemblyResult& a) {
  auto input = make_format_context(a, OutputKind::Obj, "big.o");
  MemorySink sink;
  if (!input || !write_object_file(sink, *input)) std::fprintf(stderr, "object not written\n");
  return sink.take();
}

// Reads the object back and decodes every entry of every record, as the linker does.
std::size_t read_back(const ByteVector& bytes) {
  auto read = obj_read(bytes);
  if (!read) return 0;
  std::size_t decoded = 0;
  for (const ObjRecord& record : read->records) {
    switch (static_cast<RecordKind>(record.kind)) {
      case RecordKind::Section:
        decoded += obj_section_decode(record.payload).has_value();
        break;
      case RecordKind::Content:
        decoded += obj_decode_content(record.payload).has_value();
        break;
      case RecordKind::Symbols:
        if (auto table = obj_read_table(record.payload, kSymbolEntryMinSize))
          for (std::uint32_t i = 0; i < table->count; ++i)
            decoded += obj_decode_symbol(obj_table_entry(*table, i)).has_value();
        break;
      case RecordKind::Relocs:
        if (auto table = obj_section_table(record.payload, kRelocEntrySize).table)
          for (std::uint32_t i = 0; i < table->count; ++i)
            decoded += obj_decode_reloc(obj_table_entry(*table, i)).has_value();
        break;
      case RecordKind::Lines:
        if (auto table = obj_section_table(record.payload, kLineEntrySize).table)
          decoded += obj_collect_lines(*table).size();
        break;
      default:
        break;
    }
  }
  return decoded;
}

template <class F>
double seconds_of(F run, int times) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i) run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / times;
}

void BM_AssembleToObject(benchmark::State& state) {
  for (auto _ : state) {
    AssemblyResult a = assembled(state.range(0) != 0);
    benchmark::DoNotOptimize(a.memory.code.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlocks * 10);
}
BENCHMARK(BM_AssembleToObject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WriteObject(benchmark::State& state) {
  AssemblyResult a = assembled(state.range(0) != 0);
  std::size_t size = 0;
  for (auto _ : state) {
    const ByteVector bytes = object_of(a);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["object_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_WriteObject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadObjectBack(benchmark::State& state) {
  AssemblyResult a = assembled(state.range(0) != 0);
  const ByteVector bytes = object_of(a);
  std::size_t decoded = 0;
  for (auto _ : state) decoded = read_back(bytes);
  state.counters["entries"] = static_cast<double>(decoded);
}
BENCHMARK(BM_ReadObjectBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The queries of the format context that the writer makes for every label, timed alone.
double context_query_seconds(const AssemblyResult& a) {
  const FormatContext& q = a.symbols;
  return seconds_of(
      [&] {
        std::size_t n = 0;
        const auto labels = q.iter_labels();
        for (const auto& [name, value] : labels)
          n += q.scope_record(name).has_value() + q.definition_site(name).has_value() + q.is_global(name) +
               q.is_keep_name(name) + q.section_of(name).value_or(0);
        for (const auto& [name, value] : q.iter_constants())
          n += q.scope_record(name).has_value() + q.is_global(name) + q.extra_record(name).has_value();
        benchmark::DoNotOptimize(n);
      },
      5);
}

// The ratios the targets are set in, from a few runs of each step.
void print_ratios() {
  for (const bool dense : {false, true}) {
    AssemblyResult a;
    ByteVector bytes;
    const double assemble = seconds_of([&] { a = assembled(dense); }, 3);
    const double write = seconds_of([&] { bytes = object_of(a); }, 10);
    const double read = seconds_of([&] { benchmark::DoNotOptimize(read_back(bytes)); }, 10);
    const double queries = context_query_seconds(a);
    std::printf(
        "%s: assemble %.1f ms, write %.1f ms (%.1f %%, target <= 20 %%; the format context's queries %.1f ms "
        "of it), read back %.1f ms (%.1f %%, target <= 10 %%)\n",
        dense ? "three symbols in ten lines" : "one symbol in ten lines", assemble * 1e3, write * 1e3,
        100 * write / assemble, queries * 1e3, read * 1e3, 100 * read / assemble);
  }
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  morvane::print_ratios();
  benchmark::Shutdown();
  return 0;
}
