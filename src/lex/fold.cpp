// Line folding. Stage 1 (pseudo-calls) streams its output straight into stage 2 (conditions and
// parentheses), which folds each closed parenthesis range at once (stage 3), so a line is walked
// once and no intermediate list is built.
#include "lex/fold.hpp"

#include <string_view>

#include "lex/word_case.hpp"

namespace morvane {

std::optional<std::string> token_call_name(const LexToken& entry) {
  if (entry.token.kind == TokenKind::Identifier)
    return std::string(WordLower(entry.token.text).view());
  if (entry.token.is_directive(DirectiveKind::Vesk)) return std::string("vesk");
  return std::nullopt;
}

namespace {

enum class CallForm { None, Sizeof, Suffix, Script, ScriptNamed };

struct CallKind {
  CallForm form = CallForm::None;
  PseudoSuffix suffix = PseudoSuffix::Page;
};

// Only s, _ and v (in either case) can begin the call names; other characters never lower-case
// to one of them.
bool may_begin_call_name(const std::string& name) {
  const auto c0 = static_cast<unsigned char>(name[0]);
  return c0 == 's' || c0 == 'S' || c0 == '_' || c0 == 'v' || c0 == 'V' || c0 >= 0x80;
}

// What an entry starts, judged by its call name, without building the name for the many
// entries that cannot start a pseudo-call.
CallKind call_kind_of(const LexToken& e) {
  if (e.token.is_directive(DirectiveKind::Vesk)) return {CallForm::Script};
  if (e.token.kind != TokenKind::Identifier) return {};
  const std::string& name = e.token.text;
  if (!may_begin_call_name(name)) return {};
  WordLower lower(name);
  const std::string_view lc = lower.view();
  if (lc == "sizeof") return {CallForm::Sizeof};
  if (auto s = suffix_kind_from_name(lc)) return {CallForm::Suffix, *s};
  if (lc == "vesk") return {CallForm::Script};
  if (lc.substr(0, 5) == "vesk.") return {CallForm::ScriptNamed};
  return {};
}

// Copies everything of a token but its list into `to`, reusing `to`'s text buffer.
inline void assign_all_but_list(Token& to, const Token& from) {
  to.kind = from.kind;
  to.code = from.code;
  to.suffix = from.suffix;
  to.flag = from.flag;
  to.number = from.number;
  if (from.text.empty())
    to.text.clear();
  else
    assign_text(to.text, from.text);
}

// Overwrites the items of a list one by one, reusing the tokens it already holds (and their
// buffers), so that folding a line shaped like an earlier one constructs and destroys no token.
class ListFill {
 public:
  ListFill(std::vector<Token>& list, std::size_t expected, FoldScratch& scratch) : list_(list) {
    if (list_.empty()) scratch.reuse_list(list_);
    if (list_.capacity() < expected) list_.reserve(expected);
  }
  Token& next() {
    if (used_ < list_.size()) return list_[used_++];
    ++used_;
    return list_.emplace_back();
  }
  // Drops the items beyond those written.
  void finish() {
    if (used_ < list_.size()) list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(used_), list_.end());
  }

 private:
  std::vector<Token>& list_;
  std::size_t used_ = 0;
};

// Takes the token of an entry that folding drops into `to`: the scalars and text are copied
// into `to`'s buffers, a list is swapped in (the dropped entry keeps `to`'s old one).
inline void take_token(Token& to, Token& from) {
  assign_all_but_list(to, from);
  if (!from.list.empty())
    to.list.swap(from.list);
  else if (!to.list.empty())
    clear_token_list(to.list);
}

// The Number 0 that begins the list of an Indexed token.
inline void set_zero(Token& t) {
  token_reset(t);
  t.kind = TokenKind::Number;
}

// Neither a parenthesis nor the start of a pseudo-call: an entry that folding leaves in place.
bool is_plain(const LexToken& e) {
  const Token& t = e.token;
  if (t.kind == TokenKind::Operator)
    return t.code != static_cast<uint8_t>(Operator::LParen) &&
           t.code != static_cast<uint8_t>(Operator::RParen);
  if (t.kind == TokenKind::Identifier)
    return !may_begin_call_name(t.text) || call_kind_of(e).form == CallForm::None;
  if (t.kind == TokenKind::Directive) return t.code != static_cast<uint8_t>(DirectiveKind::Vesk);
  return true;
}

// Stage 3: folds the written range of a line from a `(` to the `)` written last, which ends the
// first `w_` entries; `w_` becomes the folded length. A range it refuses stays as it is, with
// the failure in `error`.
struct RangeFolder {
  std::vector<LexToken>& line_;
  FoldScratch& scratch_;
  std::size_t& w_;
  std::optional<FoldError>& error;

