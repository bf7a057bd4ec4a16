// AsmDiagnostic: what the system reports to a user (severity, code, message,
// position with its source line, caret, help and notes), with the constructors
// and modifiers every component uses. Plain value types; no shared state.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "diag/asm_error.hpp"

namespace morvane {

enum class Severity : std::uint8_t { Info, Message, Warning, Error, FatalError };

// "Info", "Message", "Warning", "Error", "Fatal Error".
std::string_view severity_name(Severity severity);
// I, M, W, E, F: the letter before a code (E1003).
char severity_letter(Severity severity);

// The file name used for I/O failures that have no file of their own.
inline constexpr std::string_view kProgramPseudoFile = "Morvane";

// A position handed to the constructors. A negative line means "no line"
// (and then the column means nothing). Columns are 0-based, in characters.
struct DiagLocation {
  std::string file;
  std::int64_t line = -1;
  std::uint64_t column = 0;

  friend bool operator==(const DiagLocation&, const DiagLocation&) = default;
};

struct DiagNote {
  std::string file;
  std::int64_t line = 0;
  std::uint64_t column = 0;
  std::string text;

  friend bool operator==(const DiagNote&, const DiagNote&) = default;
};

struct AsmDiagnostic {
  std::string file;
  std::int64_t line = -1;    // negative: no position
  std::uint64_t column = 0;  // 0-based character column of the caret
  std::string message;
  std::string source_line;  // empty: none
  std::vector<DiagNote> notes;
  std::optional<std::string> help;
  std::uint64_t caret_width = 0;  // 0 is shown as one caret
  std::uint32_t code = 0;         // 0: no code
  Severity severity = Severity::Error;

  bool has_line() const { return line >= 0; }
  friend bool operator==(const AsmDiagnostic&, const AsmDiagnostic&) = default;
};

// The note text that points at the real position of a statement.
inline constexpr std::string_view kAssembledHereNote = "assembled at this position";

// Constructors. A new diagnostic has no source line, notes or help, and caret width 0.
AsmDiagnostic diag_new(Severity severity, std::uint32_t code, DiagLocation location, std::string message);
AsmDiagnostic diag_new_str(Severity severity, std::uint32_t code, DiagLocation location,
                           std::string_view message);
// Fatal Error, code 0, the file, no line.
AsmDiagnostic diag_fatal(std::string_view file, std::string message);
// Error, code 0, the file, no line.
AsmDiagnostic diag_error_str(std::string_view message, std::string_view file);
// Warning with a code, the file, no line.
AsmDiagnostic diag_warning_str(std::string_view message, std::string_view file, std::uint32_t code);
// The error's message at the location; the code is passed (by convention
// asm_error_code of the same error).
AsmDiagnostic diag_from_asm_error(Severity severity, std::uint32_t code, DiagLocation location,
                                  const AsmError& error);
AsmDiagnostic diag_error_from_asm_error(std::uint32_t code, DiagLocation location, AsmError&& error);
// Shorthand: an Error with the error's own code at the location.
AsmDiagnostic diag_error_at(DiagLocation location, const AsmError& error);
// Fatal Error on the pseudo-file "Morvane" with the system's description of the error.
AsmDiagnostic diag_from_io_error(std::error_code error);
AsmDiagnostic diag_from_io_error(std::string description);

// Modifiers: each takes the diagnostic and gives it back changed.
AsmDiagnostic diag_with_source_line(AsmDiagnostic diag, std::string text);
AsmDiagnostic diag_with_source_line_str(AsmDiagnostic diag, std::string_view text);
// An absent help clears it.
AsmDiagnostic diag_with_help(AsmDiagnostic diag, std::optional<std::string> help);
AsmDiagnostic diag_with_help_str(AsmDiagnostic diag, std::string_view help);
// Appends the note "assembled at this position" at the location.
AsmDiagnostic diag_add_assembled_here_note(AsmDiagnostic diag, const DiagLocation& location);
// Places the caret under the first name quoted in backticks in the message that
// occurs as a word of the source line; leaves column and width as they are when
// none does.
AsmDiagnostic diag_set_span_from_backticks(AsmDiagnostic diag);

// Readable test output (GoogleTest finds it by argument lookup).
void PrintTo(const AsmDiagnostic& diag, std::ostream* os);

// In-place forms of the modifiers, for code that holds a diagnostic in a list.
void diag_set_span_from_backticks_in_place(AsmDiagnostic& diag);

}  // namespace morvane
