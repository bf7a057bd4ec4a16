// Instruction execution of the simulated Z80/Z80N over a bus, one instruction per call, with T-states.
// The bus is a template parameter so that memory and port accesses inline; it needs
//   uint8_t read(uint16_t), void write(uint16_t, uint8_t), uint8_t in(uint16_t), void out(uint16_t, uint8_t),
//   void next_reg(uint8_t reg, uint8_t value).
// Stateless apart from the SimCpu and bus passed in; one thread per CPU.
#pragma once

#include <array>
#include <cstdint>

#include "sim/sim_cpu.hpp"

// Forces the small helpers into the big opcode switches, where the compiler's size limits would
// otherwise keep them as calls.
#define MORVANE_SIM_INLINE [[gnu::always_inline]] inline

namespace morvane {

namespace sim_detail {

// S, Z, Y and X of a byte, with and without its even parity in P/V.
struct FlagTables {
  std::array<uint8_t, 256> sz53{};
  std::array<uint8_t, 256> sz53p{};
};

constexpr FlagTables make_flag_tables() {
  FlagTables t;
  for (int v = 0; v < 256; ++v) {
    uint8_t f = static_cast<uint8_t>(v & (sim_flag::kS | sim_flag::kY | sim_flag::kX));
    if (v == 0) f |= sim_flag::kZ;
    t.sz53[v] = f;
    int ones = 0;
    for (int b = 0; b < 8; ++b) ones += (v >> b) & 1;
    t.sz53p[v] = static_cast<uint8_t>(f | ((ones & 1) == 0 ? sim_flag::kPV : 0));
  }
  return t;
}

inline constexpr FlagTables kFlags = make_flag_tables();

}  // namespace sim_detail

// Executes instructions of `cpu` against `bus`. Idx selects what an HL-form means: 0 HL, 1 IX, 2 IY.
template <class Bus>
class SimCore {
 public:
  SimCore(SimCpu& cpu, Bus& bus) : c_(cpu), b_(bus) {}

  // The opcode fetch (M1): the byte at PC, PC + 1, R + 1 in its low seven bits. Costs 4 T-states,
  // which the caller counts.
  MORVANE_SIM_INLINE uint8_t fetch_opcode() {
    const uint8_t op = b_.read(c_.pc++);
    c_.r = static_cast<uint8_t>((c_.r & 0x80) | ((c_.r + 1) & 0x7F));
    return op;
  }

  // Executes the instruction whose first byte was fetched and adds its T-states beyond that fetch to t.
  void step(uint8_t opcode, uint32_t& t) { exec<0>(opcode, t); }

  // The end-of-instruction bookkeeping of the interrupt lines and EI.
  MORVANE_SIM_INLINE void ei_di_update() {
    uint8_t s = c_.status;
    if (!(s & (sim_status::kNmiLine | sim_status::kIntLine | sim_status::kEiDelay))) return;
    if (s & sim_status::kNmiLine) {
      s = static_cast<uint8_t>((s & ~sim_status::kNmiLine) | sim_status::kNmiPending);
      c_.iff1 = false;
    } else if ((s & sim_status::kIntLine) && !(s & sim_status::kEiDelay) && c_.iff1) {
      s |= sim_status::kIntPending;
      c_.iff1 = c_.iff2 = false;
    }
    c_.status = static_cast<uint8_t>(s & ~sim_status::kEiDelay);
  }

  // One turn of the run loop: serve a pending interrupt, or fetch and execute one instruction.
  // Returns the T-states it took.
  uint32_t run_one() {
    if (c_.status & (sim_status::kNmiPending | sim_status::kIntPending)) [[unlikely]]
      return serve_interrupt();
    uint32_t t = 4;
    exec<0>(fetch_opcode(), t);
    ei_di_update();
    return t;
  }

 private:
  using u8 = uint8_t;
  using u16 = uint16_t;

  SimCpu& c_;
  Bus& b_;

