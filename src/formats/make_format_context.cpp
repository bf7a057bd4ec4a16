/*
 * Prepares what one output write reads from a finished assembly. Builds that need a link are
 * refused first, then the header operands of the chosen format are evaluated, and last the input
 * is filled, mostly with pointers into the assembly. The first failure ends the work and is
 * returned as a diagnostic, so a caller never gets a half-filled input. For a `nex` write the
 * assembly itself is also changed, as the palette goes into its image header.
 */
#include "formats/make_format_context.hpp"

#include "assembler/header_operand.hpp"
#include "formats/nex_writer.hpp"

namespace morvane {

Result<EvaluatedSetting, AsmDiagnostic> output_eval_expression(AssemblyResult& assembly,
                                                               const std::optional<DeferredOperand>& operand) {
  if (!operand) return EvaluatedSetting{};
  auto value = asm_evaluate_deferred_operand(assembly.symbols, *operand);
  if (!value) return Err{std::move(value).error()};
  return EvaluatedSetting{*value, operand->file, static_cast<std::uint64_t>(operand->line)};
}

Result<FormatInput, AsmDiagnostic> make_format_context(AssemblyResult& assembly, OutputKindCode kind,
                                                       std::string_view output_path) {
  // Append sections are collected from every object by the linker; a direct build has
  // nowhere to put them.
  if (kind && *kind != OutputKind::Obj) {
    // The first flagged section in list order is the one named in the error. A write without a
    // kind skips this check, as an object write does.
    for (const SectionRecord& section : assembly.sections)
      if (section.flags & kSectionFlagAppend)
        return Err{ctx_error_at_current(assembly.symbols, AsmError::make(AsmErrorKind::AppendSectionNeedsLink, section.name))};
  }

  // Two levels of absence: a null pointer means the format takes no such setting here, while an
  // empty optional behind the pointer means the source gave no operand. Both leave the setting
  // without a value, and neither is an error.
  const std::optional<DeferredOperand>* sp_operand = nullptr;
  const std::optional<DeferredOperand>* pc_operand = nullptr;
  if (kind == OutputKind::Sna) {
    sp_operand = &assembly.header_operands.sna_sp;
    pc_operand = &assembly.header_operands.sna_pc;
  } else if (kind == OutputKind::Nex) {
    sp_operand = &assembly.header_operands.nex_sp;
    pc_operand = &assembly.header_operands.nex_pc;
  } else if (kind == OutputKind::Tlx) {
    return Err{ctx_error_at_current(assembly.symbols, AsmError(AsmErrorKind::TlxNeedsLink))};
  }

  FormatInput input;
  if (sp_operand) {
    // `sp` is evaluated before `pc`, so when both are faulty the error of `sp` is the one
    // returned.
    auto sp = output_eval_expression(assembly, *sp_operand);
    if (!sp) return Err{std::move(sp).error()};
    input.sp = std::move(*sp);
  }
  if (pc_operand) {
    auto pc = output_eval_expression(assembly, *pc_operand);
    if (!pc) return Err{std::move(pc).error()};
    input.pc = std::move(*pc);
  }
  if (kind == OutputKind::Nex) {
    // The palette operand must evaluate; the 512 bytes at its address, read now that the
    // image is final, become the loading screen's palette (dropped without a screen).
    auto palette = output_eval_expression(assembly, assembly.header_operands.nex_palette);
    if (!palette) return Err{std::move(palette).error()};
    // Without a palette operand there is no value and the header stays as it was. A value implies
    // that the operand exists, which is what makes the dereference below valid. The address is
    // read through the slot pages kept with the operand, or the default ones if it has none, not
    // through the session's final mapping.
    if (palette->value)
      nex_apply_palette_operand(assembly.image_header, assembly.memory, *palette->value,
                                assembly.header_operands.nex_palette->slot_pages.value_or(kDefaultSlotPages));
  }

  const MemoryModel& memory = assembly.memory;
  // From here on the input holds addresses of the assembly's members, so the assembly must stay
  // alive and in place until the write is done.
  input.memory = &memory;
  input.symbols = &assembly.symbols;
  input.device = assembly.device.kind();
  input.source_path = assembly.source_path;
  input.output_path = std::string(output_path);
  input.line_records = &assembly.line_records;
  input.sections = &assembly.sections;
  input.build_options = &assembly.build_options;
  input.relocations = &assembly.relocations;
  // Only an object write is given the tests; for other kinds the field keeps its initial value.
  if (kind == OutputKind::Obj) input.tests = &assembly.object_tests;
  input.image_header = &assembly.image_header;
  input.warnings = &assembly.warnings;
  input.slot_pages = assembly.symbols.session.slot_pages;
  // Both the base address and the fallback entry are the memory's origin.
  input.base_address = memory.origin;
  input.default_entry = memory.origin;
  input.very_verbose = assembly.very_verbose;
  input.bank = assembly.symbols.session.bank;
  return input;
}

}  // namespace morvane
