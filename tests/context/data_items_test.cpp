/*
 * Checks how data items become bytes in a banked memory image, and what is warned about or refused
 * on the way. A Rig joins an assembler context to an emitter: org() places both, emit() sends a
 * list of items through emit_data_items, and bytes_at() reads the image back through the slot
 * table. Most behaviour depends on the pass, since pass 1 accepts values that cannot be computed
 * yet while pass 2 reports them, so many tests run the same items in both. Later tests compare
 * faster routes for plain bytes and lone operands with the general one, then cover overwrites,
 * memory limits and relocations.
 */
#include "context/data_item.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "context_fixture.hpp"
#include "expr/evaluate_expression.hpp"
#include "expr/parse_expression.hpp"

namespace morvane {
namespace {

using namespace testing_support;


// An emitter and context positioned at an address, writing in a given pass.
struct Rig {
  AssemblerContext ctx = context_in_file();
  Emitter emitter = emitter_new();
  Diagnostics warnings;
  std::int64_t pass = 1;

  // The pass is stored here but reaches the session in emit(), so a test can change rig.pass
  // between two calls.
  explicit Rig(std::int64_t at = 0x8000, std::int64_t pass_number = 1) : pass(pass_number) { org(at); }
  // The context's location and the emitter's address have to agree, so both are set here. The
  // origin keeps just the low 16 bits: for -1 it becomes 0xFFFF, while the other three stay at -1.
  void org(std::int64_t at) {
    ctx.session.location = at;
    ctx.session.statement_location = at;
    emitter.memory.emit_address = at;
    emitter.memory.origin = static_cast<std::uint16_t>(at);
  }
  // Warnings pile up over successive calls on one rig. A test that wants those of a later call
  // alone has to clear them first.
  Result<void, AsmDiagnostic> emit(std::vector<DataItem> items) {
    ctx.session.pass = pass;
    return emit_data_items(emitter, items, ctx, warnings, pass);
  }
  // The same with the leading plain bytes handed over as bytes, as a chunk keeps them.
  Result<void, AsmDiagnostic> emit_with_lead(const std::vector<DataItem>& items) {
    ctx.session.pass = pass;
    std::vector<std::uint8_t> lead;
    // Takes items up to the first one that is not a plain byte. From Byte 0xCD and a Value, the
    // lead gets 0xCD and the rest holds the Value; a list of plain bytes leaves an empty rest.
    while (lead.size() < items.size() && std::holds_alternative<item::Byte>(items[lead.size()]))
      lead.push_back(std::get<item::Byte>(items[lead.size()]).value);
    const std::span<const DataItem> rest = std::span<const DataItem>(items).subspan(lead.size());
    return emit_data_items(emitter, lead, rest, ctx, warnings, pass);
  }
  std::vector<std::uint8_t> bytes_at(std::int64_t address, std::size_t n) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) {
      // Each address is mapped on its own, so a read that crosses a slot edge follows the table
      // into the next page, even when that page lies in another bank.
      const auto at = mem_map_address(address + static_cast<std::int64_t>(i), ctx.session.slot_pages);
      out.push_back(mem_bank_bytes_mut(emitter.memory, at.bank)[at.offset]);
    }
    return out;
  }
};

using Bytes = std::vector<std::uint8_t>;

TEST(DataItems, EachKindWritesItsBytes) {
  struct Case {
    const char* what;
    std::vector<DataItem> items;
    Bytes expected;
    std::int64_t location_after;
  };
  // Relative operands count from the address after their own byte: at $8000 a target of $8001
  // gives 0, and $8000 gives -1, written as 0xFF. The fill expression 0x101 is cut to its low
  // byte, 0x01, and written twice.
  const Case cases[] = {
      {"byte", {item::Byte{0x12}}, {0x12}, 0x8001},
      {"word", {item::Word{0x1234}}, {0x34, 0x12}, 0x8002},
      {"fill", {item::Fill{3, 0xE5}}, {0xE5, 0xE5, 0xE5}, 0x8003},
      {"fill expr", {item::FillExpr{{num(0x101)}, 2}}, {0x01, 0x01}, 0x8002},
      {"value byte", {item::Value{{num(7), plus(), num(1)}, RangeWarning::None, ValueWidth::Byte}}, {8}, 0x8001},
      {"value word", {item::Value{{num(0x1234)}, RangeWarning::None, ValueWidth::Word}}, {0x34, 0x12}, 0x8002},
      {"value high first",
       {item::Value{{num(0x1234)}, RangeWarning::None, ValueWidth::WordHighFirst}},
       {0x12, 0x34},
       0x8002},
      {"displacement",
       {item::Value{{minus(), num(2)}, RangeWarning::None, ValueWidth::IndexDisplacement}},
       {0xFE},
       0x8001},
      {"relative to next", {item::Relative{{num(0x8001)}}}, {0x00}, 0x8001},
      {"relative back", {item::Relative{{num(0x8000)}}}, {0xFF}, 0x8001},
      {"skip then byte", {item::Skip{2}, item::Byte{9}}, {0, 0, 9}, 0x8003},
  };
  // All these values can be computed and ask for no range warning, so the two passes must agree on
  // bytes and location and stay silent.
  for (std::int64_t pass : {1, 2}) {
    for (const Case& c : cases) {
      Rig rig(0x8000, pass);
      ASSERT_TRUE(rig.emit(c.items).ok()) << c.what;
      EXPECT_EQ(rig.bytes_at(0x8000, c.expected.size()), c.expected) << c.what << " pass " << pass;
      EXPECT_EQ(rig.ctx.session.location, c.location_after) << c.what;
      EXPECT_TRUE(rig.warnings.empty()) << c.what;
    }
  }
}

