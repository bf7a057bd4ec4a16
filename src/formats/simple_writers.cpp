// The raw binary and Intel HEX writers.
#include <algorithm>

#include <fmt/core.h>

#include "formats/output_format.hpp"

namespace morvane {

namespace {

// With no memory model the span is empty, and the writers then put out just the trailing bytes.
// Otherwise it views the model's code without copying, so the model must outlive it.
std::span<const std::uint8_t> code_of(const FormatInput& input) {
  if (input.memory == nullptr) return {};
  return input.memory->code;
}

}  // namespace

Result<void, AsmDiagnostic> write_bin(ByteSink& sink, const FormatInput& input) {
  if (auto ec = sink.write_bytes(code_of(input))) return Err{output_write_error(input.output_path, ec)};
  if (auto ec = sink.write_bytes(input.trailing_bytes)) return Err{output_write_error(input.output_path, ec)};
  return {};
}

Result<void, AsmDiagnostic> write_intel_hex(ByteSink& sink, const FormatInput& input) {
  const auto code = code_of(input);
  // Code and trailing bytes are joined first so that a record can run across the seam between
  // them.
  std::vector<std::uint8_t> data;
  data.reserve(code.size() + input.trailing_bytes.size());
  data.insert(data.end(), code.begin(), code.end());
  data.insert(data.end(), input.trailing_bytes.begin(), input.trailing_bytes.end());

  // Records follow one another without aligning to 16-byte boundaries; the address
  // wraps at 16 bits and no extended-address record is written.
  auto address = static_cast<std::uint16_t>(input.base_address & 0xFFFF);
  std::string line;
  for (std::size_t at = 0; at < data.size();) {
    // The last record may be short: 20 bytes make one record of 16 and one of 4.
    const std::size_t n = std::min<std::size_t>(16, data.size() - at);
    // The checksum covers length, address and data; the record type is 00 and adds nothing. A
    // single byte 3E at $8000 sums to BF, whose negation is 41, giving :018000003E41.
    std::uint8_t sum = static_cast<std::uint8_t>(n + (address & 0xFF) + (address >> 8));
    line = fmt::format(":{:02X}{:04X}00", n, address);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t byte = data[at + i];
      sum = static_cast<std::uint8_t>(sum + byte);
      line += fmt::format("{:02X}", byte);
    }
    line += fmt::format("{:02X}\n", static_cast<std::uint8_t>(-sum));
    if (auto ec = sink.write_text(line)) return Err{output_write_error(input.output_path, ec)};
    address = static_cast<std::uint16_t>(address + n);
    at += n;
  }
  // The end record is written even when there is no data.
  if (auto ec = sink.write_text(":00000001FF\n")) return Err{output_write_error(input.output_path, ec)};
  return {};
}

}  // namespace morvane
