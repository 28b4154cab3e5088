// The screen model read from the PC: the active page's cells and the cursor
// as the CRTC has them (start address, cursor address, the start-line bits
// that hide it), the blink bit from the mode-control register.
#include <gtest/gtest.h>

#include "host/terminal_pc.h"
#include "pc/pc.h"

namespace {

struct Case {
  const char* name;
  uint8_t mode;
  int columns;
  uint16_t start;    // CRTC start address (words)
  uint16_t cursor;   // CRTC cursor address (words)
  uint8_t start_line;
  bool visible;
  int row, col;
};

}  // namespace

TEST(ReadScreen, CursorAndPageFromTheCrtc) {
  const Case cases[] = {
      {"home", 3, 80, 0, 0, 0x06, true, 0, 0},
      {"last cell", 3, 80, 0, 1999, 0x06, true, 24, 79},
      {"page 1", 3, 80, 0x800, 0x800 + 81, 0x06, true, 1, 1},
      {"start-line bit 5 hides", 3, 80, 0, 5, 0x20, false, 0, 5},
      {"bit 5 with a start line", 3, 80, 0, 5, 0x26, false, 0, 5},
      {"blink rate bits keep it shown", 3, 80, 0, 5, 0x66, true, 0, 5},
      {"slow blink keeps it shown", 3, 80, 0, 5, 0x46, true, 0, 5},
      {"cursor before the page", 3, 80, 0x800, 0x10, 0x06, false, 0, 0},
      {"40 columns", 1, 40, 0, 41, 0x06, true, 1, 1},
      {"monochrome", 7, 80, 0, 160 + 3, 0x0B, true, 2, 3},
  };
  for (const Case& c : cases) {
    pc::Pc p;
    auto& mem = p.machine.mem;
    mem.write8(pc::bda::at(pc::bda::video_mode), c.mode);
    mem.write16(pc::bda::at(pc::bda::video_columns), uint16_t(c.columns));
    auto& crtc = c.mode == 7 ? p.video.mono() : p.video.colour();
    crtc.reg[0x0C] = uint8_t(c.start >> 8);
    crtc.reg[0x0D] = uint8_t(c.start);
    crtc.reg[0x0E] = uint8_t(c.cursor >> 8);
    crtc.reg[0x0F] = uint8_t(c.cursor);
    crtc.reg[0x0A] = c.start_line;
    uint16_t seg = c.mode == 7 ? 0xB000 : 0xB800;
    // The page's first cell and its second row's first cell.
    mem.write16(pc::FarPtr{seg, uint16_t(c.start * 2)}, 0x1E41);
    mem.write16(pc::FarPtr{seg, uint16_t(c.start * 2 + c.columns * 2)}, 0x0742);
    kx::host::ScreenModel m;
    kx::host::read_screen(p, m);
    EXPECT_TRUE(m.text) << c.name;
    EXPECT_EQ(m.columns, c.columns) << c.name;
    EXPECT_EQ(m.mono, c.mode == 7) << c.name;
    EXPECT_EQ(m.cursor_visible, c.visible) << c.name;
    if (c.visible) {
      EXPECT_EQ(m.cursor_row, c.row) << c.name;
      EXPECT_EQ(m.cursor_col, c.col) << c.name;
    }
    EXPECT_EQ(m.at(0, 0), 0x1E41) << c.name;
    EXPECT_EQ(m.at(1, 0), 0x0742) << c.name;
  }
}

TEST(ReadScreen, BlinkBitAndGraphicsModes) {
  pc::Pc p;
  auto& mem = p.machine.mem;
  mem.write8(pc::bda::at(pc::bda::video_mode), 3);
  mem.write16(pc::bda::at(pc::bda::video_columns), 80);
  kx::host::ScreenModel m;
  p.video.port_out(0x3D8, 0x29);
  kx::host::read_screen(p, m);
  EXPECT_TRUE(m.blink);
  p.video.port_out(0x3D8, 0x09);  // bit 5 off: bright backgrounds
  kx::host::read_screen(p, m);
  EXPECT_FALSE(m.blink);
  mem.write8(pc::bda::at(pc::bda::video_mode), 4);
  kx::host::read_screen(p, m);
  EXPECT_FALSE(m.text);
  EXPECT_EQ(m.mode, 4);
}