TEST(DataItems, SkipMovesWithoutWritingAndBreaksAddressOrder) {
  Rig rig;
  ASSERT_TRUE(rig.emit({item::Byte{1}, item::Skip{4}}).ok());
  // One byte was written but five addresses were passed, so the code stream holds one entry while
  // the address and the end both stand at $8005.
  EXPECT_EQ(rig.emitter.memory.code.size(), 1u);
  EXPECT_EQ(rig.emitter.memory.emit_address, 0x8005);
  EXPECT_EQ(rig.emitter.memory.end, 0x8005);
  // A trailing gap does not clear the flag yet. The byte written after it does, because from then
  // on a position in the code stream no longer gives the address.
  EXPECT_TRUE(rig.emitter.memory.in_address_order);
  ASSERT_TRUE(rig.emit({item::Byte{2}}).ok());
  EXPECT_FALSE(rig.emitter.memory.in_address_order);
}

// An unknown name may still be defined further down, so pass 1 writes two zero bytes to keep the
// item's length and thus the addresses after it. In pass 2 the same name is error 1003.
TEST(DataItems, FailedExpressionIsZeroInPassOneAndAnErrorInPassTwo) {
  for (std::int64_t pass : {1, 2}) {
    Rig rig(0x8000, pass);
    auto r = rig.emit({item::Value{{id("later")}, RangeWarning::Truncated16, ValueWidth::Word}});
    if (pass == 1) {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(rig.bytes_at(0x8000, 2), (Bytes{0, 0}));
      EXPECT_TRUE(rig.warnings.empty());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, 1003u);
      EXPECT_EQ(r.error().severity, Severity::Error);
    }
  }
}

// A lone number or name skips the expression tree: it must give what the tree gives,
// errors included, and 0 without a diagnostic in the first pass; either way it notes the
// same uses as the tree. The same holds for the operand of an item, which keeps such a
// name or number in place.
TEST(DataItems, LoneOperandValueMatchesTheEvaluator) {
  // The last case is a real sum, not a lone operand, so the general route is compared as well.
  const std::vector<Token> cases[] = {{num(-5)},        {id("start")},   {id("width")},
                                      {id("greeting")}, {id("later")},   {id("lib.util")},
                                      {id("outside")},  {num(1), plus(), id("start")}};
  auto notes = [](const AssemblerContext& ctx) {
    return ctx.session.symbol_uses.with([](const SymbolUseLog& log) { return log.notes(); });
  };
  for (std::int64_t pass : {1, 2}) {
    for (const std::vector<Token>& tokens : cases) {
      // Evaluating a name leaves notes in the context it ran in. Each route therefore gets its own
      // rig, or the notes of one would show up in the log of another.
      Rig rig(0x8000, pass);
      Rig operand_rig(0x8000, pass);
      Rig tree_rig(0x8000, pass);
      for (AssemblerContext* ctx : {&rig.ctx, &operand_rig.ctx, &tree_rig.ctx}) {
        define_label(*ctx, "start", 0x8123);
        ctx->symbols.labels()["lib.util"] = 2;
        ctx->symbols.constants()["width"] = ExprValue(std::int64_t{40});
        ctx->symbols.constants()["greeting"] = ExprValue(std::string("hi"));
        ctx->symbols.interfaces["lib"] = InterfaceEntry{{"lib.api"}, PositionRecord{}};  // lib.util is private
        ctx->symbols.externs.add("outside");
      }
      // The tree's result is the reference: its value, or its error, decides which branch below
      // applies to the other two routes.
      auto tree = evaluate_number_expression(parse_expression(tokens).value(), tree_rig.ctx);
      auto from_tokens = emit_item_value(rig.ctx, std::span<const Token>(tokens), pass);
      auto from_operand = emit_item_value(operand_rig.ctx, ItemOperand(tokens), pass);
      for (auto [got, ctx] : {std::pair{&from_tokens, &rig.ctx}, std::pair{&from_operand, &operand_rig.ctx}}) {
        const std::string what = tokens.front().text + " pass " + std::to_string(pass) +
                                 (ctx == &rig.ctx ? " as tokens" : " as an item's operand");
        EXPECT_EQ(notes(*ctx), notes(tree_rig.ctx)) << what;
        if (tree) {
          ASSERT_TRUE(got->ok()) << what;
          EXPECT_EQ(**got, *tree) << what;
        } else if (pass == 1) {
          ASSERT_TRUE(got->ok()) << what;
          EXPECT_EQ(**got, 0) << what;
        } else {
          ASSERT_FALSE(got->ok()) << what;
          EXPECT_EQ(got->error().code, asm_error_code(tree.error())) << what;
          EXPECT_EQ(got->error().message, asm_error_message(tree.error())) << what;
        }
      }
    }
  }
}

