#include "lsp/signature_help.hpp"

#include <algorithm>
#include <limits>

#include "lsp/doc_tables.hpp"
#include "lsp/text_position.hpp"
#include "support/utf8.hpp"

namespace morvane::lsp {

namespace {

// The words of `text` split at white space (Unicode White_Space), without empty ones.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const bool blank = is_white_space_char(utf8_decode(text, pos));
    if (blank && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space_char(utf8_decode(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();)
    if (!is_white_space_char(utf8_decode(text, pos))) end = pos;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::vector<std::string> signature_operands(std::string_view signature) {
  const std::vector<std::string_view> pieces = words_of(signature);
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
  if (!last.empty()) parts.push_back(std::move(last));
  return parts;
}

std::optional<SignatureHelp> signature_help_at(std::string_view text, std::uint32_t line,
                                               std::uint32_t character) {
  const auto line_text = nth_line(text, line);
  if (!line_text) return std::nullopt;
  const std::string_view typed = line_text->substr(0, byte_offset_of_utf16(*line_text, character));
  const std::vector<std::string_view> words = words_of(typed);
  if (words.empty()) return std::nullopt;
  std::string_view mnemonic = words[0];
  if (mnemonic.ends_with(':')) {
    if (words.size() < 2) return std::nullopt;
    mnemonic = words[1];
  }
  const InstructionDoc* doc = find_instruction_doc(utf8_to_upper(mnemonic));
  if (doc == nullptr) return std::nullopt;

  // The first occurrence of the word may lie inside a label before it; a label holds no comma,
  // so the count is the same.
  const std::size_t after = typed.find(mnemonic) + mnemonic.size();
  const auto commas = std::count(typed.begin() + static_cast<std::ptrdiff_t>(after), typed.end(), ',');
  const auto active = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(commas), std::numeric_limits<std::uint32_t>::max()));

  SignatureHelp help;
  help.active_parameter = active;
  for (std::string_view signature : doc->signatures)
    help.signatures.push_back(
        {std::string(signature), std::string(doc->description), signature_operands(signature), active});
  return help;
}

}  // namespace morvane::lsp
