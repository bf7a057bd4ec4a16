/*
 * Finds foldable blocks from the first word of each line, and locates the quoted file name on an
 * INCLUDE line. Open blocks wait on a stack, so a closing word is compared with the innermost
 * block only. Inner blocks are therefore finished before outer ones, and a final sort restores the
 * order of the text.
 */
#include "lsp/folding.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "lsp/feature_lines.hpp"
#include "lsp/text_position.hpp"
#include "support/utf8.hpp"

namespace morvane::lsp {

namespace {

struct BlockWords {
  std::string_view opener;
  std::string_view closer;
};

// Both words must be in lower case, because they are compared with the lower-cased result of
// first_word.
constexpr BlockWords kBlocks[] = {
    {"macro", "endm"},
    {"struct", "ends"},
    {"enum", "ende"},
    {"module", "endmodule"},
    {"interface", "endinterface"},
    {"rep", "endr"},
    {"test", "endtest"},
};

// The closing word of an opener; its index in kBlocks stands for the opener on the stack.
const BlockWords* block_of(std::string_view opener) {
  for (const BlockWords& b : kBlocks)
    if (b.opener == opener) return &b;
  return nullptr;
}

// The first word of a line before its comment, without its leading `!` and trailing `:`,
// lower-cased; empty when the line has none.
std::string first_word(std::string_view line) {
  line = line.substr(0, line.find(';'));
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  std::size_t end = line.size();
  while (pos < line.size()) {
    // Decoding moves `pos` past the character, so its first byte is remembered here for cutting
    // the word.
    const std::size_t at = pos;
    const bool blank = is_white_space_char(utf8_decode(line, pos));
    if (!blank && start == std::string_view::npos) start = at;
    if (blank && start != std::string_view::npos) {
      end = at;
      break;
    }
  }
  if (start == std::string_view::npos) return {};
  // For the line "  !Rep: 4" the word cut here is "!Rep:", and the result is "rep". A word of
  // nothing but these marks ends up empty, and the caller skips the line.
  std::string_view word = line.substr(start, end - start);
  while (word.starts_with('!')) word.remove_prefix(1);
  while (word.ends_with(':')) word.remove_suffix(1);
  return utf8_to_lower(word);
}

struct OpenBlock {
  const BlockWords* block;
  std::uint32_t line;
};

}  // namespace

std::vector<FoldingRange> folding_ranges(std::string_view text) {
  const std::vector<std::string_view> lines = document_lines(text);
  std::vector<OpenBlock> stack;
  std::vector<FoldingRange> ranges;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string word = first_word(lines[n]);
    if (word.empty()) continue;
    const auto line = static_cast<std::uint32_t>(n);
    // A plain `end` closes whichever block is innermost. A closer of another kind, such as `endm`
    // directly inside a struct, is no opener either, so it is ignored and the stack stays as it
    // is.
    if (word == "end" || (!stack.empty() && word == stack.back().block->closer)) {
      if (!stack.empty()) {
        ranges.push_back({stack.back().line, line});
        stack.pop_back();
      }
    } else if (const BlockWords* block = block_of(word)) {
      stack.push_back({block, line});
    }
  }
  std::sort(ranges.begin(), ranges.end(), [](const FoldingRange& a, const FoldingRange& b) {
    return a.start_line != b.start_line ? a.start_line < b.start_line : a.end_line < b.end_line;
  });
  return ranges;
}

std::optional<ProtocolRange> include_file_name_range(std::string_view text, std::uint64_t statement_line) {
  const std::uint64_t index = statement_line == 0 ? 0 : statement_line - 1;
  if (index > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const auto line = nth_line(text, static_cast<std::uint32_t>(index));
  if (!line) return std::nullopt;
  const std::size_t open = line->find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line->find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const auto l = static_cast<std::uint32_t>(index);
  // The quotes stay outside the range: in `INCLUDE "a.asm"` they stand at 8 and 14, which gives
  // characters 9 to 14, the end being exclusive.
  return ProtocolRange{{l, static_cast<std::uint32_t>(utf16_len_of_prefix(*line, open + 1))},
                       {l, static_cast<std::uint32_t>(utf16_len_of_prefix(*line, close))}};
}

}  // namespace morvane::lsp
