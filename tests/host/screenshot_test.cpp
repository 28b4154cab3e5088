// Screenshots: the console font read through its Unicode table, a known
// screen drawn, written as a PNG, decoded again with libpng and compared
// pixel by pixel with the font's glyphs and the adapter's colours.
#include "host/screenshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace {

using kx::host::ConsoleFont;
using kx::host::Image;
using kx::host::ScreenModel;

ScreenModel blank() {
  ScreenModel m;
  m.cells.fill(0x0720);
  return m;
}

const ConsoleFont& font() {
  std::string error;
  const ConsoleFont* f = ConsoleFont::standard(error);
  if (!f) ADD_FAILURE() << error;
  static ConsoleFont empty;
  return f ? *f : empty;
}

// Every pixel of the cell at (row, col) is the glyph's bit in fg, else bg.
void expect_cell(const Image& img, int row, int col, uint8_t ch, int fg, int bg, const char* what) {
  const auto& g = font().glyph(ch);
  int wrong = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool on = g[size_t(y)] & (0x80 >> x);
      if (img.at(col * 8 + x, row * 16 + y) != kx::host::pc_colour(on ? fg : bg)) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << what;
}

TEST(ConsoleFont, CodePage437ThroughTheUnicodeTable) {
  const ConsoleFont& f = font();
  auto bits = [&](uint8_t c) {
    int n = 0;
    for (uint8_t row : f.glyph(c)) n += __builtin_popcount(row);
    return n;
  };
  EXPECT_EQ(bits(' '), 0);
  EXPECT_EQ(bits(0x00), 0);
  EXPECT_EQ(bits(0xDB), 8 * 16) << "the full block";
  EXPECT_EQ(f.glyph(0xDF)[0], 0xFF) << "the upper half block";
  EXPECT_EQ(f.glyph(0xDF)[15], 0x00);
  EXPECT_GT(bits('A'), 10);
  EXPECT_NE(f.glyph('A'), f.glyph('B'));
  EXPECT_NE(f.glyph(0x01), f.glyph(0x02)) << "the two faces differ";
  EXPECT_GT(bits(0x03), 10) << "the heart of the picture set";

  ConsoleFont bad;
  std::string error;
  EXPECT_FALSE(bad.load("/nonexistent.psf", error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
  const std::string not_font = std::filesystem::temp_directory_path() / ("kx_notfont_" + std::to_string(::getpid()));
  { FILE* f = std::fopen(not_font.c_str(), "wb"); std::fputs("hello", f); std::fclose(f); }
  EXPECT_FALSE(bad.load(not_font, error));
  EXPECT_NE(error.find("not a PSF"), std::string::npos);
  std::filesystem::remove(not_font);
}

TEST(Screenshot, KnownScreenDecodedBack) {
  ScreenModel m = blank();
  m.put(0, 0, "A", 0x1E);         // yellow on blue
  m.put(0, 1, "\xDB", 0x4F);      // a full block, white on red
  m.put(0, 2, "B", 0x9F);         // blinking: drawn steadily, background blue
  m.put(24, 79, "z", 0x70);       // the last cell
  m.cursor_row = 1;
  m.cursor_col = 3;
  m.cursor_first = 6, m.cursor_last = 7, m.cell_lines = 8;

  const std::string path =
      std::filesystem::temp_directory_path() / ("kx_shot_" + std::to_string(::getpid()) + ".png");
  std::string error;
  ASSERT_TRUE(kx::host::save_screenshot(m, path, error)) << error;
  Image img;
  ASSERT_TRUE(kx::host::read_png(path, img, error)) << error;
  std::filesystem::remove(path);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 400);
  expect_cell(img, 0, 0, 'A', 14, 1, "A");
  expect_cell(img, 0, 1, 0xDB, 15, 4, "block");
  expect_cell(img, 0, 2, 'B', 15, 1, "blink shown steady");
  expect_cell(img, 24, 79, 'z', 0, 7, "last cell");
  expect_cell(img, 5, 40, ' ', 7, 0, "blank");
  // The cursor: scan lines 6-7 of 8 are rows 12-15 of the 16, in the
  // cell's foreground colour; the rows above are the character's.
  for (int y = 0; y < 16; ++y)
    EXPECT_EQ(img.at(3 * 8 + 4, 16 + y), kx::host::pc_colour(y >= 12 ? 7 : 0)) << y;

  // Blink off: bit 7 is a bright background.
  m.blink = false;
  m.cursor_visible = false;
  img = kx::host::draw_screen(m, font());
  expect_cell(img, 0, 2, 'B', 15, 9, "bright background");
  expect_cell(img, 1, 3, ' ', 7, 0, "hidden cursor");
}

TEST(Screenshot, ColoursAndFailures) {
  struct Case { int n; std::array<uint8_t, 3> rgb; };
  for (const Case& c : {Case{0, {0, 0, 0}}, Case{1, {0, 0, 0xAA}}, Case{6, {0xAA, 0x55, 0}}, Case{7, {0xAA, 0xAA, 0xAA}},
                        Case{8, {0x55, 0x55, 0x55}}, Case{14, {0xFF, 0xFF, 0x55}}, Case{15, {0xFF, 0xFF, 0xFF}}})
    EXPECT_EQ(kx::host::pc_colour(c.n), c.rgb) << c.n;
  std::string error;
  EXPECT_FALSE(kx::host::save_screenshot(blank(), "/nonexistent/dir/x.png", error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
