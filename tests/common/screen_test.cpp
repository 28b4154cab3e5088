#include <gtest/gtest.h>

#include "tests/common/bare.h"

using namespace kx::common;
using kxtest::Bare;

TEST(Screen, DetectionChoosesAdapterAndAccessForm) {
  struct Case {
    uint8_t mode;
    uint16_t no_snow;
    uint16_t seg;
    uint8_t bottom;
    bool waits;
  };
  for (Case c : {Case{7, 0, 0xB000, 12, false}, Case{7, 1, 0xB000, 12, false}, Case{3, 0, 0xB800, 6, true},
                 Case{3, 1, 0xB800, 6, false}}) {
    Bare b;
    b.mode = c.mode;
    b.lib.screen.no_snow = c.no_snow;
    EXPECT_EQ(video_detect(b.lib), c.mode);
    EXPECT_EQ(b.lib.screen.video_seg, c.seg);
    EXPECT_EQ(b.lib.screen.cursor_bottom, c.bottom);
    b.ports.status_reads.clear();
    uint64_t before = b.m.now();
    screen_put_cell(b.lib, 0x1E41, 81);
    EXPECT_EQ(b.cell(1, 1), 0x1E41);
    EXPECT_EQ(!b.ports.status_reads.empty(), c.waits) << int(c.mode) << " " << c.no_snow;
    if (c.waits) {
      // The access happened at the start of a retrace: the status read just
      // before it showed bit 0 set, and time moved on (fast mode progresses).
      EXPECT_TRUE(kxtest::PortLog::status_at(b.m.now() - 1) & 1);
      EXPECT_GT(b.m.now(), before);
    }
  }
}

TEST(Screen, FirstUseDetectsLazilyAndFillBlanksTheDisplay) {
  Bare b;
  screen_fill(b.lib, 0x1F2A);  // no explicit video_detect
  EXPECT_TRUE(b.lib.screen.detected);
  EXPECT_EQ(b.cell(0, 0), 0x1F2A);
  EXPECT_EQ(b.cell(24, 79), 0x1F2A);
  EXPECT_EQ(b.ports.written_to(0x3D8), (std::vector<uint8_t>{0x01, 0x29}));
  // One vertical-retrace wait, not one per cell.
  EXPECT_LT(b.ports.status_reads.size(), 20000u);
  Bare mono;
  mono.mode = 7;
  screen_clear(mono.lib);
  EXPECT_EQ(mono.cell(12, 40), 0x0720);
  EXPECT_TRUE(mono.ports.written_to(0x3D8).empty());
}

TEST(Screen, BulkOutputBlanksTheDisplayInsteadOfSynchronisingEachCell) {
  Bare b;
  video_detect(b.lib);
  ASSERT_TRUE(b.lib.screen.synced);
  screen_bulk_begin(b.lib);
  screen_bulk_begin(b.lib);  // nested: one blanking
  const size_t reads = b.ports.status_reads.size();
  for (int i = 0; i < 400; ++i) screen_put_cell(b.lib, 0x1F41, i);
  EXPECT_EQ(b.ports.status_reads.size(), reads);  // no retrace waits
  screen_bulk_end(b.lib);
  EXPECT_TRUE(b.lib.screen.synced);
  EXPECT_EQ(b.ports.written_to(0x3D8), (std::vector<uint8_t>{0x01, 0x29}));
  EXPECT_EQ(b.cell(4, 79), 0x1F41);
  screen_put_cell(b.lib, 0x1F42, 0);
  EXPECT_GT(b.ports.status_reads.size(), reads);  // synchronised again
  Bare mono;
  mono.mode = 7;
  screen_bulk_begin(mono.lib);
  screen_bulk_end(mono.lib);
  EXPECT_TRUE(mono.ports.written_to(0x3D8).empty());
}

