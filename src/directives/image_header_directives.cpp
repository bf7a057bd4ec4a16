/*
 * Reads the operands of the `!nex`, `!sna` and `!tlx` directives and records them on the
 * Assembler; on success each directive returns an empty data item list, so none of them emits
 * bytes at the location counter. A lower-cased sub-directive word selects the reader for the rest
 * of the statement. Results go to `image_header` as finished values, to `header_operands` as
 * tokens to evaluate later, and to the tagged byte options of `format_option_push`; many `!nex`
 * settings are written both as a value and as an option. `!nex palette` and `!nex copper` modify
 * the screen record, so a `!nex screen` with a kind must come first. Statements that read several
 * values store them one by one, and those stored before an error stay stored.
 */
#include "directives/image_header_directives.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/core.h>

#include "assembler/constant_readers.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "directives/directives.hpp"
#include "support/input_file.hpp"

namespace morvane {

namespace {

// No screen, palette or copper block is anywhere near this long; a longer file is
// measured but never read, so a stray large file cannot fill memory.
constexpr std::uint64_t kLargestImageFile = 1u << 20;

// Changes only the ASCII letters A to Z and leaves other bytes alone, so the result does not
// depend on the locale. The option words, version names and file extensions are compared after
// this step.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Object output changes which operands are accepted: several readers then take a bare symbol name
// and record its text instead of a value or kept tokens.
bool object_output(const Assembler& assembler) { return assembler.settings.output_kind == OutputKind::Obj; }

// The bytes carry no terminator and no length prefix; the option that holds them has to supply the
// length.
std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Evaluates one constant and keeps its low eight bits, so a result of -1 would be stored as 255.
// Readers that must see the value before it is cut down call `stmt_eval_u8` themselves.
Result<std::uint8_t, AsmDiagnostic> read_u8(Assembler& assembler) {
  auto value = stmt_eval_u8(assembler);
  if (!value) return Err{std::move(value).error()};
  return static_cast<std::uint8_t>(*value & 0xFF);
}

// Tells whether a token can stand as an operand by itself. Operators are left out, so in `2 + 1`
// no two neighbours both qualify and the expression stays whole, while in `3 1` both do.
bool starts_value(const Token& token) {
  switch (token.kind) {
    case TokenKind::Number:
    case TokenKind::Identifier:
    case TokenKind::GlobalRef:
    case TokenKind::PseudoCall:
    case TokenKind::Group:
    case TokenKind::Str:
      return true;
    default:
      return false;
  }
}

// A constant whose expression may be followed by the next one without a comma between
// them (`!nex core 3 1 5`): the expression ends where a value follows a value. The
// tokens after it are set aside while it is read, then put back.
Result<std::uint8_t, AsmDiagnostic> read_u8_unseparated(Assembler& assembler) {
  // Ends up as the number of tokens in the first expression. For `3 1 5` the scan stops at index
  // 1, because a number follows a number, so the length is 1 and the statement has to be split.
  std::size_t length = 0;
  bool split = false;
  for (const Token* token; (token = stmt_peek(assembler, length)) != nullptr; ++length) {
    // A comma already ends the expression, so the plain reader can cope without a split.
    if (token->is_punct(Punct::Comma)) break;
    // The test for a length above zero comes first because the look back at `length - 1` would
    // wrap around on the first token.
    if (length > 0 && starts_value(*token) && starts_value(*stmt_peek(assembler, length - 1))) {
      split = true;
      break;
    }
  }
  if (!split) return read_u8(assembler);
  // A token together with its lexer entry, if it has one. Both are kept so that putting the token
  // back restores the statement as it was.
  struct Taken {
    Token token;
    std::optional<LexToken> entry;
  };
  std::vector<Taken> head;
  std::vector<Taken> rest;
  // Drains the whole statement, sending the first `length` tokens to `head` and the others to
  // `rest`.
  while (stmt_has_tokens(assembler)) {
    std::optional<LexToken> entry;
    // The entry has to be copied before the next call, which takes the token it belongs to out of
    // the statement.
    if (const LexToken* e = stmt_peek_entry(assembler)) entry = *e;
    auto token = stmt_next_token(assembler);
    (head.size() < length ? head : rest).push_back(Taken{std::move(*token), std::move(entry)});
  }
  // Put back last token first, since each one goes in front of those already returned. The
  // statement now holds the first expression alone, so the evaluator cannot run on into the next
  // value.
  for (auto it = head.rbegin(); it != head.rend(); ++it)
    stmt_put_back(assembler, std::move(it->token), std::move(it->entry));
  auto value = read_u8(assembler);
  // Restored before the result is looked at, so the remaining values are back in the statement
  // even when the read failed.
  for (auto it = rest.rbegin(); it != rest.rend(); ++it)
    stmt_put_back(assembler, std::move(it->token), std::move(it->entry));
  return value;
}

// Looks without consuming, and is false at the end of the statement.
bool next_is(Assembler& assembler, TokenKind kind) {
  const Token* next = stmt_peek(assembler);
  return next != nullptr && next->is(kind);
}

// The sub-directive word: a name, or a mnemonic or register spelling (`sp`), or the
// directive token `alias` standing for `alias_word`; lower-cased.
Result<std::string, AsmDiagnostic> read_option_word(Assembler& assembler, AsmErrorKind expected,
                                                    std::optional<DirectiveKind> alias,
                                                    std::string_view alias_word) {
  auto token = stmt_next_token(assembler);
  if (!token) return Err{std::move(token).error()};
  const Token& t = *token;
  switch (t.kind) {
    case TokenKind::Identifier:
      return ascii_lower(t.text);
    // Option words such as `sp` are lexed as registers rather than names, so their spelling comes
    // from the token's display text.
    case TokenKind::Mnemonic:
    case TokenKind::RegPair:
    case TokenKind::Reg8:
      return ascii_lower(token_display(t));
    default:
      break;
  }
  // A word like `bank` is also a directive and arrives as a directive token. Only the one kind the
  // caller passed is accepted; with no alias, a directive token is an error.
  if (alias && t.is_directive(*alias)) return std::string(alias_word);
  return Err{asm_error_at(assembler, AsmError::make(expected, format_display_string(t)))};
}

// A name's text, any other token's display text; lower-cased.
Result<std::string, AsmDiagnostic> read_word_text(Assembler& assembler) {
  // Accepts a token of any kind, so rejecting unsuitable words is left to the caller's comparison
  // with its own list.
  auto token = stmt_next_token(assembler);
  if (!token) return Err{std::move(token).error()};
  return ascii_lower(token->is(TokenKind::Identifier) ? token->text : format_display_string(*token));
}

// Captures the file and line now, because the tokens are evaluated after the session has moved on
// and a later error must still point at this statement.
DeferredOperand keep_operand(Assembler& assembler, std::vector<Token> tokens) {
  DeferredOperand operand;
  operand.tokens = std::move(tokens);
  operand.file = ctx_current_file_name(assembler.ctx.session);
  operand.line = ctx_current_line(assembler.ctx.session);
  return operand;
}

// The operand of `sp`/`pc`, kept for the format context. An empty one would only fail
// when the image is written, far from its line, so it is refused here.
Result<DeferredOperand, AsmDiagnostic> take_header_operand(Assembler& assembler) {
  TakenOperand taken = stmt_take_operand(assembler);
  if (taken.tokens.empty())
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError, ""))};
  return keep_operand(assembler, std::move(taken.tokens));
}

