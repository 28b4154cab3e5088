// The timer, disk, printer, restart and time-of-day services, the default
// vector table and the BIOS data area.
#include <algorithm>

#include "pc/bios/bios.h"
#include "pc/pc.h"

namespace pc::bios {

void wait_until(Machine& m, uint64_t deadline) {
  if (m.now() >= deadline) return;
  bool saved = m.interrupts_enabled();
  uint64_t id = m.schedule(deadline, [] {});
  m.sti();
  while (m.now() < deadline) m.idle();
  m.cancel(id);
  m.set_interrupt_flag(saved);
}

namespace {

void int08(Pc& pc, Regs&) {
  Machine& m = pc.machine;
  Memory& mem = m.mem;
  auto T = bda::at(bda::tick_count);
  uint32_t t = mem.read32(T.linear()) + 1;
  if (t >= kTicksPerDay) {
    t = 0;
    mem.write8(bda::at(bda::midnight_flag), 1);
  }
  mem.write32(T.linear(), t);
  Regs r;
  m.interrupt(0x1C, r);
  m.cli();
  m.out(kMasterPicPort, kNonSpecificEoi);
}

// Ticks that only count: those before the one that passes midnight, as
// far as INT 1C's handler would only count them too.
uint64_t int08_quiet(Pc& pc, uint64_t limit) {
  Machine& m = pc.machine;
  const uint32_t t = m.mem.read32(bda::at(bda::tick_count).linear());
  if (t + 1 >= kTicksPerDay) return 0;
  Regs r;
  return m.quiet_calls(m.get_vector(0x1C), r, std::min<uint64_t>(limit, kTicksPerDay - 1 - t));
}

void int08_skip(Pc& pc, uint64_t n) {
  Machine& m = pc.machine;
  const uint32_t T = bda::at(bda::tick_count).linear();
  m.mem.write32(T, uint32_t(m.mem.read32(T) + n));
  Regs r;
  m.skip_calls(m.get_vector(0x1C), r, n);
}

void int13(Pc& pc, Regs& r) {
  Memory& mem = pc.machine.mem;
  auto status = bda::at(0x0041);  // last diskette status
  auto fail = [&](uint8_t code) {
    r.ah = code;
    r.set_carry(true);
    mem.write8(status, code);
  };
  switch (r.ah) {
    case 0x00:  // reset
      r.ah = 0;
      r.set_carry(false);
      return;
    case 0x01:  // status of the last operation
      r.ah = mem.read8(status);
      r.set_carry(r.ah != 0);
      return;
    case 0x04: {  // verify sectors
      bool ready = pc.config.disk_ready ? pc.config.disk_ready(r.dl) : r.dl >= 0x80;
      if (!ready) {
        r.al = 0;
        fail(0x80);  // time-out: drive not ready
        return;
      }
      r.ah = 0;
      r.set_carry(false);
      mem.write8(status, 0);
      return;
    }
    default: fail(0x01); return;  // bad command
  }
}

uint8_t printer_status(Machine& m, uint16_t port) {
  return uint8_t((m.in(uint16_t(port + 1)) & 0xF8) ^ 0x48);
}

void int17(Pc& pc, Regs& r) {
  Machine& m = pc.machine;
  Memory& mem = m.mem;
  m.sti();
  if (r.dx > 2) return;
  uint16_t port = mem.read16(bda::at(uint16_t(bda::lpt_ports + 2 * r.dx)));
  if (port == 0) {
    r.ah = 0x01;
    return;
  }
  switch (r.ah) {
    case 0x00: {
      // Wait for "not busy" for as long as the printer time-out allows
      // (one unit is about 55 ms here), then strobe the byte out.
      uint8_t units = mem.read8(bda::at(uint16_t(bda::printer_timeout + r.dx)));
      uint64_t deadline = m.now() + uint64_t(units ? units : 1) * kTickCycles;
      m.out(port, r.al);
      uint64_t wake = 0;
      while (!(m.in(uint16_t(port + 1)) & 0x80)) {
        if (m.now() >= deadline) {
          if (wake) m.cancel(wake);
          r.ah = uint8_t(printer_status(m, port) | 0x01);
          return;
        }
        if (!wake) wake = m.schedule(deadline, [] {});
        m.idle();
      }
      if (wake) m.cancel(wake);
      uint8_t ctl = m.in(uint16_t(port + 2));
      m.out(uint16_t(port + 2), uint8_t(ctl | 0x01));
      m.out(uint16_t(port + 2), uint8_t(ctl & ~0x01));
      r.ah = printer_status(m, port);
      return;
    }
    case 0x01:  // initialise: pulse the init line (control bit 2 low)
      m.out(uint16_t(port + 2), 0x08);
      m.out(uint16_t(port + 2), 0x0C);
      r.ah = printer_status(m, port);
      return;
    case 0x02: r.ah = printer_status(m, port); return;
    default: return;
  }
}

void int1a(Pc& pc, Regs& r) {
  Memory& mem = pc.machine.mem;
  auto T = bda::at(bda::tick_count).linear();
  auto M = bda::at(bda::midnight_flag);
  pc.machine.spend(kStatusCallCycles);
  switch (r.ah) {
    case 0x00: {
      uint32_t t = mem.read32(T);
      r.cx = uint16_t(t >> 16);
      r.dx = uint16_t(t);
      r.al = mem.read8(M);
      mem.write8(M, 0);
      return;
    }
    case 0x01:
      mem.write32(T, (uint32_t(r.cx) << 16) | r.dx);
      mem.write8(M, 0);
      return;
    default: pc.machine.unsupported(0x1A, r.ah, -1, r); return;  // no real-time clock either
  }
}

void init_bda(Pc& pc, uint16_t warm) {
  Memory& mem = pc.machine.mem;
  mem.write16(bda::at(bda::lpt_ports), 0x378);
  // Equipment: printer count 1 (bits 14-15), video set by the mode, one
  // diskette drive pair (bits 6-7 = 01, bit 0 set), a coprocessor socket.
  mem.write16(bda::at(bda::equipment), uint16_t(0x4000 | 0x0040 | 0x0001 | 0x0020));
  mem.write16(bda::at(bda::memory_kb), pc.config.memory_kb);
  mem.write16(bda::at(bda::kbd_head), bda::kbd_buffer);
  mem.write16(bda::at(bda::kbd_tail), bda::kbd_buffer);
  mem.write16(bda::at(bda::kbd_buf_start), bda::kbd_buffer);
  mem.write16(bda::at(bda::kbd_buf_limit), bda::kbd_buffer_end);
  mem.write8(bda::at(bda::shift_flags), pc.config.num_lock ? 0x20 : 0x00);
  mem.write8(bda::at(bda::kbd_flags3), 0x10);  // an enhanced keyboard is attached
  for (int i = 0; i < 3; ++i) mem.write8(bda::at(uint16_t(bda::printer_timeout + i)), 20);
  // The time of day goes on across a restart, as a battery clock would keep it.
  uint64_t ticks = pc.config.start_ticks + pc.machine.now() / kTickCycles;
  mem.write32(bda::at(bda::tick_count).linear(), uint32_t(ticks % kTicksPerDay));
  mem.write16(bda::at(bda::warm_boot), warm);
}

}  // namespace

void install(Pc& pc) {
  Machine& m = pc.machine;
  Memory& mem = m.mem;
  uint16_t warm = mem.read16(bda::at(bda::warm_boot));
  // An IRET for vectors nobody serves, so chaining to a saved default is
  // always safe.
  FarPtr iret = m.add_firmware_native(Machine::bare_return());
  for (int v = 0; v < 0x20; ++v) m.set_vector(uint8_t(v), iret);
  for (int v = 0x1D; v <= 0x1F; ++v) m.set_vector(uint8_t(v), FarPtr{});  // data pointers
  // Unclaimed hardware interrupts are acknowledged so they cannot block
  // the lines below them.
  FarPtr eoi_master = m.add_firmware_native([](Machine& mm, Regs&) { mm.out(kMasterPicPort, kNonSpecificEoi); });
  FarPtr eoi_slave = m.add_firmware_native([](Machine& mm, Regs&) {
    mm.out(kSlavePicPort, kNonSpecificEoi);
    mm.out(kMasterPicPort, kNonSpecificEoi);
  });
  for (int v = 0x0A; v <= 0x0F; ++v) m.set_vector(uint8_t(v), eoi_master);
  for (int v = 0x70; v <= 0x77; ++v) m.set_vector(uint8_t(v), eoi_slave);
  if (pc.pic.present(2)) {
    // The board with a controller at 0x7C (vectors 0x68-0x6F) delivers the
    // keyboard on its input 1: that vector ends the level there and runs
    // the keyboard handler; the others are only acknowledged.
    FarPtr eoi_7c = m.add_firmware_native([](Machine& mm, Regs&) {
      mm.out(kThirdPicPort, kNonSpecificEoi);
      mm.out(kMasterPicPort, kNonSpecificEoi);
    });
    for (int v = 0x68; v <= 0x6F; ++v) m.set_vector(uint8_t(v), eoi_7c);
    m.set_vector(0x69, m.add_firmware_native([](Machine& mm, Regs& r) {
      mm.out(kThirdPicPort, specific_eoi(1));
      mm.interrupt(0x09, r);
    }));
  }

  m.set_vector(0x08, m.add_firmware_native([&pc](Machine&, Regs& r) { int08(pc, r); }));
  m.set_quiet(m.get_vector(0x08), {[&pc](Machine&, Regs&, uint64_t limit) { return int08_quiet(pc, limit); },
                                   [&pc](Machine&, Regs&, uint64_t n) { int08_skip(pc, n); }});
  m.set_vector(0x09, m.add_firmware_native([&pc](Machine&, Regs& r) { int09(pc, r); }));
  m.set_vector(0x10, m.add_firmware_native([&pc](Machine&, Regs& r) { int10(pc, r); }));
  m.set_vector(0x11, m.add_firmware_native([](Machine& mm, Regs& r) { r.ax = mm.mem.read16(bda::at(bda::equipment)); }));
  m.set_vector(0x12, m.add_firmware_native([](Machine& mm, Regs& r) { r.ax = mm.mem.read16(bda::at(bda::memory_kb)); }));
  m.set_vector(0x13, m.add_firmware_native([&pc](Machine&, Regs& r) { int13(pc, r); }));
  m.set_vector(0x15, m.add_firmware_native([](Machine&, Regs& r) {
    r.ah = 0x86;  // no cassette, no extended services
    r.set_carry(true);
  }));
  m.set_vector(0x16, m.add_firmware_native([&pc](Machine&, Regs& r) { int16(pc, r); }));
  m.set_vector(0x17, m.add_firmware_native([&pc](Machine&, Regs& r) { int17(pc, r); }));
  m.set_vector(0x19, m.add_firmware_native([&pc](Machine& mm, Regs&) {
    pc.reboot(mm.mem.read16(bda::at(bda::warm_boot)) == bda::warm_restart);
  }));
  m.set_vector(0x1A, m.add_firmware_native([&pc](Machine&, Regs& r) { int1a(pc, r); }));
  // The restart entry: a jump here restarts the machine (warm when the
  // warm-boot flag says so).
  m.add_native(kResetEntry, [&pc](Machine& mm, Regs&) {
    pc.reboot(mm.mem.read16(bda::at(bda::warm_boot)) == bda::warm_restart);
  });

  init_bda(pc, warm);
  // The BIOS leaves the timer, keyboard and slave cascade unmasked.
  m.out(kMasterPicMaskPort, 0xB8);
  if (pc.pic.present(1)) m.out(kSlavePicMaskPort, 0x9D);
  if (pc.pic.present(2)) m.out(kThirdPicMaskPort, 0xFD);  // the keyboard's input
  set_mode(pc, pc.config.monochrome ? 7 : 3);
}

}  // namespace pc::bios
