#include "assembler/block_state.hpp"

#include <fmt/core.h>

namespace morvane {

void cond_push(Assembler& assembler, std::uint8_t state, std::uint8_t condition, bool braced) {
  assembler.conditions.emplace_back(state, condition);
  assembler.condition_flags.push_back(braced);
  assembler.condition_origins.push_back(
      SourceOrigin{ctx_current_file_name(assembler.ctx.session), ctx_current_line(assembler.ctx.session)});
}

void cond_push_level(Assembler& assembler, bool condition, bool braced) {
  std::uint8_t state = kCondIfBranch;
  if (!assembler.conditions.empty()) {
    const auto [outer_state, outer_condition] = assembler.conditions.back();
    if (outer_state == kCondSkippedNest)
      state = kCondSkippedNest;
    else if (outer_state == kCondIfBranch || outer_state == kCondElseBranch)
      state = outer_condition != 0 ? kCondIfBranch : kCondSkippedNest;
  }
  cond_push(assembler, state, condition ? 1 : 0, braced);
}

void cond_stack_push_pair(Assembler& assembler, std::uint8_t state, std::uint8_t condition) {
  assembler.conditions.emplace_back(state, condition);
}

std::pair<std::uint8_t, std::uint8_t> cond_pop(Assembler& assembler) {
  if (assembler.conditions.empty()) return {kCondNone, 0};
  const auto level = assembler.conditions.back();
  assembler.conditions.pop_back();
  return level;
}

Result<void, AsmDiagnostic> cond_end(Assembler& assembler) {
  if (assembler.conditions.empty())
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::EndifWithoutIf))};
  assembler.conditions.pop_back();
  if (!assembler.condition_flags.empty()) assembler.condition_flags.pop_back();
  if (!assembler.condition_origins.empty()) assembler.condition_origins.pop_back();
  return {};
}

void cond_close_to_depth(Assembler& assembler, std::size_t depth, bool report) {
  while (assembler.conditions.size() > depth) {
    const bool braced = !assembler.condition_flags.empty() && assembler.condition_flags.back();
    const SourceOrigin origin =
        assembler.condition_origins.empty() ? SourceOrigin{} : assembler.condition_origins.back();
    assembler.conditions.pop_back();
    if (!assembler.condition_flags.empty()) assembler.condition_flags.pop_back();
    if (!assembler.condition_origins.empty()) assembler.condition_origins.pop_back();
    if (!report) continue;
    AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::Unterminated, "IF"));
    diag.help = fmt::format("opened at {}:{}. Close it with {}", origin.file, origin.line,
                            braced ? "`ENDIF` or a closing brace" : "`ENDIF`");
    assembler.errors.push_back(std::move(diag));
  }
}

}  // namespace morvane
