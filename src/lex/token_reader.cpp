// The token reader. Lines are views into the owned input; the per-line lists keep their capacity
// from line to line, so reading a typical line allocates nothing beyond long words.
#include "lex/token_reader.hpp"

#include "lex/classify.hpp"
#include "lex/fold.hpp"
#include "lex/number.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

// Flags of a byte. A byte without flags is an ASCII word character with no rule of its own, so
// runs of them join the pending word at once; kRule marks the characters that the line rules
// treat specially (quotes, `;`, `:`, `=` and the operators that merge), kNonAscii the bytes of
// other characters, which are decoded first.
enum CharFlags : uint8_t { kWhite = 1, kSeparator = 2, kOperatorChar = 4, kRule = 8, kNonAscii = 16 };

bool has_rule(char32_t c) {
  switch (c) {
    case '"': case '\'': case ';': case ':': case '=': case '&': case '<': case '|': case '>':
      return true;
    default:
      return false;
  }
}

bool is_white(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return is_white_space_char(c);
}

// The word ends in "af" once lower-cased (af' is one word, and so is leaf").
bool ends_in_af(std::string_view w) {
  const std::size_t n = w.size();
  return n >= 2 && (w[n - 2] == 'a' || w[n - 2] == 'A') && (w[n - 1] == 'f' || w[n - 1] == 'F');
}

}  // namespace

TokenReader::TokenReader(std::string input, std::size_t start)
    : input_(std::move(input)), pos_(start) {
  decode_chars(kDefaultSeparators, separators_);
  decode_chars(kDefaultOperatorChars, operator_chars_);
  rebuild_char_classes();
}

void TokenReader::decode_chars(std::string_view chars, std::u32string& into) {
  into.clear();
  for (std::size_t i = 0; i < chars.size();) into.push_back(utf8_decode(chars, i));
}

void TokenReader::set_separators(std::string_view chars) {
  std::u32string old = std::move(separators_);
  decode_chars(chars, separators_);
  // A run sets the sets it already has before every pass; only a change needs new classes.
  if (separators_ != old) rebuild_char_classes();
}

void TokenReader::set_operator_chars(std::string_view chars) {
  std::u32string old = std::move(operator_chars_);
  decode_chars(chars, operator_chars_);
  if (operator_chars_ != old) rebuild_char_classes();
}

void TokenReader::rebuild_char_classes() {
  for (int b = 128; b < 256; ++b) byte_flags_[b] = kNonAscii;
  for (char32_t c = 0; c < 128; ++c) {
    uint8_t flags = 0;
    if (is_white(c)) flags |= kWhite;
    if (has_rule(c)) flags |= kRule;
    byte_flags_[c] = flags;
    char_tokens_[c] = CharToken{};
  }
  for (char32_t c : separators_)
    if (c < 128) byte_flags_[c] |= kSeparator;
  for (char32_t c : operator_chars_)
    if (c < 128) byte_flags_[c] |= kOperatorChar;
  for (char32_t c = 0; c < 128; ++c) {
    if (byte_flags_[c] & (kSeparator | kOperatorChar)) {
      const char ch = static_cast<char>(c);
      const Token t = classify_word(std::string_view(&ch, 1));
      char_tokens_[c] = CharToken{t.kind, t.code};
    }
  }
}

bool TokenReader::is_separator(char32_t c) const {
  return c < 128 ? (byte_flags_[c] & kSeparator) != 0
                 : separators_.find(c) != std::u32string::npos;
}

bool TokenReader::is_operator_char(char32_t c) const {
  return c < 128 ? (byte_flags_[c] & kOperatorChar) != 0
                 : operator_chars_.find(c) != std::u32string::npos;
}