  // Replaces the written entries from `open` on (the `(`, the inner entries and the `)`) by one
  // entry with a token of the kind and code given. Gives that token: its list keeps the items
  // the `(` entry's list had, for the caller to overwrite (ListFill) or clear, while the inner
  // entries stay in place.
  Token& replace_range(std::size_t open, TokenKind kind, uint8_t code, uint64_t column) {
    LexToken& slot = line_[open];
    slot.text.clear();
    Token& t = slot.token;
    t.kind = kind;
    t.code = code;
    t.suffix = 0;
    t.flag = false;
    t.number = 0;
    t.text.clear();
    slot.column = column;
    w_ = open + 1;
    return t;
  }

  // A token without a list in place of the range from `open` on.
  void replace_range_plain(std::size_t open, TokenKind kind, uint8_t code, uint64_t column) {
    Token& t = replace_range(open, kind, code, column);
    if (!t.list.empty()) clear_token_list(t.list);
  }

  // Folds the range that begins with the `(` at `open`.
  bool fold(std::size_t open) {
    const std::size_t first = open + 1;
    const std::size_t close = w_ - 1;
    const std::size_t count = close - first;
    LexToken& t0 = line_[first];
    const uint64_t column = t0.column;
    const TokenKind k0 = t0.token.kind;
    const bool operand_start =
        k0 == TokenKind::Identifier || k0 == TokenKind::GlobalRef || k0 == TokenKind::Number;

    if (operand_start) {
      // A group, stored in reverse order; directive words inside become names.
      ListFill items(replace_range(open, TokenKind::Group, 0, column).list, count, scratch_);
      for (std::size_t k = close; k-- > first;) {
        LexToken& e = line_[k];
        if (e.token.kind == TokenKind::Directive) {
          Token& name = items.next();
          token_reset(name);
          name.kind = TokenKind::Identifier;
          assign_text(name.text, e.text);
        } else {
          take_token(items.next(), e.token);
        }
      }
      items.finish();
      return true;
    }

    if (count == 1) {
      const Token& t = t0.token;
      if (k0 == TokenKind::RegPair) {
        switch (t.reg_pair_code()) {
          case RegPair::BC: replace_indirect(open, IndirectReg::BC, column); break;
          case RegPair::DE: replace_indirect(open, IndirectReg::DE, column); break;
          case RegPair::SP: replace_indirect(open, IndirectReg::SP, column); break;
          case RegPair::HL:
            replace_range_plain(open, TokenKind::Reg8, static_cast<uint8_t>(Reg8::HLInd), column);
            break;
          case RegPair::IX:
          case RegPair::IY: {
            const auto pair = static_cast<uint8_t>(t.reg_pair_code());
            ListFill items(replace_range(open, TokenKind::Indexed, pair, column).list, 1, scratch_);
            set_zero(items.next());
            items.finish();
            break;
          }
          default: break;
        }
      } else if (t.is_reg8(Reg8::C)) {
        replace_indirect(open, IndirectReg::C, column);
      }
      return true;
    }

    if (t0.token.is_reg_pair(RegPair::IX) || t0.token.is_reg_pair(RegPair::IY))
      return fold_index_operand(open, first, close);
    return true;
  }

  void replace_indirect(std::size_t open, IndirectReg reg, uint64_t column) {
    replace_range_plain(open, TokenKind::IndirectReg, static_cast<uint8_t>(reg), column);
  }

