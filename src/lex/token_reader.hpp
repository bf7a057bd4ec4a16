// The token reader: turns a source text into tokenised lines, one line at a time (words, quoted
// texts, operator characters, separators; comments and BOMs dropped; two-character operators
// merged; the line folded and closed with EOL).
// A reader belongs to one caller and is not shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/asm_error.hpp"
#include "diag/diagnostic.hpp"
#include "lex/fold.hpp"
#include "lex/token.hpp"
#include "lex/word_memo.hpp"
#include "support/result.hpp"

namespace morvane {

inline constexpr std::string_view kDefaultOperatorChars = "()*/+-<>=^&|";
inline constexpr std::string_view kDefaultSeparators = ",{}";
inline constexpr std::string_view kInvalidUtf8Message = "stream did not contain valid UTF-8";

class TokenReader {
 public:
  // A reader over `input`, starting at byte `start`.
  explicit TokenReader(std::string input, std::size_t start = 0);

  // The next tokenised line (ending with EOL), or the reader's diagnostic for it. At the end of
  // the input: a line holding one EOF entry (empty text, column 0), again on every further call.
  Result<TokenLine, AsmDiagnostic> read();
  // The same routine, for the in-memory assembly of open documents.
  Result<TokenLine, AsmDiagnostic> read_in_memory() { return read(); }
  // read() without the copy: the line's entries as the reader holds them, valid until the next
  // call. At the end of the input the single EOF entry, as read() gives it. The entries of a
  // line are not kept in last_line().
  Result<std::span<const LexToken>, AsmDiagnostic> read_view();
  // Long lines in parts. With a part size set, read_view() hands out a line of more entries
  // than that in parts: each part but the last ends with a comma that stands outside
  // parentheses, after at least that many entries, and only the last ends with EOL. The line
  // is checked whole before its first part is handed out, so that a line the reader refuses
  // fails as it would in one piece; the parts then hold exactly the entries the line in one
  // piece would. A part stays valid until the part after the next one is read (or the next
  // line). 0 hands out every line whole, as before.
  void set_part_size(std::size_t entries) { part_size_ = pause_at_ = entries == 0 ? kNone : entries; }
  // Whether the line read last has parts not handed out yet.
  bool line_has_more() const { return paused_; }
  // The next part of the line read last; empty when it has none.
  std::span<const LexToken> next_part() { return read_part(part_size_); }
  // All of the rest of the line read last, in one part; empty when it has none.
  std::span<const LexToken> rest_of_line() { return read_part(kNone); }
  // The same routine handed out one entry at a time (each line's EOL included); no token at all
  // at the end of the input. A diagnostic stands in place of a token; the next call goes on with
  // the next line. This form does not keep last_line().
  Result<std::optional<LexToken>, AsmDiagnostic> read_first_pass();
  // The first-pass form without copies: a pointer to the next entry inside the reader, which the
  // caller may move from and which stays valid until the next call; nullptr at the end of the
  // input. read_first_pass() is this plus a move.
  Result<LexToken*, AsmDiagnostic> next_first_pass_entry();

  // Classifies the pending word, if any, and appends it ending at `end_column`.
  void flush_word(uint64_t end_column);

  // Fatal Error diagnostics at the reader's file, line and line text.
  AsmDiagnostic diag_from_message(std::string_view message, uint64_t column) const;
  AsmDiagnostic diag_from_error(const AsmError& error, uint64_t column) const;

  // Character sets: each character of a separator or operator set is a token by itself.
  void set_separators(std::string_view chars);
  void set_operator_chars(std::string_view chars);

  const std::string& file_name() const { return file_name_; }
  void set_file_name(std::string name) { file_name_ = std::move(name); }
  // Lines read so far; the first line is 1.
  uint64_t line_number() const { return line_number_; }
  // The current line with its terminator.
  std::string_view line_text() const {
    return std::string_view(input_).substr(line_begin_, line_size_);
  }
  // Byte offset of the next line in the input.
  std::size_t position() const { return pos_; }
  std::optional<uint64_t> comment_column() const { return comment_column_; }
  bool line_begins_with_white_space() const { return begins_with_white_space_; }
  bool line_ended_in_quotation() const { return ended_in_quotation_; }
  const TokenLine& last_line() const { return last_line_; }
  const Token& previous_token() const;

 private:
  enum class LineStatus { Line, End, Failed };