AsmDiagnostic TokenReader::diag_from_message(std::string_view message, uint64_t column) const {
  uint32_t code = 0;
  if (message == kUnmatchedCloseParen)
    code = asm_error_code(AsmErrorKind::UnmatchedCloseParen);
  else if (message == kUnclosedParen)
    code = asm_error_code(AsmErrorKind::UnclosedParen);
  DiagLocation at{file_name_, static_cast<int64_t>(line_number_), column};
  return diag_with_source_line_str(diag_new_str(Severity::FatalError, code, std::move(at), message),
                                   line_text());
}

AsmDiagnostic TokenReader::diag_from_error(const AsmError& error, uint64_t column) const {
  DiagLocation at{file_name_, static_cast<int64_t>(line_number_), column};
  return diag_with_source_line_str(
      diag_from_asm_error(Severity::FatalError, asm_error_code(error), std::move(at), error),
      line_text());
}

void TokenReader::flush_word(uint64_t end_column) {
  // From outside, the reader may have moved since its line was scanned.
  scan_text_ = line_text();
  flush_pending(end_column);
}

[[gnu::always_inline]] inline void TokenReader::flush_pending(uint64_t end_column) {
  if (pending_empty()) return;
  flush_at(end_column - pending_chars_);
}

[[gnu::always_inline]] inline LexToken& TokenReader::new_entry() {
  // Entries of earlier lines are reused in place, so their strings keep their buffers.
  // (Iterators compare without dividing by the size of an entry.)
  if (line_tokens_.begin() + static_cast<std::ptrdiff_t>(used_) < line_tokens_.end()) {
    LexToken& e = line_tokens_[used_++];
    // The list of a folded token goes on to serve a later fold.
    if (!e.token.list.empty()) fold_scratch_.keep_list(e.token.list);
    return e;
  }
  ++used_;
  return line_tokens_.emplace_back();
}

[[gnu::always_inline]] inline void TokenReader::push_word_entry(std::string_view word,
                                                              uint64_t key, uint64_t column) {
  LexToken& e = new_entry();
  assign_text(e.text, word);
  memo_.classify_into(word, key, e.token);
  e.column = column;
  fold_last();
}

void TokenReader::flush_at(uint64_t column) {
  if (pending_empty()) return;
  const std::string_view word = pending();
  push_word_entry(word, WordMemo::key_of(word), column);
  pending_reset();
}

bool TokenReader::ends_word_plainly(char c) const {
  const uint8_t flags = byte_flags_[static_cast<unsigned char>(c)];
  return flags == kWhite || (flags != 0 && (flags & (kRule | kWhite | kNonAscii)) == 0);
}

std::size_t TokenReader::run_end(std::string_view line, std::size_t from, uint8_t flags) const {
  while (from < line.size() && byte_flags_[static_cast<unsigned char>(line[from])] == flags) ++from;
  return from;
}

void TokenReader::pending_reset() {
  pending_.clear();
  pending_buffered_ = false;
  pending_begin_ = 0;
  pending_size_ = 0;
  pending_chars_ = 0;
}

std::string_view TokenReader::pending() const {
  return pending_buffered_ ? std::string_view(pending_)
                           : scan_text_.substr(pending_begin_, pending_size_);
}

void TokenReader::pending_to_buffer() {
  if (pending_buffered_) return;
  pending_.assign(scan_text_.substr(pending_begin_, pending_size_));
  pending_buffered_ = true;
}

[[gnu::always_inline]] inline void TokenReader::pend(std::size_t at, std::size_t size,
                                                   uint64_t chars) {
  pending_chars_ += chars;
  if (!pending_buffered_) {
    if (pending_size_ == 0) {
      pending_begin_ = at;
      pending_size_ = size;
      return;
    }
    if (pending_begin_ + pending_size_ == at) {
      pending_size_ += size;
      return;
    }
    pending_to_buffer();
  }
  pending_.append(scan_text_.substr(at, size));
}

void TokenReader::pend_char(char c) {
  pending_to_buffer();
  pending_ += c;
  ++pending_chars_;
}