  // (ix+d) and (iy-d): Indexed with the list 0, sign, displacement tokens in source order.
  bool fold_index_operand(std::size_t open, std::size_t first, std::size_t close) {
    const LexToken& t0 = line_[first];
    const Token& sign = line_[first + 1].token;
    if (!sign.is_op(Operator::Plus) && !sign.is_op(Operator::Minus)) {
      error = FoldError{std::string(kExpectedPlusOrMinus), t0.column};
      return false;
    }
    const auto pair = static_cast<uint8_t>(t0.token.reg_pair_code());
    ListFill items(replace_range(open, TokenKind::Indexed, pair, t0.column).list, close - first, scratch_);
    set_zero(items.next());
    for (std::size_t k = first + 1; k < close; ++k) take_token(items.next(), line_[k].token);
    items.finish();
    return true;
  }
};

// Folds one line in place: entries are read at index i and written at index w_ <= i, so entries
// before the first fold are never moved and folds only compact the list. The entries before
// `start` are plain ones that have taken the condition rule already.
class Folder {
 public:
  Folder(std::vector<LexToken>& line, std::size_t count, FoldTrail& trail, FoldScratch& scratch,
         std::size_t start, ConditionRule rule, bool last_closed)
      : line_(line), count_(count), trail_(trail), scratch_(scratch), open_(scratch.open), w_(start),
        rule_(rule), walked_any_(start != 0), last_was_close_(last_closed) {
    open_.clear();
  }

  // Stage 1 over the rest of the line, feeding stage 2.
  std::optional<FoldError> run() {
    const std::size_t n = count_;
    std::size_t i = w_;
    while (i < n) {
      LexToken& e = line_[i];
      const CallKind kind = call_kind_of(e);
      bool ok = true;
      switch (kind.form) {
        case CallForm::None:
          ok = push(std::move(e));
          ++i;
          break;
        case CallForm::Sizeof:
        case CallForm::Suffix:
          ok = lex_parse_name_call(i, kind);
          break;
        case CallForm::Script:
          ok = lex_parse_script_call(i, std::nullopt);
          break;
        case CallForm::ScriptNamed: {
          std::optional<std::string> function;
          if (e.token.kind == TokenKind::Identifier && utf8_length(e.token.text) > 5)
            function = e.token.text.substr(utf8_byte_offset(e.token.text, 5));
          ok = lex_parse_script_call(i, std::move(function));
          break;
        }
      }
      if (!ok) return std::move(error_);
    }
    return std::nullopt;
  }

  // The previous token becomes the last entry walked: the `)` when that closed a range (its
  // entry is gone into the fold), else the last entry of the folded line.
  void settle_previous() {
    if (!walked_any_) return;
    if (last_was_close_) {
      trail_.source = FoldTrail::Source::CloseParen;
      trail_.kind = TokenKind::Operator;
      trail_.code = static_cast<uint8_t>(Operator::RParen);
    } else {
      trail_.source = FoldTrail::Source::Entry;
      trail_.index = w_ - 1;
      trail_.kind = line_[w_ - 1].token.kind;
      trail_.code = line_[w_ - 1].token.code;
    }
  }

  // Checks the parentheses and closes the line with its EOL entry; gives the number of entries
  // of the folded line.
  std::optional<FoldError> finish(uint64_t eol_column, std::size_t& size) {
    if (!open_.empty()) return FoldError{std::string(kUnclosedParen), open_.back().column};
    append_eol(line_, w_, eol_column);
    size = w_ + 1;
    return std::nullopt;
  }

 private:
  using OpenParen = FoldScratch::OpenParen;

  bool is_op_at(std::size_t i, Operator o) const {
    return i < count_ && line_[i].token.is_op(o);
  }

  // Writes an entry of the folded line at w_. An entry that moves down is copied into the
  // slot's own buffers (its list swapped in), which keeps every entry's buffers for reuse.
  void emit(LexToken&& e) {
    LexToken& slot = line_[w_];
    if (&slot != &e) {
      assign_text(slot.text, e.text);
      Token& to = slot.token;
      to.kind = e.token.kind;
      to.code = e.token.code;
      to.suffix = e.token.suffix;
      to.flag = e.token.flag;
      to.number = e.token.number;
      assign_text(to.text, e.token.text);
      to.list.swap(e.token.list);
      slot.column = e.column;
    }
    ++w_;
  }

