// T-state counts read back from encoded instruction bytes.
#include "assembler/encode_tstates.hpp"

#include "sim/opcode_tstates.hpp"

namespace morvane {
namespace {

using TS = InstructionTStates;

std::optional<std::uint8_t> byte_at(std::span<const DataItem> items, std::size_t index) {
  if (index >= items.size()) return std::nullopt;
  if (const auto* b = std::get_if<item::Byte>(&items[index])) return b->value;
  return std::nullopt;
}

TS from_opcode_table(std::uint8_t opcode, std::uint8_t prefix_extra) {
  const OpcodeTStates t = tstates_of_opcode(opcode);
  if (t.conditional) return TS::conditional(t.taken, t.not_taken);
  return TS::fixed(static_cast<std::uint8_t>(t.taken + prefix_extra));
}

// One row of the ED group's Z80N table: an inclusive opcode range and its count.
struct EdRow {
  std::uint8_t low;
  std::uint8_t high;
  TS count;
};

// Tried in order before the general ED rule; the Z80N opcodes sit in holes of the Z80's ED group.
constexpr EdRow kEdRows[] = {
    {0xB4, 0xB4, TS::repeating(21, 16)},  // ldirx
    {0xB6, 0xB7, TS::repeating(21, 16)},  // ldirscale, ldpirx
    {0xBC, 0xBC, TS::repeating(21, 16)},  // lddrx
    {0xA4, 0xA4, TS::fixed(16)},          // ldix
    {0xAC, 0xAC, TS::fixed(16)},          // lddx
    {0xA5, 0xA5, TS::fixed(14)},          // ldws
    {0x90, 0x90, TS::fixed(16)},          // outinb
    {0x91, 0x91, TS::fixed(20)},          // nextreg register,value
    {0x92, 0x92, TS::fixed(17)},          // nextreg register,a
    {0x98, 0x98, TS::fixed(13)},          // jp (c)
    {0x23, 0x24, TS::fixed(8)},           // swapnib, mirror
    {0x27, 0x27, TS::fixed(11)},          // test n
    {0x8A, 0x8A, TS::fixed(23)},          // push nn
    {0x30, 0x33, TS::fixed(8)},           // mul, add rr,a
    {0x28, 0x2C, TS::fixed(8)},           // barrel shifts
    {0x93, 0x95, TS::fixed(8)},           // pixeldn, pixelad, setae
    {0x34, 0x36, TS::fixed(16)},          // add rr,nn
};

TS ed_tstates(std::uint8_t c) {
  for (const EdRow& row : kEdRows) {
    if (c >= row.low && c <= row.high) return row.count;
  }
  const int x = c >> 6, y = (c >> 3) & 7, z = c & 7;
  if (x == 1) {
    constexpr std::uint8_t by_z[7] = {12, 12, 15, 20, 8, 14, 8};
    if (z < 7) return TS::fixed(by_z[z]);
    if (y < 4) return TS::fixed(9);   // ld i,a / ld r,a / ld a,i / ld a,r
    if (y < 6) return TS::fixed(18);  // rrd, rld
    return TS::fixed(8);
  }
  if (x == 2) {
    if (y < 4 || z >= 4) return TS::fixed(8);
    if (y < 6) return TS::fixed(16);  // ldi, cpi, ini, outi and the decrementing forms
    return TS::repeating(21, 16);     // ldir, cpir, inir, otir and the decrementing forms
  }
  return TS::fixed(8);
}

}  // namespace

std::optional<InstructionTStates> instruction_tstates(std::span<const DataItem> items) {
  const auto b0 = byte_at(items, 0);
  if (!b0) return std::nullopt;
  if (*b0 != 0xCB && *b0 != 0xDD && *b0 != 0xFD && *b0 != 0xED) return from_opcode_table(*b0, 0);

  const auto c = byte_at(items, 1);
  if (!c) return std::nullopt;
  if (*b0 == 0xCB) {
    if ((*c & 7) != 6) return TS::fixed(8);
    return TS::fixed((*c & 0xC0) == 0x40 ? 12 : 15);
  }
  if (*b0 == 0xED) return ed_tstates(*c);

  // DD or FD: the index prefix in front of an unprefixed or CB opcode.
  if (*c == 0xCB) {
    const auto b3 = byte_at(items, 3);
    if (!b3) return std::nullopt;
    return TS::fixed((*b3 & 0xC0) == 0x40 ? 20 : 23);
  }
  if (opcode_uses_hl_indirect(*c)) {
    if (*c >= 0x40 || (*c & 7) == 6) return TS::fixed(19);
    return TS::fixed(23);  // inc (ix+d), dec (ix+d)
  }
  return from_opcode_table(*c, 4);
}

void add_instruction_tstates(AssemblerContext& context, Mnemonic mnemonic, std::span<const DataItem> items) {
  if (static_cast<std::uint8_t>(mnemonic) > static_cast<std::uint8_t>(Mnemonic::Brlc)) return;
  if (const auto count = instruction_tstates(items)) context.session.tstates += count->total_share();
}

}  // namespace morvane