void TokenReader::pending_pop_back() {
  if (pending_buffered_)
    pending_.pop_back();
  else
    --pending_size_;
  --pending_chars_;
}

void TokenReader::push_char_entry(char32_t c, std::string_view bytes, uint64_t column) {
  if (c < 128 && char_tokens_[c].kind != TokenKind::None) {
    push_ascii_char_entry(bytes[0], column);
    return;
  }
  LexToken& e = new_entry();
  assign_text(e.text, bytes);
  e.column = column;
  classify_word_into(bytes, e.token);
  fold_last();
}

[[gnu::always_inline]] inline void TokenReader::push_ascii_char_entry(char c, uint64_t column) {
  LexToken& e = new_entry();
  assign_text(e.text, std::string_view(&c, 1));
  e.column = column;
  const CharToken t = char_tokens_[static_cast<unsigned char>(c)];
  token_reset(e.token);
  e.token.kind = t.kind;
  e.token.code = t.code;
  fold_last();
}

[[gnu::always_inline]] inline void TokenReader::fold_last() {
  if (fold_stop_ != kNone) return;
  LexToken& e = line_tokens_[used_ - 1];
  Token& t = e.token;
  switch (t.kind) {
    case TokenKind::Reg8:
      if (t.code == static_cast<uint8_t>(Reg8::C)) fold_register_c();
      return;
    case TokenKind::Operator:
      if (t.code == static_cast<uint8_t>(Operator::LParen)) fold_paren(true);
      if (t.code == static_cast<uint8_t>(Operator::RParen)) fold_paren(false);
      return;
    case TokenKind::Identifier:
    case TokenKind::Directive:
      if (may_start_pseudo_call(e)) stop_folding(used_ - 1);
      return;
    default:
      return;
  }
}

void TokenReader::fold_register_c() {
  // The condition rule reads the entry before, which a folded range never leaves a mnemonic:
  // the same as the `)` that folding walked last there.
  const bool first = used_ == 1;
  const TokenKind kind = first ? trail_.kind : line_tokens_[used_ - 2].token.kind;
  const uint8_t code = first ? trail_.code : line_tokens_[used_ - 2].token.code;
  ConditionRule{kind, code}.apply(line_tokens_[used_ - 1].token);
}

void TokenReader::fold_paren(bool open) {
  const std::size_t last = used_ - 1;
  if (open) {
    if (open_paren_ != kNone)
      stop_folding(last);
    else
      open_paren_ = last;
    return;
  }
  if (open_paren_ == kNone) {
    stop_folding(last);
    return;
  }
  // A `)` right after its `(` folds nothing and stays an entry.
  if (used_ - open_paren_ > 2) {
    if (!fold_closed_range(line_tokens_, open_paren_, used_, fold_scratch_)) {
      stop_folding(last);
      return;
    }
    folded_end_ = used_;
  }
  open_paren_ = kNone;
}

FoldProgress TokenReader::fold_progress() const {
  FoldProgress p;
  p.settled = fold_stop_ != kNone ? fold_stop_ : open_paren_ != kNone ? open_paren_ : used_;
  p.last_closed = p.settled != 0 && p.settled == folded_end_;
  if (p.last_closed) {
    p.prev_kind = TokenKind::Operator;
    p.prev_code = static_cast<uint8_t>(Operator::RParen);
  } else if (p.settled == 0) {
    p.prev_kind = trail_.kind;
    p.prev_code = trail_.code;
  } else {
    p.prev_kind = line_tokens_[p.settled - 1].token.kind;
    p.prev_code = line_tokens_[p.settled - 1].token.code;
  }
  return p;
}

