// The designer's generated KXL lines as functions of the design, and the
// colours and borders dialog's pictures on a bare machine.
#include <gtest/gtest.h>

#include "tests/common/bare.h"
#include "workbench/designer/designer.h"

namespace {

using namespace kx::workbench;
using kx::common::ScreenRect;

TEST(WindowLines, TheWindowLine) {
  struct Case {
    ScreenRect w;
    uint8_t text, border;
    int style;
    const char* line;
  } cases[] = {
      {{9, 31, 14, 5}, 0x1E, 0x70, 2, "window 9 31 14 5 col {x1e border 2 col {x70"},
      {{0, 0, 0, 0}, 0x07, 0x0F, 0, "window 0 0 0 0 col {x07 border 0 col {x0f"},
      {{24, 79, 0, 0}, 0xFF, 0x8F, 5, "window 24 79 0 0 col {xff border 5 col {x8f"},
  };
  for (const auto& c : cases) EXPECT_EQ(window_line(c.w, c.text, c.style, c.border), c.line);
}

TEST(WindowLines, StringLinesForTheWindowsWidth) {
  const std::string open = "\"\xFF\x1E", close = "\xFF\xFF\"";
  struct Case {
    const char* what;
    std::string text;
    ScreenRect w;
    std::vector<std::string> lines;
  } cases[] = {
      {"blanks after the line's end", "ab\r\ncd\r\n", {1, 4, 0, 0}, {open + "ab   " + close, open + "cd   " + close}},
      {"cut at the width, the rest of the line skipped", "abcdefg\r\nxy\r\n", {1, 2, 0, 0},
       {open + "abc" + close, open + "xy " + close}},
      {"at most the window's rows", "a\r\nb\r\nc\r\n", {1, 0, 0, 0}, {open + "a" + close, open + "b" + close}},
      {"up to the zero byte", std::string("a\r\n\0b\r\n", 7), {3, 0, 0, 0}, {open + "a" + close}},
      {"a double quote", "say \"hi\"\r\n", {0, 9, 0, 0}, {open + "say {DQuote}hi{DQuote}  " + close}},
      {"a colour mark takes no column", "a\xFF\x4F" "bc\r\n", {0, 2, 0, 0}, {open + "a\xFF\x4F" "bc" + close}},
      {"a tab reaches the next multiple of 8", "\tx\r\n", {0, 9, 0, 0}, {open + "\tx " + close}},
      {"an empty line", "\r\n", {0, 1, 0, 0}, {open + "  " + close}},
  };
  for (const auto& c : cases) EXPECT_EQ(window_string_lines(c.text, c.w, 0x1E), c.lines) << c.what;
}

TEST(WindowLines, NewWindowTextIs25BlankLines) {
  std::string t = new_window_text();
  EXPECT_EQ(t.size(), 25u * 80u);
  auto lines = window_string_lines(t, {24, 77, 0, 0}, 0x07);
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[24], "\"\xFF\x07" + std::string(78, ' ') + "\xFF\xFF\"");
}

TEST(WindowLines, ChoiceTexts) {
  struct Case {
    std::string line, text;
  } cases[] = {
      {"\"\xFF\x1E   Apples      \xFF\xFF\"", "Apples      "},
      {"\"\xFF\x1E" "a\xFF\x4F" "b\xFF\xFF" "c\xFF\xFF\"", "abc"},
      {"\"\xFF\x1E" + std::string(30, 'x') + "\xFF\xFF\"", std::string(19, 'x')},
      {"\"\xFF\x1E" "ab\xFF\xFF\"", "ab"},  // the closing quote is not part of it
  };
  for (const auto& c : cases) EXPECT_EQ(choice_text(c.line), c.text);
  EXPECT_EQ(choice_statement(3, "Pears"), "choice line 3               ; Pears");
  EXPECT_EQ(choice_hint("a very long choice text"), "Choice:a very long choice te");
}

TEST(WindowLines, BlankLinesCannotBeChoices) {
  struct Case {
    std::string line;
    bool blank;
  } cases[] = {
      {"", true}, {"   \t \r", true}, {"\xFF\x4F  \xFF\xFF", true}, {"  x ", false}, {"\xFF\x20", true},
  };
  for (const auto& c : cases) EXPECT_EQ(window_line_blank(c.line), c.blank) << c.line;
  EXPECT_EQ(window_text_lines("a\r\n\r\nb"), (std::vector<std::string>{"a\r", "\r", "b"}));
}

