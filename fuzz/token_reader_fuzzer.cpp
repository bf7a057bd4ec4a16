// The token reader over any bytes. Besides not crashing, its two ways of handing out lines
// must agree: whole lines (what the statement loop reads) and the entry-at-a-time form with
// its moved-out entries give the same entries, the same diagnostics, line numbers and
// previous token after every line.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lex/token_reader.hpp"

using namespace morvane;

namespace {

struct LineResult {
  std::vector<LexToken> entries;
  std::optional<AsmDiagnostic> diagnostic;
  std::uint64_t line_number = 0;
  Token previous;

  friend bool operator==(const LineResult&, const LineResult&) = default;
};

TokenReader reader_over(const std::string& text) {
  TokenReader reader(text);
  reader.set_separators(kDefaultSeparators);
  reader.set_operator_chars(kDefaultOperatorChars);
  return reader;
}

// Every line read yields at least one byte of the input, so more results than that is a
// reader that stopped moving.
void check_progress(const std::vector<LineResult>& lines, const std::string& text) {
  if (lines.size() > text.size()) std::abort();
}

std::vector<LineResult> whole_lines(const std::string& text) {
  TokenReader reader = reader_over(text);
  std::vector<LineResult> lines;
  for (;;) {
    auto line = reader.read();
    if (!line) {
      lines.push_back({{}, std::move(line).error(), reader.line_number(), reader.previous_token()});
    } else {
      if (line->size() == 1 && line->front().token.is(TokenKind::Eof)) break;
      lines.push_back({std::move(line).value(), std::nullopt, reader.line_number(), reader.previous_token()});
    }
    check_progress(lines, text);
  }
  // The end is sticky.
  auto again = reader.read();
  if (!again || again->size() != 1 || !again->front().token.is(TokenKind::Eof)) std::abort();
  return lines;
}

std::vector<LineResult> entry_at_a_time(const std::string& text) {
  TokenReader reader = reader_over(text);
  std::vector<LineResult> lines;
  std::vector<LexToken> current;
  for (;;) {
    auto next = reader.read_first_pass();
    if (!next) {
      // Diagnostics come for whole lines, never in the middle of one.
      if (!current.empty()) std::abort();
      lines.push_back({{}, std::move(next).error(), reader.line_number(), reader.previous_token()});
    } else if (!*next) {
      if (!current.empty()) std::abort();
      break;
    } else {
      const bool ends_line = (*next)->token.is(TokenKind::Eol);
      current.push_back(std::move(**next));
      if (!ends_line) continue;
      lines.push_back({std::move(current), std::nullopt, reader.line_number(), reader.previous_token()});
      current.clear();
    }
    check_progress(lines, text);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (whole_lines(text) != entry_at_a_time(text)) std::abort();

  // The character sets that message templates read their fields with.
  TokenReader fields(text);
  fields.set_separators(",");
  fields.set_operator_chars("()*/+-<>=^&|");
  for (std::size_t lines = 0; lines <= size; ++lines) {
    auto line = fields.read();
    if (line && line->size() == 1 && line->front().token.is(TokenKind::Eof)) return 0;
  }
  std::abort();  // the reader stopped moving
}
