/*
 * Builds hover text for the word under the cursor. The word and its candidate names come from the
 * open text, symbol values and definition sites from the snapshot, so both must exist. In a script
 * block the script API is tried first; after that each candidate is looked up as a symbol and then
 * as an instruction, and the first text found is the reply.
 */
#include "lsp/request_hover.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "context/device.hpp"
#include "lex/names.hpp"
#include "lsp/doc_tables.hpp"
#include "lsp/protocol_conversions.hpp"
#include "lsp/request_params.hpp"
#include "lsp/script_block_scan.hpp"
#include "lsp/text_position.hpp"
#include "support/utf8.hpp"

namespace morvane::lsp {

using nlohmann::json;

namespace {

// T-states of the documented instructions: one figure, or a pair with its wording.
struct Timing {
  Mnemonic mnemonic;
  int first;
  int second = 0;  // 0: a single figure
  const char* wording = nullptr;
};

// The wording names the two figures in their order: `ldir` takes 21 T-states for a repeated round
// and 16 for the final one.
constexpr const char* kRepeated = "repeated/final";
constexpr const char* kTaken = "taken/not taken";

using M = Mnemonic;
// There is one row for a mnemonic, whatever its operands. An instruction without a row still gets
// its hover, without the timing line.
constexpr Timing kTimings[] = {
    {M::Nop, 4},
    {M::Adc, 4},
    {M::Add, 4},
    {M::And, 4},
    {M::Ccf, 4},
    {M::Cp, 4},
    {M::Cpl, 4},
    {M::Daa, 4},
    {M::Dec, 4},
    {M::Di, 4},
    {M::Ei, 4},
    {M::Ex, 4},
    {M::Exx, 4},
    {M::Halt, 4},
    {M::Inc, 4},
    {M::Ld, 4},
    {M::Or, 4},
    {M::Rla, 4},
    {M::Rlca, 4},
    {M::Rra, 4},
    {M::Rrca, 4},
    {M::Sbc, 4},
    {M::Scf, 4},
    {M::Sub, 4},
    {M::Xor, 4},
    {M::Bit, 8},
    {M::Im, 8},
    {M::Neg, 8},
    {M::Res, 8},
    {M::Rl, 8},
    {M::Rlc, 8},
    {M::Rr, 8},
    {M::Rrc, 8},
    {M::Set, 8},
    {M::Sla, 8},
    {M::Sll, 8},
    {M::Sra, 8},
    {M::Srl, 8},
    {M::Mul, 8},
    {M::Swapnib, 8},
    {M::Mirror, 8},
    {M::Pixeldn, 8},
    {M::Pixelad, 8},
    {M::Setae, 8},
    {M::Bsla, 8},
    {M::Bsra, 8},
    {M::Bsrl, 8},
    {M::Bsrf, 8},
    {M::Brlc, 8},
    {M::Jp, 10},
    {M::Pop, 10},
    {M::Ret, 10},
    {M::In, 11},
    {M::Out, 11},
    {M::Push, 11},
    {M::Rst, 11},
    {M::Test, 11},
    {M::Reti, 14},
    {M::Retn, 14},
    {M::Ldws, 14},
    {M::Cpd, 16},
    {M::Cpi, 16},
    {M::Ldd, 16},
    {M::Ldi, 16},
    {M::Ldix, 16},
    {M::Lddx, 16},
    {M::Outinb, 16},
    {M::Call, 17},
    {M::Rld, 18},
    {M::Rrd, 18},
    {M::Cpdr, 21, 16, kRepeated},
    {M::Cpir, 21, 16, kRepeated},
    {M::Lddr, 21, 16, kRepeated},
    {M::Ldir, 21, 16, kRepeated},
    {M::Ldirx, 21, 16, kRepeated},
    {M::Lddrx, 21, 16, kRepeated},
    {M::Ldpirx, 21, 16, kRepeated},
    {M::Djnz, 13, 8, kTaken},
    {M::Jr, 12, 7, kTaken},
    {M::Nextreg, 20, 17, kTaken},
};

// The ids compared are the enumerator values of Mnemonic narrowed to a byte, so the caller's id
// must use the same numbering. The result points into the static table, or is null when no row
// matches.
const Timing* timing_of(std::uint8_t id) {
  for (const Timing& t : kTimings)
    if (static_cast<std::uint8_t>(t.mnemonic) == id) return &t;
  return nullptr;
}

// An empty note tells the caller to leave out the parentheses. `entry.number` counts 8192-byte
// pages: number 11 reads `Page 11` on a device with that page size, and `Bank 5` on others, as two
// pages make a bank. The bank number is capped at 255.
std::string bank_note(const DocumentSnapshot& snapshot, const BankEntry& entry) {
  switch (entry.kind) {
    case BankKind::Absent:
      return {};
    case BankKind::Runtime:
      return "page allocated at run time";
    case BankKind::Page:
      break;
  }
  // A device name that is not recognised is handled as Device::Unknown, and the geometry of that
  // value picks the wording.
  const Device device = device_from_name(snapshot.device).value_or(Device::Unknown);
  if (device_geometry(device).page_size == 8192) return fmt::format("{} {}", "Page", entry.number);
  return fmt::format("{} {}", "Bank", std::min(entry.number / 2, 255));
}

}  // namespace

std::optional<std::string> symbol_hover_text(const DocumentSnapshot& snapshot, std::string_view candidate) {
  const AssemblerContext& context = snapshot.context;
  // Lookups use the upper-cased key when the context ignores case, while the text shown keeps the
  // candidate's own spelling.
  const std::string key = context.case_insensitive() ? utf8_to_upper(candidate) : std::string(candidate);
  std::string text;
  // Numeric constants come before string constants and labels, so a name found as more than one is
  // shown as the first. A constant of 255 reads `255 ($FF)`, while a label gets at least four hex
  // digits.
  if (const auto value = ctx_constant_value(context, key)) {
    text = fmt::format("Constant: {} = {} (${:X})", candidate, *value, static_cast<std::uint64_t>(*value));
  } else if (const auto string = ctx_constant_string(context, key)) {
    text = fmt::format("Constant: {} = \"{}\"", candidate, *string);
  } else if (const auto label = ctx_label_value(context, key)) {
    text = fmt::format("Label: {} = ${:04X}", candidate, static_cast<std::uint64_t>(*label));
    if (const std::string note = bank_note(snapshot, context.bank_entry(key)); !note.empty())
      text += fmt::format(" ({})", note);
  } else {
    return std::nullopt;
  }
  if (const auto site = context.definition_site(key))
    text = fmt::format("{}\nDefined in {} at line {}", text, site->file, site->line);
  return text;
}

std::optional<std::string> instruction_hover_text(std::string_view word) {
  // The documentation table is searched by the upper-case spelling and mnemonic_id by the
  // lower-case one, so the word may be typed in either case.
  const std::string lower = utf8_to_lower(word);
  const InstructionDoc* row = find_instruction_doc(utf8_to_upper(lower));
  if (!row) return std::nullopt;
  std::string text = fmt::format("Instruction: {}\n\n{}", row->mnemonic, row->description);
  if (const Timing* timing = timing_of(mnemonic_id(lower))) {
    // For `djnz` the second figure is 8, so the line reads `13/8 T-states (taken/not taken)`;
    // `nop` has 0 there and shows just its 4.
    if (timing->second == 0)
      text += fmt::format("\n\nTiming: {} T-states", timing->first);
    else
      text += fmt::format("\n\nTiming: {}/{} T-states ({})", timing->first, timing->second, timing->wording);
  }
  if (!row->signatures.empty()) {
    text += "\n\nSignatures:\n";
    for (const std::string_view signature : row->signatures) text += fmt::format("- {}\n", signature);
  }
  return text;
}

RequestResult lsp_hover(LspBackend& backend, const json& params) {
  const auto at = param_text_position(params);
  if (!at) return invalid_params_error();
  const DocumentSnapshot* snapshot = snapshot_for_uri(backend.snapshots, at->uri);
  if (!snapshot) return json(nullptr);
  const std::string* text = open_document_text(backend, at->uri);
  if (!text) return json(nullptr);
  const TextIndexes& indexes = text_indexes_for(backend.snapshots, at->uri, *text);
  const ScopeIndex& index = indexes.scope;
  const auto word = index.word_at(*text, at->line, at->character);
  if (!word) return json(nullptr);

  // A row matches the whole word or the part after its last dot. When no row matches, control
  // falls through to the symbols and instructions below.
  if (indexes.scripts.inside(*text, at->line)) {
    const std::size_t dot = word->rfind('.');
    const std::string_view short_name =
        dot == std::string::npos ? std::string_view(*word) : std::string_view(*word).substr(dot + 1);
    for (const ScriptApiDoc& row : script_api_doc_table())
      if (row.name == *word || row.name == short_name)
        return lsp_hover_to_protocol(
            HoverRecord{fmt::format("{}\n\n{}", row.signature, row.description), std::nullopt});
  }
  // The order of the candidates decides: an earlier one found as an instruction wins over a later
  // one that is a symbol. For one candidate the symbol comes first, so a label spelled like a
  // mnemonic shows its value.
  for (const std::string& candidate : index.scope_at(*text, at->line, *word)) {
    auto hover = symbol_hover_text(*snapshot, candidate);
    if (!hover) hover = instruction_hover_text(candidate);
    if (hover) return lsp_hover_to_protocol(HoverRecord{std::move(*hover), std::nullopt});
  }
  return json(nullptr);
}

}  // namespace morvane::lsp
