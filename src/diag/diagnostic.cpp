/*
 * Builds diagnostics and works out which part of a source line one should point at. The
 * constructors all end in diag_new, and the functions that add a source line, help or a note take
 * a diagnostic by value and return it, so calls can be chained. The span search compares names
 * quoted in the message with words of the source line, so both texts must be set before it runs.
 */
#include "diag/diagnostic.hpp"

#include <ostream>
#include <utility>

#include "support/utf8.hpp"

namespace morvane {

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::Info:
      return "Info";
    case Severity::Message:
      return "Message";
    case Severity::Warning:
      return "Warning";
    case Severity::Error:
      return "Error";
    case Severity::FatalError:
      return "Fatal Error";
  }
  // A number that is no enumerator counts as an error here and in severity_letter, so name and
  // letter agree.
  return "Error";
}

char severity_letter(Severity severity) {
  switch (severity) {
    case Severity::Info:
      return 'I';
    case Severity::Message:
      return 'M';
    case Severity::Warning:
      return 'W';
    case Severity::Error:
      return 'E';
    case Severity::FatalError:
      return 'F';
  }
  return 'E';
}

// The column is printed as stored, counted from 0, whereas the console texts add 1.
void PrintTo(const AsmDiagnostic& d, std::ostream* os) {
  *os << severity_name(d.severity);
  if (d.code != 0) *os << " [" << severity_letter(d.severity) << d.code << "]";
  *os << " " << d.file << ":" << d.line << ":" << d.column << " \"" << d.message << "\"";
  if (d.help) *os << " help: \"" << *d.help << "\"";
  for (const auto& n : d.notes) *os << " note " << n.file << ":" << n.line << ": " << n.text;
}

// Sets the position, message, code and severity; source line, help, notes and caret width keep
// their defaults until a later call fills them.
AsmDiagnostic diag_new(Severity severity, std::uint32_t code, DiagLocation location, std::string message) {
  AsmDiagnostic d;
  d.file = std::move(location.file);
  d.line = location.line;
  d.column = location.column;
  d.message = std::move(message);
  d.code = code;
  d.severity = severity;
  return d;
}

AsmDiagnostic diag_new_str(Severity severity, std::uint32_t code, DiagLocation location,
                           std::string_view message) {
  return diag_new(severity, code, std::move(location), std::string(message));
}

// Only a file is given, so the location gets line -1 and column 0. With code 0 the header shows no
// code.
AsmDiagnostic diag_fatal(std::string_view file, std::string message) {
  return diag_new(Severity::FatalError, 0, DiagLocation{std::string(file), -1, 0}, std::move(message));
}

AsmDiagnostic diag_error_str(std::string_view message, std::string_view file) {
  return diag_new(Severity::Error, 0, DiagLocation{std::string(file), -1, 0}, std::string(message));
}

AsmDiagnostic diag_warning_str(std::string_view message, std::string_view file, std::uint32_t code) {
  return diag_new(Severity::Warning, code, DiagLocation{std::string(file), -1, 0}, std::string(message));
}

AsmDiagnostic diag_from_asm_error(Severity severity, std::uint32_t code, DiagLocation location,
                                  const AsmError& error) {
  return diag_new(severity, code, std::move(location), asm_error_message(error));
}

AsmDiagnostic diag_error_from_asm_error(std::uint32_t code, DiagLocation location, AsmError&& error) {
  // Moving into a local takes the values away from the caller's error. The message is built as a
  // string of its own, so nothing refers to the local afterwards.
  AsmError consumed = std::move(error);
  return diag_from_asm_error(Severity::Error, code, std::move(location), consumed);
}

// The code comes from the error's kind here; the functions above let the caller choose it.
AsmDiagnostic diag_error_at(DiagLocation location, const AsmError& error) {
  return diag_from_asm_error(Severity::Error, asm_error_code(error), std::move(location), error);
}

AsmDiagnostic diag_from_io_error(std::error_code error) { return diag_from_io_error(error.message()); }

AsmDiagnostic diag_from_io_error(std::string description) {
  return diag_fatal(kProgramPseudoFile, std::move(description));
}

