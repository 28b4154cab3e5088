// A bare machine for the library's tests: memory, a display adapter whose
// status port follows the virtual clock, and small stand-ins for the BIOS
// services the library calls (video mode, scroll, teletype bell, printer,
// time of day, keyboard, disk verify).  Ports the library touches are
// logged so tests can check what reached the hardware.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/library.h"

namespace kxtest {

struct PortLog : pc::PortDevice {
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  std::vector<uint16_t> status_reads;
  uint8_t crtc_index = 0;
  uint8_t crtc[32] = {};
  uint8_t p61 = 0;
  uint8_t p60 = 0;
  uint8_t p21 = 0xFF;
  pc::Machine* m = nullptr;

  static uint8_t status_at(uint64_t t) {
    uint64_t frame = t % (76 * 262);
    uint64_t line = frame / 76, in_line = frame % 76;
    uint8_t s = 0;
    if (line >= 200 || in_line >= 53) s |= 0x01;
    if (line >= 224 && line < 228) s |= 0x08;
    return s;
  }
  uint8_t port_in(uint16_t port) override {
    switch (port) {
      case 0x3DA:
      case 0x3BA:
        status_reads.push_back(port);
        return status_at(m->now());
      case 0x3D5:
      case 0x3B5: return crtc[crtc_index & 31];
      case 0x61: return p61;
      case 0x60: return p60;
      case 0x21: return p21;
      default: return 0xFF;
    }
  }
  void port_out(uint16_t port, uint8_t v) override {
    writes.push_back({port, v});
    switch (port) {
      case 0x3D4:
      case 0x3B4: crtc_index = v; break;
      case 0x3D5:
      case 0x3B5: crtc[crtc_index & 31] = v; break;
      case 0x61: p61 = v; break;
      case 0x21: p21 = v; break;
      default: break;
    }
  }
  std::vector<uint8_t> written_to(uint16_t port) const {
    std::vector<uint8_t> out;
    for (auto& w : writes)
      if (w.first == port) out.push_back(w.second);
    return out;
  }
};

struct Bare {
  static constexpr pc::FarPtr kArea{0x2000, 0x0000};
  pc::Machine m;
  PortLog ports;
  uint8_t mode = 3;
  int bells = 0;
  bool printer_timeout = false;
  std::string printed;
  std::deque<uint16_t> bios_keys;
  std::function<bool(uint8_t)> disk_ok = [](uint8_t) { return true; };
  std::vector<uint8_t> verify_calls;
  kx::common::Library lib;

  Bare() : lib(m, {kArea, 0}) {
    ports.m = &m;
    m.register_ports(0x3B4, 2, &ports);
    m.register_ports(0x3BA, 1, &ports);
    m.register_ports(0x3D4, 7, &ports);
    m.register_ports(0x60, 2, &ports);
    m.register_ports(0x20, 2, &ports);
    m.register_ports(0x42, 2, &ports);
    m.mem.write8(pc::bda::at(pc::bda::mode_control), 0x29);
    bios(0x10, [this](pc::Regs& r) { int10(r); });
    bios(0x17, [this](pc::Regs& r) {
      if (printer_timeout) {
        r.ah = 0x01;
      } else {
        printed.push_back(char(r.al));
        r.ah = 0x90;
      }
    });
    bios(0x16, [this](pc::Regs& r) {
      if (r.ah == 0 || r.ah == 0x10) {
        while (bios_keys.empty()) m.idle();
        r.ax = bios_keys.front();
        bios_keys.pop_front();
      } else if (r.ah == 1 || r.ah == 0x11) {
        r.set_zero(bios_keys.empty());
        if (!bios_keys.empty()) r.ax = bios_keys.front();
      } else {
        r.ax = m.mem.read16(pc::bda::at(pc::bda::shift_flags));
      }
    });
    bios(0x1A, [this](pc::Regs& r) {
      uint32_t t = m.mem.read32(pc::bda::at(pc::bda::tick_count).linear());
      r.cx = uint16_t(t >> 16);
      r.dx = uint16_t(t);
      r.al = m.mem.read8(pc::bda::at(pc::bda::midnight_flag));
      m.mem.write8(pc::bda::at(pc::bda::midnight_flag), 0);
    });
    bios(0x13, [this](pc::Regs& r) {
      verify_calls.push_back(r.dl);
      r.set_carry(!disk_ok(r.dl));
    });
  }

  void bios(uint8_t n, std::function<void(pc::Regs&)> fn) {
    m.set_vector(n, m.add_firmware_native([fn](pc::Machine&, pc::Regs& r) { fn(r); }));
  }

  uint16_t seg() const { return mode == 7 ? 0xB000 : 0xB800; }
  uint16_t cell(int row, int col) const { return m.mem.read16(pc::FarPtr{seg(), uint16_t((row * 80 + col) * 2)}); }
  void set_cell(int row, int col, uint16_t v) { m.mem.write16(pc::FarPtr{seg(), uint16_t((row * 80 + col) * 2)}, v); }
  std::string row_text(int row, int col = 0, int n = 80) const {
    std::string s;
    for (int x = col; x < col + n; ++x) s.push_back(char(cell(row, x) & 0xFF));
    return s;
  }
  uint8_t attr(int row, int col) const { return uint8_t(cell(row, col) >> 8); }

 private:
  void int10(pc::Regs& r) {
    switch (r.ah) {
      case 0x0F:
        r.al = mode;
        r.ah = 80;
        r.bh = 0;
        break;
      case 0x06:
      case 0x07: {
        int n = r.al, top = r.ch, left = r.cl, bottom = r.dh, right = r.dl;
        int h = bottom - top + 1;
        if (n == 0 || n > h) n = h;
        uint16_t blank = uint16_t(0x20 | (r.bh << 8));
        for (int i = 0; i < h; ++i) {
          int y = r.ah == 0x06 ? top + i : bottom - i;
          int src = r.ah == 0x06 ? y + n : y - n;
          for (int x = left; x <= right; ++x)
            set_cell(y, x, (i < h - n) ? cell(src, x) : blank);
        }
        break;
      }
      case 0x0E:
        if (r.al == 7) ++bells;
        break;
      default: break;
    }
  }
};

}  // namespace kxtest
