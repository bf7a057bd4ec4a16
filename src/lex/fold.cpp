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

// What an entry starts, judged by its call name, without building the name for the many
// entries that cannot start a pseudo-call.
CallKind call_kind_of(const LexToken& e) {
  if (e.token.is_directive(DirectiveKind::Vesk)) return {CallForm::Script};
  if (e.token.kind != TokenKind::Identifier) return {};
  const std::string& name = e.token.text;
  const auto c0 = static_cast<unsigned char>(name[0]);
  // Only s, _ and v (in either case) can begin the names; other characters never lower-case to
  // one of them.
  if (!(c0 == 's' || c0 == 'S' || c0 == '_' || c0 == 'v' || c0 == 'V' || c0 >= 0x80)) return {};
  WordLower lower(name);
  const std::string_view lc = lower.view();
  if (lc == "sizeof") return {CallForm::Sizeof};
  if (auto s = suffix_kind_from_name(lc)) return {CallForm::Suffix, *s};
  if (lc == "vesk") return {CallForm::Script};
  if (lc.substr(0, 5) == "vesk.") return {CallForm::ScriptNamed};
  return {};
}

// Copies a token into `to` reusing its buffers; most tokens carry no text and no list.
void assign_token(Token& to, const Token& from) {
  to.kind = from.kind;
  to.code = from.code;
  to.suffix = from.suffix;
  to.flag = from.flag;
  to.number = from.number;
  if (!from.text.empty() || !to.text.empty()) to.text = from.text;
  if (!from.list.empty() || !to.list.empty()) to.list = from.list;
}

// Folds one line in place: entries are read at index i and written at index w_ <= i, so entries
// before the first fold are never moved and folds only compact the list.
class Folder {
 public:
  Folder(std::vector<LexToken>& line, std::size_t count, Token& previous, FoldScratch& scratch)
      : line_(line), count_(count), previous_(previous), open_(scratch.open) {
    open_.clear();
    prev_kind_ = previous.kind;
    prev_code_ = previous.code;
  }

  // Lines without parentheses and without pseudo-call keywords (most lines) only need the
  // condition rule.
  bool needs_full_fold() const {
    for (std::size_t i = 0; i < count_; ++i) {
      const LexToken& e = line_[i];
      const Token& t = e.token;
      if (t.is_op(Operator::LParen) || t.is_op(Operator::RParen)) return true;
      if (t.kind == TokenKind::Directive || t.kind == TokenKind::Identifier)
        if (call_kind_of(e).form != CallForm::None) return true;
    }
    return false;
  }

  void conditions_only() {
    for (std::size_t i = 0; i < count_; ++i) apply_condition_rule(line_[i]);
    if (count_ != 0) assign_token(previous_, line_[count_ - 1].token);
    w_ = count_;
  }

  // Stage 1 over the whole line, feeding stage 2.
  std::optional<FoldError> run() {
    const std::size_t n = count_;
    std::size_t i = 0;
    while (i < n) {
      LexToken& e = line_[i];
      const CallKind kind = call_kind_of(e);
      std::optional<FoldError> err;
      switch (kind.form) {
        case CallForm::None:
          err = push(std::move(e));
          ++i;
          break;
        case CallForm::Sizeof:
        case CallForm::Suffix:
          err = lex_parse_name_call(i, kind);
          break;
        case CallForm::Script:
          err = lex_parse_script_call(i, std::nullopt);
          break;
        case CallForm::ScriptNamed: {
          std::optional<std::string> function;
          if (e.token.kind == TokenKind::Identifier && utf8_length(e.token.text) > 5)
            function = e.token.text.substr(utf8_byte_offset(e.token.text, 5));
          err = lex_parse_script_call(i, std::move(function));
          break;
        }
      }
      if (err) return err;
    }
    return std::nullopt;
  }

  // The previous token becomes the last entry walked: the `)` when that closed a range (its
  // entry is gone into the fold), else the last entry of the folded line.
  void settle_previous() {
    if (!walked_any_) return;
    if (last_was_close_)
      previous_ = Token::op(Operator::RParen);
    else
      assign_token(previous_, line_[w_ - 1].token);
  }

  // Checks the parentheses and closes the line with its EOL entry, reusing a spent entry;
  // gives the number of entries of the folded line.
  std::optional<FoldError> finish(uint64_t eol_column, std::size_t& size) {
    if (!open_.empty()) return FoldError{std::string(kUnclosedParen), open_.back().column};
    LexToken& eol = w_ < line_.size() ? line_[w_] : line_.emplace_back();
    eol.text.clear();
    token_reset(eol.token);
    eol.token.kind = TokenKind::Eol;
    eol.column = eol_column;
    size = w_ + 1;
    return std::nullopt;
  }

 private:
  using OpenParen = FoldScratch::OpenParen;

  bool is_op_at(std::size_t i, Operator o) const {
    return i < count_ && line_[i].token.is_op(o);
  }

  // Writes an entry of the folded line at w_.
  void emit(LexToken&& e) {
    LexToken& slot = line_[w_];
    if (&slot != &e) slot = std::move(e);
    ++w_;
  }

  // sizeof(name) and the suffix calls: keyword ( name ) with name an Identifier or GlobalRef.
  std::optional<FoldError> lex_parse_name_call(std::size_t& i, CallKind kind) {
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
      if (auto err = push(std::move(line_[start + k]))) return err;
    i = start + taken;
    return std::nullopt;
  }