// Open failures, read errors and a file that changed size all share the `FileNotFound` kind; the
// reason text tells them apart.
AsmDiagnostic read_failure(const Assembler& assembler, const std::string& path, const std::string& reason) {
  return asm_error_at(assembler,
                      AsmError::make(AsmErrorKind::FileNotFound, fmt::format("{}: {}", path, reason)));
}

// Lists the acceptable file lengths for an error message. With 100 pixels and palettes of 0, 256
// and 512 it gives "100, 356 or 612"; a single palette size gives just the one number, because the
// first entry is tested before the last.
std::string size_error_totals(std::size_t pixels, std::span<const std::size_t> palettes) {
  std::string text;
  for (std::size_t i = 0; i < palettes.size(); ++i) {
    const std::string total = std::to_string(pixels + palettes[i]);
    if (i == 0)
      text = total;
    else if (i + 1 == palettes.size())
      text = fmt::format("{} or {}", text, total);
    else
      text += ", " + total;
  }
  return text;
}

// A palette of one byte per colour becomes two bytes per colour (the ninth blue bit is
// set when either low bit is), then the palette is padded to its full 512 bytes.
std::vector<std::uint8_t> full_palette(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> palette;
  // The byte count alone decides the form: 256 or 16 bytes are one byte per colour, other lengths
  // are copied as they stand. A byte of 0x03 expands to 03 01, and 0xE0 to E0 00.
  if (bytes.size() == 256 || bytes.size() == 16) {
    for (std::uint8_t b : bytes) {
      palette.push_back(b);
      palette.push_back((b & 3) != 0 ? 1 : 0);
    }
  } else {
    palette.assign(bytes.begin(), bytes.end());
  }
  // A palette of 16 single-byte colours has grown to 32 bytes here and gets 480 zero bytes behind
  // it.
  palette.resize(kNexPaletteSize, 0);
  return palette;
}