TEST(Screen, SaveRestoreInvertAndCharacterPlane) {
  Bare b;
  b.lib.screen.no_snow = 1;
  b.set_cell(2, 3, 0x1741);
  b.set_cell(2, 4, 0x1700);  // zero character
  b.set_cell(3, 3, 0x2743);
  b.set_cell(3, 4, 0x2744);
  uint8_t chars[8];
  uint8_t* end = screen_save_rect_chars(b.lib, chars, 1, 1, 3, 2);
  EXPECT_EQ(end, chars + 4);
  EXPECT_STREQ(reinterpret_cast<char*>(chars), "A CD");
  uint8_t cells[16];
  ScreenRect r{1, 1, 3, 2};
  EXPECT_EQ(screen_save_rect(b.lib, cells, r), cells + 8);
  EXPECT_EQ(cells[8], 0);
  screen_invert_rect(b.lib, 1, 1, 3, 2);
  EXPECT_EQ(b.cell(2, 3), 0x1741 ^ 0x7700);
  // Several rectangles restored from one buffer in turn.
  const uint8_t* p = screen_restore_rect(b.lib, cells, 0, 1, 3, 2);
  p = screen_restore_rect(b.lib, p, 0, 1, 3, 3);
  EXPECT_EQ(p, cells + 8);
  EXPECT_EQ(b.cell(2, 3), 0x1741);
  EXPECT_EQ(b.cell(3, 4), 0x2744);
  // The attribute plane: character-only operations work on attributes.
  b.lib.screen.attr_plane = 3;  // bit 0 set: normalised to 1
  screen_save_rect_chars(b.lib, chars, 0, 1, 3, 2);
  EXPECT_EQ(chars[0], 0x17);
  const uint8_t attrs[] = {0x4F, 0x5F};
  screen_restore_rect_chars(b.lib, attrs, 0, 1, 3, 2);
  EXPECT_EQ(b.cell(2, 3), 0x4F41);
  EXPECT_EQ(b.cell(2, 4), 0x5F00);
  EXPECT_EQ(b.lib.screen.attr_plane, 1);
  // A cell operation brings the setting back to 0: the next character-only
  // operation works on the characters again.
  screen_save_rect(b.lib, cells, 0, 0, 3, 2);
  EXPECT_EQ(b.lib.screen.attr_plane, 0);
  screen_save_rect_chars(b.lib, chars, 0, 1, 3, 2);
  EXPECT_STREQ(reinterpret_cast<char*>(chars), "A ");
}

TEST(Screen, WriteFieldTabsEscapesAndCutting) {
  struct Case {
    const char* text;
    int width;
    const char* shown;
    const char* attrs;  // one letter a cell: c = current 0x0F, e = 0x1E, h = 0x70
    int consumed;       // bytes up to the returned address
  };
  const Case cases[] = {
      {"ab\tc", 12, "ab      c   ", "cccccccccccc", 5},
      {"abcdefgh", 4, "abcd", "cccc", 5},             // just past the first byte that did not fit
      {"ab\tc", 5, "ab   ", "ccccc", 3},              // the tab ran out of room
      {"x\xFF\x1Eyz\xFF\xFFw", 6, "xyzw  ", "ceeccc", 9},
      {"x\xFF\x1Eyz", 5, "xyz  ", "ceeee", 6},         // padding in the last attribute
      {"\xFF\x70hi\rrest", 4, "hi  ", "hhhh", 5},     // CR ends the line
      {"", 3, "   ", "ccc", 1},
  };
  for (const Case& c : cases) {
    Bare b;
    b.lib.screen.no_snow = 1;
    const char* ret = screen_write_field(b.lib, c.text, c.width - 1, 10, 5);
    EXPECT_EQ(b.row_text(5, 10, c.width), c.shown) << c.text;
    std::string attrs;
    for (int x = 0; x < c.width; ++x) {
      uint8_t a = b.attr(5, 10 + x);
      attrs.push_back(a == 0x0F ? 'c' : a == 0x1E ? 'e' : a == 0x70 ? 'h' : '?');
    }
    EXPECT_EQ(attrs, c.attrs) << c.text;
    EXPECT_EQ(ret - c.text, c.consumed) << c.text;
    EXPECT_EQ(b.cell(5, 10 + c.width), 0) << "wrote past the field: " << c.text;
  }
}

