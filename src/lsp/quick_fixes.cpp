#include "lsp/quick_fixes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lsp/text_position.hpp"
#include "support/utf8.hpp"

namespace morvane::lsp {

namespace {

constexpr std::string_view kHelpMarker = "\nhelp: ";
constexpr std::string_view kTriggers[] = {"Did you mean ", "did you mean ", "Use `@",
                                          "bypasses the interface"};

// The last text that follows an opening backtick: the pieces between backticks with odd
// numbers, counting from 0.
std::string_view last_quoted_piece(std::string_view help) {
  std::string_view last;
  std::size_t index = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tick = help.find('`', start);
    const std::string_view piece = help.substr(start, tick == std::string_view::npos ? tick : tick - start);
    if (index % 2 == 1) last = piece;
    if (tick == std::string_view::npos) return last;
    start = tick + 1;
    ++index;
  }
}

// The first backtick-quoted name of the message's first line.
std::string_view first_quoted_name(std::string_view message) {
  const std::string_view first_line = message.substr(0, message.find('\n'));
  const std::size_t open = first_line.find('`');
  if (open == std::string_view::npos) return {};
  const std::string_view rest = first_line.substr(open + 1);
  return rest.substr(0, rest.find('`'));
}

bool is_target(std::string_view run, std::string_view old_name) {
  if (run.starts_with('@')) run.remove_prefix(1);
  return run == old_name || (run.size() > old_name.size() && run.ends_with(old_name) &&
                             run[run.size() - old_name.size() - 1] == '.');
}

bool overlaps(const ProtocolRange& a, const ProtocolRange& b) {
  if (a == b) return true;
  auto before = [](const ProtocolPosition& x, const ProtocolPosition& y) {
    return x.line < y.line || (x.line == y.line && x.character < y.character);
  };
  return before(a.start, b.end) && before(b.start, a.end);
}

}  // namespace

std::optional<QuickFix> lsp_quick_fixes_for_diagnostic(const ClientDiagnostic& diagnostic,
                                                       std::string_view text) {
  const std::string_view message = diagnostic.message;
  const std::size_t marker = message.find(kHelpMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::string_view help = message.substr(marker + kHelpMarker.size());
  if (std::none_of(std::begin(kTriggers), std::end(kTriggers),
                   [&](std::string_view t) { return help.find(t) != std::string_view::npos; }))
    return std::nullopt;
  const std::string_view replacement = last_quoted_piece(help);
  const std::string_view old_name = first_quoted_name(message);
  if (replacement.empty() || old_name.empty()) return std::nullopt;
  const auto line = nth_line(text, diagnostic.start_line);
  if (!line) return std::nullopt;

  std::size_t pos = 0;
  while (pos < line->size()) {
    std::size_t next = pos;
    if (!is_name_char(utf8_decode(*line, next))) {
      pos = next;
      continue;
    }
    const std::size_t run_start = pos;
    while (pos < line->size()) {
      next = pos;
      if (!is_name_char(utf8_decode(*line, next))) break;
      pos = next;
    }
    if (is_target(line->substr(run_start, pos - run_start), old_name)) {
      const ProtocolRange range{
          {diagnostic.start_line, static_cast<std::uint32_t>(utf16_len_of_prefix(*line, run_start))},
          {diagnostic.start_line, static_cast<std::uint32_t>(utf16_len_of_prefix(*line, pos))}};
      return QuickFix{fmt::format("Change to `{}`", replacement), range, std::string(replacement)};
    }
  }
  return std::nullopt;
}

std::vector<CodeAction> code_actions_for_diagnostics(std::string_view uri, std::string_view text,
                                                     const std::vector<ClientDiagnostic>& diagnostics) {
  std::vector<QuickFix> fixes;
  for (const ClientDiagnostic& d : diagnostics)
    if (auto fix = lsp_quick_fixes_for_diagnostic(d, text)) fixes.push_back(std::move(*fix));

  std::vector<CodeAction> actions;
  std::vector<TextEdit> all;
  for (const QuickFix& fix : fixes) {
    const TextEdit edit{fix.range, fix.replacement};
    actions.push_back({fix.title, CodeActionKind::QuickFix, std::string(uri), {edit}});
    if (std::none_of(all.begin(), all.end(),
                     [&](const TextEdit& e) { return overlaps(e.range, edit.range); }))
      all.push_back(edit);
  }
  if (all.size() >= 2)
    actions.push_back({fmt::format("Apply {} Morvane fixes", all.size()), CodeActionKind::FixAll,
                       std::string(uri), std::move(all)});
  return actions;
}

}  // namespace morvane::lsp