// Searches only the last path component, so a dot in a directory name is not taken for an
// extension. The result has no dot, and is empty when the name has none or ends in one.
std::string file_extension(const std::string& name) {
  const std::string last = std::filesystem::path(name).filename().string();
  const auto dot = last.rfind('.');
  return dot == std::string::npos ? std::string() : ascii_lower(last.substr(dot + 1));
}

// Splits a screen file into pixels and palette by its form (plain, NXI, SL2).
Result<void, AsmDiagnostic> load_screen_file(Assembler& assembler, NexScreen& screen,
                                             const NexScreenFile& file) {
  const std::string ext = file_extension(file.name);
  const bool layer2 = screen.kind == ScreenKind::Layer2;
  // The extension counts only for the kinds named here. With another kind it is ignored, and the
  // file must then hold exactly the pixels.
  const bool nxi = ext == "nxi" && layer2;
  const bool sl2 = ext == "sl2" &&
                   (layer2 || screen.kind == ScreenKind::Layer2_320 || screen.kind == ScreenKind::Layer2_640);
  // Palette sizes that may accompany the pixels. They are static because `allowed` only views
  // them.
  static constexpr std::size_t kPlain[] = {0};
  static constexpr std::size_t kFull[] = {0, 256, 512};
  static constexpr std::size_t kSmall[] = {0, 16, 32};
  std::span<const std::size_t> allowed = kPlain;
  if (nxi || sl2) allowed = kFull;
  // Must follow the line above, which has already given this kind the full palette sizes.
  if (sl2 && screen.kind == ScreenKind::Layer2_640) allowed = kSmall;

  const std::size_t pixels = screen_pixel_size(screen.kind);
  // Compares the measured length, since a file over `kLargestImageFile` arrives with a length but
  // no bytes. The totals allowed here must stay within that limit, or the slices below would reach
  // into an empty buffer.
  const auto fits = std::find_if(allowed.begin(), allowed.end(),
                                 [&](std::size_t palette) { return file.length == pixels + palette; });
  if (fits == allowed.end()) {
    std::string block(nex_screen_kind_name(screen.kind));
    if (nxi) block += " .nxi";
    if (sl2) block += " .sl2";
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::ScreenFileSize, file.name, file.length,
                                                      block, size_error_totals(pixels, allowed)))};
  }
  const std::size_t palette_size = *fits;
  const std::span<const std::uint8_t> bytes(file.bytes);
  // An NXI file has its palette in front of the pixels, the other forms behind them. With 512
  // palette bytes, NXI pixels start at offset 512, while an SL2 palette starts at offset `pixels`.
  // A plain file leaves an empty palette slice.
  const auto palette = nxi ? bytes.first(palette_size) : bytes.subspan(pixels);
  const auto pixel_bytes = nxi ? bytes.subspan(palette_size) : bytes.first(pixels);
  screen.pixels.assign(pixel_bytes.begin(), pixel_bytes.end());
  // Left unset when the file has no palette, which lets a repeated screen declaration inherit the
  // earlier one.
  if (palette_size != 0) screen.palette = full_palette(palette);
  return {};
}