TEST(Screen, WriteTextLinesCutAndBlankRows) {
  Bare b;
  b.lib.screen.no_snow = 1;
  screen_fill(b.lib, 0x072E);
  ScreenRect r{3, 4, 2, 1};  // 4 rows of 5
  // Lines end at CR or CR LF; a line feed alone is an ordinary character,
  // except after a cut where the rest of the line is skipped up to it.
  screen_write_text(b.lib, "one\r\nlonger line\n\xFF\x1Ex\r\n", r);
  EXPECT_EQ(b.row_text(1, 2, 5), "one  ");
  EXPECT_EQ(b.row_text(2, 2, 5), "longe");  // cut; the rest skipped to the LF
  EXPECT_EQ(b.row_text(3, 2, 5), "x    ");
  EXPECT_EQ(b.attr(3, 2), 0x1E);
  EXPECT_EQ(b.row_text(4, 2, 5), "     ");
  EXPECT_EQ(b.attr(4, 3), 0x0F);  // escapes restart on every row
  EXPECT_EQ(b.row_text(5, 2, 5), ".....");
  EXPECT_EQ(b.row_text(1, 7, 1), ".");
}

TEST(Screen, FramesClippedAtTheEdges) {
  struct Case {
    int style;
    ScreenRect r;
    std::vector<std::pair<std::pair<int, int>, uint8_t>> cells;  // (row, col) -> char
    std::vector<std::pair<int, int>> untouched;
  };
  const Case cases[] = {
      // a box in the middle: all eight parts
      {2, {1, 2, 10, 5}, {{{4, 9}, 0xDA}, {{4, 10}, 0xC4}, {{4, 12}, 0xC4}, {{4, 13}, 0xBF}, {{5, 13}, 0xB3},
                          {{6, 13}, 0xB3}, {{7, 13}, 0xD9}, {{7, 11}, 0xC4}, {{7, 9}, 0xC0}, {{6, 9}, 0xB3}},
       {{5, 10}, {3, 9}}},
      // at the top-left corner: no top row, no left column
      {5, {1, 2, 0, 0}, {{{0, 3}, 0xBA}, {{2, 3}, 0xBC}, {{2, 0}, 0xCD}, {{2, 2}, 0xCD}}, {{0, 0}, {1, 0}}},
      // at the bottom-right corner: only top and left edges
      {4, {1, 2, 77, 23}, {{{22, 76}, 0xD5}, {{22, 79}, 0xCD}, {{23, 76}, 0xB3}, {{24, 76}, 0xB3}},
       {{24, 79}}},
      // running off the right edge: the edges stop at column 79 instead of
      // going on at the start of the next row
      {2, {1, 9, 75, 5}, {{{4, 74}, 0xDA}, {{4, 79}, 0xC4}, {{5, 74}, 0xB3}, {{7, 79}, 0xC4}, {{7, 74}, 0xC0}},
       {{5, 0}, {5, 4}, {8, 0}, {8, 4}}},
      // the shadow falls below and to the left
      {7, {1, 2, 10, 5}, {{{7, 12}, ' '}, {{7, 11}, 0xB1}, {{7, 10}, 0xB1}, {{7, 9}, 0xB1}, {{6, 9}, 0xB1},
                          {{5, 9}, ' '}, {{4, 10}, ' '}, {{5, 13}, ' '}},
       {}},
  };
  for (const Case& c : cases) {
    Bare b;
    b.lib.screen.no_snow = 1;
    screen_fill(b.lib, 0x072E);
    b.lib.screen.frame_attr = 0x1B;  // an attribute byte in the low byte
    EXPECT_EQ(screen_frame(b.lib, c.style, c.r), 0x1B00);
    for (auto& [pos, ch] : c.cells) {
      EXPECT_EQ(b.cell(pos.first, pos.second), 0x1B00 | ch)
          << "style " << c.style << " at " << pos.first << "," << pos.second;
    }
    for (auto& pos : c.untouched) EXPECT_EQ(b.cell(pos.first, pos.second), 0x072E) << pos.first << "," << pos.second;
  }
  Bare b;
  EXPECT_EQ(screen_frame(b.lib, 8, ScreenRect{1, 1, 5, 5}), 0);
  EXPECT_EQ(screen_frame(b.lib, 0, ScreenRect{1, 1, 5, 5}), 0);
}

