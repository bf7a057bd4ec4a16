// Throughput of writing bytes into the banked image of a 2 MB Next: one million bytes
// through the item writer, one byte at a time and as fill runs, and the memory the
// image holds afterwards (it grows with the banks written, not with the device size).
#include <benchmark/benchmark.h>

#include "context/data_item.hpp"
#include "context/device.hpp"

namespace morvane {
namespace {

constexpr std::int64_t kChunk = 0x10000;  // one 64 KB address space per slot page table
constexpr int kChunks = 16;               // 16 x 64 KB = 1 MiB

struct NextImage {
  AssemblerContext context = ctx_constructor();
  Emitter emitter = emitter_new();
  Diagnostics warnings;

  NextImage() {
    DeviceSettings settings;
    settings.device.choose(Device::ZxNext);
    apply_device_defaults(DeviceTarget{settings, context, emitter, warnings});
    emitter.memory.code_size_limit = 2u << 20;
    context.session.pass = 2;
  }
  // Maps the whole address space to eight fresh 8 KB pages and starts again at $0000.
  void next_chunk(int chunk) {
    for (int slot = 0; slot < 8; ++slot)
      context.session.slot_pages[slot] = static_cast<std::uint16_t>(chunk * 8 + slot);
    context.session.location = 0;
    emitter.memory.emit_address = 0;
  }
};

void BM_EmitMillionSingleBytes(benchmark::State& state) {
  for (auto _ : state) {
    NextImage image;
    for (int chunk = 0; chunk < kChunks; ++chunk) {
      image.next_chunk(chunk);
      for (std::int64_t i = 0; i < kChunk; ++i) {
        auto r =
            emit_item_byte(image.emitter, static_cast<std::uint8_t>(i), image.context, image.warnings, 2);
        if (!r) state.SkipWithError("emission failed");
      }
    }
    benchmark::DoNotOptimize(image.emitter.memory.code.data());
    state.counters["banks"] = static_cast<double>(image.emitter.memory.banks.size());
  }
  state.SetBytesProcessed(state.iterations() * kChunk * kChunks);
}
BENCHMARK(BM_EmitMillionSingleBytes)->Unit(benchmark::kMillisecond);

void BM_EmitMillionByteItems(benchmark::State& state) {
  const std::vector<DataItem> items(static_cast<std::size_t>(kChunk), DataItem{item::Byte{0xAA}});
  for (auto _ : state) {
    NextImage image;
    for (int chunk = 0; chunk < kChunks; ++chunk) {
      image.next_chunk(chunk);
      if (!emit_data_items(image.emitter, items, image.context, image.warnings, 2))
        state.SkipWithError("failed");
    }
    benchmark::DoNotOptimize(image.emitter.memory.code.data());
  }
  state.SetBytesProcessed(state.iterations() * kChunk * kChunks);
}
BENCHMARK(BM_EmitMillionByteItems)->Unit(benchmark::kMillisecond);

void BM_EmitMillionBytesAsFills(benchmark::State& state) {
  const std::vector<DataItem> items(16, DataItem{item::Fill{4096, 0xE5}});  // 64 KB per chunk
  for (auto _ : state) {
    NextImage image;
    for (int chunk = 0; chunk < kChunks; ++chunk) {
      image.next_chunk(chunk);
      if (!emit_data_items(image.emitter, items, image.context, image.warnings, 2))
        state.SkipWithError("failed");
    }
    benchmark::DoNotOptimize(image.emitter.memory.code.data());
  }
  state.SetBytesProcessed(state.iterations() * kChunk * kChunks);
}
BENCHMARK(BM_EmitMillionBytesAsFills)->Unit(benchmark::kMillisecond);

// A small program on the 2 MB device: the image holds two banks, not 128.
void BM_SmallImageFootprint(benchmark::State& state) {
  for (auto _ : state) {
    NextImage image;
    image.next_chunk(0);
    image.context.session.location = 0x8000;
    image.emitter.memory.emit_address = 0x8000;
    for (int i = 0; i < 1000; ++i) (void)emit_item_byte(image.emitter, 0, image.context, image.warnings, 2);
    const auto banks = image.emitter.memory.banks.size() + image.emitter.memory.written.size();
    state.counters["bank_arrays"] = static_cast<double>(banks);
    state.counters["image_kib"] = static_cast<double>(banks * kBankSize) / 1024.0;
  }
}
BENCHMARK(BM_SmallImageFootprint)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