// Handles `sp` and `pc`. Object output records a symbol name as an option; otherwise the operand's
// tokens are kept, and a later directive of the same kind replaces them.
Result<void, AsmDiagnostic> nex_header_operand(Assembler& assembler, bool is_sp) {
  if (object_output(assembler)) {
    const Token* name = stmt_peek(assembler);
    // Only one lone identifier qualifies, so `stack` is accepted and `stack+2` is refused.
    if (name == nullptr || stmt_peek(assembler, 1) != nullptr || !name->is(TokenKind::Identifier))
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::NotAllowedInObjectFile, "!nex"))};
    name = stmt_take(assembler);
    format_option_push(assembler, is_sp ? build_option_tag::kNexSpName : build_option_tag::kNexPcName,
                       text_bytes(name->text));
    return {};
  }
  auto operand = take_header_operand(assembler);
  if (!operand) return Err{std::move(operand).error()};
  (is_sp ? assembler.header_operands.nex_sp : assembler.header_operands.nex_pc) = std::move(*operand);
  return {};
}

Result<void, AsmDiagnostic> nex_bank(Assembler& assembler) {
  auto bank = stmt_eval_u8(assembler);
  if (!bank) return Err{std::move(bank).error()};
  // The mask comes before the range test, so a negative value turns into a large one and is
  // refused: -1 becomes 255. Banks 0 to 111 pass.
  const std::int64_t n = *bank & 0xFF;
  if (n > 111) return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::BankNotInNexBitmap, n))};
  image_header_add_bank(assembler.image_header, static_cast<std::uint8_t>(n));
  format_option_push(assembler, build_option_tag::kNexBank, {static_cast<std::uint8_t>(n)});
  return {};
}

// Reads the kind and its operands into a local screen that is stored only at the end. A failing
// declaration therefore leaves the earlier screen and any waiting palette operand untouched.
Result<void, AsmDiagnostic> nex_screen_declared(Assembler& assembler) {
  auto kind_token = stmt_next_token(assembler);
  if (!kind_token) return Err{std::move(kind_token).error()};
  const std::uint8_t code = screen_kind_from_name(kind_token->text);
  // 255 is the lookup's answer for an unknown name, so it must be caught before the cast to
  // `ScreenKind`.
  if (code == 255)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::UnknownScreenKind, kind_token->text))};
  NexScreen screen;
  screen.kind = static_cast<ScreenKind>(code);

  if (screen.kind == ScreenKind::Tilemap) {
    for (int i = 0; i < 4; ++i) {
      if (auto comma = stmt_expect_token(assembler, Token::punct(Punct::Comma)); !comma) return comma;
      auto value = read_u8_unseparated(assembler);
      if (!value) return Err{std::move(value).error()};
      // The first value lands in the lowest byte: `1, 2, 3, 4` gives 0x04030201. All four values
      // are required, each with a comma before it.
      screen.tilemap_regs |= static_cast<std::uint32_t>(*value) << (8 * i);
    }
  } else if (stmt_accept_comma(assembler)) {
    bool file_read = false;
    // Other kinds must have a file name after the comma. Hires may go straight to its colour, so a
    // file is read only when a string comes next.
    if (screen.kind != ScreenKind::Hires || next_is(assembler, TokenKind::Str)) {
      auto file = nex_screen_file(assembler);
      if (!file) return Err{std::move(file).error()};
      if (auto loaded = load_screen_file(assembler, screen, *file); !loaded) return loaded;
      file_read = true;
    }
    if (screen.kind == ScreenKind::Hires) {
      // Without a file the comma already taken leads to the colour.
      if (!file_read || stmt_accept_comma(assembler)) {
        auto colour = stmt_eval_u8(assembler);
        if (!colour) return Err{std::move(colour).error()};
        // Tests the value unmasked, so an out-of-range colour is reported instead of being folded
        // into 0 to 7.
        if (*colour >= 8 || *colour < 0)
          return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::ValueOutOfRange, *colour))};
        // Moves the colour up three bits: 5 is stored as 40.
        screen.colour = static_cast<std::uint8_t>(*colour * 8);
      }
    } else if (stmt_accept_comma(assembler)) {
      // Checked before the palette file is opened, so a kind without a palette is reported ahead
      // of any file error.
      if (auto check = nex_screen_palette_check(assembler, screen.kind); !check) return check;
      auto palette = nex_read_sized_file(assembler, "palette", kNexPaletteSize);
      if (!palette) return Err{std::move(palette).error()};
      // A separate palette file replaces a palette that came with the screen file.
      screen.palette = std::move(*palette);
    }
  }

  // A screen declared again keeps the copper list, and the palette when it takes one.
  if (auto& previous = assembler.image_header.screen) {
    // Moving is fine here because the old screen is overwritten below and no error return lies in
    // between.
    screen.copper = std::move(previous->copper);
    if (!screen.palette && screen_kind_takes_palette(screen.kind))
      screen.palette = std::move(previous->palette);
  }
  // A waiting `!nex palette <address>` cannot apply to a kind that takes no palette, so it is
  // dropped.
  if (!screen_kind_takes_palette(screen.kind)) assembler.header_operands.nex_palette.reset();
  assembler.image_header.screen = std::move(screen);
  return {};
}