  // Reads and folds the next line; on failure the diagnostic waits in failure_. A long line
  // is handed out in parts while pause_at_ says so (see set_part_size).
  LineStatus read_next_line();
  // Folds the entries scanned for the line (or the part of it) into folded_, following the
  // previous token as a whole line does.
  std::optional<FoldError> fold_scanned();
  // The line whose scanning paused after its first part: checks the rest of it, then scans
  // the first part again to hand it out.
  LineStatus read_parted_line();
  // Scans and folds the next part of a paused line, pausing again at `pause_at` entries.
  std::span<const LexToken> read_part(std::size_t pause_at);
  // The line read last was handed out in parts: the previous token becomes the one its end
  // left, as the line in one piece would have.
  void end_parted_line();
  // The part in folded_ as handed out: without its EOL while more parts follow.
  std::span<const LexToken> folded_part() const {
    return std::span<const LexToken>(folded_.data(), paused_ ? folded_size_ - 1 : folded_size_);
  }
  // True when the input's bytes from `begin` to `end` are all ASCII, which is known without a
  // look at most lines: the bytes from ascii_from_ up to ascii_until_ (a non-ASCII byte or the
  // end of the input) are ASCII.
  bool line_is_ascii(std::size_t begin, std::size_t end);
  AsmDiagnostic take_failure();
  std::optional<AsmDiagnostic> scan_line();
  // Scans `line`, the current line, from byte `i`, the character column `col`, until its end
  // or a pause.
  std::optional<AsmDiagnostic> scan_from(std::string_view line, std::size_t i, uint64_t col);
  // Resets what scanning a line starts from.
  void begin_line_scan();
  // scan_from and fold_scanned for the parts of a long line, kept out of the reading of lines
  // in one piece.
  [[gnu::noinline]] std::optional<AsmDiagnostic> scan_part(std::size_t i, uint64_t col);
  [[gnu::noinline]] std::optional<FoldError> fold_part();
  // Pauses scanning when it may pause after the entry just appended, which ends at byte `i`
  // and column `col`; false otherwise. Out of line: scanning reaches it only in long lines.
  [[gnu::noinline, gnu::cold]] bool pause_after_comma(std::size_t i, uint64_t col);
  // True when scanning may pause after the entry just appended: a comma outside parentheses,
  // with the line folded up to it.
  bool may_pause() const {
    return fold_stop_ == kNone && open_paren_ == kNone && line_tokens_[used_ - 1].token.is_punct(Punct::Comma);
  }
  void flush_pending(uint64_t end_column);
  void flush_at(uint64_t column);
  // Classifies a word and appends it as an entry at `column`; `key` is the word's memo key.
  void push_word_entry(std::string_view word, uint64_t key, uint64_t column);
  // True when the fast path of scanning ends a word at this byte as flushing the pending word
  // would: white space, or a separator or operator character without a rule of its own.
  bool ends_word_plainly(char c) const;
  void push_char_entry(char32_t c, std::string_view bytes, uint64_t column);
  void push_ascii_char_entry(char c, uint64_t column);
  // The fast path of scanning, from byte `i` on: ASCII characters without a rule of their own
  // (word characters, white space, separators and operator characters) and the colon. Gives the
  // position of the first other byte, or the end of the line; `col` follows.
  std::size_t scan_plain(std::string_view line, std::size_t i, uint64_t& col);
  bool try_merge(char c);
  bool is_separator(char32_t c) const;
  bool is_operator_char(char32_t c) const;
  void rebuild_char_classes();
  static void decode_chars(std::string_view chars, std::u32string& into);
  // The end of the run of bytes from `from` on whose flags are exactly `flags`.
  std::size_t run_end(std::string_view line, std::size_t from, uint8_t flags) const;

  std::string input_;
  std::size_t pos_ = 0;
  std::string file_name_;
  uint64_t line_number_ = 0;
  // The current line as a range of input_, so that moving the reader keeps it valid.
  std::size_t line_begin_ = 0;
  std::size_t line_size_ = 0;
  std::size_t ascii_from_ = std::string::npos;
  std::size_t ascii_until_ = 0;

  std::u32string separators_;
  std::u32string operator_chars_;
  // Flags of each byte: white space, separator, operator character, own rule; non-ASCII.
  uint8_t byte_flags_[256] = {};
  // The token of each ASCII separator and operator character (kind None for the others).
  struct CharToken {
    TokenKind kind = TokenKind::None;
    uint8_t code = 0;
  };
  CharToken char_tokens_[128];
  WordMemo memo_;

  LexToken& new_entry();