TEST(Palette, PositionsFollowTheAttribute) {
  struct Case {
    uint8_t attr;
    int row, column;
    bool blink;
  } cases[] = {{0x1E, 3, 36, false}, {0x07, 0, 42, false}, {0xCF, 9, 42, true}, {0x70, 14, 0, false}};
  for (const auto& c : cases) {
    PalettePosition p = palette_position(c.attr);
    EXPECT_EQ(p.row, c.row) << int(c.attr);
    EXPECT_EQ(p.column, c.column) << int(c.attr);
    EXPECT_EQ(p.blink, c.blink) << int(c.attr);
    EXPECT_EQ(palette_attr(p), uint16_t(c.attr << 8));
  }
}

TEST(Palette, MovesWrapAndNeverSettleOnBlackOnBlack) {
  struct Case {
    PalettePosition from;
    int rows, samples;
    PalettePosition to;
  } cases[] = {
      {{0, 6, false}, 0, -1, {1, 0, false}},   // onto black on black: one row down
      {{1, 0, false}, -1, 0, {1, 0, false}},   // from below too
      {{0, 6, true}, 0, -1, {1, 0, true}},     // blinking black on black is still black on black
      {{15, 0, false}, 1, 0, {1, 0, false}},   // wraps at the bottom, then skips position 0...
      {{0, 42, false}, 0, 1, {1, 0, false}},   // ...as does wrapping at the right edge
      {{15, 36, true}, 0, 1, {14, 42, true}},  // 0xFF00: one row up
      {{15, 36, false}, 0, 1, {15, 42, false}},
      {{5, 0, false}, 0, -1, {5, 42, false}},
  };
  for (const auto& c : cases) {
    PalettePosition p = palette_move(c.from, c.rows, c.samples);
    EXPECT_EQ(p.row, c.to.row) << c.from.row << "," << c.from.column;
    EXPECT_EQ(p.column, c.to.column) << c.from.row << "," << c.from.column;
    EXPECT_EQ(p.blink, c.to.blink);
  }
}

class Pictures : public ::testing::Test {
 protected:
  kxtest::Bare b;
  void SetUp() override { kx::common::video_detect(b.lib); }
};

TEST_F(Pictures, ThePaletteShowsEveryColourWithItsCodes) {
  draw_palette(b.lib);
  // Background 1 (blue), foreground 14 (yellow): row 1 + 2 + 1, column 1 + 6 x 6.
  EXPECT_EQ(b.row_text(4, 37, 6), "\xB0YEbl\xB0");
  EXPECT_EQ(b.attr(4, 37), 0x07);
  EXPECT_EQ(b.attr(4, 38), 0x1E);
  EXPECT_EQ(b.attr(4, 41), 0x1E);
  EXPECT_EQ(b.row_text(1, 1, 12), "\xB0" "bkbk\xB0\xB0" "blbk\xB0");
  EXPECT_EQ(b.attr(16, 44), 0x7F);  // white on light grey, bottom right
  EXPECT_EQ(b.row_text(16, 43, 6), "\xB0WHwh\xB0");
}

TEST_F(Pictures, SixBorderSamplesAndTheSampleWindow) {
  b.lib.screen.current_attr = 0x0700;
  kx::common::screen_fill(b.lib, 0x07B0);
  draw_border_samples(b.lib);
  // Style 0: no frame around the sample at column 1.
  EXPECT_EQ(b.cell(20, 0), 0x07B0);
  EXPECT_EQ(b.cell(21, 1), 0x7020);
  // Style 2 at column 15: single lines in 0x0F.
  EXPECT_EQ(b.cell(20, 14), 0x0FDA);
  EXPECT_EQ(b.cell(23, 19), 0x0FD9);
  // Style 5 at column 36: double lines.
  EXPECT_EQ(b.cell(20, 35), 0x0FC9);
  EXPECT_EQ(b.cell(22, 40), 0x0FBA);

  WindowDesign d;
  d.text_attr = 0x1E;
  d.border_attr = 0x4F;
  draw_sample_window(b.lib, d, 3);
  EXPECT_EQ(b.cell(18, 48), 0x4FD6);
  EXPECT_EQ(b.row_text(20, 49, 29), "  Double and single lines    ");
  EXPECT_EQ(b.attr(20, 51), 0x1E);
  EXPECT_EQ(b.row_text(19, 49, 29), std::string(29, ' '));
}

}  // namespace