Result<void, AsmDiagnostic> nex_screen(Assembler& assembler) {
  const Token* next = stmt_peek(assembler);
  const Token* after = stmt_peek(assembler, 1);
  // An unknown name followed by a comma still counts as a kind, so a misspelt one is reported as
  // an unknown screen kind. An unknown name standing alone is evaluated as a constant instead.
  const bool screen_form =
      next != nullptr && next->is(TokenKind::Identifier) &&
      (screen_kind_from_name(next->text) != 255 || (after != nullptr && after->is_punct(Punct::Comma)));
  if (screen_form) return nex_screen_declared(assembler);
  auto value = stmt_eval_u8(assembler);
  if (!value) return Err{std::move(value).error()};
  // The numeric form accepts only zero, which clears the flags and records the screen-off option.
  if ((*value & 0xFF) != 0) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::NexScreenUnsupported))};
  assembler.image_header.screen_flags = 0;
  format_option_push(assembler, build_option_tag::kNexScreenOff, {0});
  return {};
}

Result<void, AsmDiagnostic> nex_palette(Assembler& assembler) {
  auto& screen = assembler.image_header.screen;
  if (!screen)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError,
                                                      "`!nex palette` needs a `!nex screen` above it"))};
  if (auto check = nex_screen_palette_check(assembler, screen->kind); !check) return check;
  if (next_is(assembler, TokenKind::Str)) {
    auto palette = nex_read_sized_file(assembler, "palette", kNexPaletteSize);
    if (!palette) return Err{std::move(palette).error()};
    screen->palette = std::move(*palette);
    // The file replaces an address given earlier, so the kept operand must go.
    assembler.header_operands.nex_palette.reset();
    return {};
  }
  if (object_output(assembler))
    return Err{asm_error_at(assembler,
                            AsmError::make(AsmErrorKind::NotAllowedInObjectFile, "!nex palette <address>"))};
  auto operand = take_header_operand(assembler);
  if (!operand) return Err{std::move(operand).error()};
  // Records the slot pages as they stand at this line; the `sp` and `pc` operands do not carry
  // them.
  operand->slot_pages = assembler.ctx.session.slot_pages;
  assembler.header_operands.nex_palette = std::move(*operand);
  return {};
}

Result<void, AsmDiagnostic> nex_copper(Assembler& assembler) {
  // The file is read before the screen is checked, so a missing or wrongly sized file is reported
  // first.
  auto copper = nex_read_sized_file(assembler, "copper", kNexCopperSize);
  if (!copper) return Err{std::move(copper).error()};
  auto& screen = assembler.image_header.screen;
  if (!screen)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError,
                                                      "`!nex copper` needs a `!nex screen` above it"))};
  screen->copper = std::move(*copper);
  return {};
}

Result<void, AsmDiagnostic> nex_bar(Assembler& assembler) {
  // The n-th value of the statement, its element of the bar setting and its option.
  struct Slot {
    std::size_t element;
    std::uint16_t tag;
  };
  // The third and fourth values are swapped: `1, 2, 3, 4` stores 1, 2, 4, 3 in elements 0 to 3.
  // Each tag must stay paired with its element.
  static constexpr Slot kSlots[] = {{0, build_option_tag::kNexBar0},
                                    {1, build_option_tag::kNexBar1},
                                    {3, build_option_tag::kNexBar3},
                                    {2, build_option_tag::kNexBar2}};
  for (std::size_t i = 0; i < std::size(kSlots); ++i) {
    // Only the first value is required. `!nex bar 1, 2` changes elements 0 and 1 and leaves the
    // other two as they were.
    if (i > 0 && !stmt_accept_comma(assembler)) break;
    auto value = read_u8(assembler);
    if (!value) return Err{std::move(value).error()};
    assembler.image_header.bar[kSlots[i].element] = *value;
    format_option_push(assembler, kSlots[i].tag, {*value});
  }
  return {};
}

