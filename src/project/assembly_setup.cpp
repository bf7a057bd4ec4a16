/*
 * Gathers the settings of one assembly and copies those that are set into an assembler, and reads
 * RAM sizes written as text. Applying goes in a fixed order: switches first, then the origin, the
 * device, the RAM size and the output kind, with side files and target details last. The RAM text
 * stays as written until it is applied, and only then becomes a number of KB.
 */
#include "project/assembly_setup.hpp"

#include <charconv>
#include <limits>
#include <utility>

#include "assembler/statement_cursor.hpp"
#include "context/device.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  // Text of white space alone ends here; substr would throw if given npos as its start.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test comes first, or the subtraction would wrap for a text shorter than the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An optional "+" and decimal digits only, within 64 bits.
std::optional<std::uint64_t> plain_decimal(std::string_view text) {
  // from_chars accepts no "+", so one is dropped here; a lone "+" then counts as empty, and "++5"
  // still fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // Stopping before the end is a failure too: "1.5" stops at the dot. A value beyond 64 bits is
  // reported through ec.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

AssemblySetup new_assembly_setup() { return AssemblySetup{}; }

void setup_set_include_dirs(AssemblySetup& setup, std::vector<std::string> dirs) {
  setup.include_dirs = std::move(dirs);
}

void setup_set_defines(AssemblySetup& setup, std::vector<std::string> defines) { setup.defines = std::move(defines); }

void setup_set_device(AssemblySetup& setup, std::string_view device) { setup.device = std::string(device); }

void setup_set_lints(AssemblySetup& setup, LintTable lints) { setup.lints = std::move(lints); }

std::uint64_t parse_ram_size_kb(std::string_view text) {
  const std::string lowered = utf8_to_lower(trim_space(text));
  // A view into `lowered`, which must outlive it.
  std::string_view rest = lowered;
  if (rest.empty()) return 0;
  std::uint64_t factor = 1;
  if (ends_with(rest, "mb")) {
    rest.remove_suffix(2);
    factor = 1024;
  } else if (ends_with(rest, "kb")) {
    rest.remove_suffix(2);
  } else if (ends_with(rest, "k")) {
    rest.remove_suffix(1);
  }
  // Trimmed again for space between number and unit: "2 MB" becomes "2mb", then "2 ", then 2, and
  // gives 2 * 1024 = 2048.
  const auto value = plain_decimal(trim_space(rest));
  if (!value) return 0;
  // A size too large to count in KB is no size at all.
  if (*value > std::numeric_limits<std::uint64_t>::max() / factor) return 0;
  return *value * factor;
}

void apply_assembly_setup(const AssemblySetup& setup, Assembler& assembler) {
  // The switches the device selection reads must be in place before it runs.
  if (setup.z80n) assembler.ctx.session.z80n = true;
  if (setup.verbose) assembler.settings.verbose = true;
  if (setup.very_verbose) assembler.very_verbose = true;
  if (setup.cspect) assembler.cspect = true;

  // A set list replaces the assembler's list; the two are not joined.
  if (!setup.include_dirs.empty()) assembler.include_dirs = setup.include_dirs;
  if (!setup.defines.empty()) assembler.defines = setup.defines;
  if (!setup.labels.empty()) assembler.labels_path = setup.labels;

  // Tested for presence, so an origin of 0 is applied as well. The assembler's origin, the
  // session's location and the emit address are moved together, so all three start at the same
  // address.
  if (setup.origin) {
    const std::uint16_t origin = *setup.origin;
    assembler.origin = origin;
    assembler.ctx.session.location = origin;
    MemoryModel& memory = assembler.emitter.memory;
    memory.emit_address = origin;
    // The memory's own origin moves only while no range is written and no code is stored;
    // otherwise it keeps its value.
    if (!memory.written_range && memory.code.empty()) memory.origin = origin;
  }

  // A set 0 is passed on too, unlike an unset limit, which leaves the assembler's alone.
  if (setup.max_code_size) ctx_set_max_code_size(assembler, *setup.max_code_size);
  if (setup.case_insensitive) assembler.ctx.symbols.case_insensitive = true;
  if (!setup.device.empty()) select_device(asm_device_target(assembler), setup.device);
  // Follows the device selection, so a size given here is applied after it. Text that cannot be
  // read as a size passes 0.
  if (!setup.ram.empty()) assembler.settings.device.set_ram_kb(parse_ram_size_kb(setup.ram));
  if (setup.output_kind) apply_output_kind(asm_device_target(assembler), *setup.output_kind);

  if (!setup.sld.empty()) assembler.sld_path = setup.sld;
  if (!setup.reloc.empty()) {
    assembler.reloc_path = setup.reloc;
    // Object output keeps its own, fuller relocation records.
    if (assembler.emitter.reloc_mode == 0) assembler.emitter.reloc_mode = 1;
  }
  if (!setup.report_discards.empty()) assembler.report_path = setup.report_discards;

  if (setup.gc_modules) assembler.gc_modules = true;
  if (setup.gc_libraries) assembler.gc_libraries = true;

  if (!setup.other_target_outputs.empty()) assembler.target_outputs = setup.other_target_outputs;
  if (!setup.target_name.empty()) assembler.target_name = setup.target_name;
  // A neutral table counts as unset and leaves the assembler's lints as they are.
  if (!setup.lints.is_neutral()) assembler.lints = setup.lints;
}

}  // namespace morvane
