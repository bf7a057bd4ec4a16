// REP: checking a repeated line, collecting a REP block and expanding it through the
// replay queue of the macro table. Operates on one Assembler on its own thread.
#pragma once

#include <cstdint>
#include <vector>

#include "assembler/assembler.hpp"

namespace morvane {

inline constexpr std::uint64_t kRepLineLimit = 65536;

// A repeated line must be an instruction, optionally after a local label; a local label
// alone passes. 1125 otherwise (0x0d "unexpected end of line" for an empty line).
Result<void, AsmDiagnostic> rep_check_repeatable(Assembler& assembler, const std::vector<LexToken>& line);
// Appends one collected line to the REP block being collected.
void rep_body_push_line(Assembler& assembler, MacroLine line);
// Runs `lines` `count` times through the statement processor, the local labels of each
// repetition renamed with `serial`. 1126 when count x lines exceeds 65536; otherwise the
// first error of an expanded line, or Ok.
Result<void, AsmDiagnostic> rep_expand(Assembler& assembler, const std::vector<MacroLine>& lines, std::uint64_t count,
                                       std::uint64_t serial);
// Whether a repeated line begins with a local label that the expansion must rename.
bool rep_lines_define_labels(const std::vector<MacroLine>& lines);

}  // namespace morvane