Result<void, AsmDiagnostic> nex_core(Assembler& assembler) {
  static constexpr std::uint16_t kTags[] = {build_option_tag::kNexCore0, build_option_tag::kNexCore1,
                                            build_option_tag::kNexCore2};
  for (std::size_t i = 0; i < 3; ++i) {
    // The result is ignored on purpose: the comma is optional, so `3 1 5` and `3, 1, 5` read
    // alike. All three values are required.
    if (i > 0) stmt_accept_comma(assembler);
    auto value = read_u8_unseparated(assembler);
    if (!value) return Err{std::move(value).error()};
    assembler.image_header.core[i] = *value;
    format_option_push(assembler, kTags[i], {*value});
  }
  return {};
}

Result<void, AsmDiagnostic> nex_entry(Assembler& assembler) {
  if (object_output(assembler)) {
    const Token* call = stmt_peek(assembler);
    // A bank suffix call that is the whole operand is recorded by its symbol's name. Anything
    // else, in object output too, goes on to be evaluated as a constant.
    if (call != nullptr && stmt_peek(assembler, 1) == nullptr && call->is(TokenKind::PseudoCall) &&
        call->call_kind() == PseudoCallKind::Suffix && call->suffix_code() == PseudoSuffix::Bank) {
      call = stmt_take(assembler);
      format_option_push(assembler, build_option_tag::kNexEntryName, text_bytes(call->text));
      return {};
    }
  }
  auto value = read_u8(assembler);
  if (!value) return Err{std::move(value).error()};
  assembler.image_header.entry_bank = *value;
  format_option_push(assembler, build_option_tag::kNexEntryBank, {*value});
  return {};
}

// A one-byte setting: `preserve`, `ram`.
Result<void, AsmDiagnostic> nex_byte_setting(Assembler& assembler, std::uint8_t ImageHeaderSettings::*field,
                                             std::uint16_t tag) {
  // The member pointer and the tag must name the same setting, as the value is written through
  // both.
  auto value = read_u8(assembler);
  if (!value) return Err{std::move(value).error()};
  assembler.image_header.*field = *value;
  format_option_push(assembler, tag, {*value});
  return {};
}

Result<void, AsmDiagnostic> nex_crc(Assembler& assembler) {
  auto value = read_u8(assembler);
  if (!value) return Err{std::move(value).error()};
  // Any non-zero byte switches it on, and the option stores exactly 1 or 0.
  assembler.image_header.crc = *value != 0;
  format_option_push(assembler, build_option_tag::kNexCrc, {static_cast<std::uint8_t>(*value != 0 ? 1 : 0)});
  return {};
}

Result<void, AsmDiagnostic> nex_version(Assembler& assembler) {
  auto text = read_word_text(assembler);
  if (!text) return Err{std::move(text).error()};
  // The text is already lower-cased, so the case of the `v` does not matter.
  if (*text != "v1.3" && *text != "v1.2")
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::InvalidNexVersion, *text))};
  const bool v13 = *text == "v1.3";
  const auto line = ctx_current_line(assembler.ctx.session);
  // The place of the request is kept with it. A negative line number becomes 0, as the field is
  // unsigned.
  assembler.image_header.version_at = NexVersionRequest{ctx_current_file_name(assembler.ctx.session),
                                                        static_cast<std::uint64_t>(line < 0 ? 0 : line)};
  assembler.image_header.version_v13 = v13;
  format_option_push(assembler, build_option_tag::kNexVersion, {static_cast<std::uint8_t>(v13 ? 1 : 0)});
  return {};
}

// `directive` serves only to name the statement in a range error, which lets `!nex cfg` share this
// reader.
Result<void, AsmDiagnostic> nex_border(Assembler& assembler, std::string_view directive) {
  auto colour = nex_border_colour(assembler, directive);
  if (!colour) return Err{std::move(colour).error()};
  assembler.image_header.border = *colour;
  format_option_push(assembler, build_option_tag::kNexBorder, {*colour});
  return {};
}

