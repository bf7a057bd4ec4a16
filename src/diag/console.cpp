/*
 * Lays out diagnostics as styled or plain text and sends the result to stdout or to a redirect.
 * The text builders take the colour choice as an argument; the print functions look it up, build
 * one complete string and hand it to a single writer, which checks the calling thread's redirect
 * first. Control characters are escaped in headers and source lines, and the caret line is
 * measured by the same rule so that both stay aligned. The colour mode is shared by the whole
 * process, while the chain of redirects belongs to one thread.
 */
#include "diag/console.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace morvane {

namespace {

std::atomic<ColourMode> g_colour_mode{ColourMode::Auto};

// The redirect in force on this thread, innermost first; null: stdout.
thread_local ConsoleRedirect* t_redirect = nullptr;

// A caret line never grows past these sizes, whatever column or width a
// diagnostic carries, so a broken position cannot flood the console.
constexpr std::uint64_t kMaxCaretPadding = 4096;
constexpr std::uint64_t kMaxCaretWidth = 4096;

// Decodes forwards and moves the end behind each character that is not white space, so the result
// is a prefix of the input cut at a character boundary. "ab" with two spaces after it ends at 2,
// and a blank line gives an empty text.
std::string trim_end(std::string_view text) {
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = utf8_decode(text, pos);
    if (!is_white_space_char(c)) end = pos;
  }
  return std::string(text.substr(0, end));
}

// A control character other than the tab would act on the terminal, or show as nothing: it
// is shown as \xNN, four columns wide. Such characters are single bytes, so a byte
// scan finds them also in text that is not valid UTF-8.
constexpr std::uint64_t kEscapedWidth = 4;

// The tab is left out because the caret line repeats it, which lets the terminal align both lines
// by itself.
bool shown_escaped(char32_t c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

std::uint64_t shown_width(char32_t c) { return shown_escaped(c) ? kEscapedWidth : 1; }

std::string escape_controls(std::string_view text, bool keep_line_feed) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // The byte 0x1B comes out as \x1B. Bytes from 0x80 up pass unchanged, so multi-byte characters
    // survive. The line feed is kept for header messages, which may span lines, but not for a
    // source line.
    if (shown_escaped(byte) && !(keep_line_feed && byte == '\n'))
      out += fmt::format("\\x{:02X}", byte);
    else
      out.push_back(ch);
  }
  return out;
}

// The caret line's parts: the prefix takes as many columns as the shown line does before the
// column (a tab under a tab, a space under anything else, four under an escaped character, and
// spaces past the end of the line); the carets cover what the width's characters take. The
// white space cut from the line's end is not shown, so none of it counts as escaped.
struct CaretLine {
  std::string prefix;
  std::uint64_t carets = 0;
};

// Column and width count characters, while the result counts screen columns. For a tab followed by
// "lda #5", column 5 and width 2, the prefix is a tab and four spaces and there are two carets,
// under "#5". Had the caret covered a single 0x1B, it would be four carets wide.
CaretLine caret_line(std::string_view line, std::size_t shown_end, std::uint64_t column, std::uint64_t width) {
  CaretLine out;
  std::size_t pos = 0;
  const auto columns_of = [&](char32_t c, std::size_t start) -> std::uint64_t {
    // White space from shown_end on was cut from the display, so a control character there takes
    // one column instead of four.
    return start < shown_end ? shown_width(c) : 1;
  };
  std::uint64_t i = 0;
  for (; i < column && pos < line.size(); ++i) {
    const std::size_t start = pos;
    const char32_t c = utf8_decode(line, pos);
    if (c == '\t')
      out.prefix.push_back('\t');
    else
      out.prefix.append(static_cast<std::size_t>(columns_of(c, start)), ' ');
  }
  // The loop stops at the column at the latest, so the subtraction cannot wrap. Column 10 on a
  // line of 4 characters leaves 6 spaces to add.
  const std::uint64_t rest = std::min(column - i, kMaxCaretPadding);
  out.prefix.append(static_cast<std::size_t>(rest), ' ');
  std::uint64_t covered = 0;
  for (; covered < width && pos < line.size() && out.carets < kMaxCaretWidth; ++covered) {
    const std::size_t start = pos;
    out.carets += columns_of(utf8_decode(line, pos), start);
  }
  // Width beyond the end of the line adds one caret per character: width 5 over the last two
  // characters gives 2 + 3. The inner limit keeps a huge width from overflowing the sum. The outer
  // one is needed as well, because an escaped last character can carry the loop past the maximum.
  out.carets = std::min(out.carets + std::min(width - covered, kMaxCaretWidth), kMaxCaretWidth);
  return out;
}

