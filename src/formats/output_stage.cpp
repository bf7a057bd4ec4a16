/*
 * Turns an assembly result into finished byte buffers and then into files. prepare_all_outputs
 * walks the output plan and calls one builder for each role; write_all_outputs passes the buffers
 * on to write_files_whole, while check_all_outputs stops before that step. The builders for the
 * image and the SLD text run a format writer against a memory sink, and the others produce their
 * bytes directly. The first error ends the walk and is returned unchanged. The assembly is shared
 * by all the builders and passed as mutable, because making a format context needs it so.
 */
#include "formats/output_stage.hpp"

#include <fmt/core.h>

#include "formats/discard_report.hpp"
#include "formats/labels_file.hpp"
#include "formats/make_format_context.hpp"
#include "formats/output_format.hpp"
#include "formats/output_plan.hpp"
#include "formats/sld_writer.hpp"
#include "support/atomic_output_file.hpp"

namespace morvane {

namespace {

// Used for faults that belong to the image as a whole, where no single source line is to blame.
DiagLocation source_without_line(const AssemblyResult& assembly) {
  return DiagLocation{assembly.source_path, -1, 0};
}

// A raw binary or Intel HEX file holds one run of bytes from its first address, so the
// image must have no gaps and must have been written front to back.
Result<void, AsmDiagnostic> check_single_run(const AssemblyResult& assembly) {
  const MemoryModel& memory = assembly.memory;
  if (memory.written_range) {
    const auto [low, high] = *memory.written_range;
    // Both ends of the range are inclusive, hence the added one. Two single bytes at $8000 and
    // $8003 give a span of 4 but only 2 bytes of code, so the image has a gap and is refused.
    // Without a written range there is nothing to compare.
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    if (span != memory.code.size())
      return Err{diag_error_at(
          source_without_line(assembly),
          AsmError::make(AsmErrorKind::OutputNotContiguous, static_cast<std::uint64_t>(low),
                         static_cast<std::uint64_t>(high), static_cast<std::uint64_t>(memory.code.size())))};
  }
  // The size test cannot see this case: writing $8002-$8003 first and $8000-$8001 second gives a
  // span of 4 and 4 bytes, yet the bytes are not in the order a file needs.
  if (!memory.in_address_order)
    return Err{
        diag_error_at(source_without_line(assembly), AsmError(AsmErrorKind::OutputNotInAddressOrder))};
  return {};
}

// The cheap refusals come first: a kind without a writer, then an image that is not one run of
// bytes. Only after them is the format context made and the writer run. The path given here is the
// adjusted one from the plan, and it is what write errors are located at.
Result<std::vector<std::uint8_t>, AsmDiagnostic> build_main_output(AssemblyResult& assembly, const std::string& path) {
  const OutputKind kind = assembly.output_kind;
  const std::unique_ptr<OutputFormat> format = find_output_format(kind);
  if (!format) return Err{diag_error_str("Output format not enabled in this build", "")};
  // The other kinds are not held to this rule. The SNA writer, for one, takes its memory from the
  // banks and can place separate blocks at their own addresses.
  if (kind == OutputKind::Bin || kind == OutputKind::Hex) {
    if (auto single = check_single_run(assembly); !single) return Err{std::move(single).error()};
  }
  auto input = make_format_context(assembly, kind, path);
  if (!input) return Err{std::move(input).error()};
  MemorySink sink;
  if (auto written = format->write(sink, *input); !written) return Err{std::move(written).error()};
  return sink.take();
}

// The SLD text is not an image kind, so the context is made with no kind and write_sld is called
// directly instead of through find_output_format.
Result<std::vector<std::uint8_t>, AsmDiagnostic> build_sld_file(AssemblyResult& assembly) {
  auto input = make_format_context(assembly, std::nullopt, assembly.sld_path);
  if (!input) return Err{std::move(input).error()};
  MemorySink sink;
  if (auto written = write_sld(sink, *input); !written) return Err{std::move(written).error()};
  return sink.take();
}

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Each relocation is stored as an offset into the code stream. That offset matches a position in
// the output file only for a raw binary written in address order, so anything else is refused.
Result<std::vector<std::uint8_t>, AsmDiagnostic> build_relocation_file(const AssemblyResult& assembly) {
  const OutputKind kind = assembly.output_kind;
  std::string detail;
  // The format is tested first, so a HEX build that is also out of order reports the format. An
  // empty detail means neither test failed.
  if (kind != OutputKind::Bin)
    detail = fmt::format("output format is `{}`", output_kind_name(kind));
  else if (!assembly.memory.in_address_order)
    detail = "the image was not written in address order";
  if (!detail.empty())
    return Err{diag_error_at(source_without_line(assembly),
                             AsmError::make(AsmErrorKind::RelocNeedsSingleBin, detail))};
  return build_relocation_list(assembly.relocations);
}

// One file of the build, complete in memory.
struct PreparedFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// Puts every file in place only once all of them could be created and written, so a
// failure leaves the earlier files of every name as they were.
Result<void, AsmDiagnostic> write_files_whole(const std::vector<PreparedFile>& files) {
  // Two passes on purpose: the first creates and fills every file, the second commits them.
  // Committing inside the first loop would replace early files before a later one had been shown
  // to be writable.
  std::vector<AtomicOutputFile> open;
  open.reserve(files.size());
  for (const PreparedFile& file : files) {
    auto created = AtomicOutputFile::create(file.path);
    if (!created)
      return Err{diag_fatal(file.path, fmt::format("cannot create `{}`: {}", file.path, created.error().message()))};
    created->write(file.bytes);
    // The write call itself returns nothing that is checked here, so its failure is picked up from
    // the file's error state before the file joins the list to commit.
    if (std::error_code ec = created->error()) return Err{output_write_error(file.path, ec)};
    open.push_back(std::move(*created));
  }
  for (AtomicOutputFile& file : open)
    if (std::error_code ec = file.commit()) return Err{output_write_error(file.path(), ec)};
  return {};
}

// Appends the low 16 bits of the value, low byte first: 0x8123 becomes 23 81.
void put_u16(std::vector<std::uint8_t>& out, std::uint64_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

// Sorts the records into three lists and writes them one after another. A word at offset 1 and a
// high byte at offset 5 give 01 00 01 00, then 00 00 for no low bytes, then 01 00 05 00: ten
// bytes. With no records at all the result is still the three zero counts, six bytes.
std::vector<std::uint8_t> build_relocation_list(std::span<const RelocationRecord> relocations) {
  std::vector<std::uint64_t> words;
  std::vector<std::uint64_t> lows;
  std::vector<std::uint64_t> highs;
  for (const RelocationRecord& record : relocations) {
    const auto* expr = std::get_if<RelocExpr>(&record.target);
    // Records whose target is not a relocation expression are left out, and so are expressions of
    // a kind other than the three below.
    if (!expr) continue;
    if (std::holds_alternative<reloc::Word>(*expr)) words.push_back(record.code_offset);
    if (std::holds_alternative<reloc::LowByte>(*expr)) lows.push_back(record.code_offset);
    if (std::holds_alternative<reloc::HighByte>(*expr)) highs.push_back(record.code_offset);
  }
  std::vector<std::uint8_t> out;
  out.reserve(6 + 2 * (words.size() + lows.size() + highs.size()));
  // The lists carry no tag, so a reader tells them apart by position alone. Changing this order
  // changes the file format.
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

namespace {

// Every planned file of the assembly, built in memory.
Result<std::vector<PreparedFile>, AsmDiagnostic> prepare_all_outputs(AssemblyResult& assembly,
                                                                     std::string_view output_path) {
  const OutputPlan plan = assembly_output_plan(assembly, output_path);
  std::vector<PreparedFile> files;
  // The plan's order matters here: the labels text needs the image bytes, so the image has to be
  // built in an earlier round of this loop.
  for (const PlannedOutput& planned : plan.files) {
    const std::string& path = planned.path;
    switch (planned.role) {
      case OutputRole::Image: {
        auto main = build_main_output(assembly, path);
        if (!main) return Err{std::move(main).error()};
        files.push_back(PreparedFile{path, std::move(*main)});
        break;
      }
      case OutputRole::Labels: {
        // The image is not on disk yet; its digest comes from the bytes about to be written.
        const PreparedFile& image = files.front();
        const std::string labels = assembly_labels_file_text(assembly, image.path, blake3_hex(image.bytes),
                                                             labels_build_time_now());
        // The push may reallocate the vector and leave the image reference dangling, so the text
        // is completed before it.
        files.push_back(PreparedFile{path, text_bytes(labels)});
        break;
      }
      case OutputRole::Relocations: {
        auto relocs = build_relocation_file(assembly);
        if (!relocs) return Err{std::move(relocs).error()};
        files.push_back(PreparedFile{path, std::move(*relocs)});
        break;
      }
      case OutputRole::DiscardReport:
        files.push_back(PreparedFile{path, text_bytes(discard_report_text(assembly))});
        break;
      case OutputRole::Sld: {
        auto sld = build_sld_file(assembly);
        if (!sld) return Err{std::move(sld).error()};
        files.push_back(PreparedFile{path, std::move(*sld)});
        break;
      }
    }
  }
  return files;
}

}  // namespace

Result<void, AsmDiagnostic> write_all_outputs(AssemblyResult& assembly, std::string_view output_path) {
  // Everything is built in memory first: a build that fails anywhere writes nothing.
  auto files = prepare_all_outputs(assembly, output_path);
  if (!files) return Err{std::move(files).error()};
  return write_files_whole(*files);
}

// Problems that show only on disk, such as a file that cannot be created, are not found here,
// because write_files_whole is not run.
Result<void, AsmDiagnostic> check_all_outputs(AssemblyResult& assembly, std::string_view output_path) {
  auto files = prepare_all_outputs(assembly, output_path);
  if (!files) return Err{std::move(files).error()};
  return {};
}

}  // namespace morvane