  // Records a failure; the walk stops at the false this returns.
  bool fail(std::string_view message, uint64_t column) {
    error_ = FoldError{std::string(message), column};
    return false;
  }

  // sizeof(name) and the suffix calls: keyword ( name ) with name an Identifier or GlobalRef.
  bool lex_parse_name_call(std::size_t& i, CallKind kind) {
    const std::size_t start = i;
    const uint64_t column = line_[start].column;
    std::size_t taken = 1;
    if (is_op_at(start + 1, Operator::LParen)) {
      taken = 2;
      const std::size_t name_at = start + 2;
      if (name_at < count_ && (line_[name_at].token.kind == TokenKind::Identifier ||
                                     line_[name_at].token.kind == TokenKind::GlobalRef)) {
        taken = 3;
        if (is_op_at(start + 3, Operator::RParen)) {
          Token& name_tok = line_[name_at].token;
          const bool global = name_tok.kind == TokenKind::GlobalRef;
          Token call = kind.form == CallForm::Sizeof
                           ? Token::sizeof_call(std::move(name_tok.text), global)
                           : Token::suffix_call(std::move(name_tok.text), global, kind.suffix);
          i = start + 4;
          return push(LexToken{std::string(), std::move(call), column});
        }
      }
    }
    // The pattern broke off: what was taken goes on unchanged.
    for (std::size_t k = 0; k < taken; ++k)
      if (!push(std::move(line_[start + k]))) return false;
    i = start + taken;
    return true;
  }

  // vesk("function", args...) and vesk.function(args...).
  bool lex_parse_script_call(std::size_t& i, std::optional<std::string> function) {
    const std::size_t start = i;
    const uint64_t column = line_[start].column;
    if (!is_op_at(start + 1, Operator::LParen)) {
      i = start + 1;
      return push(std::move(line_[start]));
    }
    std::size_t j = start + 2;
    if (!function) {
      if (j < count_ && line_[j].token.kind == TokenKind::Str) {
        function = std::move(line_[j].token.text);
        ++j;
      } else {
        i = start + 2;
        return push(std::move(line_[start])) && push(std::move(line_[start + 1]));
      }
    }
    std::vector<Token> args;
    int depth = 1;
    for (; j < count_; ++j) {
      Token& t = line_[j].token;
      if (t.is_op(Operator::LParen)) {
        ++depth;
      } else if (t.is_op(Operator::RParen)) {
        if (depth == 1) {
          ++j;
          break;
        }
        --depth;
      } else if (depth == 1 && t.is_punct(Punct::Comma)) {
        continue;
      }
      args.push_back(std::move(t));
    }
    i = j;
    return push(LexToken{std::string(), Token::script_call(std::move(*function), std::move(args)),
                         column});
  }

  // Stage 2: one entry of stage 1's output.
  [[gnu::always_inline]] bool push(LexToken&& e) {
    rule_.apply(e.token);
    walked_any_ = true;
    last_was_close_ = false;
    if (e.token.is_op(Operator::LParen)) {
      if (open_.size() >= kMaxParenDepth) return fail(kParensTooDeep, e.column);
      open_.push_back(OpenParen{w_, e.column});
      emit(std::move(e));
      return true;
    }
    if (e.token.is_op(Operator::RParen)) {
      last_was_close_ = true;
      if (open_.empty()) return fail(kUnmatchedCloseParen, e.column);
      const OpenParen open = open_.back();
      open_.pop_back();
      emit(std::move(e));
      if (w_ - open.index > 2) return RangeFolder{line_, scratch_, w_, error_}.fold(open.index);
      last_was_close_ = false;  // the `)` is still the last entry of the folded line
      return true;
    }
    emit(std::move(e));
    return true;
  }