[[gnu::always_inline]] inline std::size_t TokenReader::scan_plain(std::string_view line,
                                                               std::size_t i, uint64_t& column) {
  uint64_t col = column;  // a local, so that it stays in a register
  const std::size_t n = line.size();
  while (i < n) {
    const char c = line[i];
    const uint8_t flags = byte_flags_[static_cast<unsigned char>(c)];
    if (flags == 0) {
      // A run of word characters joins the pending word at once; a whole word that ends
      // where the fast path goes on (the usual case) becomes its entry straight away.
      uint64_t key = 0;
      std::size_t j = i;
      do {
        key = WordMemo::add_byte(key, line[j]);
        ++j;
      } while (j < n && byte_flags_[static_cast<unsigned char>(line[j])] == 0);
      if (pending_empty() && (j == n || ends_word_plainly(line[j])))
        push_word_entry(line.substr(i, j - i), key, col);
      else
        pend(i, j - i, j - i);
      col += j - i;
      i = j;
    } else if (flags == kWhite) {
      // A run of white space ends the pending word.
      if (col == 0) begins_with_white_space_ = true;
      flush_pending(col);
      const std::size_t j = run_end(line, i + 1, kWhite);
      col += j - i;
      i = j;
    } else if ((flags & (kRule | kWhite | kNonAscii)) == 0) {
      // A separator or operator character: an entry of its own.
      flush_pending(col);
      push_ascii_char_entry(c, col);
      ++col;
      ++i;
      if (used_ >= pause_at_ && pause_after_comma(i, col)) [[unlikely]] {
        column = col;
        return i;
      }
    } else if (c == ':') {
      // A colon ends the pending word, or joins it while the line has no entry yet (a label).
      if (used_ != 0 || earlier_parts_)
        flush_pending(col);
      else
        pend(i, 1, 1);
      ++col;
      ++i;
    } else {
      break;
    }
  }
  column = col;
  return i;
}

bool TokenReader::pause_after_comma(std::size_t i, uint64_t col) {
  if (!may_pause()) return false;
  paused_ = true;
  resume_at_ = i;
  resume_column_ = col;
  return true;
}

bool TokenReader::try_merge(char c) {
  if (used_ == 0) return false;
  LexToken& last = line_tokens_[used_ - 1];
  if (last.token.kind != TokenKind::Operator) return false;
  std::optional<Operator> merged;
  switch (last.token.op_code()) {
    case Operator::Lt:
      if (c == '<') merged = Operator::Shl;
      if (c == '=') merged = Operator::Le;
      break;
    case Operator::Gt:
      if (c == '>') merged = Operator::Shr;
      if (c == '=') merged = Operator::Ge;
      break;
    case Operator::Assign:
      if (c == '=') merged = Operator::Assign;
      break;
    case Operator::BitAnd:
      if (c == '&') merged = Operator::LogAnd;
      break;
    case Operator::BitOr:
      if (c == '|') merged = Operator::LogOr;
      break;
    case Operator::Not:
      if (c == '=') merged = Operator::Ne;
      break;
    default:
      break;
  }
  if (!merged) return false;
  last.text.clear();
  last.token = Token::op(*merged);
  return true;
}

[[gnu::always_inline]] inline void TokenReader::begin_line_scan() {
  scan_text_ = line_text();
  used_ = 0;
  fold_begin();
  pending_reset();
  comment_column_.reset();
  begins_with_white_space_ = false;
  ended_in_quotation_ = false;
  earlier_parts_ = false;
}

[[gnu::always_inline]] inline std::optional<AsmDiagnostic> TokenReader::scan_line() {
  begin_line_scan();
  return scan_from(scan_text_, 0, 0);
}

