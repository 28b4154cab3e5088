#include "pc/devices/video.h"

namespace pc {

void VideoAdapter::attach(Machine& m, bool monochrome) {
  m_ = &m;
  if (monochrome)
    m.register_ports(0x3B0, 0x0C, this);  // 0x3B0-0x3BB
  else
    m.register_ports(0x3D0, 0x0C, this);  // 0x3D0-0x3DB
}

void VideoAdapter::reset() {
  // 80 x 25 text timing as the BIOS programs it; cursor lines 6-7 (colour)
  // and 11-12 (monochrome).
  static constexpr std::array<uint8_t, 18> kColour{0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02,
                                                    0x07, 0x06, 0x07, 0, 0, 0, 0, 0, 0};
  static constexpr std::array<uint8_t, 18> kMono{0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02,
                                                  0x0D, 0x0B, 0x0C, 0, 0, 0, 0, 0, 0};
  crtc_[0].reg = kColour;
  crtc_[1].reg = kMono;
  crtc_[0].index = crtc_[1].index = 0;
  mode_control_ = 0x29;
  mono_control_ = 0x29;
  colour_select_ = 0x30;
}

uint8_t VideoAdapter::status_at(uint64_t t) {
  uint64_t in_frame = t % crt::kFrameCycles;
  uint64_t line = in_frame / crt::kLineCycles;
  uint64_t in_line = in_frame % crt::kLineCycles;
  uint8_t s = 0;
  if (line >= crt::kVisibleLines || in_line >= crt::kVisibleCycles) s |= 0x01;
  if (line >= crt::kVsyncFirst && line < crt::kVsyncFirst + crt::kVsyncLines) s |= 0x08;
  return s;
}

uint64_t VideoAdapter::status_steady_until(uint64_t t) {
  const uint64_t frame_start = t - t % crt::kFrameCycles;
  const uint64_t in_frame = t % crt::kFrameCycles;
  const uint64_t line = in_frame / crt::kLineCycles;
  const uint64_t in_line = in_frame % crt::kLineCycles;
  uint64_t change;  // offset in the frame of the next possible change
  if (line < crt::kVisibleLines)
    change = line * crt::kLineCycles + (in_line < crt::kVisibleCycles ? crt::kVisibleCycles : crt::kLineCycles);
  else if (line < crt::kVsyncFirst)
    change = crt::kVsyncFirst * crt::kLineCycles;
  else if (line < crt::kVsyncFirst + crt::kVsyncLines)
    change = (crt::kVsyncFirst + crt::kVsyncLines) * crt::kLineCycles;
  else
    change = crt::kFrameCycles;
  return frame_start + change - 1;
}

uint64_t VideoAdapter::steady_until(uint16_t port) const {
  if ((port & 0x0F) != 0xA || !m_) return 0;
  return status_steady_until(m_->now());
}

uint8_t VideoAdapter::port_in(uint16_t port) {
  Crtc& c = crtc_[port < 0x3D0 ? 1 : 0];
  switch (port & 0x0F) {
    case 0x4: return c.index;
    case 0x5:
      // Only the cursor and start-address registers read back on a 6845.
      return (c.index >= 0x0C && c.index <= 0x0F) ? c.reg[c.index] : 0x00;
    case 0xA: return uint8_t(0xF0 | status_at(m_ ? m_->now() : 0));
    case 0x8: return port < 0x3D0 ? mono_control_ : mode_control_;
    default: return 0xFF;
  }
}

void VideoAdapter::port_out(uint16_t port, uint8_t value) {
  Crtc& c = crtc_[port < 0x3D0 ? 1 : 0];
  switch (port & 0x0F) {
    case 0x0: case 0x2: case 0x4: case 0x6: c.index = value & 0x1F; return;
    case 0x1: case 0x3: case 0x5: case 0x7:
      if (c.index < c.reg.size()) c.reg[c.index] = value;
      return;
    case 0x8:
      (port < 0x3D0 ? mono_control_ : mode_control_) = value;
      return;
    case 0x9:
      if (port >= 0x3D0) colour_select_ = value;
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------

void Printer::attach(Machine& m, uint16_t base) {
  base_ = base;
  m.register_ports(base, 3, this);
}

uint8_t Printer::port_in(uint16_t port) {
  switch (port - base_) {
    case 0: return data_;
    case 1: return status();
    default: return uint8_t(0xE0 | control_);
  }
}

void Printer::port_out(uint16_t port, uint8_t value) {
  switch (port - base_) {
    case 0: data_ = value; return;
    case 2: {
      bool rising = (value & 1) && !(control_ & 1);
      control_ = value & 0x1F;
      if (rising && online_ && sink) sink(data_);
      return;
    }
    default: return;
  }
}

}  // namespace pc
