#include "formats/output_stage.hpp"

#include <fmt/core.h>

#include "formats/make_format_context.hpp"
#include "formats/output_format.hpp"
#include "formats/output_paths.hpp"
#include "support/atomic_output_file.hpp"

namespace morvane {

namespace {

DiagLocation source_without_line(const Assembler& assembler) {
  return DiagLocation{assembler.source_path, -1, 0};
}

// A raw binary or Intel HEX file holds one run of bytes from its first address, so the
// image must have no gaps and must have been written front to back.
Result<void, AsmDiagnostic> check_single_run(const Assembler& assembler) {
  const MemoryModel& memory = assembler.emitter.memory;
  if (memory.written_range) {
    const auto [low, high] = *memory.written_range;
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    if (span != memory.code.size())
      return Err{diag_error_at(
          source_without_line(assembler),
          AsmError::make(AsmErrorKind::OutputNotContiguous, static_cast<std::uint64_t>(low),
                         static_cast<std::uint64_t>(high), static_cast<std::uint64_t>(memory.code.size())))};
  }
  if (!memory.in_address_order)
    return Err{
        diag_error_at(source_without_line(assembler), AsmError(AsmErrorKind::OutputNotInAddressOrder))};
  return {};
}

Result<void, AsmDiagnostic> write_main_output(Assembler& assembler, const std::string& path) {
  const OutputKind kind = assembler.settings.output_kind;
  const std::unique_ptr<OutputFormat> format = find_output_format(kind);
  if (!format) return Err{diag_error_str("Output format not enabled in this build", "")};
  if (kind == OutputKind::Bin || kind == OutputKind::Hex) {
    if (auto single = check_single_run(assembler); !single) return single;
  }
  auto input = make_format_context(assembler, kind, path);
  if (!input) return Err{std::move(input).error()};
  MemorySink sink;
  if (auto written = format->write(sink, *input); !written) return written;
  return write_file_whole(path, sink.bytes());
}

Result<void, AsmDiagnostic> write_relocation_list(const Assembler& assembler) {
  const OutputKind kind = assembler.settings.output_kind;
  std::string detail;
  if (kind != OutputKind::Bin)
    detail = fmt::format("output format is `{}`", output_kind_name(kind));
  else if (!assembler.emitter.memory.in_address_order)
    detail = "the image was not written in address order";
  if (!detail.empty())
    return Err{diag_error_at(source_without_line(assembler),
                             AsmError::make(AsmErrorKind::RelocNeedsSingleBin, detail))};
  return write_file_whole(assembler.reloc_path, build_relocation_list(assembler.emitter));
}

// The side files that arrive with a later stage of the tool. A build that asks for one
// fails here, after the files before it were written, rather than pretend it wrote it.
AsmDiagnostic side_file_not_supported(std::string_view what, std::string_view path) {
  return diag_error_str(fmt::format("writing the {} is not supported yet", what), path);
}

void put_u16(std::vector<std::uint8_t>& out, std::uint64_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> build_relocation_list(const Emitter& emitter) {
  std::vector<std::uint64_t> words;
  std::vector<std::uint64_t> lows;
  std::vector<std::uint64_t> highs;
  for (const RelocationRecord& record : emitter.relocations) {
    const auto* expr = std::get_if<RelocExpr>(&record.target);
    if (!expr) continue;
    if (std::holds_alternative<reloc::Word>(*expr)) words.push_back(record.code_offset);
    if (std::holds_alternative<reloc::LowByte>(*expr)) lows.push_back(record.code_offset);
    if (std::holds_alternative<reloc::HighByte>(*expr)) highs.push_back(record.code_offset);
  }
  std::vector<std::uint8_t> out;
  out.reserve(6 + 2 * (words.size() + lows.size() + highs.size()));
  for (const auto* list : {&words, &lows, &highs}) {
    put_u16(out, list->size());
    for (std::uint64_t offset : *list) put_u16(out, offset);
  }
  return out;
}

Result<void, AsmDiagnostic> write_file_whole(std::string_view path, std::span<const std::uint8_t> bytes) {
  auto file = AtomicOutputFile::create(path);
  if (!file)
    return Err{diag_fatal(path, fmt::format("cannot create `{}`: {}", path, file.error().message()))};
  file->write(bytes);
  if (std::error_code ec = file->commit()) return Err{output_write_error(path, ec)};
  return {};
}

Result<void, AsmDiagnostic> write_all_outputs(Assembler& assembler, std::string_view output_path) {
  const std::string path = output_path_for_format(output_path, assembler.settings.output_kind);
  if (auto main = write_main_output(assembler, path); !main) return main;
  if (!assembler.labels_path.empty())
    return Err{side_file_not_supported("labels file", assembler.labels_path)};
  if (!assembler.reloc_path.empty())
    if (auto relocs = write_relocation_list(assembler); !relocs) return relocs;
  if (!assembler.report_path.empty())
    return Err{side_file_not_supported("discard report", assembler.report_path)};
  if (!assembler.sld_path.empty()) return Err{side_file_not_supported("SLD file", assembler.sld_path)};
  return {};
}

}  // namespace morvane