TEST(DataItems, RangeFunctionWarnsOnlyInTheEmitPass) {
  using enum RangeWarning;
  struct Case {
    std::int64_t value;
    ValueWidth width;
    RangeWarning range;
    Bytes written;
    bool warns;
    // Read just for rows that warn in pass 2; the default spares the byte rows from naming it.
    AsmErrorKind kind = AsmErrorKind::ValueTruncated8;
  };
  // The value is cut to its width whether or not a warning follows: 300 is 0x12C and leaves 0x2C,
  // and -2 is 0xFFFE, written 0xFF 0xFE with the high byte first. The range setting decides if
  // this is reported, so 256 with None loses its upper bits silently.
  const Case cases[] = {
      {256, ValueWidth::Byte, Truncated8, {0x00}, true},
      {256, ValueWidth::Byte, None, {0x00}, false},
      {-1, ValueWidth::Byte, Truncated8, {0xFF}, true},  // negatives are out of range
      {255, ValueWidth::Byte, Truncated8, {0xFF}, false},
      {300, ValueWidth::Byte, OutOfRange, {0x2C}, true, AsmErrorKind::ValueOutOfRange},
      {0x10000, ValueWidth::Word, Truncated16, {0x00, 0x00}, true, AsmErrorKind::ValueTruncated16},
      {-2, ValueWidth::WordHighFirst, Truncated16, {0xFF, 0xFE}, true, AsmErrorKind::ValueTruncated16},
      {0xFFFF, ValueWidth::Word, Truncated16, {0xFF, 0xFF}, false},
  };
  for (const Case& c : cases) {
    for (std::int64_t pass : {1, 2}) {
      Rig rig(0x8000, pass);
      ASSERT_TRUE(rig.emit({item::Value{{num(c.value)}, c.range, c.width}}).ok());
      EXPECT_EQ(rig.bytes_at(0x8000, c.written.size()), c.written) << c.value;
      // The bytes are the same in both passes, but the warning belongs to pass 2, so a source line
      // is not reported twice.
      ASSERT_EQ(rig.warnings.size(), c.warns && pass == 2 ? 1u : 0u) << c.value << " pass " << pass;
      if (!rig.warnings.empty()) {
        // The message carries the value before it was cut, such as 300 rather than 0x2C.
        EXPECT_EQ(rig.warnings[0].message, asm_error_message(AsmError::make(c.kind, c.value))) << c.value;
      }
    }
  }
}

