/*
 * Builds the SLD text as one string and hands it to the sink in a single write. Labels and
 * constants are collected from the symbol context, given a file, line and scope, and sorted; a
 * version line and a device line go before them, and the line records follow in the order they
 * were recorded. Without symbols or line records the matching part is left out, and the two
 * opening lines remain.
 */
#include "formats/sld_writer.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "context/device.hpp"

namespace morvane {

namespace {

// One label or constant line with the key it is sorted by.
struct NameLine {
  std::string file;
  std::int64_t line = 0;
  std::int64_t value = 0;
  std::string module;
  std::string label;
  std::string local;
  // -1 stands for no page, which is what a label with a runtime bank shows.
  std::int64_t page = -1;
  bool used = false;
};

// Page and use flag are not part of the key. Sorting keeps the file's order independent of the
// order in which the symbol table is walked.
bool name_line_less(const NameLine& a, const NameLine& b) {
  return std::tie(a.file, a.line, a.value, a.module, a.label, a.local) <
         std::tie(b.file, b.line, b.value, b.module, b.label, b.local);
}

void fill_parts(const FormatContext& symbols, const std::string& name, NameLine& out) {
  if (auto parts = symbols.scope_record(name)) {
    out.module = parts->module_path;
    out.label = parts->global_name;
    out.local = parts->local_name;
  } else {
    // A name without a scope record goes whole into the label part, with module and local part
    // left empty.
    out.label = name;
  }
}

std::string line_field(std::int64_t line, std::uint64_t column_start, std::uint64_t column_end) {
  if (column_start == 0) return fmt::format("{}", line);
  return fmt::format("{}:{}:{}", line, column_start, column_end);
}

}  // namespace

std::int64_t sld_shown_page(std::uint32_t page_size, std::int64_t page) {
  if (page_size == 8192) return page;
  // Two 8 KB pages make one 16 KB bank, so pages 10 and 11 both show as 5. Page 509 gives 254, and
  // from 510 on the result stays at 255.
  return page < 510 ? page / 2 : 255;
}

char sld_kind_letter(SldRecordKind kind) {
  switch (kind) {
    case SldRecordKind::Statement: return 'T';
    case SldRecordKind::Label: return 'L';
    case SldRecordKind::Device: return 'Z';
    case SldRecordKind::Annotation: return 'K';
  }
  return 'T';
}

std::string sld_device_description(Device device) {
  const DeviceGeometry geometry = device_geometry(device);
  // The slots divide the 64 KB address space: a page size of 16384 gives 4 slots at 0, 16384,
  // 32768 and 49152.
  const std::uint32_t slots = 65536 / geometry.page_size;
  std::string addresses;
  for (std::uint32_t slot = 0; slot < slots; ++slot) {
    if (slot != 0) addresses += ',';
    addresses += fmt::format("{}", slot * geometry.page_size);
  }
  return fmt::format("pages.size:{},pages.count:{},slots.count:{},slots.adr:{}", geometry.page_size,
                     geometry.usable_pages, slots, addresses);
}

Result<void, AsmDiagnostic> write_sld(ByteSink& sink, const FormatInput& input) {
  const DeviceGeometry geometry = device_geometry(input.device);
  std::vector<NameLine> labels;
  std::vector<NameLine> constants;
  if (input.symbols) {
    const FormatContext& symbols = *input.symbols;
    for (const auto& [name, value] : symbols.iter_labels()) {
      NameLine line;
      line.value = value;
      const BankEntry bank = symbols.bank_entry(name);
      // A label with a page of its own shows that page. A runtime label has none. For the rest,
      // the page is the one mapped at the label's address: bits 13 to 15 pick the 8 KB slot, so
      // $C000 looks up slot 6.
      if (bank.kind == BankKind::Page)
        line.page = sld_shown_page(geometry.page_size, bank.number);
      else if (bank.kind == BankKind::Runtime)
        line.page = -1;
      else
        line.page = sld_shown_page(geometry.page_size,
                                   input.slot_pages[static_cast<std::size_t>((static_cast<std::uint64_t>(value) >> 13) & 7)]);
      // The recorded definition site is preferred because it can name an included file. The
      // fallback pairs the main source with the line known for the label.
      if (auto site = symbols.definition_site(name)) {
        line.file = site->file;
        line.line = site->line;
      } else {
        line.file = input.source_path;
        line.line = static_cast<std::int64_t>(symbols.label_line(name));
      }
      fill_parts(symbols, name, line);
      line.used = symbols.used_flag(name);
      labels.push_back(std::move(line));
    }
    for (const auto& [name, value] : symbols.iter_constants()) {
      // The value field of an SLD line is a number, so constants of other types are skipped.
      if (!value.is_number()) continue;
      NameLine line;
      line.value = value.number();
      if (auto site = symbols.definition_site(name)) {
        line.file = site->file;
        line.line = site->line;
      } else {
        // No line is known in this case, so it stays 0 and these constants sort ahead of others in
        // the same file.
        line.file = input.source_path;
      }
      fill_parts(symbols, name, line);
      constants.push_back(std::move(line));
    }
  }
  std::sort(labels.begin(), labels.end(), name_line_less);
  std::sort(constants.begin(), constants.end(), name_line_less);

  std::string text = "|SLD.data.version|1\n";
  text += fmt::format("{}|1||0|-1|-1|{}|{}\n", input.source_path, 'Z', sld_device_description(input.device));
  // Labels form one sorted block and constants a second one; the two are not merged.
  for (const NameLine& l : labels)
    text += fmt::format("{}|{}||0|{}|{}|{}|{},{},{}{}\n", l.file, l.line, l.page, l.value, 'L', l.module, l.label,
                        l.local, l.used ? ",+used" : "");
  for (const NameLine& c : constants)
    text += fmt::format("{}|{}||0|-1|{}|{}|{},{},{},+equ\n", c.file, c.line, c.value, 'L', c.module, c.label, c.local);
  // Record pages are written as stored, without passing through sld_shown_page.
  if (input.line_records) {
    for (const LineRecord& r : *input.line_records) {
      text += fmt::format("{}|{}|{}|{}|{}|{}|{}|{}\n", r.file.str(), line_field(r.line, r.column_start, r.column_end),
                          r.definition_file.str(),
                          line_field(r.definition_line, r.definition_column_start, r.definition_column_end), r.page,
                          r.address, sld_kind_letter(r.kind), r.data);
    }
  }
  if (std::error_code ec = sink.write_text(text)) return Err{output_write_error(input.output_path, ec)};
  return {};
}

}  // namespace morvane