  // ---- register helpers ----
  MORVANE_SIM_INLINE u8 a() const { return static_cast<u8>(c_.af >> 8); }
  MORVANE_SIM_INLINE u8 f() const { return static_cast<u8>(c_.af); }
  MORVANE_SIM_INLINE void set_a(u8 v) { c_.af = static_cast<u16>((c_.af & 0x00FF) | (v << 8)); }
  MORVANE_SIM_INLINE void set_f(u8 v) { c_.af = static_cast<u16>((c_.af & 0xFF00) | v); }
  static u8 hi(u16 v) { return static_cast<u8>(v >> 8); }
  static u8 lo(u16 v) { return static_cast<u8>(v); }
  static void set_hi(u16& p, u8 v) { p = static_cast<u16>((p & 0x00FF) | (v << 8)); }
  static void set_lo(u16& p, u8 v) { p = static_cast<u16>((p & 0xFF00) | v); }

  template <int Idx>
  MORVANE_SIM_INLINE u16& xy() {
    if constexpr (Idx == 0)
      return c_.hl;
    else if constexpr (Idx == 1)
      return c_.ix;
    else
      return c_.iy;
  }

  // 8-bit register R (not 6) in the encoding's numbering; under an index prefix H and L are its halves.
  template <int R, int Idx>
  MORVANE_SIM_INLINE u8 get_r() {
    if constexpr (R == 0)
      return hi(c_.bc);
    else if constexpr (R == 1)
      return lo(c_.bc);
    else if constexpr (R == 2)
      return hi(c_.de);
    else if constexpr (R == 3)
      return lo(c_.de);
    else if constexpr (R == 4)
      return hi(xy<Idx>());
    else if constexpr (R == 5)
      return lo(xy<Idx>());
    else
      return a();
  }
  template <int R, int Idx>
  MORVANE_SIM_INLINE void set_r(u8 v) {
    if constexpr (R == 0)
      set_hi(c_.bc, v);
    else if constexpr (R == 1)
      set_lo(c_.bc, v);
    else if constexpr (R == 2)
      set_hi(c_.de, v);
    else if constexpr (R == 3)
      set_lo(c_.de, v);
    else if constexpr (R == 4)
      set_hi(xy<Idx>(), v);
    else if constexpr (R == 5)
      set_lo(xy<Idx>(), v);
    else
      set_a(v);
  }
  // Register pair P for LD/INC/DEC/ADD (3 is SP).
  template <int P, int Idx>
  MORVANE_SIM_INLINE u16& rp() {
    if constexpr (P == 0)
      return c_.bc;
    else if constexpr (P == 1)
      return c_.de;
    else if constexpr (P == 2)
      return xy<Idx>();
    else
      return c_.sp;
  }
  // Register pair P for PUSH/POP (3 is AF).
  template <int P, int Idx>
  MORVANE_SIM_INLINE u16& rp2() {
    if constexpr (P == 3)
      return c_.af;
    else
      return rp<P, Idx>();
  }

  // ---- bus helpers ----
  MORVANE_SIM_INLINE u16 read16(u16 addr) {
    return static_cast<u16>(b_.read(addr) | (b_.read(static_cast<u16>(addr + 1)) << 8));
  }
  MORVANE_SIM_INLINE void write16(u16 addr, u16 v) {
    b_.write(addr, lo(v));
    b_.write(static_cast<u16>(addr + 1), hi(v));
  }
  MORVANE_SIM_INLINE u8 imm8() { return b_.read(c_.pc++); }
  MORVANE_SIM_INLINE u16 imm16() {
    const u16 v = read16(c_.pc);
    c_.pc = static_cast<u16>(c_.pc + 2);
    return v;
  }
  MORVANE_SIM_INLINE void push(u16 v) {
    b_.write(--c_.sp, hi(v));
    b_.write(--c_.sp, lo(v));
  }
  MORVANE_SIM_INLINE u16 pop() {
    const u16 v = read16(c_.sp);
    c_.sp = static_cast<u16>(c_.sp + 2);
    return v;
  }