  // The per-line lists keep spent entries past their logical sizes, to reuse their buffers.
  TokenLine line_tokens_;
  std::size_t used_ = 0;  // entries of line_tokens_ that belong to the line being scanned
  TokenLine folded_;
  std::size_t folded_size_ = 0;  // entries of folded_ that belong to the folded line
  FoldScratch fold_scratch_;
  // Folding as the line is read: a `c` takes the condition rule as it is appended and a `)`
  // folds its range at once, so that folding after the line has nothing left to do on most
  // lines. This stops at the first entry that could start a pseudo-call, at a nested or
  // unmatched parenthesis and at a range that folding refuses; folding the line goes on from
  // there (from the open `(` when there is one).
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t fold_stop_ = kNone;   // the entry where it stopped
  std::size_t open_paren_ = kNone;  // the `(` of an open range
  std::size_t folded_end_ = 0;      // one past the entry of the range folded last; 0 for none
  void fold_begin() {
    fold_stop_ = kNone;
    open_paren_ = kNone;
    folded_end_ = 0;
  }
  // Folds the entry appended last.
  void fold_last();
  // The cases of fold_last that it keeps out of line: the register c and parentheses.
  [[gnu::noinline]] void fold_register_c();
  [[gnu::noinline]] void fold_paren(bool open);
  void stop_folding(std::size_t at) { fold_stop_ = open_paren_ != kNone ? open_paren_ : at; }
  // What folding while reading has settled of the line.
  FoldProgress fold_progress() const;
  std::size_t cursor_ = 0;  // next entry of folded_ for the first-pass form
  TokenLine last_line_;
  // The previous token, followed without copying it: while trail_ points at an entry of the
  // folded line (which stays as it is until the next call, except in the first-pass form), the
  // token is that entry's; previous_ holds it once that line is gone.
  FoldTrail trail_;
  Token previous_ = Token::eof();
  void keep_previous(const std::vector<LexToken>& entries);

  // The pending word: a range of the line while its bytes are contiguous there (the usual case),
  // else a buffer (after an escape, or a dropped BOM inside it).
  std::string_view pending() const;
  // Every character pended adds at least one byte, so the count of characters alone tells.
  bool pending_empty() const { return pending_chars_ == 0; }
  void pend(std::size_t at, std::size_t size, uint64_t chars);
  void pend_char(char c);
  void pending_pop_back();
  void pending_to_buffer();
  void pending_reset();

  std::string_view scan_text_;  // the line being scanned
  std::string pending_;
  bool pending_buffered_ = false;
  std::size_t pending_begin_ = 0;
  std::size_t pending_size_ = 0;
  uint64_t pending_chars_ = 0;
  std::optional<uint64_t> comment_column_;
  bool begins_with_white_space_ = false;
  bool ended_in_quotation_ = false;
  bool at_end_ = false;

  // Reading a line in parts. Scanning pauses once pause_at_ entries are scanned, at a comma
  // that may_pause() accepts; it goes on from resume_at_ (a byte of the line) and
  // resume_column_. kNone never pauses: the forms other than read_view read whole lines.
  std::size_t part_size_ = kNone;
  std::size_t pause_at_ = kNone;
  bool paused_ = false;
  std::size_t resume_at_ = 0;
  uint64_t resume_column_ = 0;
  bool earlier_parts_ = false;  // the line has entries in parts handed out before this one
  bool parted_line_ = false;    // the line read last was handed out in parts
  // The end of the parted line as checking it whole found it: the previous token it leaves
  // and the facts about the line that only its end tells.
  struct PartedEnd {
    TokenKind kind = TokenKind::Eof;
    uint8_t code = 0;
    Token previous;
    std::optional<uint64_t> comment_column;
    bool ended_in_quotation = false;
  };
  PartedEnd parted_end_;
  std::optional<AsmDiagnostic> failure_;
};

// The free-function forms of the reader's operations.
inline TokenReader token_reader_new(std::string input, std::size_t start = 0) {
  return TokenReader(std::move(input), start);
}
inline Result<TokenLine, AsmDiagnostic> token_reader_read(TokenReader& r) { return r.read(); }
inline Result<TokenLine, AsmDiagnostic> token_reader_read_in_memory(TokenReader& r) {
  return r.read_in_memory();
}
inline Result<std::optional<LexToken>, AsmDiagnostic> token_reader_read_first_pass(TokenReader& r) {
  return r.read_first_pass();
}
inline void token_reader_flush_word(TokenReader& r, uint64_t end_column) { r.flush_word(end_column); }
inline AsmDiagnostic reader_diag_from_message(const TokenReader& r, std::string_view message,
                                              uint64_t column) {
  return r.diag_from_message(message, column);
}
inline AsmDiagnostic reader_diag_from_error(const TokenReader& r, const AsmError& error,
                                            uint64_t column) {
  return r.diag_from_error(error, column);
}

// Splits a line into its content and its ending: the content is the text without its trailing
// LF characters and then without its trailing CR characters; the ending is the rest.
std::pair<std::string_view, std::string_view> scan_next_line(std::string_view line_text);

}  // namespace morvane
