// Expanding REP lines: each repetition gets local labels of its own.
#include "assembler/rep_expand.hpp"

#include <algorithm>
#include <limits>

#include "assembler/macro_call.hpp"
#include "assembler/macro_substitute.hpp"

namespace morvane {

namespace {

bool is_local_label_token(const Token& token) {
  return token.is(TokenKind::Identifier) && !token.text.empty() && token.text.front() == '.';
}

// The local labels the lines define (their first word), without colons.
std::vector<std::string> defined_local_labels(const std::vector<MacroLine>& lines) {
  // Each name is listed once, in order of first appearance; `.loop:` and `.loop` count as the same
  // label.
  std::vector<std::string> labels;
  for (const MacroLine& line : lines) {
    if (line.entries.empty() || !is_local_label_token(line.entries.front().token)) continue;
    std::string name = without_trailing_colons(line.entries.front().token.text);
    if (std::find(labels.begin(), labels.end(), name) == labels.end()) labels.push_back(std::move(name));
  }
  return labels;
}

}  // namespace

bool rep_lines_define_labels(const std::vector<MacroLine>& lines) { return !defined_local_labels(lines).empty(); }

Result<void, AsmDiagnostic> rep_check_repeatable(Assembler& assembler, const std::vector<LexToken>& line) {
  if (line.empty()) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::UnexpectedEndOfLine))};
  // Index of the token that must be an instruction: 0, or 1 after a leading local label.
  std::size_t deciding = 0;
  if (is_local_label_token(line.front().token)) {
    if (line.size() == 1) return {};
    deciding = 1;
  }
  const LexToken& entry = line[deciding];
  if (entry.token.is(TokenKind::Mnemonic)) return {};
  // Set before the error is built, so that it points at the offending word.
  assembler.ctx.session.column = static_cast<std::int64_t>(entry.column);
  const std::string written = entry.text.empty() ? token_display(entry.token) : entry.text;
  AsmDiagnostic diag = asm_error_at(assembler, AsmError::make(AsmErrorKind::RepNotInstruction, written));
  diag.help = "only an instruction can be repeated. A run of identical bytes is `DS <count>, <fill>`";
  return Err{std::move(diag)};
}

void rep_body_push_line(Assembler& assembler, MacroLine line) { assembler.macros.rep_body.push_back(std::move(line)); }

Result<void, AsmDiagnostic> rep_expand(Assembler& assembler, const std::vector<MacroLine>& lines, std::uint64_t count,
                                       std::uint64_t serial) {
  const std::uint64_t per = lines.size();
  // The product is capped at the maximum instead of wrapping. With 2 lines and a count of 2^63 it
  // would wrap to 0 and pass as an empty REP; capped, it fails the limit below. Exactly 65536
  // lines are still accepted.
  const std::uint64_t total =
      per != 0 && count > std::numeric_limits<std::uint64_t>::max() / per ? std::numeric_limits<std::uint64_t>::max()
                                                                          : count * per;
  if (total > kRepLineLimit)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::RepCountOutOfRange, total))};
  // Covers both a count of 0 and an empty body, so no empty frame is queued.
  if (total == 0) return {};
  const std::vector<std::string> labels = defined_local_labels(lines);
  // All repetitions go into one frame: 3 lines repeated 4 times give 12 lines, replayed in order.
  ExpansionFrame frame;
  frame.lines.reserve(total);
  for (std::uint64_t i = 0; i < count; ++i) {
    LocalLabelMap locals;
    // The new name is made from the label, the block's serial and the repetition number, so the
    // same label can be defined once per repetition without a clash.
    for (const std::string& label : labels) locals.emplace(label, rep_local_name(label, serial, i));
    for (const MacroLine& line : lines) {
      MacroLine expanded;
      // Every copy keeps the place of its source line, so all repetitions of a line share one
      // position.
      expanded.position = line.position;
      // The two empty arguments mean no macro parameters are replaced, only the labels in
      // `locals`. Local labels the block does not define are not in that map. Without labels the
      // line is copied as it is.
      expanded.entries = locals.empty() ? line.entries : macro_param_substitute_entries(line.entries, {}, {}, locals);
      frame.lines.push_back(std::move(expanded));
    }
  }
  // The frame has to be queued and marked pending before the replay, whose result becomes the
  // result of the whole REP.
  assembler.macros.expansions.push_back(std::move(frame));
  assembler.macros.expansion_pending = true;
  return macro_replay_frame(assembler);
}

}  // namespace morvane
