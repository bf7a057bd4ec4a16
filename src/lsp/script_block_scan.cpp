// Assembly lines are searched for the `!vesk` keyword outside quotes and comments, as the
// assembly language writes them (`;` and `//` comments, quotes without escapes). From the
// block's opening brace on the text is Lua, so the brace that closes it is found by the
// assembler's own brace scanner: the server and the assembler then agree about where a block
// ends, even with braces in Lua strings, long brackets or `--` comments.
#include "lsp/script_block_scan.hpp"

#include <algorithm>
#include <optional>

#include "assembler/brace_scanner.hpp"

namespace morvane::lsp {

namespace {

constexpr std::string_view kKeyword = "!vesk";

// The offset just past the `{` that opens a script block in an assembly text: the first
// `!vesk` outside quotes and comments, then the first `{` after it outside them. None when
// the text opens no block.
std::optional<std::size_t> block_opening(std::string_view text) {
  char quote = 0;
  bool keyword_seen = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
      return std::nullopt;
    } else if (!keyword_seen && c == kKeyword.front() && text.compare(i, kKeyword.size(), kKeyword) == 0) {
      keyword_seen = true;
      i += kKeyword.size() - 1;
    } else if (keyword_seen && c == '{') {
      return i + 1;
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Reads the lines of `text` from `pos` on, `count` of them at most, into `state`; `mark` is
// called with the offset of each line before it is read.
template <class Mark>
void read_lines(std::string_view text, std::size_t pos, std::uint64_t count, ScriptBlockIndex::State& state,
                Mark&& mark) {
  for (std::uint64_t n = 0; n < count && pos < text.size(); ++n) {
    mark(n, pos);
    const std::size_t feed = text.find('\n', pos);
    std::string_view rest =
        text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
    pos = feed == std::string_view::npos ? text.size() : feed + 1;
    if (!rest.empty() && rest.back() == '\r' && feed != std::string_view::npos) rest.remove_suffix(1);

    if (state.inside) {
      const auto close = scan_brace_block(rest, state.scan);
      if (!close) continue;
      state.inside = false;
      rest.remove_prefix(*close + 1);
    }
    // The assembly text after a block that closed on this line may open another one.
    while (const auto open = block_opening(rest)) {
      rest.remove_prefix(*open);
      state.scan = BraceScanState{};
      const auto close = scan_brace_block(rest, state.scan);
      if (!close) {
        state.inside = true;
        break;
      }
      rest.remove_prefix(*close + 1);
    }
  }
}

}  // namespace

bool lsp_script_block_scan(std::string_view text, std::uint32_t line) {
  ScriptBlockIndex::State state;
  read_lines(text, 0, line, state, [](std::uint64_t, std::size_t) {});
  return state.inside;
}

ScriptBlockIndex::ScriptBlockIndex(std::string_view text) : text_size_(text.size()) {
  State state;
  read_lines(text, 0, text.size() + 1, state, [&](std::uint64_t n, std::size_t offset) {
    if (n % kLinesPerMark == 0) marks_.push_back(Mark{offset, state});
  });
}

bool ScriptBlockIndex::inside(std::string_view text, std::uint32_t line) const {
  if (text.size() != text_size_ || marks_.empty()) return lsp_script_block_scan(text, line);
  const std::size_t k = std::min<std::size_t>(line / kLinesPerMark, marks_.size() - 1);
  State state = marks_[k].state;
  read_lines(text, marks_[k].offset, line - k * kLinesPerMark, state, [](std::uint64_t, std::size_t) {});
  return state.inside;
}

}  // namespace morvane::lsp
