// The ED-prefixed instructions of SimCore, with the Z80N instructions of the ZX Spectrum Next
// (included by sim_core.hpp only). Every ED opcode already cost 8 T-states when it gets here.
#pragma once

namespace morvane {

// Decodes the byte after an ED prefix and carries out the instruction on the SimCpu registers and
// the bus. Z80N opcodes are tried first if the status bit allows them, then the block group from
// 0x80 up, then 0x40 to 0x7F by bit fields. The handlers add to t only what goes beyond the 8
// T-states already counted, so a hole adds nothing. A repeating instruction runs one iteration per
// call and moves PC back onto its own ED byte, so the run loop fetches it again and can serve an
// interrupt in between.
template <class Bus>
template <int Idx>
void SimCore<Bus>::exec_ed(uint8_t opcode, uint32_t& t) {
  using sim_flag::kC, sim_flag::kPV;
  // The opcodes listed here are all holes in the decoding below, so with the bit clear they do
  // nothing.
  if (c_.status & sim_status::kZ80n) {
    // Only two opcodes are redirected to IX or IY; the others fall through to the switch and use
    // HL despite the prefix.
    if constexpr (Idx != 0) {
      if (exec_z80n_indexed<Idx>(opcode, t)) return;
    }
    switch (opcode) {
      // clang-format off
      case 0x23: case 0x24: case 0x27: case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C:
      case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36:
      case 0x8A: case 0x90: case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x98:
      case 0xA4: case 0xA5: case 0xAC: case 0xB4: case 0xB6: case 0xB7: case 0xBC:
        exec_z80n(opcode, t);
        return;
      // clang-format on
      default:
        break;
    }
  }
  if (opcode < 0x40 || opcode >= 0xC0) return;  // no-operation holes
  if (opcode >= 0x80) {
    // Block instructions: A0-A3, A8-AB, B0-B3, B8-BB; the rest are holes.
    if ((opcode & 0x04) || !(opcode & 0x20)) return;
    // Bits 0 and 1 choose the operation; the handlers decode bit 3 as the direction and bit 4 as
    // repeat.
    switch (opcode & 3) {
      case 0:
        block_ld(opcode, t);
        return;
      case 1:
        block_cp(opcode, t);
        return;
      case 2:
        block_in(opcode, t);
        return;
      default:
        block_out(opcode, t);
        return;
    }
  }
  // Only 0x40 to 0x7F is left. For example 0x5B gives y = 3, z = 3, p = 1, q = 1, which is LD
  // DE,(nn).
  const int y = (opcode >> 3) & 7, z = opcode & 7, p = y >> 1, q = y & 1;
  // Returns a reference so that LD rr,(nn) can assign through it. It knows only the plain HL;
  // callers that honour an index prefix handle p == 2 themselves.
  const auto pair = [this](int n) -> u16& {
    switch (n) {
      case 0:
        return c_.bc;
      case 1:
        return c_.de;
      case 2:
        return c_.hl;
      default:
        return c_.sp;
    }
  };
  switch (z) {
    case 0: {
      const u8 v = b_.in(c_.bc);
      // WZ must be taken before the switch, because IN B,(C) and IN C,(C) overwrite half of BC.
      c_.wz = static_cast<u16>(c_.bc + 1);
      set_f(static_cast<u8>((f() & kC) | sim_detail::kFlags.sz53p[v]));
      switch (y) {
        case 0:
          set_hi(c_.bc, v);
          break;
        case 1:
          set_lo(c_.bc, v);
          break;
        case 2:
          set_hi(c_.de, v);
          break;
        case 3:
          set_lo(c_.de, v);
          break;
        case 4:
          set_hi(c_.hl, v);
          break;
        case 5:
          set_lo(c_.hl, v);
          break;
        // ED 70 reads the port and sets the flags but drops the value.
        case 6:
          break;
        default:
          set_a(v);
          break;
      }
      t += 4;
      return;
    }
    case 1: {
      u8 v = 0;
      switch (y) {
        case 0:
          v = hi(c_.bc);
          break;
        case 1:
          v = lo(c_.bc);
          break;
        case 2:
          v = hi(c_.de);
          break;
        case 3:
          v = lo(c_.de);
          break;
        case 4:
          v = hi(c_.hl);
          break;
        case 5:
          v = lo(c_.hl);
          break;
        // ED 71 has no source register and puts out 0.
        case 6:
          v = 0;
          break;
        default:
          v = a();
          break;
      }
      b_.out(c_.bc, v);
      c_.wz = static_cast<u16>(c_.bc + 1);
      t += 4;
      return;
    }
    case 2: {
      // An index prefix changes only the operand HL of ADC/SBC HL,HL; the result still goes to HL.
      const u16 v = p == 2 ? xy<Idx>() : pair(p);
      if (q == 0)
        sbc16(v);
      else
        adc16(v);
      t += 7;
      return;
    }
    case 3: {
      const u16 nn = imm16();
      u16& reg = p == 2 ? xy<Idx>() : pair(p);
      if (q == 0)
        write16(nn, reg);
      else
        reg = read16(nn);
      c_.wz = static_cast<u16>(nn + 1);
      t += 12;
      return;
    }
    // NEG is computed as 0 - A so that sub8 yields the flags; A has to be saved before it is
    // cleared. A = 0x80 stays 0x80 with P/V set. Every y lands here, so all eight encodings behave
    // alike.
    case 4: {
      const u8 v = a();
      set_a(0);
      sub8<false>(v, 0);
      return;
    }
    case 5:
      c_.pc = pop();
      c_.wz = c_.pc;
      // ei_di_update clears iff1 but keeps iff2 when it latches an NMI, so this copy restores the
      // earlier enable state. For a maskable interrupt it cleared both, and iff1 stays off here
      // unless iff2 was set again meanwhile.
      c_.iff1 = c_.iff2;
      t += 6;
      return;
    case 6: {
      constexpr u8 kModes[8] = {0, 0, 1, 2, 0, 0, 1, 2};
      c_.im = kModes[y];
      return;
    }
    default:
      break;
  }
  // Only z == 7 gets here.
  switch (y) {
    case 0:
      c_.i = a(), ++t;
      return;
    case 1:
      c_.r = a(), ++t;
      return;
    case 2:
    case 3: {
      const u8 v = y == 2 ? c_.i : c_.r;
      set_a(v);
      // P/V reports iff2 rather than parity, which lets a program read the interrupt enable state.
      set_f(static_cast<u8>((f() & kC) | sim_detail::kFlags.sz53[v] | (c_.iff2 ? kPV : 0)));
      ++t;
      return;
    }
    case 4:
    case 5: {
      // With A = 0x12 and (HL) = 0x34, RRD leaves A = 0x14 and (HL) = 0x23, while RLD leaves A =
      // 0x13 and (HL) = 0x42. The high nibble of A never changes.
      const u8 m = b_.read(c_.hl), av = a();
      u8 nm, na;
      if (y == 4) {  // RRD
        nm = static_cast<u8>((av << 4) | (m >> 4));
        na = static_cast<u8>((av & 0xF0) | (m & 0x0F));
      } else {  // RLD
        nm = static_cast<u8>((m << 4) | (av & 0x0F));
        na = static_cast<u8>((av & 0xF0) | (m >> 4));
      }
      b_.write(c_.hl, nm);
      c_.af = static_cast<u16>((na << 8) | (f() & kC) | sim_detail::kFlags.sz53p[na]);
      c_.wz = static_cast<u16>(c_.hl + 1);
      t += 10;
      return;
    }
    default:
      return;  // ED 77, ED 7F
  }
}

// LDI, LDD, LDIR, LDDR.
template <class Bus>
void SimCore<Bus>::block_ld(uint8_t opcode, uint32_t& t) {
  using sim_flag::kC, sim_flag::kPV, sim_flag::kS, sim_flag::kX, sim_flag::kZ;
  const int step = (opcode & 0x08) ? -1 : 1;
  const u8 v = b_.read(c_.hl);
  b_.write(c_.de, v);
  c_.hl = static_cast<u16>(c_.hl + step);
  c_.de = static_cast<u16>(c_.de + step);
  // Decremented before it is tested, so BC = 0 on entry wraps to 0xFFFF and LDIR copies 65536
  // bytes.
  --c_.bc;
  // X and Y come from bits 3 and 1 of the copied byte plus A; the shift by 4 moves bit 1 to Y's
  // place at bit 5. A sum of 0x42 sets Y and clears X.
  const u8 n = static_cast<u8>(v + a());
  set_f(static_cast<u8>((f() & (kS | kZ | kC)) | (c_.bc ? kPV : 0) | (n & kX) | ((n & 0x02) << 4)));
  t += 8;
  // PC is already past the two opcode bytes, so going back 2 repeats from ED; an index prefix
  // before it is not fetched again.
  if ((opcode & 0x10) && c_.bc) {
    c_.pc = static_cast<u16>(c_.pc - 2);
    c_.wz = static_cast<u16>(c_.pc + 1);
    t += 5;
  }
}

// CPI, CPD, CPIR, CPDR.
template <class Bus>
void SimCore<Bus>::block_cp(uint8_t opcode, uint32_t& t) {
  using sim_flag::kC, sim_flag::kH, sim_flag::kN, sim_flag::kPV, sim_flag::kS, sim_flag::kX, sim_flag::kZ;
  const int step = (opcode & 0x08) ? -1 : 1;
  const u8 v = b_.read(c_.hl), av = a();
  const u8 r = static_cast<u8>(av - v);
  const u8 half = (av ^ v ^ r) & kH;
  c_.hl = static_cast<u16>(c_.hl + step);
  c_.wz = static_cast<u16>(c_.wz + step);
  --c_.bc;
  // X and Y come from the difference less the half borrow. A = 0x10 against 0x01 gives r = 0x0F
  // with H set, so n = 0x0E and both are set.
  const u8 n = static_cast<u8>(r - (half ? 1 : 0));
  set_f(static_cast<u8>((f() & kC) | kN | (sim_detail::kFlags.sz53[r] & (kS | kZ)) | half |
                        (c_.bc ? kPV : 0) | (n & kX) | ((n & 0x02) << 4)));
  t += 8;
  // A match ends the repeat with HL already one step beyond the matching byte.
  if ((opcode & 0x10) && c_.bc && r != 0) {
    c_.pc = static_cast<u16>(c_.pc - 2);
    c_.wz = static_cast<u16>(c_.pc + 1);
    t += 5;
  }
}

// INI, IND, INIR, INDR: the port is read with B before its decrement.
template <class Bus>
void SimCore<Bus>::block_in(uint8_t opcode, uint32_t& t) {
  using sim_flag::kC, sim_flag::kH, sim_flag::kN, sim_flag::kPV;
  const int step = (opcode & 0x08) ? -1 : 1;
  const u8 v = b_.in(c_.bc);
  c_.wz = static_cast<u16>(c_.bc + step);
  // B = 0 wraps to 0xFF, so INIR then transfers 256 bytes.
  const u8 b = static_cast<u8>(hi(c_.bc) - 1);
  set_hi(c_.bc, b);
  b_.write(c_.hl, v);
  c_.hl = static_cast<u16>(c_.hl + step);
  // The cast wraps C plus step to a byte before the sum, so that only the sum can pass 255. With v
  // = 0xF0, C = 0x20 and INI, k = 0x111 sets H and C.
  const unsigned k = v + static_cast<u8>(lo(c_.bc) + step);
  set_f(static_cast<u8>(sim_detail::kFlags.sz53[b] | ((v & 0x80) ? kN : 0) | (k > 255 ? (kH | kC) : 0) |
                        (sim_detail::kFlags.sz53p[(k & 7) ^ b] & kPV)));
  t += 8;
  if ((opcode & 0x10) && b) {
    c_.pc = static_cast<u16>(c_.pc - 2);
    t += 5;
  }
}

// OUTI, OUTD, OTIR, OTDR: B is decremented before the port is written.
template <class Bus>
void SimCore<Bus>::block_out(uint8_t opcode, uint32_t& t) {
  using sim_flag::kC, sim_flag::kH, sim_flag::kN, sim_flag::kPV;
  const int step = (opcode & 0x08) ? -1 : 1;
  const u8 b = static_cast<u8>(hi(c_.bc) - 1);
  set_hi(c_.bc, b);
  const u8 v = b_.read(c_.hl);
  b_.out(c_.bc, v);
  c_.wz = static_cast<u16>(c_.bc + step);
  c_.hl = static_cast<u16>(c_.hl + step);
  // Uses L after its step, where block_in uses C plus step.
  const unsigned k = v + lo(c_.hl);
  set_f(static_cast<u8>(sim_detail::kFlags.sz53[b] | ((v & 0x80) ? kN : 0) | (k > 255 ? (kH | kC) : 0) |
                        (sim_detail::kFlags.sz53p[(k & 7) ^ b] & kPV)));
  t += 8;
  if ((opcode & 0x10) && b) {
    c_.pc = static_cast<u16>(c_.pc - 2);
    t += 5;
  }
}

// The Z80N instructions that an index prefix redirects: ADD HL,A and ADD HL,nn add to IX or IY.
template <class Bus>
template <int Idx>
bool SimCore<Bus>::exec_z80n_indexed(uint8_t opcode, uint32_t& t) {
  if (opcode == 0x31) {
    xy<Idx>() = static_cast<u16>(xy<Idx>() + a());
    set_f(static_cast<u8>(f() & ~sim_flag::kC));
    return true;
  }
  if (opcode == 0x34) {
    xy<Idx>() = static_cast<u16>(xy<Idx>() + imm16());
    t += 8;
    return true;
  }
  // Nothing has been consumed or changed, so the caller can go on to decode the opcode for HL.
  return false;
}

// LDIX, LDDX, LDIRX, LDDRX, LDIRSCALE, LDPIRX: copy unless the byte equals A; DE always counts up.
template <class Bus>
void SimCore<Bus>::ldix_family(uint8_t opcode, uint32_t& t) {
  using sim_flag::kC, sim_flag::kPV, sim_flag::kS, sim_flag::kX, sim_flag::kZ;
  u8 v;
  u8 xy_source;
  if (opcode == 0xB7) {
    // The source is an 8-byte pattern indexed by the low bits of E, and HL stays put. HL = 0x8005
    // with DE = 0x4003 reads 0x8003.
    v = b_.read(static_cast<u16>((c_.hl & 0xFFF8) | (lo(c_.de) & 7)));
  } else {
    v = b_.read(c_.hl);
    c_.hl = static_cast<u16>(c_.hl + ((opcode & 0x08) ? -1 : 1));
  }
  // A byte equal to A is transparent: the write is skipped, yet DE and BC still advance.
  if (v != a()) b_.write(c_.de, v);
  ++c_.de;
  --c_.bc;
  if (opcode == 0xB7)
    xy_source = static_cast<u8>(v | hi(c_.bc));
  else
    xy_source = static_cast<u8>(v + a());
  set_f(static_cast<u8>((f() & (kS | kZ | kC)) | (c_.bc ? kPV : 0) | (xy_source & kX) |
                        ((xy_source & 0x02) << 4)));
  t += 8;
  if ((opcode & 0x10) && c_.bc) {
    c_.pc = static_cast<u16>(c_.pc - 2);
    t += 5;
  }
}

// Expects only the opcodes listed in exec_ed. A new one needs a case here as well, or the default
// sends it to ldix_family.
template <class Bus>
void SimCore<Bus>::exec_z80n(uint8_t opcode, uint32_t& t) {
  using sim_flag::kC, sim_flag::kH;
  const u16 de = c_.de;
  const int shift = hi(c_.bc) & 31;
  switch (opcode) {
    case 0x23: {  // SWAPNIB
      const u8 v = a();
      set_a(static_cast<u8>((v << 4) | (v >> 4)));
      return;
    }
    case 0x24: {  // MIRROR A
      u8 v = a(), r = 0;
      for (int i = 0; i < 8; ++i) r = static_cast<u8>((r << 1) | ((v >> i) & 1));
      set_a(r);
      return;
    }
    case 0x27: {  // TEST n
      const u8 r = a() & imm8();
      set_f(static_cast<u8>(sim_detail::kFlags.sz53p[r] | kH));
      t += 3;
      return;
    }
    case 0x28:
      c_.de = shift >= 16 ? 0 : static_cast<u16>(de << shift);
      return;  // BSLA DE,B
    case 0x29:
      // The count is capped at 15, which already fills DE with its sign bit. DE = 0x8000 shifted
      // by 4 gives 0xF800.
      c_.de = static_cast<u16>(static_cast<int16_t>(de) >> (shift > 15 ? 15 : shift));
      return;  // BSRA
    case 0x2A:
      c_.de = shift >= 16 ? 0 : static_cast<u16>(de >> shift);
      return;  // BSRL DE,B
    case 0x2B:
      // Shifting the complement brings in zeros that turn into ones when inverted back. DE =
      // 0x0F00 with a shift of 4 gives 0xF0F0.
      c_.de = shift >= 16 ? 0xFFFF : static_cast<u16>(~(static_cast<u16>(~de) >> shift));
      return;     // BSRF
    case 0x2C: {  // BRLC DE,B
      // A left rotation by 16 - n serves as a right rotation by n, so B = 15 rotates right by one.
      const int s = hi(c_.bc) & 15;
      c_.de = s == 0 ? de : static_cast<u16>((de << s) | (de >> (16 - s)));
      return;
    }
    case 0x30:
      c_.de = static_cast<u16>(hi(de) * lo(de));
      return;  // MUL D,E
    case 0x31:
    case 0x32:
    case 0x33: {  // ADD HL,A / ADD DE,A / ADD BC,A
      u16& reg = opcode == 0x31 ? c_.hl : opcode == 0x32 ? c_.de : c_.bc;
      reg = static_cast<u16>(reg + a());
      set_f(static_cast<u8>(f() & ~kC));
      return;
    }
    case 0x34:
    case 0x35:
    case 0x36: {  // ADD HL,nn / ADD DE,nn / ADD BC,nn
      u16& reg = opcode == 0x34 ? c_.hl : opcode == 0x35 ? c_.de : c_.bc;
      reg = static_cast<u16>(reg + imm16());
      t += 8;
      return;
    }
    case 0x8A: {  // PUSH nn: the operand is stored high byte first
      // Two declarators are evaluated in order, so h is the first operand byte. ED 8A 12 34 puts
      // 0x12 at SP - 1 and 0x34 at SP - 2.
      const u8 h = imm8(), l = imm8();
      b_.write(--c_.sp, h);
      b_.write(--c_.sp, l);
      t += 15;
      return;
    }
    // Unlike OUTI, this leaves B and the flags alone.
    case 0x90:  // OUTINB
      b_.out(c_.bc, b_.read(c_.hl));
      ++c_.hl;
      t += 8;
      return;
    case 0x91: {  // NEXTREG r,v
      const u8 reg = imm8(), v = imm8();
      b_.next_reg(reg, v);
      t += 12;
      return;
    }
    case 0x92:  // NEXTREG r,A
      b_.next_reg(imm8(), a());
      t += 9;
      return;
    case 0x93: {  // PIXELDN
      const u8 h = hi(c_.hl), l = lo(c_.hl);
      // Gathers the pixel row from its scattered address bits: 0 to 2 from H, 3 to 5 from the top
      // of L, 6 and 7 from H bits 3 and 4. HL = 0x4700 is row 7, and the next row is 0x4020.
      unsigned row = (h & 7) | (((l >> 5) & 7) << 3) | (((h >> 3) & 3) << 6);
      row = (row + 1) & 0xFF;
      c_.hl = static_cast<u16>((((h & 0xE0) | (row & 7) | (((row >> 6) & 3) << 3)) << 8) | (l & 0x1F) |
                               (((row >> 3) & 7) << 5));
      return;
    }
    case 0x94: {  // PIXELAD
      const u8 d = hi(de), e = lo(de);
      // D is the pixel row and E the column. D = 0x0A with E = 0x13 gives 0x4222.
      c_.hl = static_cast<u16>(((0x40 | ((d & 0xC0) >> 3) | (d & 7)) << 8) | ((d & 0x38) << 2) | (e >> 3));
      return;
    }
    case 0x95:
      set_a(static_cast<u8>(0x80 >> (lo(de) & 7)));
      return;     // SETAE
    case 0x98: {  // JP (C)
      const u8 v = b_.in(c_.bc);
      // The port byte fills bits 6 to 13, choosing a 64-byte block in the current 16K. PC = 0x8002
      // with 0x01 read jumps to 0x8040.
      c_.pc = static_cast<u16>((c_.pc & 0xC000) | (v << 6));
      t += 5;
      return;
    }
    case 0xA5: {  // LDWS: flags as ADD D,1, carry included
      b_.write(c_.de, b_.read(c_.hl));
      // Only L counts up, without carry into H, so the source wraps within its 256-byte page.
      set_lo(c_.hl, static_cast<u8>(lo(c_.hl) + 1));
      // add8 works on A alone, so D passes through A and the program's A is put back afterwards.
      const u8 saved_a = a();
      set_a(hi(c_.de));
      add8(1, 0);
      set_hi(c_.de, a());
      set_a(saved_a);
      t += 6;
      return;
    }
    default:  // A4, AC, B4, B6, B7, BC
      ldix_family(opcode, t);
      return;
  }
}

}  // namespace morvane