AsmDiagnostic diag_with_source_line(AsmDiagnostic diag, std::string text) {
  diag.source_line = std::move(text);
  return diag;
}

AsmDiagnostic diag_with_source_line_str(AsmDiagnostic diag, std::string_view text) {
  diag.source_line = std::string(text);
  return diag;
}

AsmDiagnostic diag_with_help(AsmDiagnostic diag, std::optional<std::string> help) {
  // Replaces any earlier help, and an empty optional removes it.
  diag.help = std::move(help);
  return diag;
}

AsmDiagnostic diag_with_help_str(AsmDiagnostic diag, std::string_view help) {
  diag.help = std::string(help);
  return diag;
}

AsmDiagnostic diag_add_assembled_here_note(AsmDiagnostic diag, const DiagLocation& location) {
  diag.notes.push_back(
      DiagNote{location.file, location.line, location.column, std::string(kAssembledHereNote)});
  return diag;
}

namespace {

// The dot and the at sign count as part of a name, so "foo.bar" and "@loop" each stay one word,
// while "#" or a comma ends one.
bool is_name_char(char32_t c) { return c == '_' || c == '.' || c == '@' || is_alnum_char(c); }

struct Word {
  std::size_t column;  // in characters
  std::size_t length;  // in characters
  std::string text;
};

// Splits the line into runs of name characters. Columns advance per character, not per byte, to
// match what the caret line expects: "lda foo.bar" gives "lda" at 0 with length 3 and "foo.bar" at
// 4 with length 7.
std::vector<Word> words_of(std::string_view line) {
  std::vector<Word> words;
  std::size_t pos = 0;
  std::size_t column = 0;
  bool in_word = false;
  while (pos < line.size()) {
    const std::size_t start = pos;
    const char32_t c = utf8_decode(line, pos);
    if (is_name_char(c)) {
      if (!in_word) {
        words.push_back(Word{column, 0, {}});
        in_word = true;
      }
      words.back().length += 1;
      words.back().text.append(line.substr(start, pos - start));
    } else {
      in_word = false;
    }
    ++column;
  }
  return words;
}

bool word_matches(std::string_view word, std::string_view name) {
  if (!word.empty() && word.front() == '@') word.remove_prefix(1);
  if (word == name) return true;
  // Accepts the last part of a dotted name: "main.loop" matches "loop", but "myloop" does not, as
  // no dot stands before the match. The size check comes first so that the index cannot wrap.
  return word.size() > name.size() && word.ends_with(name) && word[word.size() - name.size() - 1] == '.';
}

}  // namespace

void diag_set_span_from_backticks_in_place(AsmDiagnostic& diag) {
  // A view into the diagnostic's own message. It stays valid because only the column and the caret
  // width are changed below.
  const std::string_view message = diag.message;
  std::vector<std::string_view> names;
  std::size_t piece = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= message.size(); ++i) {
    // Splitting at each backtick puts the quoted names in the odd pieces: "symbol `foo` unknown"
    // has "foo" as piece 1. The end of the message also closes a piece, so after an unpaired
    // backtick the rest counts as a name.
    if (i == message.size() || message[i] == '`') {
      if (piece % 2 == 1) names.push_back(message.substr(start, i - start));
      ++piece;
      start = i + 1;
    }
  }
  if (names.empty()) return;
  const auto words = words_of(diag.source_line);
  // Names are tried in message order, so the first name found anywhere on the line wins over later
  // ones. Without a match the span stays as it was.
  for (const auto name : names) {
    // An empty name would match any word that ends in a dot.
    if (name.empty()) continue;
    for (const auto& w : words) {
      if (word_matches(w.text, name)) {
        // The span covers the whole word, with any leading "@" and qualifier, even if only its
        // last part matched.
        diag.column = w.column;
        diag.caret_width = w.length;
        return;
      }
    }
  }
}

AsmDiagnostic diag_set_span_from_backticks(AsmDiagnostic diag) {
  diag_set_span_from_backticks_in_place(diag);
  return diag;
}

}  // namespace morvane