  // The address of a (HL) operand; under an index prefix reads the displacement (8 T-states), sets WZ.
  template <int Idx>
  MORVANE_SIM_INLINE u16 mem_addr(uint32_t& t) {
    if constexpr (Idx == 0) {
      return c_.hl;
    } else {
      const auto d = static_cast<int8_t>(imm8());
      const u16 addr = static_cast<u16>(xy<Idx>() + d);
      c_.wz = addr;
      t += 8;
      return addr;
    }
  }

  // ---- the 8-bit ALU ----
  MORVANE_SIM_INLINE void add8(u8 v, int carry) {
    const u8 av = a();
    const unsigned r = av + v + carry;
    const u8 res = static_cast<u8>(r);
    set_f(static_cast<u8>(sim_detail::kFlags.sz53[res] | ((r >> 8) & sim_flag::kC) |
                          ((av ^ v ^ r) & sim_flag::kH) | (((av ^ ~v) & (av ^ r) & 0x80) >> 5)));
    set_a(res);
  }
  // SUB, SBC and CP; CP keeps A and takes X and Y from the operand.
  template <bool Compare>
  MORVANE_SIM_INLINE void sub8(u8 v, int carry) {
    const u8 av = a();
    const unsigned r = av - v - carry;
    const u8 res = static_cast<u8>(r);
    u8 fl = static_cast<u8>(sim_flag::kN | ((r >> 8) & sim_flag::kC) | ((av ^ v ^ r) & sim_flag::kH) |
                            (((av ^ v) & (av ^ r) & 0x80) >> 5));
    if constexpr (Compare) {
      fl |= static_cast<u8>((sim_detail::kFlags.sz53[res] & (sim_flag::kS | sim_flag::kZ)) |
                            (v & (sim_flag::kX | sim_flag::kY)));
    } else {
      fl |= sim_detail::kFlags.sz53[res];
      set_a(res);
    }
    set_f(fl);
  }
  template <int Op>
  MORVANE_SIM_INLINE void alu(u8 v) {
    if constexpr (Op == 0)
      add8(v, 0);
    else if constexpr (Op == 1)
      add8(v, f() & sim_flag::kC);
    else if constexpr (Op == 2)
      sub8<false>(v, 0);
    else if constexpr (Op == 3)
      sub8<false>(v, f() & sim_flag::kC);
    else if constexpr (Op == 4) {
      const u8 r = a() & v;
      c_.af = static_cast<u16>((r << 8) | sim_detail::kFlags.sz53p[r] | sim_flag::kH);
    } else if constexpr (Op == 5) {
      const u8 r = a() ^ v;
      c_.af = static_cast<u16>((r << 8) | sim_detail::kFlags.sz53p[r]);
    } else if constexpr (Op == 6) {
      const u8 r = a() | v;
      c_.af = static_cast<u16>((r << 8) | sim_detail::kFlags.sz53p[r]);
    } else {
      sub8<true>(v, 0);
    }
  }
  MORVANE_SIM_INLINE u8 inc8(u8 v) {
    const u8 r = static_cast<u8>(v + 1);
    set_f(static_cast<u8>((f() & sim_flag::kC) | sim_detail::kFlags.sz53[r] |
                          ((r & 0x0F) == 0 ? sim_flag::kH : 0) | (v == 0x7F ? sim_flag::kPV : 0)));
    return r;
  }
  MORVANE_SIM_INLINE u8 dec8(u8 v) {
    const u8 r = static_cast<u8>(v - 1);
    set_f(static_cast<u8>((f() & sim_flag::kC) | sim_flag::kN | sim_detail::kFlags.sz53[r] |
                          ((v & 0x0F) == 0 ? sim_flag::kH : 0) | (v == 0x80 ? sim_flag::kPV : 0)));
    return r;
  }
  // CB rotates and shifts, in the order of the opcode's bits 3 to 5.
  template <int Op>
  MORVANE_SIM_INLINE u8 rot(u8 v) {
    unsigned r, carry;
    if constexpr (Op == 0)
      r = (v << 1) | (v >> 7), carry = v >> 7;
    else if constexpr (Op == 1)
      r = (v >> 1) | (v << 7), carry = v & 1;
    else if constexpr (Op == 2)
      r = (v << 1) | (f() & sim_flag::kC), carry = v >> 7;
    else if constexpr (Op == 3)
      r = (v >> 1) | ((f() & sim_flag::kC) << 7), carry = v & 1;
    else if constexpr (Op == 4)
      r = v << 1, carry = v >> 7;
    else if constexpr (Op == 5)
      r = (v >> 1) | (v & 0x80), carry = v & 1;
    else if constexpr (Op == 6)
      r = (v << 1) | 1, carry = v >> 7;
    else
      r = v >> 1, carry = v & 1;
    const u8 res = static_cast<u8>(r);
    set_f(static_cast<u8>(sim_detail::kFlags.sz53p[res] | carry));
    return res;
  }
  u8 rot_dyn(int op, u8 v) {
    switch (op) {
      case 0:
        return rot<0>(v);
      case 1:
        return rot<1>(v);
      case 2:
        return rot<2>(v);
      case 3:
        return rot<3>(v);
      case 4:
        return rot<4>(v);
      case 5:
        return rot<5>(v);
      case 6:
        return rot<6>(v);
      default:
        return rot<7>(v);
    }
  }
  // BIT n: X and Y come from `xy_source` (the operand, or WZ's high byte for memory operands).
  MORVANE_SIM_INLINE void bit(int n, u8 v, u8 xy_source) {
    u8 fl =
        static_cast<u8>((f() & sim_flag::kC) | sim_flag::kH | (xy_source & (sim_flag::kX | sim_flag::kY)));
    if (!(v & (1 << n)))
      fl |= sim_flag::kZ | sim_flag::kPV;
    else if (n == 7)
      fl |= sim_flag::kS;
    set_f(fl);
  }
  MORVANE_SIM_INLINE void add16(u16& dst, u16 v) {
    const u16 d = dst;
    const unsigned r = d + v;
    c_.wz = static_cast<u16>(d + 1);
    set_f(static_cast<u8>((f() & (sim_flag::kS | sim_flag::kZ | sim_flag::kPV)) | ((r >> 16) & sim_flag::kC) |
                          (((d ^ v ^ r) >> 8) & sim_flag::kH) | ((r >> 8) & (sim_flag::kX | sim_flag::kY))));
    dst = static_cast<u16>(r);
  }
  void adc16(u16 v) {
    const u16 h = c_.hl;
    const unsigned r = h + v + (f() & sim_flag::kC);
    c_.wz = static_cast<u16>(h + 1);
    set_f(static_cast<u8>(((r >> 8) & (sim_flag::kS | sim_flag::kX | sim_flag::kY)) |
                          ((r & 0xFFFF) == 0 ? sim_flag::kZ : 0) | (((h ^ v ^ r) >> 8) & sim_flag::kH) |
                          ((~(h ^ v) & (h ^ r) & 0x8000) >> 13) | ((r >> 16) & sim_flag::kC)));
    c_.hl = static_cast<u16>(r);
  }
  void sbc16(u16 v) {
    const u16 h = c_.hl;
    const unsigned r = h - v - (f() & sim_flag::kC);
    c_.wz = static_cast<u16>(h + 1);
    set_f(static_cast<u8>(sim_flag::kN | ((r >> 8) & (sim_flag::kS | sim_flag::kX | sim_flag::kY)) |
                          ((r & 0xFFFF) == 0 ? sim_flag::kZ : 0) | (((h ^ v ^ r) >> 8) & sim_flag::kH) |
                          (((h ^ v) & (h ^ r) & 0x8000) >> 13) | ((r >> 16) & sim_flag::kC)));
    c_.hl = static_cast<u16>(r);
  }
  void daa() {
    const u8 av = a(), fl = f();
    u8 diff = 0;
    bool carry = fl & sim_flag::kC;
    if ((fl & sim_flag::kH) || (av & 0x0F) > 9) diff |= 0x06;
    if (carry || av > 0x99) diff |= 0x60, carry = true;
    u8 res, half;
    if (fl & sim_flag::kN) {
      res = static_cast<u8>(av - diff);
      half = ((fl & sim_flag::kH) && (av & 0x0F) < 6) ? sim_flag::kH : 0;
    } else {
      res = static_cast<u8>(av + diff);
      half = (av & 0x0F) > 9 ? sim_flag::kH : 0;
    }
    c_.af = static_cast<u16>((res << 8) | sim_detail::kFlags.sz53p[res] | (fl & sim_flag::kN) | half |
                             (carry ? sim_flag::kC : 0));
  }