TEST(Console, WrapScrollTabBackspaceAndBell) {
  Bare b;
  b.lib.screen.no_snow = 1;
  screen_clear(b.lib);
  ConsoleWindow w{{1, 4, 10, 3}, 10, 3};  // 2 rows of 5 at (3,10)
  console_set_window(b.lib, &w);
  for (char c : std::string("abcdefg")) console_putc(b.lib, c);
  EXPECT_EQ(b.row_text(3, 10, 5), "abcde");
  EXPECT_EQ(b.row_text(4, 10, 5), "fg   ");
  for (char c : std::string("hijkl")) console_putc(b.lib, c);  // last row full, wraps: scroll
  EXPECT_EQ(b.row_text(3, 10, 5), "fghij");
  EXPECT_EQ(b.row_text(4, 10, 5), "kl   ");
  EXPECT_EQ(b.row_text(4, 15, 1), " ");  // nothing outside the window
  console_putc(b.lib, '\b');
  console_putc(b.lib, 'Z');
  EXPECT_EQ(b.row_text(4, 10, 5), "kZ   ");
  console_putc(b.lib, '\r');
  console_putc(b.lib, '\b');  // left of the edge: rightmost column, one row up
  EXPECT_EQ(w.col, 14);
  EXPECT_EQ(w.row, 3);
  console_putc(b.lib, 7);
  EXPECT_EQ(b.bells, 1);
  // Tab: to the next multiple of 8 (absolute column), at least one space.
  ConsoleWindow wide{{0, 79, 0, 10}, 6, 10};
  console_set_window(b.lib, &wide);
  console_putc(b.lib, '\t');
  EXPECT_EQ(wide.col, 8);
  console_putc(b.lib, '\t');
  EXPECT_EQ(wide.col, 16);
  // Wrap flag 0: output past the right edge is dropped.
  ConsoleWindow one{{0, 2, 0, 20}, 0, 20};
  console_set_window(b.lib, &one);
  b.lib.screen.wrap = 0;
  for (char c : std::string("wxyz")) console_putc(b.lib, c);
  EXPECT_EQ(b.row_text(20, 0, 4), "wxy ");
  // Line feed on the last row of a one-row window does not scroll.
  console_putc(b.lib, '\n');
  EXPECT_EQ(b.row_text(20, 0, 3), "wxy");
  EXPECT_EQ(one.row, 20);
  // 0xFF shows as a tilde with the blink bit flipped.
  b.lib.screen.wrap = 1;
  console_putc(b.lib, '\r');
  console_putc(b.lib, 0xFF);
  EXPECT_EQ(b.cell(20, 0), 0x8F7E);
  console_set_window(b.lib, nullptr);
}

TEST(Console, PrinterTimeOutTurnsEchoOffAndBeepsOnce) {
  Bare b;
  b.lib.screen.no_snow = 1;
  b.lib.screen.printer_echo = 1;
  console_goto(b.lib, 0, 0);
  console_putc(b.lib, 'A');
  EXPECT_EQ(b.printed, "A");
  b.printer_timeout = true;
  console_putc(b.lib, 'B');
  console_putc(b.lib, 'C');
  EXPECT_EQ(b.lib.screen.printer_echo, 0);
  EXPECT_EQ(b.bells, 1);
  EXPECT_EQ(b.row_text(0, 0, 3), "ABC");
}

TEST(Console, HardwareCursorThroughTheCrtc) {
  Bare b;
  console_goto(b.lib, 12, 34);
  EXPECT_EQ((b.ports.crtc[0x0E] << 8) | b.ports.crtc[0x0F], 12 * 80 + 34);
  EXPECT_EQ(cursor_get(b.lib), (12 << 8) | 34);
  cursor_set(b.lib, uint16_t((3 << 8) | 7));
  EXPECT_EQ(cursor_get(b.lib), (3 << 8) | 7);
  EXPECT_EQ(bios_video(b.lib, 0x0F00) & 0xFF, 3);
}