// Reads border, file handle, preserve and ram in that order. Only the border is required; the
// statement may stop after any of them, and the settings not reached keep their values.
Result<void, AsmDiagnostic> nex_cfg(Assembler& assembler) {
  if (auto border = nex_border(assembler, "!nex cfg"); !border) return border;
  if (!stmt_accept_comma(assembler)) return {};
  const Token* next = stmt_peek(assembler);
  const Token* after = stmt_peek(assembler, 1);
  // In object output a name standing alone up to the comma or the end is recorded as text.
  // `handle+1` is evaluated at once, as are all handles in other output kinds.
  if (object_output(assembler) && next != nullptr && next->is(TokenKind::Identifier) &&
      (after == nullptr || after->is_punct(Punct::Comma))) {
    auto name = stmt_next_token(assembler);
    format_option_push(assembler, build_option_tag::kNexFileHandleName, text_bytes(name->text));
  } else {
    auto handle = stmt_eval_int_below(assembler, 65536, range_error_word);
    if (!handle) return Err{std::move(handle).error()};
    const auto value = static_cast<std::uint16_t>(*handle & 0xFFFF);
    assembler.image_header.file_handle = value;
    // Low byte first: 0x1234 is stored as 34 12.
    format_option_push(assembler, build_option_tag::kNexFileHandle,
                       {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)});
  }
  if (!stmt_accept_comma(assembler)) return {};
  if (auto r = nex_byte_setting(assembler, &ImageHeaderSettings::preserve, build_option_tag::kNexPreserve); !r)
    return r;
  if (!stmt_accept_comma(assembler)) return {};
  return nex_byte_setting(assembler, &ImageHeaderSettings::ram, build_option_tag::kNexRam);
}

}  // namespace

Result<NexScreenFile, AsmDiagnostic> nex_screen_file(Assembler& assembler) {
  auto token = stmt_next_token(assembler);
  if (!token) return Err{std::move(token).error()};
  if (!token->is(TokenKind::Str))
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError,
                                                      fmt::format("expected a quoted file name, found `{}`",
                                                                  format_display_string(*token))))};
  NexScreenFile file;
  file.name = token->text;
  auto path = resolve_source_file(assembler, file.name);
  if (!path) return Err{std::move(path).error()};
  auto input = InputFile::open(*path);
  if (!input) return Err{read_failure(assembler, *path, input.error().reason)};
  const std::uint64_t length = input->size();
  file.length = length;
  // Returns success with the length set and no bytes, so callers must compare the length before
  // they touch the contents.
  if (length > kLargestImageFile) return file;
  file.bytes.resize(length);
  auto got = input->read_at(0, file.bytes.data(), file.bytes.size());
  if (!got) return Err{read_failure(assembler, *path, got.error().reason)};
  // The buffer was sized from the length measured earlier, so a short read would leave zeros at
  // its end.
  if (*got != length) return Err{read_failure(assembler, *path, "the file changed while it was read")};
  return file;
}

Result<std::vector<std::uint8_t>, AsmDiagnostic> nex_read_sized_file(Assembler& assembler,
                                                                     std::string_view block,
                                                                     std::uint64_t size) {
  auto file = nex_screen_file(assembler);
  if (!file) return Err{std::move(file).error()};
  // The length must match exactly; nothing is padded or cut. For the sizes used here this also
  // turns away a file that was measured but not read.
  if (file->length != size)
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::ScreenFileSize, file->name, file->length,
                                                      block, std::to_string(size)))};
  // The explicit move is needed because a member of a local is not moved automatically on return.
  return std::move(file->bytes);
}

Result<std::uint8_t, AsmDiagnostic> nex_border_colour(Assembler& assembler, std::string_view directive) {
  auto value = stmt_eval_u8(assembler);
  if (!value) return Err{std::move(value).error()};
  // Masked before the test, so a negative colour shows up in the message as its low byte, -1 as
  // 255.
  const std::int64_t colour = *value & 0xFF;
  if (colour > 7)
    return Err{asm_error_at(assembler,
                            AsmError::make(AsmErrorKind::NamedValueOutOfRange, directive, colour, "0..7"))};
  return static_cast<std::uint8_t>(colour);
}

Result<void, AsmDiagnostic> nex_screen_palette_check(const Assembler& assembler, ScreenKind kind) {
  if (screen_kind_takes_palette(kind)) return {};
  return Err{asm_error_at(assembler,
                          AsmError::make(AsmErrorKind::ScreenTakesNoPalette, nex_screen_kind_name(kind)))};
}

