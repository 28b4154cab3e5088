// INT 10, the video services for the text modes (0-3 and 7).  Graphics mode
// numbers are accepted and remembered but nothing is drawn in them.  The
// cursor is the CRT controller's: every change goes out through its ports.
#include <algorithm>

#include "pc/bios/bios.h"
#include "pc/pc.h"

namespace pc::bios {

bool is_text_mode(uint8_t mode) { return mode <= 3 || mode == 7; }
uint8_t columns_for(uint8_t mode) {
  switch (mode) {
    case 0: case 1: case 4: case 5: case 0x0D: case 0x13: return 40;
    default: return 80;
  }
}
uint16_t video_segment(uint8_t mode) { return mode == 7 ? 0xB000 : 0xB800; }

namespace {

struct Video {
  Machine& m;
  Memory& mem;
  uint8_t mode;
  uint16_t cols;
  uint16_t crtc;

  explicit Video(Pc& pc)
      : m(pc.machine),
        mem(pc.machine.mem),
        mode(mem.read8(bda::at(bda::video_mode))),
        cols(std::clamp<uint16_t>(mem.read16(bda::at(bda::video_columns)), 1, 80)),
        crtc(mem.read16(bda::at(bda::crtc_port)) == 0x3B4 ? 0x3B4 : 0x3D4) {}

  bool text() const { return is_text_mode(mode); }
  uint8_t rows() const { return uint8_t(std::min<int>(mem.read8(bda::at(bda::video_rows)), 49) + 1); }
  uint16_t page_size() const { return mode == 7 ? 4096 : uint16_t(cols == 40 ? 2048 : 4096); }
  int pages() const { return mode == 7 ? 1 : (cols == 40 ? 8 : 4); }
  uint8_t page_or_active(uint8_t page) const {
    return page < pages() ? page : mem.read8(bda::at(bda::active_page));
  }
  FarPtr cell(uint8_t page, int row, int col) const {
    return {video_segment(mode), uint16_t(page * page_size() + (row * cols + col) * 2)};
  }
  void crtc_write(uint8_t reg, uint8_t v) {
    m.out(crtc, reg);
    m.out(uint16_t(crtc + 1), v);
  }
  uint16_t cursor(uint8_t page) const { return mem.read16(bda::at(uint16_t(bda::cursor_pos + 2 * (page & 7)))); }
  void set_cursor(uint8_t page, int row, int col) {
    page &= 7;
    mem.write16(bda::at(uint16_t(bda::cursor_pos + 2 * page)), uint16_t((row << 8) | (col & 0xFF)));
    if (page == mem.read8(bda::at(bda::active_page))) {
      uint16_t addr = uint16_t(page * page_size() / 2 + row * cols + col);
      crtc_write(0x0E, uint8_t(addr >> 8));
      crtc_write(0x0F, uint8_t(addr));
    }
  }
  void scroll(uint8_t page, int lines, bool up, uint8_t attr, int top, int left, int bottom, int right) {
    if (!text()) return;
    int maxr = rows() - 1, maxc = cols - 1;
    bottom = std::min(bottom, maxr);
    right = std::min(right, maxc);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;
    uint16_t blank = uint16_t((attr << 8) | ' ');
    for (int i = 0; i < height; ++i) {
      int dst = up ? top + i : bottom - i;
      int src = up ? dst + lines : dst - lines;
      bool from = up ? src <= bottom : src >= top;
      for (int c = left; c <= right; ++c)
        mem.write16(cell(page, dst, c), from ? mem.read16(cell(page, src, c)) : blank);
    }
  }
  void teletype(uint8_t page, uint8_t ch, uint8_t colour) {
    uint16_t pos = cursor(page);
    int row = pos >> 8, col = pos & 0xFF;
    switch (ch) {
      case 0x07: bell(); return;
      case 0x08:
        if (col > 0) --col;
        break;
      case 0x0A: ++row; break;
      case 0x0D: col = 0; break;
      default:
        if (text()) mem.write8(cell(page, row, col), ch);
        (void)colour;
        if (++col >= cols) {
          col = 0;
          ++row;
        }
        break;
    }
    if (row >= rows()) {
      row = rows() - 1;
      // The new line takes the attribute of the cell under the cursor.
      uint8_t attr = text() ? mem.read8(cell(page, row, col) + 1) : 0;
      scroll(page, 1, true, attr, 0, 0, rows() - 1, cols - 1);
    }
    set_cursor(page, row, col);
  }
  void bell() {
    m.out(kPitControlPort, kPitChannel2SquareWave);
    m.out(kPitChannel2Port, uint8_t(kBeepDivisor));
    m.out(kPitChannel2Port, uint8_t(kBeepDivisor >> 8));
    uint8_t old = m.in(kSystemControlPort);
    m.out(kSystemControlPort, uint8_t(old | kSpeakerBits));
    wait_until(m, m.now() + kBellCycles);
    m.out(kSystemControlPort, uint8_t(m.in(kSystemControlPort) & ~kSpeakerBits) | (old & kSpeakerBits));
  }
};

}  // namespace

void set_mode(Pc& pc, uint8_t al) {
  Machine& m = pc.machine;
  Memory& mem = m.mem;
  bool keep = al & 0x80;
  // The monochrome adapter has one mode; asked for another it stays in it.
  uint8_t mode = pc.config.monochrome ? 7 : al & 0x7F;
  bool mono = mode == 7;
  uint8_t cols = columns_for(mode);
  mem.write8(bda::at(bda::video_mode), mode);
  mem.write16(bda::at(bda::video_columns), cols);
  mem.write16(bda::at(bda::video_page_size), uint16_t(mono ? 4096 : cols == 40 ? 2048 : 4096));
  mem.write16(bda::at(bda::video_page_start), 0);
  for (int p = 0; p < 8; ++p) mem.write16(bda::at(uint16_t(bda::cursor_pos + 2 * p)), 0);
  mem.write8(bda::at(bda::active_page), 0);
  mem.write16(bda::at(bda::crtc_port), mono ? 0x3B4 : 0x3D4);
  mem.write8(bda::at(bda::video_rows), 24);
  static constexpr uint8_t kModeControl[8] = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29};
  uint8_t mc = mode < 8 ? kModeControl[mode] : 0x29;
  mem.write8(bda::at(bda::mode_control), mc);
  mem.write8(bda::at(bda::palette), mode == 6 ? 0x3F : 0x30);
  // The equipment word's initial video bits follow the adapter in use.
  uint16_t eq = mem.read16(bda::at(bda::equipment));
  eq = uint16_t((eq & ~0x30) | (mono ? 0x30 : 0x20));
  mem.write16(bda::at(bda::equipment), eq);