void append_line(std::string& out, Style style, std::string_view text, bool colour) {
  out += style_text(style, text, colour);
  out.push_back('\n');
}

void append_layout(std::string& out, const AsmDiagnostic& d, bool colour, bool single_caret) {
  append_line(out, severity_style(d.severity), diag_header_text(d), colour);
  if (d.has_line()) {
    append_line(out, Style::White, fmt::format("{}:{}:{}", d.file, d.line, d.column + 1), colour);
  }
  // single_caret has two effects: it shows the source line even for a diagnostic without a line,
  // and it reduces the marker below to one caret.
  if ((d.has_line() || single_caret) && !d.source_line.empty()) {
    const std::string shown = trim_end(d.source_line);
    append_line(out, Style::White, escape_controls(shown, false), colour);
    // Measures the untrimmed line, so a column inside the cut white space is still placed
    // correctly. This relies on the shown text being a prefix of it, which makes its size a valid
    // byte offset. A caret width of 0 still gives one caret.
    const CaretLine caret =
        caret_line(d.source_line, shown.size(), d.column, std::max<std::uint64_t>(d.caret_width, 1));
    out += style_text(Style::White, caret.prefix, colour);
    const std::uint64_t width = single_caret ? 1 : caret.carets;
    append_line(out, Style::Cyan, std::string(static_cast<std::size_t>(width), '^'), colour);
  }
  if (d.help) append_line(out, Style::Cyan, fmt::format("help: {}", *d.help), colour);
  for (const auto& note : d.notes) {
    append_line(out, Style::White, fmt::format("{}:{}:{}", note.file, note.line, note.column + 1), colour);
    append_line(out, Style::Cyan, fmt::format("note: {}", note.text), colour);
  }
}

void write_stdout(std::string_view text) {
  // The redirect is checked before stdout is touched, so under a redirect there is not even a
  // flush.
  if (t_redirect != nullptr) {
    t_redirect->deliver(text);
    return;
  }
  if (!text.empty()) {
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
  }
  (void)std::fflush(stdout);
}

}  // namespace

std::string_view style_code(Style style) {
  switch (style) {
    case Style::Red:
      return "91";
    case Style::Yellow:
      return "93";
    case Style::Green:
      return "92";
    case Style::Cyan:
      return "96";
    case Style::Magenta:
      return "95";
    case Style::White:
      return "97";
  }
  return "97";
}

Style severity_style(Severity severity) {
  switch (severity) {
    case Severity::Info:
      return Style::Green;
    case Severity::Message:
      return Style::Cyan;
    case Severity::Warning:
      return Style::Yellow;
    case Severity::Error:
      return Style::Red;
    case Severity::FatalError:
      return Style::Magenta;
  }
  return Style::Red;
}

ColourMode colour_mode_from_name(std::string_view name) {
  if (name == "always") return ColourMode::Always;
  if (name == "never") return ColourMode::Never;
  return ColourMode::Auto;
}

// Relaxed order is enough, as no other data is published through the mode.
void set_colour_mode(ColourMode mode) { g_colour_mode.store(mode, std::memory_order_relaxed); }
ColourMode colour_mode() { return g_colour_mode.load(std::memory_order_relaxed); }

bool colour_enabled(ColourMode mode, const TerminalFacts& facts) {
  // An explicit mode beats the environment: Always gives colour even with no_color_set and no
  // terminal. Under Auto, either veto wins over a terminal on stdout.
  switch (mode) {
    case ColourMode::Always:
      return true;
    case ColourMode::Never:
      return false;
    case ColourMode::Auto:
      break;
  }
  if (facts.no_color_set) return false;
  if (facts.term && *facts.term == "dumb") return false;
  return facts.stdout_is_terminal;
}

bool colour_enabled_now() {
  const ColourMode mode = colour_mode();
  // The terminal facts are gathered only for Auto, the one mode that depends on them.
  if (mode != ColourMode::Auto) return mode == ColourMode::Always;
  return colour_enabled(mode, current_terminal_facts());
}

