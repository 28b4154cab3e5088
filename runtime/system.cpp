// Sound and system access: BEEP through the library's sound queue, IN and
// OUT on the machine's ports, INT through the vector table with the
// register variables, CONNECT / DISCONNECT, and REBOOT as a warm restart.
#include "common/library.h"
#include "image/instruction.h"
#include "image/opcodes.h"
#include "pc/bios/bios.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

namespace {
inline constexpr std::uint8_t kKeyPair = 0xFF;
inline constexpr std::int16_t kQueueFullWait = 2;  // ticks
inline constexpr int kErrorNotConnected = 10;
}  // namespace

// BEEP: one note for a number, a tune for a string.  A full queue waits two
// ticks at a time; a wake-up for anything else leaves the instruction to be
// resumed (the string where it stopped) once the events have run.
Pc Runtime::op_beep(Pc pc, const std::uint8_t* ip) {
  const image::Operand o = image::decode_value(ip);
  const std::uint8_t k = o.nibble();
  std::uint32_t cur = pc + image::kValueSize;
  BeepState& s = beep_;
  const std::int16_t notelen = number(sv::NOTELEN);
  std::int16_t len = notelen == -1 ? number(sv::DELAY) : notelen;
  // Queues one note; false when the procedure must go and serve events.
  auto play = [&](int code) {
    while (common::sound(*lib_, code, len > 0 ? len : 1) == 0) {
      const std::int16_t reason = yield(kQueueFullWait);
      if (reason != 0 || stop_state_ != 0) {
        event_pending_ = reason;
        return false;
      }
    }
    return true;
  };
  if (k & kind::numeric) {
    const std::int16_t v = eval_number(k, o.word, cur);
    return play(v & 0x7F) ? cur : pc;
  }
  std::string scratch;
  const std::string tune(eval_string(k, o.word, cur, scratch));
  std::size_t i = 0;
  if (s.pc == pc) {
    i = s.pos;
    len = s.len;
  }
  s.pc = kNone;
  while (i < tune.size()) {
    const std::uint8_t c = std::uint8_t(tune[i]);
    if (c == kKeyPair && i + 1 < tune.size()) {
      len = std::uint8_t(tune[i + 1]);
      i += 2;
      continue;
    }
    if (!play(c == ' ' ? 0 : (c & 0x7F))) {
      s.pc = pc;
      s.pos = i;
      s.len = len;
      return pc;
    }
    ++i;
  }
  return cur;
}

// IN / INW: target (high nibble), port (low nibble).  OUT / OUTW: value, port.
Pc Runtime::op_port(Pc pc, const std::uint8_t* ip, std::uint8_t op) {
  const image::Pair p = image::decode_pair(ip);
  std::uint32_t cur = pc + image::kPairSize;
  const bool word = op == op_byte(Opcode::INW) || op == op_byte(Opcode::OUTW);
  if (op == op_byte(Opcode::IN) || op == op_byte(Opcode::INW)) {
    bool system = false;
    int n = 0;
    const bool target = p.first.variable();
    if (target)
      n = resolve_number_var(p.first.kind, p.first.word, cur, system);
    else if (p.first.indexed())
      eval_index(cur);
    const std::uint16_t port = std::uint16_t(eval_number(p.second.kind, p.second.word, cur));
    std::uint16_t v = machine_.in(port);
    if (word) v = std::uint16_t(v | (machine_.in(std::uint16_t(port + 1)) << 8));
    if (target) store_number(1, n, system, std::int16_t(v));
    return cur;
  }
  const std::uint16_t v = std::uint16_t(eval_number(p.first.kind, p.first.word, cur));
  const std::uint16_t port = std::uint16_t(eval_number(p.second.kind, p.second.word, cur));
  machine_.out(port, std::uint8_t(v));
  if (word) machine_.out(std::uint16_t(port + 1), std::uint8_t(v >> 8));
  return cur;
}

// INT n with the ten register variables in and out.
Pc Runtime::op_int(Pc pc, const std::uint8_t* ip) {
  const image::Operand o = image::decode_value(ip);
  std::uint32_t cur = pc + image::kValueSize;
  const std::uint8_t n = std::uint8_t(eval_number(o.nibble(), o.word, cur));
  pc::Regs r;
  auto reg = [&](int v) { return std::uint16_t(number(v)); };
  r.ax = reg(sv::AX), r.bx = reg(sv::BX), r.cx = reg(sv::CX), r.dx = reg(sv::DX);
  r.si = reg(sv::SI), r.di = reg(sv::DI), r.bp = reg(sv::BP);
  r.ds = reg(sv::DS), r.es = reg(sv::ES), r.flags = reg(sv::FLAGS);
  machine_.interrupt(n, r);
  auto put = [&](int v, std::uint16_t x) { set_number(v, std::int16_t(x)); };
  put(sv::AX, r.ax), put(sv::BX, r.bx), put(sv::CX, r.cx), put(sv::DX, r.dx);
  put(sv::SI, r.si), put(sv::DI, r.di), put(sv::BP, r.bp);
  put(sv::DS, r.ds), put(sv::ES, r.es), put(sv::FLAGS, r.flags);
  return cur;
}

// CONNECT would patch the BIOS keyboard handler's port instructions; the
// handler here is native code with no instructions to find, so CONNECT
// reports that it found no place (_ERROR = 10).  Raw codes reach the
// handler through the keyboard controller's substitute latch instead, which
// needs no redirection; so DISCONNECT has nothing to put back.
Pc Runtime::op_connect(Pc pc, const std::uint8_t* ip) {
  if (image::decode_kind(ip) == kConnect)
    set_number(sv::ERROR, kErrorNotConnected);
  else
    disconnect();
  return pc + image::kKindSize;
}

void Runtime::disconnect() {}

// REBOOT: interrupts masked, the warm-boot flag set, then the processor's
// restart entry (which restarts the machine and never returns).
Pc Runtime::op_reboot(Pc pc) {
  machine_.out(common::kPicMaskPort, 0xFF);
  mem_.write16(pc::bda::at(pc::bda::warm_boot), pc::bda::warm_restart);
  pc::Regs r;
  machine_.far_call(pc::bios::kResetEntry, r);
  return pc + image::kOpSize;  // only without a restart entry (a bare machine)
}

}  // namespace kx::runtime