  uint16_t crtc = mono ? 0x3B4 : 0x3D4;
  m.out(uint16_t(crtc + 4), uint8_t(mc & ~0x08));  // video off while reprogramming
  if (!keep) {
    uint16_t seg = video_segment(mode);
    if (is_text_mode(mode))
      for (uint32_t i = 0; i < (mono ? 4096u : 16384u); i += 2) mem.write16(FarPtr{seg, uint16_t(i)}, 0x0720);
    else
      mem.fill(FarPtr{seg, 0}, 0, 16384);
  }
  uint16_t shape = mono ? 0x0B0C : 0x0607;
  mem.write16(bda::at(bda::cursor_shape), shape);
  auto w = [&](uint8_t reg, uint8_t v) {
    m.out(crtc, reg);
    m.out(uint16_t(crtc + 1), v);
  };
  w(0x0A, uint8_t(shape >> 8));
  w(0x0B, uint8_t(shape));
  w(0x0C, 0);
  w(0x0D, 0);
  w(0x0E, 0);
  w(0x0F, 0);
  m.out(uint16_t(crtc + 4), mc);
  if (!mono) m.out(0x3D9, mem.read8(bda::at(bda::palette)));
}

void int10(Pc& pc, Regs& r) {
  pc.machine.sti();
  Video v(pc);
  Memory& mem = v.mem;
  switch (r.ah) {
    case 0x00: set_mode(pc, r.al); return;
    case 0x01:
      mem.write16(bda::at(bda::cursor_shape), r.cx);
      v.crtc_write(0x0A, r.ch);
      v.crtc_write(0x0B, r.cl);
      return;
    case 0x02: v.set_cursor(r.bh, r.dh, r.dl); return;
    case 0x03:
      v.m.spend(kStatusCallCycles);
      r.dx = v.cursor(r.bh);
      r.cx = mem.read16(bda::at(bda::cursor_shape));
      return;
    case 0x05: {
      if (r.al >= v.pages()) return;
      mem.write8(bda::at(bda::active_page), r.al);
      uint16_t start = uint16_t(r.al * v.page_size());
      mem.write16(bda::at(bda::video_page_start), start);
      v.crtc_write(0x0C, uint8_t((start / 2) >> 8));
      v.crtc_write(0x0D, uint8_t(start / 2));
      uint16_t pos = v.cursor(r.al);
      v.set_cursor(r.al, pos >> 8, pos & 0xFF);
      return;
    }
    case 0x06:
    case 0x07:
      v.scroll(mem.read8(bda::at(bda::active_page)), r.al, r.ah == 6, r.bh, r.ch, r.cl, r.dh, r.dl);
      return;
    case 0x08: {
      v.m.spend(kStatusCallCycles);
      uint8_t page = v.page_or_active(r.bh);
      uint16_t pos = v.cursor(page);
      r.ax = v.text() ? v.mem.read16(v.cell(page, pos >> 8, pos & 0xFF)) : 0;
      return;
    }
    case 0x09:
    case 0x0A: {
      if (!v.text()) return;
      uint8_t page = v.page_or_active(r.bh);
      uint16_t pos = v.cursor(page);
      // Repeated writes run on along the page and stop at its end.
      int at = (pos >> 8) * v.cols + (pos & 0xFF);
      int end = v.rows() * v.cols;
      for (int i = 0; i < r.cx && at + i < end; ++i) {
        FarPtr c = v.cell(page, (at + i) / v.cols, (at + i) % v.cols);
        mem.write8(c, r.al);
        if (r.ah == 0x09) mem.write8(c + 1, r.bl);
      }
      return;
    }
    case 0x0B: mem.write8(bda::at(bda::palette), r.bl); return;
    case 0x0E: v.teletype(mem.read8(bda::at(bda::active_page)), r.al, r.bl); return;
    case 0x0F:
      v.m.spend(kStatusCallCycles);
      r.al = v.mode;
      r.ah = uint8_t(v.cols);
      r.bh = mem.read8(bda::at(bda::active_page));
      return;
    case 0x13: {
      // Write a string at DH, DL of page BH: AL bit 0 leaves the cursor
      // after it, bit 1 says the string is character, attribute pairs
      // (else BL colours it all).  Bell, backspace, line feed and carriage
      // return act as the teletype's.
      if (r.al > 3 || !v.text()) return;
      const uint8_t page = uint8_t(r.bh & 7);
      const uint16_t saved = v.cursor(page);
      const bool pairs = r.al & 2;
      v.set_cursor(page, r.dh, r.dl);
      FarPtr s{r.es, r.bp};
      for (uint16_t i = 0; i < r.cx; ++i) {
        const uint8_t ch = mem.read8(s);
        s = s + 1;
        uint8_t attr = r.bl;
        if (pairs) {
          attr = mem.read8(s);
          s = s + 1;
        }
        if (ch != 0x07 && ch != 0x08 && ch != 0x0A && ch != 0x0D) {
          const uint16_t pos = v.cursor(page);
          mem.write8(v.cell(page, pos >> 8, pos & 0xFF) + 1, attr);
        }
        v.teletype(page, ch, attr);
      }
      if (!(r.al & 1)) v.set_cursor(page, saved >> 8, saved & 0xFF);
      return;
    }
    default: v.m.unsupported(0x10, r.ah, -1, r); return;
  }
}

}  // namespace pc::bios
