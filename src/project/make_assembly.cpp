#include "project/make_assembly.hpp"

#include <utility>

#include "assembler/header_operand.hpp"
#include "assembler/statement_cursor.hpp"
#include "assembler/unused_labels.hpp"
#include "context/device.hpp"
#include "directives/directive_table.hpp"
#include "script/vesk_script.hpp"

namespace morvane {

namespace {

// The device of the settings. Its warning belongs to no statement: it is moved to the source
// file without a line, so that the first pass (which drops the warnings of positions) keeps it.
void select_settings_device(Assembler& a, const BuildSettings& s) {
  if (s.device.empty()) return;
  const std::size_t before = a.warnings.size();
  select_device(asm_device_target(a), s.device);
  for (std::size_t i = before; i < a.warnings.size(); ++i) {
    AsmDiagnostic& w = a.warnings[i];
    w.file = s.source;
    w.line = -1;
    w.column = 0;
    w.source_line.clear();
    w.caret_width = 0;
  }
}

void set_origin(Assembler& a, std::uint16_t origin) {
  a.origin = origin;
  a.ctx.session.location = origin;
  MemoryModel& memory = a.emitter.memory;
  memory.emit_address = origin;
  if (!memory.written_range && memory.code.empty()) memory.origin = origin;
}

// A header value of the target's `nex` or `sna` table becomes the pending expression the
// `!nex`/`!sna` options would set, unless the source set it itself.
void set_header_value(std::optional<DeferredOperand>& slot, const std::optional<TomlValue>& value,
                      const std::string& source) {
  if (slot) return;
  const std::optional<std::string> text = header_value_text(value);
  if (!text) return;
  slot = asm_deferred_operand_from_text(*text, source);
}

}  // namespace

std::unique_ptr<Assembler> make_assembly(const BuildSettings& s, AssemblyRequest request) {
  install_directive_handlers();
  auto made = std::make_unique<Assembler>(assembler_new());
  Assembler& a = *made;
  install_script_engine(a.ctx);
  a.documents = std::move(request.documents);
  const bool build = request.use == AssemblyUse::Build;

  // The switches the device selection reads must be in place before it runs.
  a.ctx.session.z80n = s.z80n;
  a.settings.verbose = build && s.verbosity >= 1;
  a.very_verbose = build && s.verbosity >= 2;
  a.cspect = s.cspect;

  a.include_dirs = s.include_dirs;
  a.defines = s.defines;
  a.labels_path = s.labels;
  set_origin(a, s.origin);
  set_max_code_size(asm_device_target(a), s.max_code_size);
  a.ctx.symbols.case_insensitive = s.case_insensitive;
  select_settings_device(a, s);
  if (s.ram_kb != 0) a.settings.device.set_ram_kb(s.ram_kb);
  apply_output_kind(asm_device_target(a), s.output_kind);

  a.sld_path = s.sld;
  if (!s.reloc.empty()) {
    a.reloc_path = s.reloc;
    // Object output keeps its own, fuller relocation records.
    if (a.emitter.reloc_mode == 0) a.emitter.reloc_mode = 1;
  }
  a.report_path = s.report_discards;
  a.gc_modules = s.gc_modules;
  a.gc_libraries = s.gc_libraries;
  a.target_outputs = std::move(request.other_target_outputs);
  a.target_name = s.target_name;
  a.lints = s.lints;

  // Only the unused-label report commits symbol uses after the first pass's commit; the SLD
  // file's used marks and the module sweeps read the first pass's. With none of them nothing
  // in a build reads a use, and in an analysis only the requests after it do: its first
  // pass's uses wait for the first request that needs them.
  if (!s.find_unused) {
    const bool read_in_assembly = !a.sld_path.empty() || a.gc_modules || a.gc_libraries;
    if (read_in_assembly) ctx_stop_symbol_uses_after_commit(a.ctx);
    else if (build) ctx_stop_symbol_uses(a.ctx);
    else ctx_defer_symbol_use_commit(a.ctx);
  }
  return made;
}

void complete_assembly(Assembler& a, const BuildSettings& s) {
  if (s.nex) {
    set_header_value(a.header_operands.nex_sp, s.nex->sp, s.source);
    set_header_value(a.header_operands.nex_pc, s.nex->pc, s.source);
  }
  if (s.sna) {
    set_header_value(a.header_operands.sna_sp, s.sna->sp, s.source);
    set_header_value(a.header_operands.sna_pc, s.sna->pc, s.source);
  }
  if (s.find_unused) asm_report_unused_labels(a);
}

}  // namespace morvane