  template <int Cc>
  MORVANE_SIM_INLINE bool cond() const {
    const u8 fl = f();
    if constexpr (Cc == 0)
      return !(fl & sim_flag::kZ);
    else if constexpr (Cc == 1)
      return fl & sim_flag::kZ;
    else if constexpr (Cc == 2)
      return !(fl & sim_flag::kC);
    else if constexpr (Cc == 3)
      return fl & sim_flag::kC;
    else if constexpr (Cc == 4)
      return !(fl & sim_flag::kPV);
    else if constexpr (Cc == 5)
      return fl & sim_flag::kPV;
    else if constexpr (Cc == 6)
      return !(fl & sim_flag::kS);
    else
      return fl & sim_flag::kS;
  }

  uint32_t serve_interrupt();

  template <int Idx>
  void exec(uint8_t op, uint32_t& t);
  template <int Op, int Idx>
  [[gnu::always_inline]] inline void op(uint32_t& t);
  template <int Op, int Idx>
  [[gnu::always_inline]] inline void op_x3(uint32_t& t);
  template <int Op>
  [[gnu::always_inline]] inline void op_cb(uint32_t& t);
  void exec_cb(uint8_t op, uint32_t& t);
  template <int Idx>
  void exec_index_cb(uint32_t& t);
  template <int Idx>
  void exec_ed(uint8_t op, uint32_t& t);
  void exec_z80n(uint8_t op, uint32_t& t);
  template <int Idx>
  bool exec_z80n_indexed(uint8_t op, uint32_t& t);
  void block_ld(uint8_t op, uint32_t& t);
  void block_cp(uint8_t op, uint32_t& t);
  void block_in(uint8_t op, uint32_t& t);
  void block_out(uint8_t op, uint32_t& t);
  void ldix_family(uint8_t op, uint32_t& t);
};

}  // namespace morvane