[[gnu::always_inline]] inline std::optional<AsmDiagnostic> TokenReader::scan_from(std::string_view line,
                                                                                std::size_t i, uint64_t col) {
  char32_t quote = 0;  // the quote character of an open quotation, 0 outside one
  bool escape = false;
  uint64_t quote_column = 0;
  std::optional<uint64_t> comment_at;

  while (i < line.size()) {
    if (quote == 0) {
      i = scan_plain(line, i, col);
      // A pause at the end of the line leaves nothing to finish there.
      if (i == line.size()) break;
      if (paused_) [[unlikely]]
        return std::nullopt;
    }
    const std::size_t start = i;
    char32_t c = static_cast<unsigned char>(line[i]);
    if (c < 0x80)
      ++i;
    else
      c = utf8_decode(line, i);
    const std::size_t size = i - start;
    const uint64_t column = col++;

    if (quote != 0) {
      if (escape) {
        escape = false;
        char translated;
        switch (c) {
          case '"': case '\'': case '\\': translated = static_cast<char>(c); break;
          case '0': translated = '\0'; break;
          case 'n': translated = '\n'; break;
          case 'r': translated = '\r'; break;
          case 't': translated = '\t'; break;
          default:
            return diag_from_error(AsmError::make(AsmErrorKind::UnknownEscapeSequence, c), column);
        }
        pend_char(translated);
        continue;
      }
      if (c == '\\') {
        escape = true;
        continue;
      }
      pend(start, size, 1);
      if (c == quote) {
        quote = 0;
        flush_at(quote_column);
      }
      continue;
    }

    const bool white = is_white(c);
    if (column == 0 && white) begins_with_white_space_ = true;

    if (c == '=') {
      if (pending_chars_ >= 2 && pending().back() == '!') {
        pending_pop_back();
        flush_pending(column - 1);
        pend_char('!');
      }
      if (pending() == "!") flush_pending(column);
    } else if (c == '"' || c == '\'') {
      if (c == '\'' && lex_number_prefix(pending())) {
        return diag_with_help_str(
            diag_from_error(AsmError::make(AsmErrorKind::InvalidDigitSeparator, pending()), column),
            "use `_`");
      }
      if (ends_in_af(pending())) {
        pend(start, size, 1);
        continue;
      }
      flush_pending(column);
      quote = c;
      quote_column = column;
      pend(start, size, 1);
      continue;
    } else if (c == ';') {
      comment_column_ = column;
      comment_at = column;
      break;
    }

    if (c == '&' || c == '<' || c == '|' || c == '>' || c == '=') {
      if (pending_empty() && try_merge(static_cast<char>(c))) continue;
    } else if (c == ':') {
      if (used_ != 0 || earlier_parts_) {
        flush_pending(column);
        continue;
      }
      pend(start, size, 1);
      continue;
    }

    const bool special = white || is_separator(c) || is_operator_char(c);
    if (!special) {
      // A BOM is dropped wherever it stands; it still counts as a column.
      if (c != 0xFEFF) pend(start, size, 1);
      continue;
    }
    flush_pending(column);
    if (white) continue;
    push_char_entry(c, line.substr(start, size), column);
  }

  if (quote != 0) {
    // An unfinished quotation: the word keeps its opening quote and stays unclassifiable.
    ended_in_quotation_ = true;
    flush_at(quote_column);
  } else {
    flush_pending(comment_at ? *comment_at : col);
  }
  return std::nullopt;
}

bool TokenReader::line_is_ascii(std::size_t begin, std::size_t end) {
  if (begin < ascii_from_ || begin > ascii_until_) {
    ascii_from_ = begin;
    ascii_until_ = utf8_ascii_prefix(input_, begin);
  }
  return end <= ascii_until_;
}

[[gnu::always_inline]] inline TokenReader::LineStatus TokenReader::read_next_line() {
  if (parted_line_) [[unlikely]]
    end_parted_line();
  if (pos_ >= input_.size()) return LineStatus::End;
  const std::size_t nl = input_.find('\n', pos_);
  const std::size_t end = nl == std::string::npos ? input_.size() : nl + 1;
  const std::string_view bytes = std::string_view(input_).substr(pos_, end - pos_);
  const std::size_t begin = pos_;
  pos_ = end;
  if (!line_is_ascii(begin, end) && !utf8_is_valid(bytes)) {
    failure_ = diag_from_io_error(std::string(kInvalidUtf8Message));
    return LineStatus::Failed;
  }
  ++line_number_;
  line_begin_ = begin;
  line_size_ = bytes.size();
  auto scan_failure = scan_line();
  if (scan_failure) {
    paused_ = false;
    failure_ = std::move(scan_failure);
    return LineStatus::Failed;
  }
  if (paused_) [[unlikely]]
    return read_parted_line();
  if (auto err = fold_scanned()) {
    failure_ = diag_from_message(err->message, err->column);
    return LineStatus::Failed;
  }
  return LineStatus::Line;
}

