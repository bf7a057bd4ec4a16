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

// The condition rule: `c` right after the mnemonic call, jr, jp or ret is the condition C, not
// the register. It follows the kind and code of the last entry walked.
struct ConditionRule {
  TokenKind prev_kind;
  uint8_t prev_code;

  void apply(Token& t) {
    if (prev_kind == TokenKind::Mnemonic && t.kind == TokenKind::Reg8 &&
        t.code == static_cast<uint8_t>(Reg8::C)) {
      const auto m = static_cast<Mnemonic>(prev_code);
      if (m == Mnemonic::Call || m == Mnemonic::Jr || m == Mnemonic::Jp || m == Mnemonic::Ret) {
        token_reset(t);
        t.kind = TokenKind::Condition;
        t.code = static_cast<uint8_t>(Condition::C);
      }
    }
    prev_kind = t.kind;
    prev_code = t.code;
  }
};

// True when the name of an Identifier entry is one of the pseudo-call names.
bool names_pseudo_call(const LexToken& e);

// True when folding may make the entry the start of a pseudo-call (sizeof, a name suffix, a
// script call), which takes the entries after it.
inline bool may_start_pseudo_call(const LexToken& e) {
  const Token& t = e.token;
  if (t.kind == TokenKind::Directive) return t.code == static_cast<uint8_t>(DirectiveKind::Vesk);
  if (t.kind != TokenKind::Identifier) return false;
  // Only s, _ and v (in either case) begin the call names; other characters never lower-case
  // to one of them.
  const auto c0 = static_cast<unsigned char>(t.text[0]);
  const bool may = c0 == 's' || c0 == 'S' || c0 == '_' || c0 == 'v' || c0 == 'V' || c0 >= 0x80;
  return may && names_pseudo_call(e);
}

// Folds the range of `line` from the `(` at `open` to the `)` that ends its first `size`
// entries, in place and as folding the whole line folds it there; `size` becomes the folded
// length. False, with nothing changed, for a range that folding refuses (folding the whole line
// then tells why).
bool fold_closed_range(std::vector<LexToken>& line, std::size_t open, std::size_t& size,
                       FoldScratch& scratch);

// How far a reader got folding a line while reading it: the first `settled` entries are folded
// (the condition rule taken, their parenthesis ranges folded), the last entry walked before
// entry `settled` had the kind and code `prev_*` (those of the trail when there is none), and
// `last_closed` tells that it was a `)` that closed a folded range.
struct FoldProgress {
  std::size_t settled = 0;
  TokenKind prev_kind = TokenKind::Eof;
  uint8_t prev_code = 0;
  bool last_closed = false;
};

// Closes a folded line of `size` entries with its EOL entry, reusing a spent entry.
inline void append_eol(std::vector<LexToken>& line, std::size_t size, uint64_t eol_column) {
  LexToken& eol = size < line.size() ? line[size] : line.emplace_back();
  eol.text.clear();
  token_reset(eol.token);
  eol.token.kind = TokenKind::Eol;
  eol.column = eol_column;
}

// The walk of fold_line_settled over the entries that are not settled.
std::optional<FoldError> fold_line_rest(std::vector<LexToken>& line, std::size_t count,
                                        const FoldProgress& progress, std::vector<LexToken>& out,
                                        std::size_t& out_count, FoldTrail& trail,
                                        uint64_t eol_column, FoldScratch& scratch);

// fold_line_reusing(trail form) for a line of which `progress` is settled: only the entries from
// there on are walked, which on most lines are none.
inline std::optional<FoldError> fold_line_settled(std::vector<LexToken>& line, std::size_t count,
                                                  const FoldProgress& progress,
                                                  std::vector<LexToken>& out,
                                                  std::size_t& out_count, FoldTrail& trail,
                                                  uint64_t eol_column, FoldScratch& scratch) {
  if (progress.settled != count)
    return fold_line_rest(line, count, progress, out, out_count, trail, eol_column, scratch);
  if (count != 0) {
    trail = progress.last_closed
                ? FoldTrail{TokenKind::Operator, static_cast<uint8_t>(Operator::RParen),
                            FoldTrail::Source::CloseParen, 0}
                : FoldTrail{progress.prev_kind, progress.prev_code, FoldTrail::Source::Entry,
                            count - 1};
  }
  append_eol(line, count, eol_column);
  out.swap(line);
  out_count = count + 1;
  return std::nullopt;
}

}  // namespace morvane
