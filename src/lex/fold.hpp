// Folding of one tokenised line: pseudo-calls (sizeof, name suffixes, script calls) become one
// entry, `c` after call/jr/jp/ret becomes a condition, parenthesised operands become groups,
// indirect registers, (hl) or indexed operands, parentheses are checked, and EOL is appended.
// Pure functions over caller-owned lists: thread-safe as long as the lists are not shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lex/token.hpp"

namespace morvane {

// A failure of folding: the message ("unmatched `)`", "unclosed `(`", "expected `+` or `-`")
// and the column it points at.
struct FoldError {
  std::string message;
  uint64_t column = 0;
};

inline constexpr std::string_view kUnmatchedCloseParen = "unmatched `)`";
inline constexpr std::string_view kUnclosedParen = "unclosed `(`";
inline constexpr std::string_view kExpectedPlusOrMinus = "expected `+` or `-`";
// Parentheses open at once on one line are limited, so that the nesting of groups (which every
// later stage walks recursively) stays bounded whatever the input.
inline constexpr std::size_t kMaxParenDepth = 256;
inline constexpr std::string_view kParensTooDeep = "parentheses nested more than 256 deep";

// Working memory of folding that a caller folding many lines keeps, so that no line allocates it.
struct FoldScratch {
  struct OpenParen {
    std::size_t index;  // of the `(` in the folded line
    uint64_t column;
  };
  std::vector<OpenParen> open;

  // Item lists of earlier folds whose entries were taken for other tokens: a fold takes one to
  // overwrite in place, so that the tokens in it are neither destroyed nor built again.
  // The first `spare_count` hold items; the rest are empty.
  std::vector<std::vector<Token>> spare_lists;
  std::size_t spare_count = 0;

  // Keeps the items of `list`, which is left empty (and `list` gets an empty spare's buffer).
  void keep_list(std::vector<Token>& list) {
    if (spare_count == kMaxSpareLists) {
      list.clear();
      return;
    }
    if (spare_count == spare_lists.size()) spare_lists.emplace_back();
    list.swap(spare_lists[spare_count++]);
  }
  // Gives `list` (empty) the items of a kept list, if there is one.
  void reuse_list(std::vector<Token>& list) {
    if (spare_count != 0) list.swap(spare_lists[--spare_count]);
  }

  static constexpr std::size_t kMaxSpareLists = 16;
};

// Folds `line` (whose entries are moved from; it may be left swapped with the old `out`) into
// `out`, reading and updating `previous`, the token of the last entry walked, which carries over
// from line to line. On success `out` ends with an EOL entry at `eol_column`.
std::optional<FoldError> fold_line(std::vector<LexToken>& line, std::vector<LexToken>& out,
                                   Token& previous, uint64_t eol_column, FoldScratch& scratch);
inline std::optional<FoldError> fold_line(std::vector<LexToken>& line, std::vector<LexToken>& out,
                                          Token& previous, uint64_t eol_column) {
  FoldScratch scratch;
  return fold_line(line, out, previous, eol_column, scratch);
}

// The form the reader uses, over lists that keep spent entries beyond their logical sizes so
// that their buffers are reused: folds the first `count` entries of `line`; on success the
// folded line is the first `out_count` entries of `out`, and `line` holds `out`'s old entries.
std::optional<FoldError> fold_line_reusing(std::vector<LexToken>& line, std::size_t count,
                                           std::vector<LexToken>& out, std::size_t& out_count,
                                           Token& previous, uint64_t eol_column,
                                           FoldScratch& scratch);

// The previous token as folding follows it without copying it: its kind and code, which the
// condition rule reads, and where the token itself is after folding a line.
struct FoldTrail {
  enum class Source : uint8_t {
    Unchanged,   // the line walked no entry: the previous token is the one from before
    Entry,       // the entry at `index` of the folded line (of `line` after a failure)
    CloseParen,  // a `)` that closed a folded range
  };
  TokenKind kind = TokenKind::Eof;
  uint8_t code = 0;
  Source source = Source::Unchanged;
  std::size_t index = 0;
};

// fold_line_reusing with the previous token followed in `trail`: its kind and code are read,
// and all of it is set for the line folded.
std::optional<FoldError> fold_line_reusing(std::vector<LexToken>& line, std::size_t count,
                                           std::vector<LexToken>& out, std::size_t& out_count,
                                           FoldTrail& trail, uint64_t eol_column,
                                           FoldScratch& scratch);

}  // namespace morvane