[[gnu::always_inline]] inline std::optional<FoldError> TokenReader::fold_scanned() {
  const FoldTrail before = trail_;
  trail_.source = FoldTrail::Source::Unchanged;
  auto err = fold_line_settled(line_tokens_, used_, fold_progress(), folded_, folded_size_, trail_,
                               line_size_, fold_scratch_);
  if (trail_.source == FoldTrail::Source::Unchanged) {
    // The line walked no entry: the token from before stands. After a fold the line it was in
    // waits in line_tokens_ to be overwritten, so it is copied out.
    trail_ = before;
    if (!err) keep_previous(line_tokens_);
  } else if (err) {
    // The entries of a line that failed are overwritten by the next one.
    keep_previous(line_tokens_);
  }
  return err;
}

std::optional<AsmDiagnostic> TokenReader::scan_part(std::size_t i, uint64_t col) {
  return scan_from(scan_text_, i, col);
}

std::optional<FoldError> TokenReader::fold_part() { return fold_scanned(); }

TokenReader::LineStatus TokenReader::read_parted_line() {
  // The previous line's entries are overwritten while the parts are checked: the previous
  // token is copied out of them first.
  keep_previous(folded_);
  const FoldTrail trail_before = trail_;
  const Token previous_before = previous_;
  const bool white_before = begins_with_white_space_;

  // Check the whole line, part after part, as reading it hands them out.
  std::optional<AsmDiagnostic> failure;
  while (paused_) {
    (void)fold_part();  // a part that paused is folded up to its comma: nothing fails
    earlier_parts_ = true;
    used_ = 0;
    fold_begin();
    paused_ = false;
    failure = scan_part(resume_at_, resume_column_);
    if (failure) break;
  }
  if (failure) {
    // As a line whose scan fails: the previous token stays the one from before.
    paused_ = false;
    trail_ = trail_before;
    previous_ = previous_before;
    failure_ = std::move(failure);
    return LineStatus::Failed;
  }
  if (auto err = fold_part()) {
    failure_ = diag_from_message(err->message, err->column);
    return LineStatus::Failed;
  }
  parted_end_.kind = trail_.kind;
  parted_end_.code = trail_.code;
  parted_end_.previous = previous_token();
  parted_end_.comment_column = comment_column_;
  parted_end_.ended_in_quotation = ended_in_quotation_;

  // Hand out the first part.
  trail_ = trail_before;
  previous_ = previous_before;
  parted_line_ = true;
  begin_line_scan();
  (void)scan_part(0, 0);
  (void)fold_part();
  begins_with_white_space_ = white_before;
  comment_column_ = parted_end_.comment_column;
  ended_in_quotation_ = parted_end_.ended_in_quotation;
  return LineStatus::Line;
}

std::span<const LexToken> TokenReader::read_part(std::size_t pause_at) {
  if (!paused_) return {};
  earlier_parts_ = true;
  used_ = 0;
  fold_begin();
  paused_ = false;
  pause_at_ = pause_at;
  // The line was checked whole before its first part: neither step fails now.
  const bool failed = scan_part(resume_at_, resume_column_) || fold_part();
  pause_at_ = part_size_;
  if (failed) {
    paused_ = false;
    return {};
  }
  comment_column_ = parted_end_.comment_column;
  ended_in_quotation_ = parted_end_.ended_in_quotation;
  return folded_part();
}

