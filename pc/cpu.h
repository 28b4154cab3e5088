// Register file handed to native handlers: native code reads and writes
// these fields exactly as an x86 handler would read and write the registers
// of the interrupted program.  The x86 processor (cpu/x86.h) loads and
// stores guest registers through the same structure.
#pragma once

#include <cstdint>

namespace pc {

namespace flag {
inline constexpr uint16_t CF = 0x0001;
inline constexpr uint16_t PF = 0x0004;
inline constexpr uint16_t AF = 0x0010;
inline constexpr uint16_t ZF = 0x0040;
inline constexpr uint16_t SF = 0x0080;
inline constexpr uint16_t TF = 0x0100;
inline constexpr uint16_t IF = 0x0200;
inline constexpr uint16_t DF = 0x0400;
inline constexpr uint16_t OF = 0x0800;
}  // namespace flag

#define KX_REG_PAIR(r)    \
  union {                 \
    uint16_t r##x;        \
    struct {              \
      uint8_t r##l, r##h; \
    };                    \
  }

struct Regs {
  KX_REG_PAIR(a);
  KX_REG_PAIR(b);
  KX_REG_PAIR(c);
  KX_REG_PAIR(d);
  uint16_t si = 0, di = 0, bp = 0, sp = 0;
  uint16_t ds = 0, es = 0, ss = 0, cs = 0;
  uint16_t ip = 0;
  uint16_t flags = 0x0002;

  Regs() : ax(0), bx(0), cx(0), dx(0) {}

  bool carry() const { return flags & flag::CF; }
  void set_carry(bool on) { flags = on ? (flags | flag::CF) : (flags & ~flag::CF); }
  bool zero() const { return flags & flag::ZF; }
  void set_zero(bool on) { flags = on ? (flags | flag::ZF) : (flags & ~flag::ZF); }
};

#undef KX_REG_PAIR

static_assert(sizeof(uint16_t) == 2);

}  // namespace pc
