// Relocation forms: an item expression as a linear combination of symbolic terms,
// and the one relocation (or refusal) that an item of a given width may carry.
#include "context/reloc_expr.hpp"

#include <algorithm>

#include "expr/evaluate_expression.hpp"
#include "expr/parse_expression.hpp"
#include "support/speed_switch.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

// A chain of constants kept relative to symbols ends after this many links; a longer
// one can only be a cycle.
constexpr int kMaxSymbolicDepth = 32;

const Expr& as_expr(const Expr& e) { return e; }

// Outside object output two section terms are always the same identity, so labels of different
// sections cancel like plain addresses. In object output the section numbers must match, and an
// absent section equals only another absent one.
bool same_identity(const RelocIdentity& a, const RelocIdentity& b, bool object_output) {
  if (a.is_name != b.is_name) return false;
  if (a.is_name) return a.name == b.name;
  return !object_output || a.section == b.section;
}

// A failed evaluation and a non-numeric value both give 0, so the callers get a constant and no
// error from here.
std::int64_t evaluated_or_zero(const Expr& expr, EvalContext& context) {
  auto value = evaluate_expression(expr, context);
  if (!value || !value->is_number()) return 0;
  return value->number();
}

// Only the coefficients and the constant are multiplied; a term's value and base describe the
// symbol itself and stay. With factor -1, one label plus 4 becomes minus one label minus 4. The
// unsigned arithmetic wraps on overflow, which would be undefined in signed types.
LinearForm scaled(LinearForm form, std::int64_t factor) {
  for (RelocTerm& t : form.terms)
    t.coefficient = static_cast<std::int64_t>(static_cast<std::uint64_t>(t.coefficient) *
                                              static_cast<std::uint64_t>(factor));
  form.constant = static_cast<std::int64_t>(static_cast<std::uint64_t>(form.constant) *
                                            static_cast<std::uint64_t>(factor));
  return form;
}

std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Builds a LinearForm by recursion: build walks the operators and symbol resolves the names. An
// empty result means that the expression has no linear form, while a plain constant is a form
// without terms. The context is held by reference, so a Builder must not outlive it.
struct Builder {
  EvalContext& context;
  bool object_output;
  std::optional<std::uint16_t> section;

  // Tells whether a symbol is really left. For two labels of one section, `a - b` has the
  // coefficients 1 and -1, which add up to 0, so the answer is false although the form has two
  // terms.
  bool has_symbolic_term(const LinearForm& form) const {
    // Terms of equal identity are combined before the test.
    std::vector<std::pair<RelocIdentity, std::int64_t>> combined;
    for (const RelocTerm& t : form.terms) {
      auto it = std::find_if(combined.begin(), combined.end(), [&](const auto& c) {
        return same_identity(c.first, t.identity, object_output);
      });
      if (it == combined.end())
        combined.emplace_back(t.identity, t.coefficient);
      else
        it->second = wrap_add(it->second, t.coefficient);
    }
    return std::any_of(combined.begin(), combined.end(), [](const auto& c) { return c.second != 0; });
  }