std::string style_text(Style style, std::string_view text, bool colour) {
  if (!colour) return std::string(text);
  // The closing codes reset intensity and foreground only, so a background colour set elsewhere
  // stays.
  return fmt::format("\x1b[{}m{}\x1b[22;39m", style_code(style), text);
}

std::string style_text(Style style, std::string_view text) {
  return style_text(style, text, colour_enabled_now());
}

std::string diag_header_text(const AsmDiagnostic& d) {
  // Code 0 means no code, and the brackets are then left out. A warning with code 42 starts
  // "Warning [W0042]: ".
  const std::string code =
      d.code == 0 ? std::string() : fmt::format(" [{}{:04}]", severity_letter(d.severity), d.code);
  return fmt::format("{}{}: {}", severity_name(d.severity), code, escape_controls(d.message, true));
}

std::string diag_display(const AsmDiagnostic& d) {
  const bool positioned =
      d.severity == Severity::Warning || d.severity == Severity::Error || d.severity == Severity::FatalError;
  if (positioned && d.has_line()) {
    return fmt::format("{}: {}:{}:{} - {}", severity_name(d.severity), d.file, d.line, d.column + 1,
                       d.message);
  }
  return fmt::format("{}: {}", severity_name(d.severity), d.message);
}

std::string diag_console_text(const AsmDiagnostic& diag, bool colour) {
  std::string out;
  append_layout(out, diag, colour, false);
  return out;
}

std::string diagnostic_lines_text(const std::vector<AsmDiagnostic>& diags, bool colour) {
  std::string out;
  for (const auto& d : diags) {
    if (d.severity != Severity::Info) continue;
    append_line(out, Style::Cyan, diag_header_text(d), colour);
    append_line(out, Style::White, fmt::format("{}:{}", d.file, d.line), colour);
  }
  return out;
}

std::string diagnostics_with_notes_text(std::span<const AsmDiagnostic> diags, bool colour) {
  std::string out;
  for (const auto& d : diags) {
    if (d.severity == Severity::Info || d.severity == Severity::Message) continue;
    append_layout(out, d, colour, true);
  }
  return out;
}

void print_styled_line(Style style, std::string_view text) {
  // The line feed joins the text before the write, so both go out in one call.
  std::string out = style_text(style, text);
  out.push_back('\n');
  write_stdout(out);
}

void print_styled_text(std::string_view text) { write_stdout(style_text(Style::White, text)); }

void diag_render_console(const AsmDiagnostic& diag) {
  write_stdout(diag_console_text(diag, colour_enabled_now()));
}

void print_diagnostic_lines(const std::vector<AsmDiagnostic>& diags) {
  write_stdout(diagnostic_lines_text(diags, colour_enabled_now()));
}

void print_diagnostics_with_notes(const std::vector<AsmDiagnostic>& diags) {
  write_stdout(diagnostics_with_notes_text(diags, colour_enabled_now()));
}

void print_detail(bool enabled, std::string_view text) {
  if (enabled) print_styled_line(Style::Cyan, fmt::format("Detail: {}", text));
}

void print_plain_text(std::string_view text) { write_stdout(text); }

ConsoleRedirect::ConsoleRedirect(std::function<void(std::string_view)> sink)
    : sink_(std::move(sink)), outer_(t_redirect) {
  t_redirect = this;
}

// Redirects must end on the thread that made them and in reverse order, as scoped objects do.
// Otherwise the thread would be left pointing at a destroyed redirect.
ConsoleRedirect::~ConsoleRedirect() { t_redirect = outer_; }

void ConsoleRedirect::deliver(std::string_view text) {
  // Calling an empty std::function would throw, so an empty sink is skipped here. The redirect
  // stays in force while the sink runs: a sink that prints through these functions on the same
  // thread would be called again.
  if (sink_ && !text.empty()) sink_(text);
}

bool diagnostic_position_less(const AsmDiagnostic& a, const AsmDiagnostic& b) {
  // The column takes no part, so diagnostics on the same line compare equal and the stable sort
  // keeps them in the order they were reported.
  if (a.file != b.file) return a.file < b.file;
  return a.line < b.line;
}

void sort_diagnostics_by_position(std::vector<AsmDiagnostic>& diags) {
  std::stable_sort(diags.begin(), diags.end(), diagnostic_position_less);
}

}  // namespace morvane
