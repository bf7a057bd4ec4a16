// The unprefixed, CB-, DD- and FD-prefixed instructions of SimCore (included by sim_core.hpp only).
// Each opcode is decoded at compile time into its own case, so a register operand costs nothing.
#pragma once

namespace morvane {

// clang-format off
#define MORVANE_SIM_CASE(n, call) \
  case n:                         \
    call;                         \
    return;
#define MORVANE_SIM_CASES16(h, F)                                                                          \
  F(h * 16 + 0) F(h * 16 + 1) F(h * 16 + 2) F(h * 16 + 3) F(h * 16 + 4) F(h * 16 + 5) F(h * 16 + 6)         \
  F(h * 16 + 7) F(h * 16 + 8) F(h * 16 + 9) F(h * 16 + 10) F(h * 16 + 11) F(h * 16 + 12) F(h * 16 + 13)     \
  F(h * 16 + 14) F(h * 16 + 15)
#define MORVANE_SIM_CASES256(F)                                                                         \
  MORVANE_SIM_CASES16(0, F) MORVANE_SIM_CASES16(1, F) MORVANE_SIM_CASES16(2, F) MORVANE_SIM_CASES16(3, F) \
  MORVANE_SIM_CASES16(4, F) MORVANE_SIM_CASES16(5, F) MORVANE_SIM_CASES16(6, F) MORVANE_SIM_CASES16(7, F) \
  MORVANE_SIM_CASES16(8, F) MORVANE_SIM_CASES16(9, F) MORVANE_SIM_CASES16(10, F)                          \
  MORVANE_SIM_CASES16(11, F) MORVANE_SIM_CASES16(12, F) MORVANE_SIM_CASES16(13, F)                        \
  MORVANE_SIM_CASES16(14, F) MORVANE_SIM_CASES16(15, F)
// clang-format on

template <class Bus>
template <int Idx>
void SimCore<Bus>::exec(uint8_t opcode, uint32_t& t) {
// The parentheses round op<n, Idx>(t) keep its comma from splitting the macro argument in two.
#define MORVANE_SIM_OP(n) MORVANE_SIM_CASE(n, (op<n, Idx>(t)))
  switch (opcode) { MORVANE_SIM_CASES256(MORVANE_SIM_OP) }
#undef MORVANE_SIM_OP
}

template <class Bus>
void SimCore<Bus>::exec_cb(uint8_t opcode, uint32_t& t) {
#define MORVANE_SIM_OP(n) MORVANE_SIM_CASE(n, (op_cb<n>(t)))
  switch (opcode) { MORVANE_SIM_CASES256(MORVANE_SIM_OP) }
#undef MORVANE_SIM_OP
}

// Runs one opcode whose own fetch, 4 T-states, is counted by the caller; t grows here only by what
// comes on top, so LD r,(HL) adds 3 to reach 7. Idx says what HL stands for: 0 is HL itself, 1
// follows DD and 2 follows FD.
template <class Bus>
template <int Op, int Idx>
inline void SimCore<Bus>::op(uint32_t& t) {
  // 0x7E is 01 111 110 in binary: x = 1, y = 7, z = 6, which is LD A,(HL). p and q split y again
  // for the instructions on register pairs.
  constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
  using sim_flag::kC, sim_flag::kH, sim_flag::kN, sim_flag::kPV, sim_flag::kS, sim_flag::kX, sim_flag::kY,
      sim_flag::kZ;
  if constexpr (x == 1) {
    if constexpr (Op == 0x76) {
      c_.status |= sim_status::kHalted;
    } else if constexpr (z == 6) {
      // Once a displacement is read, H and L mean H and L again (LD H,(IX+d)).
      const u16 addr = mem_addr<Idx>(t);
      set_r<y, 0>(b_.read(addr));
      t += 3;
    } else if constexpr (y == 6) {
      const u16 addr = mem_addr<Idx>(t);
      b_.write(addr, get_r<z, 0>());
      t += 3;
    } else {
      set_r<y, Idx>(get_r<z, Idx>());
    }
  } else if constexpr (x == 2) {
    if constexpr (z == 6) {
      const u16 addr = mem_addr<Idx>(t);
      alu<y>(b_.read(addr));
      t += 3;
    } else {
      alu<y>(get_r<z, Idx>());
    }
  } else if constexpr (x == 3) {
    op_x3<Op, Idx>(t);
  } else if constexpr (z == 0) {
    if constexpr (y == 0) {
    } else if constexpr (y == 1) {
      const u16 tmp = c_.af;
      c_.af = c_.af_alt;
      c_.af_alt = tmp;
    } else {
      // DJNZ lowers B before testing it and leaves the flags alone, so B = 0 wraps to 255 and
      // loops 256 times. It takes 8 T-states (4 + 3 + 1), or 13 when it jumps.
      t += 3;
      if constexpr (y == 2) ++t, set_hi(c_.bc, static_cast<u8>(hi(c_.bc) - 1));
      const auto d = static_cast<int8_t>(imm8());
      bool taken;
      if constexpr (y == 2)
        taken = hi(c_.bc) != 0;
      else if constexpr (y == 3)
        taken = true;
      else
        taken = cond<y - 4>();
      if (taken) {
        // The displacement counts from the byte after the instruction, so d = -2 jumps back to the
        // instruction itself.
        c_.pc = static_cast<u16>(c_.pc + d);
        c_.wz = c_.pc;
        t += 5;
      }
    }
  } else if constexpr (z == 1) {
    if constexpr (q == 0) {
      rp<p, Idx>() = imm16();
      t += 6;
    } else {
      add16(xy<Idx>(), rp<p, Idx>());
      t += 7;
    }
  } else if constexpr (z == 2) {
    if constexpr (y < 4) {
      u16& pair = (y >> 1) == 0 ? c_.bc : c_.de;
      if constexpr (q == 0) {
        b_.write(pair, a());
        // Only the low byte of the address is incremented and A fills the high byte: BC = 0x12FF
        // with A = 0x34 gives WZ = 0x3400. The load below lets the carry through.
        c_.wz = static_cast<u16>((a() << 8) | ((pair + 1) & 0xFF));
      } else {
        set_a(b_.read(pair));
        c_.wz = static_cast<u16>(pair + 1);
      }
      t += 3;
    } else {
      const u16 nn = imm16();
      c_.wz = static_cast<u16>(nn + 1);
      if constexpr (y == 4)
        write16(nn, xy<Idx>()), t += 12;
      else if constexpr (y == 5)
        xy<Idx>() = read16(nn), t += 12;
      else if constexpr (y == 6) {
        b_.write(nn, a());
        c_.wz = static_cast<u16>((a() << 8) | ((nn + 1) & 0xFF));
        t += 9;
      } else {
        set_a(b_.read(nn));
        t += 9;
      }
    }
  } else if constexpr (z == 3) {
    u16& pair = rp<p, Idx>();
    pair = static_cast<u16>(q == 0 ? pair + 1 : pair - 1);
    t += 2;
  } else if constexpr (z == 4 || z == 5) {
    if constexpr (y == 6) {
      // The address is worked out once for both the read and the write, since mem_addr<Idx> may
      // take a displacement from the instruction and add to t.
      const u16 addr = mem_addr<Idx>(t);
      const u8 v = b_.read(addr);
      b_.write(addr, z == 4 ? inc8(v) : dec8(v));
      t += 7;
    } else {
      set_r<y, Idx>(z == 4 ? inc8(get_r<y, Idx>()) : dec8(get_r<y, Idx>()));
    }
  } else if constexpr (z == 6) {
    if constexpr (y == 6) {
      if constexpr (Idx == 0) {
        b_.write(c_.hl, imm8());
        t += 6;
      } else {
        // The displacement and the value are read back to back: 19 T-states in all, not 10 + 12.
        const auto d = static_cast<int8_t>(imm8());
        const u16 addr = static_cast<u16>(xy<Idx>() + d);
        c_.wz = addr;
        b_.write(addr, imm8());
        t += 11;
      }
    } else {
      set_r<y, Idx>(imm8());
      t += 3;
    }
  } else {
    const u8 av = a(), fl = f();
    constexpr u8 kKeep = kS | kZ | kPV;
    if constexpr (y == 0) {
      const u8 r = static_cast<u8>((av << 1) | (av >> 7));
      // S, Z and PV survive, H and N are cleared, and the bit rotated out becomes the carry: A =
      // 0x81 gives 0x03 with carry set.
      c_.af = static_cast<u16>((r << 8) | (fl & kKeep) | (r & (kX | kY)) | (av >> 7));
    } else if constexpr (y == 1) {
      const u8 r = static_cast<u8>((av >> 1) | (av << 7));
      c_.af = static_cast<u16>((r << 8) | (fl & kKeep) | (r & (kX | kY)) | (av & 1));
    } else if constexpr (y == 2) {
      const u8 r = static_cast<u8>((av << 1) | (fl & kC));
      c_.af = static_cast<u16>((r << 8) | (fl & kKeep) | (r & (kX | kY)) | (av >> 7));
    } else if constexpr (y == 3) {
      // The shift by 7 puts the old carry into bit 7 and the cast drops the other flags: A = 0x01
      // with carry set gives 0x80, carry set again.
      const u8 r = static_cast<u8>((av >> 1) | (fl << 7));
      c_.af = static_cast<u16>((r << 8) | (fl & kKeep) | (r & (kX | kY)) | (av & 1));
    } else if constexpr (y == 4) {
      daa();
    } else if constexpr (y == 5) {
      const u8 r = static_cast<u8>(~av);
      c_.af = static_cast<u16>((r << 8) | (fl & (kKeep | kC)) | kH | kN | (r & (kX | kY)));
    } else if constexpr (y == 6) {
      set_f(static_cast<u8>((fl & kKeep) | ((av | fl) & (kX | kY)) | kC));
    } else {
      set_f(
          static_cast<u8>((fl & kKeep) | ((av | fl) & (kX | kY)) | ((fl & kC) ? kH : 0) | ((fl & kC) ^ kC)));
    }
  }
}

template <class Bus>
template <int Op, int Idx>
inline void SimCore<Bus>::op_x3(uint32_t& t) {
  constexpr int y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
  if constexpr (z == 0) {
    // Testing the condition costs one T-state that plain RET does not have: 5 without a return, 11
    // with one.
    ++t;
    if (cond<y>()) {
      c_.pc = pop();
      c_.wz = c_.pc;
      t += 6;
    }
  } else if constexpr (z == 1) {
    if constexpr (q == 0) {
      rp2<p, Idx>() = pop();
      t += 6;
    } else if constexpr (p == 0) {
      c_.pc = pop();
      c_.wz = c_.pc;
      t += 6;
    } else if constexpr (p == 1) {
      u16 tmp = c_.bc;
      c_.bc = c_.bc_alt, c_.bc_alt = tmp;
      tmp = c_.de, c_.de = c_.de_alt, c_.de_alt = tmp;
      tmp = c_.hl, c_.hl = c_.hl_alt, c_.hl_alt = tmp;
    } else if constexpr (p == 2) {
      // Jumps to the value in the register, with no memory read despite the usual spelling JP
      // (HL); WZ stays as it was.
      c_.pc = xy<Idx>();
    } else {
      c_.sp = xy<Idx>();
      t += 2;
    }
  } else if constexpr (z == 2) {
    const u16 nn = imm16();
    c_.wz = nn;
    if (cond<y>()) c_.pc = nn;
    t += 6;
  } else if constexpr (z == 3) {
    if constexpr (y == 0) {
      c_.pc = c_.wz = imm16();
      t += 6;
    } else if constexpr (y == 1) {
      if constexpr (Idx == 0) {
        const u8 next = fetch_opcode();
        t += 4;
        exec_cb(next, t);
      } else {
        exec_index_cb<Idx>(t);
      }
    } else if constexpr (y == 2) {
      const u8 n = imm8();
      b_.out(static_cast<u16>((a() << 8) | n), a());
      c_.wz = static_cast<u16>((a() << 8) | ((n + 1) & 0xFF));
      t += 7;
    } else if constexpr (y == 3) {
      // A is the high half of the port, so the port must be formed before set_a replaces A. WZ
      // takes the carry here: A = 0x12 and n = 0xFF give 0x1300, where OUT (n),A above gives
      // 0x1200.
      const u16 port = static_cast<u16>((a() << 8) | imm8());
      set_a(b_.in(port));
      c_.wz = static_cast<u16>(port + 1);
      t += 7;
    } else if constexpr (y == 4) {
      // The old word is read before the write, which lands on the same two bytes.
      const u16 v = read16(c_.sp);
      write16(c_.sp, xy<Idx>());
      xy<Idx>() = v;
      c_.wz = v;
      t += 15;
    } else if constexpr (y == 5) {
      const u16 tmp = c_.de;
      c_.de = c_.hl, c_.hl = tmp;
    } else if constexpr (y == 6) {
      c_.iff1 = c_.iff2 = false;
    } else {
      c_.iff1 = c_.iff2 = true;
      // The Z80 accepts no maskable interrupt until the instruction after EI is done; this bit
      // marks that EI has just run.
      c_.status |= sim_status::kEiDelay;
    }
  } else if constexpr (z == 4) {
    const u16 nn = imm16();
    c_.wz = nn;
    t += 6;
    if (cond<y>()) {
      // The operand has been read by now, so the pushed address is that of the next instruction.
      // The call takes 17 T-states when taken, 10 when not.
      push(c_.pc);
      c_.pc = nn;
      t += 7;
    }
  } else if constexpr (z == 5) {
    if constexpr (q == 0) {
      push(rp2<p, Idx>());
      t += 7;
    } else if constexpr (p == 0) {
      const u16 nn = imm16();
      c_.wz = nn;
      push(c_.pc);
      c_.pc = nn;
      t += 13;
    } else {
      // A prefix: the next opcode is fetched and executed as part of this instruction.
      const u8 next = fetch_opcode();
      // These 4 T-states are for the opcode after the prefix. DD and FD start exec with their own
      // Idx, so of several in a row the last one decides.
      t += 4;
      if constexpr (p == 1)
        exec<1>(next, t);
      else if constexpr (p == 2)
        exec_ed<Idx>(next, t);
      else
        exec<2>(next, t);
    }
  } else if constexpr (z == 6) {
    alu<y>(imm8());
    t += 3;
  } else {
    push(c_.pc);
    c_.pc = c_.wz = static_cast<u16>(y * 8);
    t += 7;
  }
}

template <class Bus>
template <int Op>
inline void SimCore<Bus>::op_cb(uint32_t& t) {
  constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
  if constexpr (z == 6) {
    const u8 v = b_.read(c_.hl);
    if constexpr (x == 1) {
      // The last argument supplies X and Y: the high byte of WZ for memory, the value itself for a
      // register. Nothing is written back, hence 12 T-states and not 15.
      bit(y, v, hi(c_.wz));
      t += 4;
    } else {
      u8 r;
      if constexpr (x == 0)
        r = rot<y>(v);
      else if constexpr (x == 2)
        r = static_cast<u8>(v & ~(1 << y));
      else
        r = static_cast<u8>(v | (1 << y));
      b_.write(c_.hl, r);
      t += 7;
    }
  } else {
    const u8 v = get_r<z, 0>();
    if constexpr (x == 0)
      set_r<z, 0>(rot<y>(v));
    else if constexpr (x == 1)
      bit(y, v, v);
    else if constexpr (x == 2)
      set_r<z, 0>(static_cast<u8>(v & ~(1 << y)));
    else
      set_r<z, 0>(static_cast<u8>(v | (1 << y)));
  }
}

// DD CB d op / FD CB d op: the operation byte is read as data (5 T-states), not fetched, so R counts
// only the two prefixes. The result goes back to memory and, unless the low bits are 6, to a register.
template <class Bus>
template <int Idx>
void SimCore<Bus>::exec_index_cb(uint32_t& t) {
  const auto d = static_cast<int8_t>(imm8());
  const u8 opcode = imm8();
  const u16 addr = static_cast<u16>(xy<Idx>() + d);
  c_.wz = addr;
  const int x = opcode >> 6, y = (opcode >> 3) & 7, z = opcode & 7;
  const u8 v = b_.read(addr);
  if (x == 1) {
    // z plays no part here, so the eight encodings for one bit act alike. 12 on top of 8 for the
    // two prefixes makes 20; the operations that write back make 23.
    bit(y, v, hi(addr));
    t += 12;
    return;
  }
  u8 r;
  if (x == 0)
    r = rot_dyn(y, v);
  else if (x == 2)
    r = static_cast<u8>(v & ~(1 << y));
  else
    r = static_cast<u8>(v | (1 << y));
  b_.write(addr, r);
  switch (z) {
    case 0:
      set_hi(c_.bc, r);
      break;
    case 1:
      set_lo(c_.bc, r);
      break;
    case 2:
      set_hi(c_.de, r);
      break;
    case 3:
      set_lo(c_.de, r);
      break;
    case 4:
      set_hi(c_.hl, r);
      break;
    case 5:
      set_lo(c_.hl, r);
      break;
    case 7:
      set_a(r);
      break;
    default:
      break;
  }
  t += 15;
}

// Accepts one interrupt and returns its T-states. An NMI goes first and leaves kIntPending set, so
// a maskable interrupt waits for a later call. Without an NMI the maskable path runs with no test
// of kIntPending, so call this only when one of the two bits is set.
template <class Bus>
uint32_t SimCore<Bus>::serve_interrupt() {
  // R counts in its low seven bits and keeps bit 7: 0xFF becomes 0x80.
  const auto bump_r = [this] { c_.r = static_cast<u8>((c_.r & 0x80) | ((c_.r + 1) & 0x7F)); };
  if (c_.status & sim_status::kNmiPending) {
    c_.status &= static_cast<u8>(~sim_status::kNmiPending);
    (void)b_.read(c_.pc);
    // The byte read above is dropped but counts as an opcode fetch. pc has not moved, so the
    // pushed address is that of the instruction still to run.
    bump_r();
    push(c_.pc);
    c_.pc = 0x66;
    return 11;
  }
  c_.status &= static_cast<u8>(~sim_status::kIntPending);
  bump_r();
  if (c_.im == 2) {
    push(c_.pc);
    const u16 base = static_cast<u16>(c_.i << 8);
    // The vector lies at I * 256 + 0xFF, low byte first: I = 0xFE reads 0xFEFF and 0xFF00. With I
    // = 0xFF the cast wraps the second read round to 0x0000.
    c_.pc = static_cast<u16>(b_.read(static_cast<u16>(base + 0xFF)) |
                             (b_.read(static_cast<u16>(base + 0x100)) << 8));
    return 19;
  }
  // Modes 0 and 1 both run RST 38h, opcode 0xFF: 6 here and 7 from op_x3 make 13.
  uint32_t t = 6;
  exec<0>(0xFF, t);
  return t;
}

#undef MORVANE_SIM_CASE
#undef MORVANE_SIM_CASES16
#undef MORVANE_SIM_CASES256

}  // namespace morvane
