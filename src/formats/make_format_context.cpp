#include "formats/make_format_context.hpp"

#include "assembler/header_operand.hpp"
#include "formats/nex_writer.hpp"

namespace morvane {

Result<EvaluatedSetting, AsmDiagnostic> output_eval_expression(Assembler& assembler,
                                                               const std::optional<DeferredOperand>& operand) {
  if (!operand) return EvaluatedSetting{};
  auto value = asm_evaluate_deferred_operand(assembler, *operand);
  if (!value) return Err{std::move(value).error()};
  return EvaluatedSetting{*value, operand->file, static_cast<std::uint64_t>(operand->line)};
}

Result<FormatInput, AsmDiagnostic> make_format_context(Assembler& assembler, OutputKindCode kind,
                                                       std::string_view output_path) {
  // Append sections are collected from every object by the linker; a direct build has
  // nowhere to put them.
  if (kind && *kind != OutputKind::Obj) {
    for (const SectionRecord& section : assembler.sections)
      if (section.flags & kSectionFlagAppend)
        return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::AppendSectionNeedsLink, section.name))};
  }

  const std::optional<DeferredOperand>* sp_operand = nullptr;
  const std::optional<DeferredOperand>* pc_operand = nullptr;
  if (kind == OutputKind::Sna) {
    sp_operand = &assembler.sna_sp;
    pc_operand = &assembler.sna_pc;
  } else if (kind == OutputKind::Nex) {
    sp_operand = &assembler.nex_sp;
    pc_operand = &assembler.nex_pc;
  } else if (kind == OutputKind::Tlx) {
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::TlxNeedsLink))};
  }

  FormatInput input;
  if (sp_operand) {
    auto sp = output_eval_expression(assembler, *sp_operand);
    if (!sp) return Err{std::move(sp).error()};
    input.sp = std::move(*sp);
  }
  if (pc_operand) {
    auto pc = output_eval_expression(assembler, *pc_operand);
    if (!pc) return Err{std::move(pc).error()};
    input.pc = std::move(*pc);
  }
  if (kind == OutputKind::Nex) {
    // The palette operand must evaluate; the 512 bytes at its address, read now that the
    // image is final, become the loading screen's palette (dropped without a screen).
    auto palette = output_eval_expression(assembler, assembler.nex_palette);
    if (!palette) return Err{std::move(palette).error()};
    if (palette->value)
      nex_apply_palette_operand(assembler.image_header, assembler.emitter.memory, *palette->value,
                                assembler.nex_palette->slot_pages.value_or(kDefaultSlotPages));
  }

  const MemoryModel& memory = assembler.emitter.memory;
  input.memory = &memory;
  input.symbols = &assembler.ctx;
  input.device = assembler.settings.device.kind();
  input.source_path = assembler.source_path;
  input.output_path = std::string(output_path);
  input.line_records = &assembler.line_records;
  input.sections = &assembler.sections;
  input.build_options = &assembler.build_options;
  input.relocations = &assembler.emitter.relocations;
  if (kind == OutputKind::Obj) input.tests = &assembler.object_tests;
  input.image_header = &assembler.image_header;
  input.warnings = &assembler.warnings;
  input.slot_pages = assembler.ctx.session.slot_pages;
  input.base_address = memory.origin;
  input.default_entry = memory.origin;
  input.very_verbose = assembler.very_verbose;
  input.bank = assembler.ctx.session.bank;
  return input;
}

}  // namespace morvane
