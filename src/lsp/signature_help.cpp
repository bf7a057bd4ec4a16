/*
 * Answers a signature help request from the cursor's line alone: the text before the cursor is
 * split into words, the mnemonic is looked up in the documentation table, and the commas after it
 * give the active operand. Each documented form is then cut into its operand texts at the commas
 * outside parentheses. No state is kept between calls.
 */
#include "lsp/signature_help.hpp"

#include <algorithm>
#include <limits>

#include "lsp/doc_tables.hpp"
#include "lsp/text_position.hpp"
#include "support/utf8.hpp"

namespace morvane::lsp {

namespace {

std::string trim_white_space(std::string_view text) {
  return std::string(without_trailing_white_space(text.substr(leading_white_space(text))));
}

}  // namespace

// Joins the words after the mnemonic with single spaces, then cuts at commas of depth 0. "LD r,
// (IX+d)" becomes "r, (IX+d)"; the comma at index 1 yields "r", and the rest from index 2 is
// trimmed to "(IX+d)".
std::vector<std::string> signature_operands(std::string_view signature) {
  const std::vector<std::string_view> pieces = white_space_words(signature);
  std::vector<std::string> parts;
  if (pieces.size() < 2) return parts;
  std::string operands(pieces[1]);
  for (std::size_t i = 2; i < pieces.size(); ++i) {
    operands.push_back(' ');
    operands.append(pieces[i]);
  }
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const char c = operands[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(trim_white_space(std::string_view(operands).substr(start, i - start)));
      start = i + 1;
    }
  }
  std::string last = trim_white_space(std::string_view(operands).substr(start));
  // An empty text after the last comma is dropped, whereas an empty one between two commas is kept
  // so that later operands keep their index.
  if (!last.empty()) parts.push_back(std::move(last));
  return parts;
}

std::optional<SignatureHelp> signature_help_at(std::string_view text, std::uint32_t line,
                                               std::uint32_t character) {
  const auto line_text = nth_line(text, line);
  if (!line_text) return std::nullopt;
  // Only what stands before the cursor counts; a character past the line's end takes the whole
  // line.
  const std::string_view typed = line_text->substr(0, byte_offset_of_utf16(*line_text, character));
  const std::vector<std::string_view> words = white_space_words(typed);
  if (words.empty()) return std::nullopt;
  std::string_view mnemonic = words[0];
  // A first word ending in a colon is a label, so the mnemonic is the second word; with the label
  // alone there is nothing to look up yet.
  if (mnemonic.ends_with(':')) {
    if (words.size() < 2) return std::nullopt;
    mnemonic = words[1];
  }
  const InstructionDoc* doc = find_instruction_doc(utf8_to_upper(mnemonic));
  if (doc == nullptr) return std::nullopt;

  // The first occurrence of the word may lie inside a label before it; a label holds no comma,
  // so the count is the same.
  const std::size_t after = typed.find(mnemonic) + mnemonic.size();
  // For "loop: LD A, " the count starts behind "LD" and finds one comma, so the active operand is
  // 1, the second.
  const auto commas = std::count(typed.begin() + static_cast<std::ptrdiff_t>(after), typed.end(), ',');
  const auto active = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(commas), std::numeric_limits<std::uint32_t>::max()));

  SignatureHelp help;
  help.active_parameter = active;
  // All forms share the same index, so a form with fewer operands than commas typed gets an index
  // beyond its last operand.
  for (std::string_view signature : doc->signatures)
    help.signatures.push_back(
        {std::string(signature), std::string(doc->description), signature_operands(signature), active});
  return help;
}

}  // namespace morvane::lsp
