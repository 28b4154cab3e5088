// The display adapter as software sees it: the 6845 CRT controller behind
// index/data ports (0x3D4/0x3D5 colour, 0x3B4/0x3B5 monochrome), the status
// port (0x3DA/0x3BA) whose retrace bits follow the virtual clock, and the
// mode-control registers (0x3D8 colour, 0x3B8 monochrome) and the colour
// select register 0x3D9.  Text lives in ordinary memory at B800:0000 and
// B000:0000; this object only knows the registers.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace pc {

// Display timing in PIT cycles: 262 lines of 76 cycles (about 60 frames a
// second); the picture takes 200 lines and, within a line, the first 53
// cycles.  Vertical retrace (status bit 3) is lines 224-227.
namespace crt {
inline constexpr uint64_t kLineCycles = 76;
inline constexpr uint64_t kLinesPerFrame = 262;
inline constexpr uint64_t kFrameCycles = kLineCycles * kLinesPerFrame;
inline constexpr uint64_t kVisibleLines = 200;
inline constexpr uint64_t kVisibleCycles = 53;
inline constexpr uint64_t kVsyncFirst = 224, kVsyncLines = 4;
}  // namespace crt

class VideoAdapter : public PortDevice {
 public:
  struct Crtc {
    std::array<uint8_t, 18> reg{};
    uint8_t index = 0;
    uint16_t cursor_address() const { return uint16_t((reg[0x0E] << 8) | reg[0x0F]); }
    uint16_t start_address() const { return uint16_t((reg[0x0C] << 8) | reg[0x0D]); }
    uint8_t cursor_start() const { return reg[0x0A]; }
    uint8_t cursor_end() const { return reg[0x0B]; }
    // Start-line bits 5-6 = 01 hide the cursor.
    bool cursor_visible() const { return (reg[0x0A] & 0x60) != 0x20; }
  };

  // Only the fitted adapter answers on its ports: a monochrome board has
  // nothing at 0x3D0-0x3DB, a colour one nothing at 0x3B0-0x3BB.
  void attach(Machine& m, bool monochrome = false);
  void reset();

  Crtc& colour() { return crtc_[0]; }
  Crtc& mono() { return crtc_[1]; }
  const Crtc& colour() const { return crtc_[0]; }
  const Crtc& mono() const { return crtc_[1]; }
  uint8_t mode_control() const { return mode_control_; }
  uint8_t mono_control() const { return mono_control_; }
  uint8_t colour_select() const { return colour_select_; }

  // Status bits at virtual time t: bit 0 display not enabled (horizontal or
  // vertical blanking), bit 3 vertical retrace.
  static uint8_t status_at(uint64_t t);
  // The last time up to which status_at(t) stays what it is at t (a line's
  // visible part, its blanking, the vertical retrace, the rest of the
  // frame's blanking).
  static uint64_t status_steady_until(uint64_t t);

  uint8_t port_in(uint16_t port) override;
  void port_out(uint16_t port, uint8_t value) override;
  // The status ports follow the clock alone.
  uint64_t steady_until(uint16_t port) const override;

 private:
  Machine* m_ = nullptr;
  std::array<Crtc, 2> crtc_{};
  uint8_t mode_control_ = 0x29;
  uint8_t mono_control_ = 0x29;
  uint8_t colour_select_ = 0x30;
};

// LPT1 at 0x378-0x37A: data latch, status, control.  A byte is printed when
// the strobe (control bit 0) is pulsed while the printer is online; it goes
// to the host sink.  Nothing is behind the port until the host connects a
// printer: it is then off line, and the BIOS reports time-outs.
class Printer : public PortDevice {
 public:
  void attach(Machine& m, uint16_t base = 0x378);
  std::function<void(uint8_t)> sink;
  void set_online(bool on) { online_ = on; }
  bool online() const { return online_; }
  // Status port: bit 7 not busy, 6 no acknowledge, 5 paper out, 4 selected,
  // 3 no error.
  uint8_t status() const { return online_ ? 0xDF : 0x47; }

  uint8_t port_in(uint16_t port) override;
  void port_out(uint16_t port, uint8_t value) override;

 private:
  uint16_t base_ = 0x378;
  uint8_t data_ = 0;
  uint8_t control_ = 0x0C;
  bool online_ = false;
};

// Port 0xF1: writing clears the numeric coprocessor's busy latch.  There is
// no coprocessor; the writes are counted so software that resets it can be
// checked.
class CoprocessorPort : public PortDevice {
 public:
  void attach(Machine& m) { m.register_ports(0xF0, 2, this); }
  uint8_t port_in(uint16_t) override { return 0xFF; }
  void port_out(uint16_t port, uint8_t v) override {
    if (port == 0xF1) ++resets, last = v;
  }
  unsigned resets = 0;
  uint8_t last = 0;
};

}  // namespace pc
