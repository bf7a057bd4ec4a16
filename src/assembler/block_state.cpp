/*
 * Keeps the stack of open conditional levels, innermost last. A new level's state is worked out
 * from the level around it at the moment of opening, so levels must be opened and closed in source
 * order, skipped ones included.
 */
#include "assembler/block_state.hpp"

#include <fmt/core.h>

namespace morvane {

void cond_push(Assembler& assembler, ConditionalState state, bool braced) {
  assembler.conditional_levels.push_back(ConditionalLevel{
      state, braced,
      SourceOrigin{ctx_current_file_name(assembler.ctx.session), ctx_current_line(assembler.ctx.session)}});
}

void cond_push_level(Assembler& assembler, bool condition, bool braced) {
  const auto& levels = assembler.conditional_levels;
  // Skipped code opens a level too, so that its ENDIF pops this level and not the enclosing one.
  ConditionalState state = ConditionalState::SkippedOuter;
  if (levels.empty() || cond_level_assembles(levels.back()))
    state = condition ? ConditionalState::Taking : ConditionalState::SkippingToElse;
  cond_push(assembler, state, braced);
}

Result<void, AsmDiagnostic> cond_end(Assembler& assembler) {
  if (assembler.conditional_levels.empty())
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::EndifWithoutIf))};
  assembler.conditional_levels.pop_back();
  return {};
}

void cond_close_to_depth(Assembler& assembler, std::size_t depth, bool report) {
  auto& levels = assembler.conditional_levels;
  while (levels.size() > depth) {
    // The level is taken out before the pop destroys it, because the help text below still needs
    // its opening position and brace flag.
    const ConditionalLevel level = std::move(levels.back());
    levels.pop_back();
    if (!report) continue;
    // The error stands at the current position. With three levels open and a depth of 1, the third
    // is reported first, then the second.
    AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::Unterminated, "IF"));
    diag.help = fmt::format("opened at {}:{}. Close it with {}", level.opened_at.file, level.opened_at.line,
                            level.braced ? "`ENDIF` or a closing brace" : "`ENDIF`");
    assembler.errors.push_back(std::move(diag));
  }
}

}  // namespace morvane
