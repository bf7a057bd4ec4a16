// Console output of diagnostics and progress lines: the six text styles, the
// colour decision (--color auto/always/never, NO_COLOR, TERM=dumb, a terminal on
// stdout), the full and one-line layouts of a diagnostic, and print helpers.
// The *_text functions are pure; the print_* functions write to stdout and flush.
// The colour mode is set once at start-up, before anything is printed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"
#include "support/terminal.hpp"

namespace morvane {

// The text styles and their ANSI colour codes.
enum class Style : std::uint8_t {
  Red = 0,      // 91, errors
  Yellow = 1,   // 93, warnings
  Green = 2,    // 92, info
  Cyan = 3,     // 96, messages, help, notes, carets
  Magenta = 4,  // 95, fatal errors
  White = 5,    // 97, positions and source lines
};

std::string_view style_code(Style style);
Style severity_style(Severity severity);

enum class ColourMode : std::uint8_t { Auto = 0, Always = 1, Never = 2 };

// "auto", "always", "never"; any other text counts as auto.
ColourMode colour_mode_from_name(std::string_view name);
void set_colour_mode(ColourMode mode);
ColourMode colour_mode();

// The colour decision for a mode and the facts of a terminal.
bool colour_enabled(ColourMode mode, const TerminalFacts& facts);
// The decision for this process (its mode, its environment, its stdout).
bool colour_enabled_now();

// "\x1b[{code}m{text}\x1b[22;39m" when colour is on, else the text.
std::string style_text(Style style, std::string_view text, bool colour);
std::string style_text(Style style, std::string_view text);

// "{severity}{ [X0000]}: {message}".
std::string diag_header_text(const AsmDiagnostic& diag);

// The plain one-line form: "Error: main.asm:12:1 - message" for a warning or
// error with a line, otherwise "Info: message".
std::string diag_display(const AsmDiagnostic& diag);

// The full layout of one diagnostic, every line ending in "\n".
std::string diag_console_text(const AsmDiagnostic& diag, bool colour);
// The text of print_diagnostic_lines and print_diagnostics_with_notes.
std::string diagnostic_lines_text(const std::vector<AsmDiagnostic>& diags, bool colour);
std::string diagnostics_with_notes_text(std::span<const AsmDiagnostic> diags, bool colour);

// Printing to stdout; each call writes its whole text at once and flushes.
// Write failures are ignored. While a ConsoleRedirect is alive on the calling thread,
// the texts go to its sink instead and nothing reaches stdout.
void print_styled_line(Style style, std::string_view text);
void print_styled_text(std::string_view text);
void diag_render_console(const AsmDiagnostic& diag);
// Info diagnostics only: the header and "file:line".
void print_diagnostic_lines(const std::vector<AsmDiagnostic>& diags);
// Warnings and errors: the full layout with a single caret, also showing the
// source line of a diagnostic without a line.
void print_diagnostics_with_notes(const std::vector<AsmDiagnostic>& diags);
// "Detail: {}" in style 3 when enabled (the -vv lines).
void print_detail(bool enabled, std::string_view text);
// The text unstyled, as it is.
void print_plain_text(std::string_view text);

// Takes over this thread's console output for its lifetime: every text the print_*
// functions would write to stdout is handed to `sink` (an empty sink drops it). The
// language server assembles under one, as its stdout carries protocol messages only.
// Redirects nest; the innermost wins and the outer one is back when it ends.
class ConsoleRedirect {
 public:
  explicit ConsoleRedirect(std::function<void(std::string_view)> sink);
  ~ConsoleRedirect();
  ConsoleRedirect(const ConsoleRedirect&) = delete;
  ConsoleRedirect& operator=(const ConsoleRedirect&) = delete;
  void deliver(std::string_view text);

 private:
  std::function<void(std::string_view)> sink_;
  ConsoleRedirect* outer_;
};

// Orders diagnostics by file name (byte order), then line; stable otherwise.
bool diagnostic_position_less(const AsmDiagnostic& a, const AsmDiagnostic& b);
void sort_diagnostics_by_position(std::vector<AsmDiagnostic>& diags);

}  // namespace morvane