  // The order of the tests decides: a label with a value, an EXTERN name without one, a constant
  // kept relative to something, and last a plain constant. Direct uses start at depth 0 and each
  // link from record to record adds 1, so a chain is given up at depth 33.
  std::optional<LinearForm> symbol(const std::string& name, bool global, int depth) {
    if (depth > kMaxSymbolicDepth) return std::nullopt;
    std::optional<std::int64_t> value;
    std::string qualified;
    if (global) {
      // A global name skips the module qualification, so only the case folding is left to do
      // before the exact lookup.
      qualified = context.case_insensitive() ? utf8_to_upper(name) : name;
      value = context.label_value_exact(qualified);
    } else {
      qualified = context.qualify_name(name);
      value = context.label_value(name);
    }
    const bool external = context.is_extern(name);
    LinearForm form;
    if (value) {
      if (external) {
        // The base equals the value, which takes the value out of the addend again: for an EXTERN
        // name valued 100, `name + 3` has the value 103 and the addend 103 - 100 = 3.
        form.terms.push_back({RelocIdentity::of_name(qualified), 1, *value, *value});
        return form;
      }
      // In an object a label's value is its offset in its section, and the linker adds the
      // section's address: the addend keeps that offset, as it does for `$`.
      form.terms.push_back(
          {RelocIdentity::of_section(context.section_of(name)), 1, *value, object_output ? 0 : *value});
      return form;
    }
    if (external) {
      // Without a value the name counts as 0, in the value and in the base, so the addend is just
      // what the expression adds to it.
      form.terms.push_back({RelocIdentity::of_name(qualified), 1, 0, 0});
      return form;
    }
    if (auto record = context.extra_record(name)) {
      if (record->at_location) {
        // A constant made from `$` in an object: where the statement stood in its section.
        form.terms.push_back({RelocIdentity::of_section(record->section), 1, record->offset,
                              object_output ? 0 : record->offset});
        return form;
      }
      // The linked name is resolved as an ordinary one, even if the first name was global. Offsets
      // add up along the chain: if A is B plus 2 and B is label L plus 3, the form of A is one
      // term for L and the constant 5.
      auto inner = symbol(record->symbol, false, depth + 1);
      if (!inner) return std::nullopt;
      inner->constant = wrap_add(inner->constant, record->offset);
      return inner;
    }
    // What remains is evaluated as a constant. The node keeps the kind of the name, so that a
    // global name is also evaluated as a global one.
    Expr node{global ? decltype(Expr::node)(ExprGlobalSymbol{name}) : decltype(Expr::node)(ExprSymbol{name})};
    form.constant = evaluated_or_zero(node, context);
    return form;
  }

  std::optional<LinearForm> build(const Expr& expr) {
    if (const auto* n = expr.as<ExprNumber>()) return LinearForm{{}, n->value};
    if (const auto* b = expr.as<ExprBinary>()) {
      // Both sides are built before the operator is looked at, so an operand without a linear form
      // refuses the whole expression, whatever the operator.
      auto left = build(*b->left);
      if (!left) return std::nullopt;
      auto right = build(*b->right);
      if (!right) return std::nullopt;
      if (b->op == Operator::Plus || b->op == Operator::Minus) {
        // A difference is the sum with the negated right side. Terms are only appended here, so
        // `end - start` keeps two terms; equal identities are merged later by combine.
        if (b->op == Operator::Minus) right = scaled(std::move(*right), -1);
        for (RelocTerm& t : right->terms) left->terms.push_back(std::move(t));
        left->constant = wrap_add(left->constant, right->constant);
        return left;
      }
      // Any other operator needs sides whose symbols have cancelled. `(end - start) * 2` within
      // one section is evaluated to a number, while `label * 2` is refused. The resulting form has
      // no terms, so a name that cancelled inside is no longer seen by single_symbol_of.
      if (has_symbolic_term(*left) || has_symbolic_term(*right)) return std::nullopt;
      return LinearForm{{}, evaluated_or_zero(expr, context)};
    }
    if (const auto* u = expr.as<ExprUnary>()) {
      // Refused before the operand is looked at, so even a constant operand gives no form.
      if (u->op == Operator::Not) return std::nullopt;
      auto inner = build(*u->operand);
      if (!inner) return std::nullopt;
      if (u->op == Operator::Minus) return scaled(std::move(*inner), -1);
      return inner;
    }
    if (const auto* s = expr.as<ExprSymbol>()) return symbol(s->name, false, 0);
    if (const auto* g = expr.as<ExprGlobalSymbol>()) return symbol(g->name, true, 0);
    if (expr.as<ExprCurrentAddress>()) {
      const std::int64_t address = context.statement_address();
      LinearForm form;
      // With `$` at 16 in an object, `$ + 2` has base 0 and the addend 18. In other output the
      // base is 16 and the addend 2.
      form.terms.push_back({RelocIdentity::of_section(section), 1, address, object_output ? 0 : address});
      return form;
    }
    // A suffix has a relocation only as the whole item, which item_reloc_expr handles before it
    // asks for a form.
    if (expr.as<ExprSuffix>()) return std::nullopt;
    return LinearForm{{}, evaluated_or_zero(expr, context)};
  }
};

