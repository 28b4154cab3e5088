#include "common/library.h"
#include "workbench/designer/designer.h"

namespace kx::workbench {

using namespace kx::common;

namespace {
// Writes cells straight into the screen: the palette shows attributes the
// text writer's escapes cannot (0xFF itself).
void put(Library& lib, int row, int col, uint8_t c, uint8_t attr) {
  screen_put_cell(lib, uint16_t(c | (attr << 8)), row * kScreenCols + col);
}
}  // namespace

PalettePosition palette_position(uint8_t attr) {
  return {(attr >> 3) & 15, (attr & 7) * kPaletteSampleWidth, (attr & 0x80) != 0};
}

uint16_t palette_attr(const PalettePosition& p) {
  return uint16_t(((p.row * 8 + p.column / kPaletteSampleWidth) << 8) | (p.blink ? kBlinkBit : 0));
}

PalettePosition palette_move(PalettePosition p, int rows, int samples) {
  auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
  p.row = wrap(p.row + rows, kPaletteRows);
  p.column = wrap(p.column / kPaletteSampleWidth + samples, kPaletteSamples) * kPaletteSampleWidth;
  if (p.row == 0 && p.column == 0) p.row = 1;
  if (palette_attr(p) == 0xFF00) p.row -= 1;
  return p;
}

void draw_palette(Library& lib) {
  for (int b = 0; b < 8; ++b) {
    for (int f = 0; f < 16; ++f) {
      int row = kPaletteRect.top + 2 * b + f / 8;
      int col = kPaletteRect.left + (f % 8) * kPaletteSampleWidth;
      uint8_t a = uint8_t(b * 16 + f);
      put(lib, row, col, kPaletteBackground, kPaletteBackgroundAttr);
      put(lib, row, col + 1, uint8_t(kColourNames[2 * f]), a);
      put(lib, row, col + 2, uint8_t(kColourNames[2 * f + 1]), a);
      put(lib, row, col + 3, uint8_t(kColourNames[2 * b]), a);
      put(lib, row, col + 4, uint8_t(kColourNames[2 * b + 1]), a);
      put(lib, row, col + 5, kPaletteBackground, kPaletteBackgroundAttr);
    }
  }
}

void design_frame(Library& lib, int style, uint8_t attr, const ScreenRect& r) {
  uint16_t saved = lib.screen.frame_attr;
  lib.screen.frame_attr = uint16_t(attr << 8);
  screen_frame(lib, style, r);  // style 0 draws nothing
  lib.screen.frame_attr = saved;
}

void draw_border_samples(Library& lib) {
  uint16_t saved = lib.screen.current_attr;
  lib.screen.current_attr = uint16_t(kBorderSampleText << 8);
  for (int s = 0; s < kBorderStyles; ++s) {
    ScreenRect r{1, 3, int16_t(kBorderSampleLeft + kBorderSampleStep * s), kBorderSampleRow};
    screen_write_text(lib, "", r);
    design_frame(lib, s, kBorderSampleFrame, r);
  }
  lib.screen.current_attr = saved;
}

void draw_sample_window(Library& lib, const WindowDesign& d, int style) {
  design_frame(lib, style, d.border_attr, kSampleWindowRect);
  uint16_t saved = lib.screen.current_attr;
  lib.screen.current_attr = uint16_t(d.text_attr << 8);
  screen_write_text(lib, kBorderStyleNames[style], kSampleWindowRect);
  lib.screen.current_attr = saved;
}

}  // namespace kx::workbench