  // vesk("function", args...) and vesk.function(args...).
  std::optional<FoldError> lex_parse_script_call(std::size_t& i,
                                                 std::optional<std::string> function) {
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
        if (auto err = push(std::move(line_[start]))) return err;
        return push(std::move(line_[start + 1]));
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

  void apply_condition_rule(LexToken& e) {
    if (prev_kind_ == TokenKind::Mnemonic && e.token.is_reg8(Reg8::C)) {
      const auto m = static_cast<Mnemonic>(prev_code_);
      if (m == Mnemonic::Call || m == Mnemonic::Jr || m == Mnemonic::Jp || m == Mnemonic::Ret)
        e.token = Token::condition(Condition::C);
    }
    prev_kind_ = e.token.kind;
    prev_code_ = e.token.code;
  }

  // Stage 2: one entry of stage 1's output.
  std::optional<FoldError> push(LexToken&& e) {
    apply_condition_rule(e);
    walked_any_ = true;
    last_was_close_ = false;
    if (e.token.is_op(Operator::LParen)) {
      if (open_.size() >= kMaxParenDepth) return FoldError{std::string(kParensTooDeep), e.column};
      open_.push_back(OpenParen{w_, e.column});
      emit(std::move(e));
      return std::nullopt;
    }
    if (e.token.is_op(Operator::RParen)) {
      last_was_close_ = true;
      if (open_.empty()) return FoldError{std::string(kUnmatchedCloseParen), e.column};
      const OpenParen open = open_.back();
      open_.pop_back();
      emit(std::move(e));
      if (w_ - open.index > 2) return fold_range(open.index);
      last_was_close_ = false;  // the `)` is still the last entry of the folded line
      return std::nullopt;
    }
    emit(std::move(e));
    return std::nullopt;
  }

  // Replaces the written entries from `open` on (the `(`, the inner entries and the `)`) by one.
  void replace_range(std::size_t open, Token folded, uint64_t column) {
    LexToken& slot = line_[open];
    slot.text.clear();
    slot.token = std::move(folded);
    slot.column = column;
    w_ = open + 1;
  }

  // Stage 3 over the written range that begins with the `(` at `open`.
  std::optional<FoldError> fold_range(std::size_t open) {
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
      std::vector<Token> items;
      items.reserve(count);
      for (std::size_t k = close; k-- > first;) {
        LexToken& e = line_[k];
        if (e.token.kind == TokenKind::Directive)
          items.push_back(Token::identifier(std::move(e.text)));
        else
          items.push_back(std::move(e.token));
      }
      replace_range(open, Token::group(std::move(items)), column);
      return std::nullopt;
    }

    if (count == 1) {
      const Token& t = t0.token;
      if (k0 == TokenKind::RegPair) {
        switch (t.reg_pair_code()) {
          case RegPair::BC: replace_range(open, Token::indirect_reg(IndirectReg::BC), column); break;
          case RegPair::DE: replace_range(open, Token::indirect_reg(IndirectReg::DE), column); break;
          case RegPair::SP: replace_range(open, Token::indirect_reg(IndirectReg::SP), column); break;
          case RegPair::HL: replace_range(open, Token::reg8(Reg8::HLInd), column); break;
          case RegPair::IX:
          case RegPair::IY: {
            const RegPair pair = t.reg_pair_code();
            replace_range(open, Token::indexed(pair, {Token::num(0)}), column);
            break;
          }
          default: break;
        }
      } else if (t.is_reg8(Reg8::C)) {
        replace_range(open, Token::indirect_reg(IndirectReg::C), column);
      }
      return std::nullopt;
    }

    if (t0.token.is_reg_pair(RegPair::IX) || t0.token.is_reg_pair(RegPair::IY))
      return lex_fold_index_operand(open, first, close);
    return std::nullopt;
  }

  // (ix+d) and (iy-d): Indexed with the list 0, sign, displacement tokens in source order.
  std::optional<FoldError> lex_fold_index_operand(std::size_t open, std::size_t first,
                                                  std::size_t close) {
    const LexToken& t0 = line_[first];
    const Token& sign = line_[first + 1].token;
    if (!sign.is_op(Operator::Plus) && !sign.is_op(Operator::Minus))
      return FoldError{std::string(kExpectedPlusOrMinus), t0.column};
    std::vector<Token> items;
    items.reserve(close - first);
    items.push_back(Token::num(0));
    for (std::size_t k = first + 1; k < close; ++k) items.push_back(std::move(line_[k].token));
    const RegPair pair = t0.token.reg_pair_code();
    const uint64_t column = t0.column;
    replace_range(open, Token::indexed(pair, std::move(items)), column);
    return std::nullopt;
  }

  std::vector<LexToken>& line_;
  std::size_t count_;  // entries of line_ that belong to the line
  Token& previous_;
  std::vector<OpenParen>& open_;
  std::size_t w_ = 0;  // entries of the folded line written so far
  TokenKind prev_kind_;
  uint8_t prev_code_;
  bool walked_any_ = false;
  bool last_was_close_ = false;
};

}  // namespace

std::optional<FoldError> fold_line_reusing(std::vector<LexToken>& line, std::size_t count,
                                           std::vector<LexToken>& out, std::size_t& out_count,
                                           Token& previous, uint64_t eol_column,
                                           FoldScratch& scratch) {
  Folder folder(line, count, previous, scratch);
  std::optional<FoldError> err;
  if (folder.needs_full_fold()) {
    err = folder.run();
    folder.settle_previous();
  } else {
    folder.conditions_only();
  }
  std::size_t size = 0;
  if (!err) err = folder.finish(eol_column, size);
  if (err) return err;
  out.swap(line);
  out_count = size;
  return std::nullopt;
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