struct Combined {
  RelocIdentity identity;
  std::int64_t coefficient = 0;
  std::optional<std::int64_t> positive_base;  // base of the first term with a positive coefficient
  std::int64_t first_base = 0;
};

// Merges terms of equal identity, in the order of their first appearance. Identities whose
// coefficients cancel stay in the list with 0, so callers must skip or erase them.
std::vector<Combined> combine(const LinearForm& form, bool object_output) {
  std::vector<Combined> out;
  for (const RelocTerm& t : form.terms) {
    auto it = std::find_if(out.begin(), out.end(), [&](const Combined& c) {
      return same_identity(c.identity, t.identity, object_output);
    });
    if (it == out.end()) {
      out.push_back({t.identity, 0, std::nullopt, t.base});
      // push_back may move the elements, so the iterator is taken anew. The entry starts at
      // coefficient 0 because the addition below also counts its first term.
      it = out.end() - 1;
    }
    it->coefficient = wrap_add(it->coefficient, t.coefficient);
    // The first positive term is the one that the addend is measured from. Outside object output,
    // `b - a + c` with b = 300, a = 100 and c = 250 has the value 450 and the coefficient 1; base
    // 300 leaves the addend 150, which is c - a.
    if (t.coefficient > 0 && !it->positive_base) it->positive_base = t.base;
  }
  return out;
}

// The text is put together from the tokens with single spaces, so it can differ from the spacing
// in the source.
AsmError cannot_relocate(std::span<const Token> tokens) {
  std::string text;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i) text += ' ';
    token_display_to(tokens[i], text);
  }
  return AsmError::make(AsmErrorKind::CannotRelocate, text);
}

// An absolute value that still mentions an EXTERN name, such as `ext - ext`, is kept apart from
// one that mentions none.
RelocExpr absolute_of(const SingleSymbol& s) {
  if (s.identity && s.identity->is_name) return reloc::AbsoluteNamed{};
  return reloc::Absolute{};
}

}  // namespace

std::int64_t LinearForm::value() const {
  std::uint64_t sum = static_cast<std::uint64_t>(constant);
  for (const RelocTerm& t : terms)
    sum += static_cast<std::uint64_t>(t.coefficient) * static_cast<std::uint64_t>(t.value);
  return static_cast<std::int64_t>(sum);
}

std::optional<LinearForm> linear_form(const Expr& expr, EvalContext& context, bool object_output,
                                      std::optional<std::uint16_t> current_section) {
  Builder builder{context, object_output, current_section};
  return builder.build(expr);
}

// Gives nothing only when two or more identities remain, which is where callers turn to
// difference_of. When none remains, the coefficient is 0 and the addend is the whole value.
std::optional<SingleSymbol> single_symbol_of(const LinearForm& form, bool object_output) {
  const std::vector<Combined> combined = combine(form, object_output);
  const Combined* symbolic = nullptr;
  for (const Combined& c : combined) {
    if (c.coefficient == 0) continue;
    if (symbolic) return std::nullopt;
    symbolic = &c;
  }
  SingleSymbol out;
  if (symbolic) {
    out.identity = symbolic->identity;
    out.coefficient = symbolic->coefficient;
    const std::int64_t base = symbolic->positive_base.value_or(0);
    out.addend = static_cast<std::int64_t>(static_cast<std::uint64_t>(form.value()) -
                                           static_cast<std::uint64_t>(out.coefficient) *
                                               static_cast<std::uint64_t>(base));
    return out;
  }
  out.addend = form.value();
  // A name that cancelled out is still reported, because absolute_of chooses AbsoluteNamed by it.
  for (const RelocTerm& t : form.terms) {
    if (t.identity.is_name) {
      out.identity = t.identity;
      break;
    }
  }
  return out;
}