#include "sim/sim_core_ed.hpp"
#include "sim/sim_core_ops.hpp"

namespace morvane {

// The interfaces of the stepping contract, as free functions over any bus.
template <class Bus>
uint8_t sim_fetch_opcode(SimCpu& cpu, Bus& bus) {
  return SimCore<Bus>(cpu, bus).fetch_opcode();
}

template <class Bus>
void sim_step(SimCpu& cpu, Bus& bus, uint8_t opcode, uint32_t& tstates) {
  SimCore<Bus>(cpu, bus).step(opcode, tstates);
}

inline void sim_ei_di_update(SimCpu& cpu) {
  struct NoBus {
    uint8_t read(uint16_t) { return 0; }
    void write(uint16_t, uint8_t) {}
    uint8_t in(uint16_t) { return 0; }
    void out(uint16_t, uint8_t) {}
    void next_reg(uint8_t, uint8_t) {}
  } none;
  SimCore<NoBus>(cpu, none).ei_di_update();
}

// One turn of the run loop (interrupt service, or fetch, execute and end-of-instruction bookkeeping);
// returns its T-states.
template <class Bus>
uint32_t sim_run_one(SimCpu& cpu, Bus& bus) {
  return SimCore<Bus>(cpu, bus).run_one();
}

}  // namespace morvane

#undef MORVANE_SIM_INLINE
