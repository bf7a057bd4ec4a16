// File levels, LINE overrides, the module stack and the current line's text and tokens.
#include "context/session_state.hpp"

#include <fmt/core.h>

#include "context/assembler_context.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

// Outermost module first: `a` holding `b` gives `a.b`, and no open module gives an empty path.
std::string join_modules(const std::vector<OpenModule>& modules) {
  std::string out;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (i) out += '.';
    out += modules[i].name;
  }
  return out;
}

}  // namespace

// Only the override of the innermost level counts. One that sets no file falls back to the name of
// the file being read.
const std::string& ctx_current_file_name(const SessionState& s) {
  if (!s.line_overrides.empty() && s.line_overrides.back().file) return *s.line_overrides.back().file;
  return ctx_read_file_name(s);
}

void module_stack_push(SessionState& s, const std::string& name, bool braced) {
  s.modules.push_back(OpenModule{name, braced});
  s.scope.module_path = join_modules(s.modules);
  // Without this, local names in the new module would attach to the last label before it.
  s.scope.current_label.clear();
}

// With no module open this only clears the scope. The label that was current before the module
// opened is not brought back.
void module_stack_pop(SessionState& s) {
  if (!s.modules.empty()) s.modules.pop_back();
  s.scope.module_path = join_modules(s.modules);
  s.scope.current_label.clear();
}

// Keeps the case as written, unlike ctx_qualify_name, so the result is not yet a table key.
std::string module_qualify_name(const SessionState& session, std::string_view name) {
  if (session.scope.module_path.empty()) return std::string(name);
  return fmt::format("{}.{}", session.scope.module_path, name);
}

void session_pop(AssemblerContext& context) {
  SessionState& s = context.session;
  if (!s.level_opened_library.empty()) {
    const bool opened = s.level_opened_library.back();
    s.level_opened_library.pop_back();
    if (opened) {
      // Must come before the pop, while the scope still is that of the library's module.
      ctx_bind_pending_label(context);
      module_stack_pop(s);
    }
  }
  // The three lists run in parallel with one entry per file level, so they shrink together. The
  // tests allow a call with no level open.
  if (!s.file_names.empty()) s.file_names.pop_back();
  if (!s.line_numbers.empty()) s.line_numbers.pop_back();
  if (!s.line_overrides.empty()) s.line_overrides.pop_back();
}

// Collapses all file levels into a single one that stands at the recorded position; without a
// record nothing changes.
void session_reset(AssemblerContext& context, const std::optional<PositionRecord>& record) {
  if (!record) return;
  SessionState& s = context.session;
  if (!s.file_names.empty()) {
    s.file_names.resize(1);
    s.line_numbers.resize(1);
    s.line_overrides.resize(1);
    s.file_names[0] = record->file;
    s.line_numbers[0] = record->line;
    // An override left here would win over the file name just set.
    s.line_overrides[0] = LineOverride{};
  } else {
    s.file_names.push_back(record->file);
    s.line_numbers.push_back(record->line);
    s.line_overrides.push_back(LineOverride{});
  }
  s.line_text = record->text;
}

CurrentPosition ctx_position(const AssemblerContext& context) {
  const SessionState& s = context.session;
  return {ctx_current_file_name(s), s.line_text, ctx_current_line(s), s.column};
}

PositionRecord ctx_position_with_text(const AssemblerContext& context) {
  const SessionState& s = context.session;
  return {ctx_current_file_name(s), s.line_text, ctx_current_line(s)};
}

void ctx_set_line_text(AssemblerContext& context, std::string_view text) {
  context.session.line_text.assign(text);  // reuses the buffer of the line before
}

void ctx_set_line_tokens(AssemblerContext& context, std::vector<LexToken> entries) {
  context.session.line_tokens_copy = std::move(entries);
}

std::string ctx_token_source_text(std::span<const LexToken> entries, const Token& token) {
  // Searched from the end, so a token that occurs more than once gives its last spelling. A token
  // not in the list gives its standard display text.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (token_eq(it->token, token)) return it->text;
  return token_display(token);
}

std::optional<std::string> ctx_token_span(const AssemblerContext& context, const Token& token) {
  const LexToken* best = nullptr;
  for (const LexToken& entry : context.session.line_tokens_copy) {
    if (!token_eq(entry.token, token)) continue;
    // The rightmost occurrence wins, whatever the order of the list; on equal columns the later
    // entry does.
    if (!best || entry.column >= best->column) best = &entry;
  }
  if (!best) return std::nullopt;
  const std::string& line = context.session.line_text;
  // Columns and lengths count characters while the line is cut by bytes, hence the conversions: a
  // token `é1` has the length 2 but takes 3 bytes.
  const std::size_t start = utf8_byte_offset(line, best->column);
  const std::size_t length = utf8_length(best->text);
  const std::size_t stop = start + utf8_byte_offset(std::string_view(line).substr(start), length);
  // When the line holds no text at that place, the caller gets nothing instead of an empty string.
  if (stop <= start) return std::nullopt;
  return line.substr(start, stop - start);
}

}  // namespace morvane