// Accepts exactly one identity with coefficient 1 and one with -1; `2 * a - b` or a third
// remaining symbol gives nothing.
std::optional<reloc::Difference> difference_of(const LinearForm& form, bool object_output,
                                               std::uint8_t width_kind) {
  if (!object_output) return std::nullopt;
  std::vector<Combined> combined = combine(form, object_output);
  // Cancelled identities must go before the count, or they would make a valid pair look like three
  // symbols.
  std::erase_if(combined, [](const Combined& c) { return c.coefficient == 0; });
  if (combined.size() != 2) return std::nullopt;
  const Combined* plus = nullptr;
  const Combined* minus = nullptr;
  for (const Combined& c : combined) {
    if (c.coefficient == 1)
      plus = &c;
    else if (c.coefficient == -1)
      minus = &c;
  }
  if (!plus || !minus) return std::nullopt;
  // Both bases are taken out of the value. Labels have base 0 here, so their offsets stay: with
  // `end` at 20 in one section and `start` at 4 in another, `end - start + 3` has the addend 19.
  const auto addend = static_cast<std::int64_t>(static_cast<std::uint64_t>(form.value()) +
                                                static_cast<std::uint64_t>(minus->first_base) -
                                                static_cast<std::uint64_t>(plus->first_base));
  return reloc::Difference{plus->identity, minus->identity, addend, width_kind};
}

namespace {

constexpr const char* kLoneNameVariable = "MORVANE_LONE_NAME_RELOC";

// An operand that is one name has at most one term, that name's: its form is read straight
// from the name, without an expression tree or the combining of terms.
// MORVANE_LONE_NAME_RELOC=off in the environment takes such an operand the general way.
bool lone_name_shortcut_wanted() {
  // Read once per process; a later change of the environment has no effect.
  static const bool wanted = speed_switch_on(kLoneNameVariable);
  return wanted;
}

// The one symbol of a form of at most one term, as single_symbol_of gives it.
SingleSymbol single_of_one_term(const LinearForm& form) {
  // The caller must pass at most one term: value() would add in further ones, but their identities
  // would be lost. The results must stay equal to those of single_symbol_of, or the switch would
  // change the output.
  SingleSymbol out;
  out.addend = form.value();
  if (form.terms.empty()) return out;
  const RelocTerm& term = form.terms.front();
  out.identity = term.identity;
  out.coefficient = term.coefficient;
  if (term.coefficient == 0) {
    if (!term.identity.is_name) out.identity.reset();
    return out;
  }
  const std::int64_t base = term.coefficient > 0 ? term.base : 0;
  out.addend = static_cast<std::int64_t>(static_cast<std::uint64_t>(out.addend) -
                                         static_cast<std::uint64_t>(term.coefficient) *
                                             static_cast<std::uint64_t>(base));
  return out;
}

// The relocation an item of width `w` carries for the one symbol its value depends on.
Result<RelocExpr, AsmError> reloc_of_single(const SingleSymbol& single, ValueWidth w, bool object_output,
                                            std::span<const Token> tokens) {
  // The zero case comes first because the identity may then be absent. With any other coefficient
  // it is set, which the dereferences below rely on.
  if (single.coefficient == 0) return absolute_of(single);
  if (single.coefficient != 1) return Err{cannot_relocate(tokens)};
  if (w == ValueWidth::Word || w == ValueWidth::WordHighFirst)
    return RelocExpr{reloc::Word{*single.identity, single.addend}};
  if (w == ValueWidth::Byte && object_output) return RelocExpr{reloc::Byte{*single.identity, single.addend}};
  // An index displacement relative to a symbol ends here in every mode, and so does a byte outside
  // object output.
  return Err{cannot_relocate(tokens)};
}

}  // namespace