void TokenReader::end_parted_line() {
  parted_line_ = false;
  paused_ = false;
  trail_ = FoldTrail{parted_end_.kind, parted_end_.code, FoldTrail::Source::Unchanged, 0};
  previous_ = parted_end_.previous;
}

void TokenReader::keep_previous(const std::vector<LexToken>& entries) {
  switch (trail_.source) {
    case FoldTrail::Source::Unchanged:
      return;
    case FoldTrail::Source::Entry:
      previous_ = entries[trail_.index].token;
      break;
    case FoldTrail::Source::CloseParen:
      previous_ = Token::op(Operator::RParen);
      break;
  }
  trail_.source = FoldTrail::Source::Unchanged;
}

const Token& TokenReader::previous_token() const {
  if (trail_.source == FoldTrail::Source::Entry) return folded_[trail_.index].token;
  if (trail_.source == FoldTrail::Source::CloseParen) {
    static const Token close_paren = Token::op(Operator::RParen);
    return close_paren;
  }
  return previous_;
}

Result<TokenLine, AsmDiagnostic> TokenReader::read() {
  const std::size_t pause_at = std::exchange(pause_at_, kNone);  // a whole line
  auto view = read_view();
  pause_at_ = pause_at;
  if (!view.ok()) return Err{std::move(view).error()};
  // At the end the view is last_line_ itself, the EOF line.
  if (!at_end_) last_line_.assign(view->begin(), view->end());
  return last_line_;
}

Result<std::span<const LexToken>, AsmDiagnostic> TokenReader::read_view() {
  if (at_end_) return std::span<const LexToken>(last_line_);
  switch (read_next_line()) {
    case LineStatus::End:
      at_end_ = true;
      last_line_.clear();
      last_line_.push_back(LexToken{std::string(), Token::eof(), 0});
      return std::span<const LexToken>(last_line_);
    case LineStatus::Failed:
      return Err{take_failure()};
    case LineStatus::Line:
      break;
  }
  return folded_part();
}

Result<LexToken*, AsmDiagnostic> TokenReader::next_first_pass_entry() {
  if (cursor_ < folded_size_) return &folded_[cursor_++];
  if (at_end_) return static_cast<LexToken*>(nullptr);
  cursor_ = 0;
  const std::size_t pause_at = std::exchange(pause_at_, kNone);  // a whole line
  const LineStatus status = read_next_line();
  pause_at_ = pause_at;
  switch (status) {
    case LineStatus::End:
      at_end_ = true;
      folded_size_ = 0;
      return static_cast<LexToken*>(nullptr);
    case LineStatus::Failed:
      folded_size_ = 0;
      return Err{take_failure()};
    case LineStatus::Line:
      break;
  }
  // The caller may move the entries away: the previous token is copied out first.
  keep_previous(folded_);
  cursor_ = 1;
  return &folded_[0];
}

Result<std::optional<LexToken>, AsmDiagnostic> TokenReader::read_first_pass() {
  auto next = next_first_pass_entry();
  if (!next.ok()) return Err{std::move(next.error())};
  // Built in place so that the entry is moved once.
  Result<std::optional<LexToken>, AsmDiagnostic> result{std::optional<LexToken>()};
  if (*next != nullptr) result.value().emplace(std::move(**next));
  return result;
}

AsmDiagnostic TokenReader::take_failure() {
  AsmDiagnostic d = std::move(*failure_);
  failure_.reset();
  return d;
}

std::pair<std::string_view, std::string_view> scan_next_line(std::string_view text) {
  std::size_t end = text.size();
  // The usual line: one LF after a character that is no line ending.
  if (end >= 2 && text[end - 1] == '\n' && text[end - 2] != '\n' && text[end - 2] != '\r')
    return {text.substr(0, end - 1), text.substr(end - 1)};
  while (end > 0 && text[end - 1] == '\n') --end;
  while (end > 0 && text[end - 1] == '\r') --end;
  return {text.substr(0, end), text.substr(end)};
}

}  // namespace morvane