TEST(DataItems, DisplacementOutOfRangeIsAnErrorInTheEmitPass) {
  Rig rig(0x8000, 2);
  // 128 is one above the largest signed byte. Unlike a truncated value, which is written with a
  // warning, it fails the item before its byte goes in, so the code stream stays empty.
  auto r = rig.emit({item::Value{{num(128)}, RangeWarning::None, ValueWidth::IndexDisplacement}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "index displacement 128 out of range -128..127");
  EXPECT_TRUE(rig.emitter.memory.code.empty());
}

TEST(DataItems, RelativeJumpRangeIsCheckedInPassTwoOnly) {
  Rig first(0x8000, 1);
  // The target is 128 past the address after the operand, one more than a signed byte can reach.
  // Pass 1 writes the low byte 0x80 and says nothing.
  ASSERT_TRUE(first.emit({item::Relative{{num(0x8001 + 128)}}}).ok());
  EXPECT_EQ(first.bytes_at(0x8000, 1), (Bytes{0x80}));
  EXPECT_TRUE(first.warnings.empty());

  Rig second(0x8000, 2);
  auto r = second.emit({item::Relative{{num(0x8001 + 128)}}});
  ASSERT_FALSE(r.ok());
  // The message names the distance, 128, and not the target address $8081.
  EXPECT_EQ(r.error().message, "value 128 out of range");
  EXPECT_TRUE(second.emitter.memory.code.empty());
}

TEST(DataItems, ExtremeJumpTargetsAreRangeErrorsNotOverflows) {
  Rig rig(0x8000, 2);
  // The expression comes to the lowest 64-bit integer. Subtracting the next address, $8001, from
  // it directly would overflow, which is undefined for signed integers in C++, so the range check
  // must cope with such a target.
  auto r = rig.emit({item::Relative{{minus(), num(0x7FFFFFFFFFFFFFFF), minus(), num(1)}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, 1009u);
}

TEST(DataItems, BytesOneByOneKeepTheImageRecordsLikeARun) {
  // The same bytes written singly and as one run leave the same range, end, order,
  // code stream and filtered count, also going backwards and into a filtered bank.
  for (const bool filtered : {false, true}) {
    Rig single(0x8010, 1);
    Rig run(0x8010, 1);
    for (Rig* rig : {&single, &run})
      if (filtered) rig->emitter.memory.bank_filter = {1, {2, 0, 0}};
    // The word 0x0403 is stored low byte first, so this list and the four one-byte fills below
    // both leave 1, 2, 3, 4.
    ASSERT_TRUE(single.emit({item::Byte{1}, item::Byte{2}, item::Word{0x0403}}).ok());
    ASSERT_TRUE(run.emit({item::Fill{1, 1}, item::Fill{1, 2}, item::Fill{1, 3}, item::Fill{1, 4}}).ok());
    for (Rig* rig : {&single, &run}) {
      rig->org(0x8000);  // below the first bytes, in the same bank
      ASSERT_TRUE(rig->emit({item::Byte{9}}).ok());
      const MemoryModel& m = rig->emitter.memory;
      // The written range includes its last address, $8013, while the end is one past it, $8014.
      // Going back to $8000 lowers the start of the range but leaves the end where it was.
      EXPECT_EQ(m.written_range, (std::optional<std::pair<std::int64_t, std::int64_t>>({0x8000, 0x8013})));
      EXPECT_EQ(m.end, 0x8014);
      // The code stream follows the order of writing, not of addresses, so the byte at the lowest
      // address comes last.
      EXPECT_EQ(m.code, (Bytes{1, 2, 3, 4, 9}));
      EXPECT_FALSE(m.in_address_order);
      // A filtered bank adds to the count, one per byte, yet the bytes still reach the code stream
      // and the image, as the checks around this one show.
      EXPECT_EQ(m.filtered_count, filtered ? 5u : 0u);
      EXPECT_EQ(rig->bytes_at(0x8010, 4), (Bytes{1, 2, 3, 4}));
      EXPECT_EQ(rig->bytes_at(0x8000, 1), (Bytes{9}));
      EXPECT_EQ(rig->ctx.session.location, 0x8001);
    }
  }
}

TEST(DataItems, PlainBytesLeaveWhatTheSameBytesAsItemsLeave) {
  // A statement's plain bytes may go in as one run; wherever a run cannot (a slot edge
  // with another page behind it, an overwritten byte, $FFFF, address zero, the size limit,
  // a bank filter), they must leave the image, position and messages of byte items.
  struct Case {
    const char* name;
    std::int64_t at;
    std::function<void(Rig&)> setup;
  };
  const Bytes bytes = {0x11, 0x22, 0x33, 0x44};
  // Slots are $2000 bytes long: four bytes from $9FFE put two in slot 4 and two in slot 5, which
  // the setup points to page 14. A setup that emits bytes has to call org() again, since emitting
  // moves the address.
  const std::vector<Case> cases = {
      {"inside one slot", 0x8010, [](Rig&) {}},
      {"across slots of other pages", 0x9FFE, [](Rig& r) { r.ctx.session.slot_pages[5] = 14; }},
      {"overwriting the third byte", 0x8000, [](Rig& r) { ASSERT_TRUE(r.emit({item::Fill{1, 9}, item::Skip{1}, item::Byte{7}}).ok()); r.org(0x8000); }},
      {"past $FFFF", 0xFFFE, [](Rig&) {}},
      {"below address zero", -2, [](Rig&) {}},
      {"over the size limit", 0x8000, [](Rig& r) { r.emitter.memory.code_size_limit = 2; }},
      {"into a filtered bank", 0x8000, [](Rig& r) { r.emitter.memory.bank_filter = {1, {2, 0, 0}}; }},
      {"out of address order", 0x8010, [](Rig& r) { ASSERT_TRUE(r.emit({item::Byte{5}}).ok()); r.org(0x8010); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::int64_t pass : {1, 2}) {
      Rig plain(0x8000, pass);
      Rig items(0x8000, pass);
      for (Rig* rig : {&plain, &items}) {
        ASSERT_TRUE(rig->emit({item::Byte{0}}).ok());  // the first byte makes the banks and the written range
        rig->org(c.at);
        c.setup(*rig);
      }
      // emit_plain_bytes is called directly here, not through Rig::emit, so the session's pass is
      // set by hand.
      plain.ctx.session.pass = pass;
      const auto by_run = emit_plain_bytes(plain.emitter, bytes, plain.ctx, plain.warnings, pass);
      const auto by_item = items.emit({item::Byte{0x11}, item::Byte{0x22}, item::Byte{0x33}, item::Byte{0x44}});
      // Some cases are meant to fail, such as the size limit. What matters is that both routes
      // fail together, with the same message and the same records left behind.
      ASSERT_EQ(by_run.ok(), by_item.ok());
      if (!by_run.ok()) {
        EXPECT_EQ(by_run.error().message, by_item.error().message);
      }
      const MemoryModel& a = plain.emitter.memory;
      const MemoryModel& b = items.emitter.memory;
      EXPECT_EQ(a.code, b.code);
      EXPECT_EQ(a.written_range, b.written_range);
      EXPECT_EQ(a.end, b.end);
      EXPECT_EQ(a.emit_address, b.emit_address);
      EXPECT_EQ(a.in_address_order, b.in_address_order);
      EXPECT_EQ(a.filtered_count, b.filtered_count);
      EXPECT_EQ(plain.ctx.session.location, items.ctx.session.location);
      EXPECT_EQ(codes_of(plain.warnings), codes_of(items.warnings));
      // The case that starts at -2 has no image bytes at its address to read back.
      if (c.at >= 0) {
        EXPECT_EQ(plain.bytes_at(c.at, 4), items.bytes_at(c.at, 4));
      }
    }
  }
}

// An instruction's list (opcode bytes with a word, a value or a jump target) may go in as one
// run once the image has its banks: each value must still be read at the address its item
// lands on, and whatever a check would stop or report must stop or report as item by item.
// Opcode bytes handed over as bytes rather than items write alike.
TEST(DataItems, InstructionListsWriteTheirItemsInOrder) {
  struct Case {
    const char* name;
    std::vector<DataItem> items;
    Bytes expected;                    // at $8000, in both passes
    std::size_t written_in_emit_pass;  // bytes before the item that fails there
    bool warns_in_emit_pass;
  };
  // Jump bytes follow from where the operand lands. In the jump to itself it lies at $8001, so
  // $8000 - $8002 = -2, or 0xFE; after one more byte it lies at $8002, so $8012 - $8003 = 0x0F.
  // The name read after two bytes must give $8002, not the $8000 where the list began.
  const Case cases[] = {
      {"call", {item::Byte{0xCD}, item::Value{{id("target")}, RangeWarning::Truncated16, ValueWidth::Word}}, {0xCD, 0x34, 0x12}, 3, false},
      {"high byte first",
       {item::Byte{0xED}, item::Byte{0x8A}, item::Value{{num(0x1234)}, RangeWarning::Truncated16, ValueWidth::WordHighFirst}},
       {0xED, 0x8A, 0x12, 0x34}, 4, false},
      {"jump to itself", {item::Byte{0x10}, item::Relative{{id("here")}}}, {0x10, 0xFE}, 2, false},
      {"jump after a byte", {item::Byte{0x00}, item::Byte{0x18}, item::Relative{{num(0x8012)}}}, {0x00, 0x18, 0x0F}, 3, false},
      {"location read after two bytes",
       {item::Byte{1}, item::Byte{2}, item::Value{{id("_codesize")}, RangeWarning::None, ValueWidth::Word}},
       {0x01, 0x02, 0x02, 0x80}, 4, false},
      {"displacement", {item::Byte{0xDD}, item::Byte{0x7E}, item::Value{{num(-3)}, RangeWarning::None, ValueWidth::IndexDisplacement}},
       {0xDD, 0x7E, 0xFD}, 3, false},
      {"word item", {item::Byte{0x21}, item::Word{0xBEEF}}, {0x21, 0xEF, 0xBE}, 3, false},
      {"undefined name", {item::Byte{0xCD}, item::Value{{id("later")}, RangeWarning::Truncated16, ValueWidth::Word}}, {0xCD, 0, 0}, 1, false},
      {"value out of range", {item::Byte{0x3E}, item::Value{{num(300)}, RangeWarning::Truncated8, ValueWidth::Byte}}, {0x3E, 0x2C}, 2, true},
      {"displacement out of range",
       {item::Byte{0xDD}, item::Value{{num(200)}, RangeWarning::None, ValueWidth::IndexDisplacement}}, {0xDD, 0xC8}, 1, false},
      {"jump out of reach", {item::Byte{0x18}, item::Relative{{num(0x8100)}}}, {0x18, 0xFE}, 1, false},
  };
  for (const Case& c : cases) {
    for (const auto& [pass, as_lead] : {std::pair{1, false}, std::pair{2, false}, std::pair{1, true}, std::pair{2, true}}) {
      SCOPED_TRACE(std::string(c.name) + " pass " + std::to_string(pass) + (as_lead ? " with lead bytes" : ""));
      Rig rig(0x9000, pass);
      // This byte also goes into the code stream, which is why the expected stream below starts
      // with 0x99.
      ASSERT_TRUE(rig.emit({item::Byte{0x99}}).ok());  // the bank of $8000 and the written range exist
      define_label(rig.ctx, "target", 0x1234);
      define_label(rig.ctx, "here", 0x8000);
      rig.org(0x8000);
      const auto r = as_lead ? rig.emit_with_lead(c.items) : rig.emit(c.items);
      // Pass 1 writes the whole list, with zeros or cut values where pass 2 would fail. In pass 2
      // the opcode bytes before the failing item stay written, and a count equal to the full
      // length means success.
      const std::size_t written = pass == 1 ? c.expected.size() : c.written_in_emit_pass;
      ASSERT_EQ(r.ok(), written == c.expected.size());
      Bytes code = {0x99};
      code.insert(code.end(), c.expected.begin(), c.expected.begin() + static_cast<std::ptrdiff_t>(written));
      EXPECT_EQ(rig.emitter.memory.code, code);
      if (r.ok()) {
        EXPECT_EQ(rig.bytes_at(0x8000, c.expected.size()), c.expected);
        EXPECT_EQ(rig.ctx.session.location, 0x8000 + static_cast<std::int64_t>(c.expected.size()));
        // Both positions must have moved by the length of the list, or the next statement would be
        // assembled for one address and written to another.
        EXPECT_EQ(rig.emitter.memory.emit_address, rig.ctx.session.location);
      }
      EXPECT_EQ(rig.warnings.size(), c.warns_in_emit_pass && pass == 2 ? 1u : 0u);
    }
  }
}

TEST(DataItems, OverlapWarnsOncePerItemInPassOne) {
  Rig rig(0x8000, 1);
  ASSERT_TRUE(rig.emit({item::Fill{4, 1}}).ok());
  rig.org(0x8000);
  // Four bytes are overwritten but two items do it, so there are two warnings. Each names the
  // first address its item hits: $8000 for the word, $8002 for the fill.
  ASSERT_TRUE(rig.emit({item::Word{0xBBAA}, item::Fill{2, 0xCC}}).ok());
  EXPECT_EQ(rig.bytes_at(0x8000, 4), (Bytes{0xAA, 0xBB, 0xCC, 0xCC}));
  ASSERT_EQ(codes_of(rig.warnings), (std::vector<std::uint32_t>{1059, 1059}));
  EXPECT_EQ(rig.warnings[0].message, "address $8000 in bank 2 has already been written");
  EXPECT_EQ(rig.warnings[1].message, "address $8002 in bank 2 has already been written");
}

TEST(DataItems, EmitPassReportsOnlyOverwritesThePlacementMade) {
  // Pass 1 saw the overlap at $8000 and said so; the emit pass rebuilds the image but
  // keeps what was reported. An overwrite that appears only in the emit pass (code
  // moved by placement) would otherwise corrupt bytes silently.
  Rig rig(0x8000, 1);
  ASSERT_TRUE(rig.emit({item::Word{0x1111}}).ok());
  rig.org(0x8000);
  ASSERT_TRUE(rig.emit({item::Word{0x2222}}).ok());
  EXPECT_EQ(codes_of(rig.warnings), (std::vector<std::uint32_t>{1059}));

  rig.warnings.clear();
  // The reset drops the code stream and the banks but keeps which overlaps were already reported,
  // and the silent repeat below relies on that.
  mem_reset_for_emit_pass(rig.emitter.memory, 0x8000);
  EXPECT_TRUE(rig.emitter.memory.code.empty());
  EXPECT_EQ(rig.emitter.memory.banks.size(), 0u);
  // emit() copies this into the session, so the lists from here on run as the emit pass on the
  // same emitter.
  rig.pass = 2;
  rig.org(0x8000);
  ASSERT_TRUE(rig.emit({item::Word{0x1111}}).ok());
  rig.org(0x8000);
  ASSERT_TRUE(rig.emit({item::Word{0x2222}}).ok());  // same overlap as before: silent
  EXPECT_TRUE(rig.warnings.empty());
  rig.org(0x9000);
  ASSERT_TRUE(rig.emit({item::Byte{1}}).ok());
  rig.org(0x9000);
  ASSERT_TRUE(rig.emit({item::Byte{2}}).ok());  // new in the emit pass: reported once
  rig.org(0x9000);
  ASSERT_TRUE(rig.emit({item::Byte{3}}).ok());
  // Of the three writes to $9000 the second is reported and the third is not, because an address
  // that has been reported stays quiet.
  ASSERT_EQ(codes_of(rig.warnings), (std::vector<std::uint32_t>{1059}));
  EXPECT_EQ(rig.warnings[0].message, "address $9000 in bank 2 has already been written");
}

TEST(DataItems, PastFFFFWarnsInPassOneAndStopsAtTheTopOfMemory) {
  Rig one(0xFFFF, 1);
  one.emitter.memory.device = "zx48";
  // $FFFF itself is a valid address, so a single byte there brings no warning, although the
  // location then moves on to $10000.
  ASSERT_TRUE(one.emit({item::Byte{1}}).ok());
  EXPECT_TRUE(one.warnings.empty());
  // A fresh emitter forgets the byte just written, so the next write to $FFFF does not count as an
  // overlap. The device name has to be set again, as the error's help text quotes it.
  one.emitter = emitter_new();
  one.emitter.memory.device = "zx48";
  one.org(0xFFFF);
  // The low byte 0x01 fits at $FFFF; the high byte would go to $10000. That brings first the
  // warning, naming this address, and then the error, naming $10001, the address after the byte
  // that did not fit.
  auto r = one.emit({item::Word{0x0201}});
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(codes_of(one.warnings), (std::vector<std::uint32_t>{1001}));
  EXPECT_EQ(one.warnings[0].help,
            std::optional<std::string>("$10000 is past $FFFF. Bytes are being written to bank 0"));
  EXPECT_EQ(r.error().code, 1036u);
  EXPECT_EQ(r.error().help, std::optional<std::string>("$10001 is past $FFFF, the top of memory on `zx48`"));
  EXPECT_EQ(one.ctx.session.location, 0x10000);  // the first byte went in

  Rig two(0xFFFF, 2);
  two.emitter.memory.device = "zx48";
  // Pass 2 stops at the same point but leaves out the warning, which pass 1 has already given.
  ASSERT_FALSE(two.emit({item::Word{0x0201}}).ok());
  EXPECT_TRUE(two.warnings.empty());
}

TEST(DataItems, TopOfMemoryOnZx16) {
  Rig rig(0x8000, 1);
  // The top is exclusive: with 0x8000 the last usable address is $7FFF. The very first byte is
  // therefore refused and the location does not move.
  rig.emitter.memory.top = 0x8000;
  rig.emitter.memory.device = "zx16";
  auto r = rig.emit({item::Byte{1}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "code size limit exceeded");
  EXPECT_EQ(r.error().help, std::optional<std::string>("$8001 is past $7FFF, the top of memory on `zx16`"));
  EXPECT_EQ(rig.ctx.session.location, 0x8000);
}

TEST(DataItems, CodeSizeLimitNamesCountsAndPlace) {
  Rig rig(0x8000, 1);
  rig.emitter.memory.code_size_limit = 2;
  // The help text takes its bank from the session. The overlap messages, by contrast, name bank 2
  // for this same address.
  rig.ctx.session.bank = 3;
  // The third byte breaks the limit: 3 assembled, 1 over, with $8003 as the address after it. It
  // is not stored, so the image reads 1, 2, 0, and the fourth item is not reached.
  auto r = rig.emit({item::Byte{1}, item::Byte{2}, item::Byte{3}, item::Byte{4}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, 1036u);
  EXPECT_EQ(r.error().help,
            std::optional<std::string>("3 bytes assembled, 1 over the limit of 2, at $8003 in bank 3"));
  EXPECT_EQ(rig.bytes_at(0x8000, 3), (Bytes{1, 2, 0}));

  Rig run(0x8000, 1);
  run.emitter.memory.code_size_limit = 2;
  // A fill is checked as a whole before it is written, so the message counts all 5 bytes, 3 over
  // the limit, and gives $8000 + 5 as the place.
  auto f = run.emit({item::Fill{5, 7}});
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().help,
            std::optional<std::string>("5 bytes assembled, 3 over the limit of 2, at $8005 in bank 0"));
}

TEST(DataItems, BytesBelowAddressZeroAreRefused) {
  // ORG passes negative addresses on; writing there would put the bytes at the top of
  // memory while the written range records a negative address.
  for (std::int64_t pass : {1, 2}) {
    Rig rig(-1, pass);
    auto r = rig.emit({item::Byte{0x76}});
    ASSERT_FALSE(r.ok()) << pass;
    EXPECT_EQ(r.error().code, 1009u);
    EXPECT_EQ(r.error().message, "value -1 out of range");
    EXPECT_TRUE(rig.emitter.memory.code.empty());
    // The refusal has to come before any record is changed, or the range would begin at -1.
    EXPECT_EQ(rig.emitter.memory.written_range, std::nullopt);
    auto skip = rig.emit({item::Skip{1}});  // moving the counter writes nothing
    EXPECT_TRUE(skip.ok());
    EXPECT_EQ(rig.ctx.session.location, 0);
  }
}

TEST(DataItems, FailureStopsTheListAndKeepsEarlierItems) {
  // Pass 2 is needed here: in pass 1 the unknown name would be written as 0 and the list would run
  // to its end.
  Rig rig(0x8000, 2);
  auto r = rig.emit({item::Byte{1}, item::Value{{id("nowhere")}, RangeWarning::None, ValueWidth::Byte}, item::Byte{3}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(rig.emitter.memory.code, (Bytes{1}));
}

TEST(DataItems, WritesGoThroughTheSlotPageTable) {
  Rig rig(0xC000, 1);
  // $C000 divided by the slot size of $2000 is slot 6. Pages are half a bank, so page 14 is the
  // first half of bank 7 and the byte lands at offset 0.
  rig.ctx.session.slot_pages[6] = 14;  // bank 7, lower half
  ASSERT_TRUE(rig.emit({item::Byte{0x42}}).ok());
  EXPECT_EQ(mem_bank_bytes_mut(rig.emitter.memory, 7)[0], 0x42);
  // Writing must not create a bank that the table does not point to.
  EXPECT_FALSE(rig.emitter.memory.banks.contains(0));
}

TEST(DataItems, RelocationRecordsInTheEmitPass) {
  auto rig_for = [](std::uint8_t mode, std::int64_t pass) {
    Rig rig(0x8000, pass);
    rig.emitter.reloc_mode = mode;
    rig.ctx.symbols.labels()["start"] = 0x8000;
    rig.ctx.symbols.labels()["end"] = 0x8010;
    return rig;
  };
  {
    Rig rig = rig_for(1, 2);
    // Just the first word depends on where the code is loaded. The difference of the two labels is
    // 0x10 wherever they end up, and 5 is a plain number, so neither gets a record.
    ASSERT_TRUE(rig.emit({item::Value{{id("start"), plus(), num(3)}, RangeWarning::Truncated16, ValueWidth::Word},
                          item::Value{{id("end"), minus(), id("start")}, RangeWarning::Truncated16, ValueWidth::Word},
                          item::Value{{num(5)}, RangeWarning::Truncated16, ValueWidth::Word}})
                    .ok());
    ASSERT_EQ(rig.emitter.relocations.size(), 1u);
    const RelocationRecord& r = rig.emitter.relocations[0];
    EXPECT_EQ(r.location, 0x8000);
    EXPECT_EQ(r.code_offset, 0u);
    // No section is open, so the record refers to the code as a whole and keeps the 3 as its
    // addend. The image still holds the computed value, $8003, low byte first.
    EXPECT_EQ(std::get<RelocExpr>(r.target),
              RelocExpr(reloc::Word{RelocIdentity::of_section(std::nullopt), 3}));
    EXPECT_EQ(rig.bytes_at(0x8000, 4), (Bytes{0x03, 0x80, 0x10, 0x00}));
  }
  {
    Rig rig = rig_for(1, 1);  // the first pass records nothing
    ASSERT_TRUE(rig.emit({item::Value{{id("start")}, RangeWarning::Truncated16, ValueWidth::Word}}).ok());
    EXPECT_TRUE(rig.emitter.relocations.empty());
  }
  {
    Rig rig = rig_for(1, 2);  // a refused expression fails the item
    // The product can be computed, but twice a load address is not a base plus an offset, so no
    // record could describe it.
    auto r = rig.emit({item::Value{{id("start"), op(Operator::Star), num(2)}, RangeWarning::Truncated16, ValueWidth::Word}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "`start * 2` cannot be relocated");
  }
  {
    Rig rig = rig_for(2, 2);  // a difference is written unchecked
    rig.ctx.symbols.externs.add("ext");
    // An external name counts as 0 until the link, so the value is 0 - $8000. That is far outside
    // a byte, yet it is written as its low byte, 0x00, without a warning, because the final value
    // is not known here.
    ASSERT_TRUE(
        rig.emit({item::Value{{id("ext"), minus(), id("start")}, RangeWarning::Truncated8, ValueWidth::Byte}}).ok());
    ASSERT_EQ(rig.emitter.relocations.size(), 1u);
    EXPECT_TRUE(
        std::holds_alternative<reloc::Difference>(std::get<RelocExpr>(rig.emitter.relocations[0].target)));
    EXPECT_TRUE(rig.warnings.empty());
    EXPECT_EQ(rig.bytes_at(0x8000, 1), (Bytes{0x00}));
  }
}

TEST(DataItems, RelativeJumpsToOtherSectionsRecordAPcRelativeRelocation) {
  Rig rig(0x8000, 2);
  rig.emitter.reloc_mode = 2;
  rig.emitter.section = 1;
  rig.ctx.symbols.externs.add("far");
  rig.ctx.symbols.labels()["near"] = 0x8005;
  rig.ctx.symbols.sections()["near"] = 1;
  // The label lies in the emitter's own section, so the distance is fixed now: $8005 - $8001 = 4,
  // and no record is needed.
  ASSERT_TRUE(rig.emit({item::Relative{{id("near")}}}).ok());
  EXPECT_TRUE(rig.emitter.relocations.empty());
  EXPECT_EQ(rig.bytes_at(0x8000, 1), (Bytes{0x04}));

  // This operand lies at $8001, behind the one above. The external name goes into the record with
  // the constant $8003 as its addend, to be settled at the link.
  auto far = rig.emit({item::Relative{{id("far"), plus(), num(0x8003)}}});
  ASSERT_TRUE(far.ok());
  ASSERT_EQ(rig.emitter.relocations.size(), 1u);
  EXPECT_EQ(std::get<PcRelativeReloc>(rig.emitter.relocations[0].target), (PcRelativeReloc{"far", 0x8003}));
  EXPECT_EQ(rig.emitter.relocations[0].location, 0x8001);
}

// In an object a relative jump whose target the linker places keeps a relocation, also in a
// source without SECTION (whose code lies in the object's first section), and its range is
// left to the link; a jump within its section is settled and checked here.
TEST(DataItems, RelativeJumpsInObjectsWhoseTargetTheLinkerPlaces) {
  struct Case {
    const char* what;
    std::optional<std::uint16_t> current;  // the emitter's section
    std::vector<Token> operand;
    std::optional<PcRelativeReloc> recorded;
    std::optional<std::uint8_t> byte;  // none: the range error
  };
  // With the operand at 1, distances count from 2, and an external name stands for 0. That gives 0
  // - 2 = 0xFE, and 0x300 - 2 = 0x2FE, cut to 0xFE. For the label in section 2 the addend is its
  // value plus the offset, 0x1001, and the byte is the low part of 0xFFF. The label at 0x400 is
  // 0x3FE away in its own section, so it fails here.
  const Case cases[] = {
      {"EXTERN without SECTION", std::nullopt, {id("far")}, PcRelativeReloc{"far", 0}, 0xFE},
      {"EXTERN plus an offset out of reach here",
       0,
       {id("far"), plus(), num(0x300)},
       PcRelativeReloc{"far", 0x300},
       0xFE},
      {"label of another section", 0, {id("other"), plus(), num(1)}, PcRelativeReloc{"other", 0x1001, 2},
       0xFF},
      {"label of the first section without SECTION", std::nullopt, {id("near")}, std::nullopt, 0x03},
      {"label of its own section out of range", 0, {id("distant")}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Rig rig(0x0000, 2);
    rig.emitter.reloc_mode = 2;
    rig.emitter.section = c.current;
    rig.ctx.symbols.externs.add("far");
    rig.ctx.symbols.labels()["near"] = 0x0005;
    rig.ctx.symbols.sections()["near"] = 0;
    rig.ctx.symbols.labels()["distant"] = 0x0400;
    rig.ctx.symbols.sections()["distant"] = 0;
    rig.ctx.symbols.labels()["other"] = 0x1000;
    rig.ctx.symbols.sections()["other"] = 2;
    // Just these two move on; statement_location stays at 0, where the instruction starts. They
    // must change together, as in org().
    rig.ctx.session.location = 0x0001;  // the operand byte of a jr at 0
    rig.emitter.memory.emit_address = 0x0001;
    auto result = rig.emit({item::Relative{ItemOperand(c.operand)}});
    if (!c.byte) {
      ASSERT_FALSE(result.ok()) << c.what;
      EXPECT_EQ(result.error().code, 1009u) << c.what;
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().message;
    EXPECT_EQ(rig.bytes_at(0x0001, 1), (Bytes{*c.byte})) << c.what;
    // No record is expected where the target lies in the current section. A source without SECTION
    // counts as section 0 for this, so its jump to the label at 5 is settled as 5 - 2 = 3.
    if (!c.recorded) {
      EXPECT_TRUE(rig.emitter.relocations.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(rig.emitter.relocations.size(), 1u) << c.what;
    EXPECT_EQ(std::get<PcRelativeReloc>(rig.emitter.relocations[0].target), *c.recorded) << c.what;
    EXPECT_EQ(rig.emitter.relocations[0].location, 0x0001) << c.what;
  }
}

}  // namespace
}  // namespace morvane