  std::vector<LexToken>& line_;
  std::size_t count_;  // entries of line_ that belong to the line
  FoldTrail& trail_;
  FoldScratch& scratch_;
  std::vector<OpenParen>& open_;
  std::optional<FoldError> error_;
  std::size_t w_;  // entries of the folded line written so far
  ConditionRule rule_;
  bool walked_any_;
  bool last_was_close_;
};

}  // namespace

namespace {

// The full fold of a line whose entries from `plain` on include a parenthesis or a pseudo-call.
// Out of line, so that the usual plain line does not pay for its frame.
[[gnu::noinline]] std::optional<FoldError> fold_full(std::vector<LexToken>& line,
                                                     std::size_t count, std::size_t plain,
                                                     ConditionRule rule, bool last_closed,
                                                     std::vector<LexToken>& out,
                                                     std::size_t& out_count, FoldTrail& trail,
                                                     uint64_t eol_column, FoldScratch& scratch) {
  Folder folder(line, count, trail, scratch, plain, rule, last_closed);
  std::optional<FoldError> err = folder.run();
  folder.settle_previous();
  std::size_t size = 0;
  if (!err) err = folder.finish(eol_column, size);
  if (err) return err;
  out.swap(line);
  out_count = size;
  return std::nullopt;
}

}  // namespace

std::optional<FoldError> fold_line_reusing(std::vector<LexToken>& line, std::size_t count,
                                           std::vector<LexToken>& out, std::size_t& out_count,
                                           FoldTrail& trail, uint64_t eol_column,
                                           FoldScratch& scratch) {
  // Entries before the first parenthesis or pseudo-call keyword (all of them, on most lines)
  // stay where they are and only take the condition rule, which is all stage 2 does to them.
  ConditionRule rule{trail.kind, trail.code};
  std::size_t plain = 0;
  while (plain < count && is_plain(line[plain])) rule.apply(line[plain++].token);
  if (plain != count)
    return fold_full(line, count, plain, rule, false, out, out_count, trail, eol_column, scratch);
  if (count != 0)
    trail = FoldTrail{rule.prev_kind, rule.prev_code, FoldTrail::Source::Entry, count - 1};
  append_eol(line, count, eol_column);
  out.swap(line);
  out_count = count + 1;
  return std::nullopt;
}

bool names_pseudo_call(const LexToken& e) { return call_kind_of(e).form != CallForm::None; }

bool fold_closed_range(std::vector<LexToken>& line, std::size_t open, std::size_t& size,
                       FoldScratch& scratch) {
  std::optional<FoldError> error;
  return RangeFolder{line, scratch, size, error}.fold(open);
}

std::optional<FoldError> fold_line_rest(std::vector<LexToken>& line, std::size_t count,
                                        const FoldProgress& progress, std::vector<LexToken>& out,
                                        std::size_t& out_count, FoldTrail& trail,
                                        uint64_t eol_column, FoldScratch& scratch) {
  return fold_full(line, count, progress.settled,
                   ConditionRule{progress.prev_kind, progress.prev_code}, progress.last_closed, out,
                   out_count, trail, eol_column, scratch);
}

std::optional<FoldError> fold_line_reusing(std::vector<LexToken>& line, std::size_t count,
                                           std::vector<LexToken>& out, std::size_t& out_count,
                                           Token& previous, uint64_t eol_column,
                                           FoldScratch& scratch) {
  FoldTrail trail{previous.kind, previous.code};
  auto err = fold_line_reusing(line, count, out, out_count, trail, eol_column, scratch);
  switch (trail.source) {
    case FoldTrail::Source::Unchanged:
      break;
    case FoldTrail::Source::Entry:
      previous = (err ? line : out)[trail.index].token;  // the assignment reuses its buffers
      break;
    case FoldTrail::Source::CloseParen:
      previous = Token::op(Operator::RParen);
      break;
  }
  return err;
}

std::optional<FoldError> fold_line(std::vector<LexToken>& line, std::vector<LexToken>& out,
                                   Token& previous, uint64_t eol_column, FoldScratch& scratch) {
  std::size_t size = 0;
  auto err = fold_line_reusing(line, line.size(), out, size, previous, eol_column, scratch);
  if (err) return err;
  out.resize(size);
  return std::nullopt;
}

}  // namespace morvane