Result<void, AsmDiagnostic> nex_directive(Assembler& assembler) {
  // `bank` is passed as the alias because it is a directive word of its own.
  auto word = read_option_word(assembler, AsmErrorKind::ExpectedNexOption, DirectiveKind::Bank, "bank");
  if (!word) return Err{std::move(word).error()};
  const std::string& w = *word;
  if (w == "sp") return nex_header_operand(assembler, true);
  if (w == "pc") return nex_header_operand(assembler, false);
  if (w == "bank") return nex_bank(assembler);
  if (w == "screen") return nex_screen(assembler);
  if (w == "palette") return nex_palette(assembler);
  if (w == "copper") return nex_copper(assembler);
  if (w == "bar") return nex_bar(assembler);
  if (w == "border") return nex_border(assembler, "!nex border");
  if (w == "core") return nex_core(assembler);
  if (w == "entry") return nex_entry(assembler);
  if (w == "preserve")
    return nex_byte_setting(assembler, &ImageHeaderSettings::preserve, build_option_tag::kNexPreserve);
  if (w == "ram") return nex_byte_setting(assembler, &ImageHeaderSettings::ram, build_option_tag::kNexRam);
  if (w == "crc") return nex_crc(assembler);
  if (w == "version") return nex_version(assembler);
  if (w == "cfg") return nex_cfg(assembler);
  return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::UnknownNexOption, w))};
}

// Turns a plain success into an empty item list, the result type directive handlers share.
DirectiveResult directive_nex(Assembler& assembler) {
  if (auto done = nex_directive(assembler); !done) return Err{std::move(done).error()};
  return std::vector<DataItem>{};
}

DirectiveResult directive_sna(Assembler& assembler) {
  // Refused before any operand is read: the kept tokens are the only record `!sna` makes, and it
  // pushes no option for an object file.
  if (object_output(assembler))
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::NotAllowedInObjectFile, "!sna"))};
  auto word = read_option_word(assembler, AsmErrorKind::ExpectedSnaOption, std::nullopt, "");
  if (!word) return Err{std::move(word).error()};
  // Checked before the operand is taken, so the choice below has only `sp` and `pc` to tell apart.
  if (*word != "sp" && *word != "pc")
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::UnknownSnaOption, *word))};
  auto operand = take_header_operand(assembler);
  if (!operand) return Err{std::move(operand).error()};
  (*word == "sp" ? assembler.header_operands.sna_sp : assembler.header_operands.sna_pc) = std::move(*operand);
  return std::vector<DataItem>{};
}

// Records everything as format options and touches neither `image_header` nor `header_operands`,
// so it works the same for each output kind.
DirectiveResult directive_tlx(Assembler& assembler) {
  auto word = read_option_word(assembler, AsmErrorKind::ExpectedTlxOption, DirectiveKind::Page, "page");
  if (!word) return Err{std::move(word).error()};
  const std::string& w = *word;
  if (w == "kind") {
    static constexpr std::string_view kKinds[] = {"kernel", "driver", "library", "executable"};
    auto text = read_word_text(assembler);
    if (!text) return Err{std::move(text).error()};
    const auto found = std::find(std::begin(kKinds), std::end(kKinds), *text);
    if (found == std::end(kKinds))
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::UnknownTlxKind, *text))};
    // The stored byte is the position in `kKinds`, `driver` being 1, so reordering that list would
    // change the recorded value.
    format_option_push(assembler, build_option_tag::kTlxKind,
                       {static_cast<std::uint8_t>(found - std::begin(kKinds))});
  } else if (w == "entry") {
    auto name = stmt_next_token(assembler);
    if (!name) return Err{std::move(name).error()};
    if (!name->is(TokenKind::Identifier))
      return Err{asm_error_at(assembler,
                              AsmError::make(AsmErrorKind::ExpectedTlxOption, format_display_string(*name)))};
    // The entry name keeps its case, unlike the option word and the kind.
    format_option_push(assembler, build_option_tag::kTlxEntry, text_bytes(name->text));
  } else if (w == "relocatable") {
    // The payload is empty; the presence of the option is the setting.
    format_option_push(assembler, build_option_tag::kTlxRelocatable, {});
  } else if (w == "page") {
    auto page = read_u8(assembler);
    if (!page) return Err{std::move(page).error()};
    format_option_push(assembler, build_option_tag::kTlxPage, {*page});
  } else {
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::UnknownTlxOption, w))};
  }
  return std::vector<DataItem>{};
}

}  // namespace morvane