Result<RelocExpr, AsmError> item_reloc_expr(std::span<const Token> tokens, ValueWidth w, EvalContext& context,
                                            std::uint8_t reloc_mode,
                                            std::optional<std::uint16_t> current_section) {
  if (tokens.size() == 1 && tokens.front().is(TokenKind::Identifier) && lone_name_shortcut_wanted()) {
    Builder builder{context, reloc_mode == 2, current_section};
    auto form = builder.symbol(tokens.front().text, false, 0);
    if (!form) return Err{cannot_relocate(tokens)};
    return reloc_of_single(single_of_one_term(*form), w, reloc_mode == 2, tokens);
  }
  auto parsed = parse_expression(tokens);
  if (!parsed) return Err{std::move(parsed).error()};
  const Expr& expr = as_expr(parsed.value());
  const bool object_output = reloc_mode == 2;

  // Tested before any linear form is built, since Builder refuses suffixes. Page, bank and slot
  // fit only a byte item, the other suffixes only a word, and all of them need object output.
  if (const auto* s = expr.as<ExprSuffix>()) {
    const bool page_like =
        s->suffix == PseudoSuffix::Page || s->suffix == PseudoSuffix::Bank || s->suffix == PseudoSuffix::Slot;
    const bool allowed =
        object_output &&
        (page_like ? w == ValueWidth::Byte : (w == ValueWidth::Word || w == ValueWidth::WordHighFirst));
    if (!allowed) return Err{cannot_relocate(tokens)};
    return RelocExpr{reloc::Suffix{s->name, s->suffix}};
  }

  // The mask or shift is recognized only as the outermost operator with the number on its right.
  // `255 & label` takes the general way below and is refused there.
  if (w == ValueWidth::Byte) {
    if (const auto* b = expr.as<ExprBinary>()) {
      const auto* n = b->right->as<ExprNumber>();
      const bool low = b->op == Operator::BitAnd && n && n->value == 255;
      const bool high = b->op == Operator::Shr && n && n->value == 8;
      if (low || high) {
        // Only the left operand is built; LowByte or HighByte stands for the mask or shift.
        // Outside object output `(label + 300) & 255` therefore keeps the addend 300, not 44.
        auto form = linear_form(*b->left, context, object_output, current_section);
        if (!form) return Err{cannot_relocate(tokens)};
        if (auto single = single_symbol_of(*form, object_output)) {
          if (single->coefficient == 0) return absolute_of(*single);
          if (single->coefficient != 1) return Err{cannot_relocate(tokens)};
          if (low) return RelocExpr{reloc::LowByte{*single->identity, single->addend}};
          return RelocExpr{reloc::HighByte{*single->identity, single->addend}};
        }
        if (auto diff = difference_of(*form, object_output, low ? 3 : 4)) return RelocExpr{*diff};
        return Err{cannot_relocate(tokens)};
      }
    }
  }

  auto form = linear_form(expr, context, object_output, current_section);
  if (!form) return Err{cannot_relocate(tokens)};
  if (auto single = single_symbol_of(*form, object_output))
    return reloc_of_single(*single, w, object_output, tokens);
  std::uint8_t kind = 0;
  // The kinds of a difference are not the numbers of ValueWidth: Byte is 0 there and 1 here, Word
  // is 1 there and 0 here. A word with its high byte first has no kind, so its differences are
  // refused.
  switch (w) {
    case ValueWidth::Byte:
      kind = 1;
      break;
    case ValueWidth::Word:
      kind = 0;
      break;
    case ValueWidth::IndexDisplacement:
      kind = 2;
      break;
    default:
      return Err{cannot_relocate(tokens)};
  }
  if (auto diff = difference_of(*form, object_output, kind)) return RelocExpr{*diff};
  return Err{cannot_relocate(tokens)};
}

// Works as for object output, with section 0 standing in for the current one. Results relative to
// a section are dropped, so only a name such as `ext` in `ext + 4` comes back, with the offset 4.
// Parse errors also give an empty result.
std::optional<SymbolicValue> expr_single_symbol(EvalContext& context, std::span<const Token> tokens) {
  auto parsed = parse_expression(tokens);
  if (!parsed) return std::nullopt;
  auto form = linear_form(as_expr(parsed.value()), context, true, std::uint16_t{0});
  if (!form) return std::nullopt;
  auto single = single_symbol_of(*form, true);
  if (!single || single->coefficient != 1 || !single->identity || !single->identity->is_name)
    return std::nullopt;
  return SymbolicValue{single->identity->name, single->addend};
}

}  // namespace morvane
