#include "host/renderer.h"

#include <gtest/gtest.h>

#include <string>

using kx::host::Renderer;
using kx::host::ScreenModel;

namespace {

ScreenModel blank_screen() {
  ScreenModel m;
  m.cells.fill(0x0720);
  return m;
}

// A renderer that has drawn the blank screen once, so the next frame shows
// only the difference.
struct Drawn {
  Renderer r;
  ScreenModel m = blank_screen();
  explicit Drawn(int cols = 80, int rows = 25) {
    r.resize(cols, rows);
    r.frame(m, "");
  }
};

}  // namespace

TEST(Renderer, FirstFrameClearsAndDrawsEveryCell) {
  Renderer r;
  r.resize(80, 25);
  ScreenModel m = blank_screen();
  m.put(0, 0, "Hi", 0x1F);
  std::string f = r.frame(m, "");
  EXPECT_EQ(f.rfind("\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;97;44mHi\x1b[0;37;40m ", 0), 0u) << f;
  // One cursor position per row, 2000 glyphs, the cursor shown at the end.
  size_t spaces = 0;
  for (char c : f) spaces += c == ' ';
  EXPECT_EQ(spaces, 2000u - 2 + 1);  // and the one in the cursor shape's sequence
  EXPECT_NE(f.find("\x1b[25;1H"), std::string::npos);
  EXPECT_EQ(f.substr(f.size() - 17), "\x1b[3 q\x1b[1;1H\x1b[?25h");
  EXPECT_EQ(r.frame(m, ""), "") << "nothing changed, nothing written";
}

TEST(Renderer, ChangedCellsOnly) {
  Drawn d;
  d.m.put(3, 10, "AB", 0x4E);  // two adjacent cells: one move, one colour
  d.m.put(3, 13, "C", 0x4E);   // a gap: a move, the same colour
  d.m.at(20, 79) = 0x0758;     // last column: no wrap, the next move is explicit
  EXPECT_EQ(d.r.frame(d.m, ""),
            "\x1b[4;11H\x1b[0;93;41mAB\x1b[4;14HC"
            "\x1b[21;80H\x1b[0;37;40mX"
            "\x1b[1;1H");
}

TEST(Renderer, CursorFollowsAndHides) {
  Drawn d;
  d.m.cursor_row = 24;
  d.m.cursor_col = 79;
  EXPECT_EQ(d.r.frame(d.m, ""), "\x1b[25;80H");
  d.m.cursor_visible = false;
  EXPECT_EQ(d.r.frame(d.m, ""), "\x1b[?25l");
  EXPECT_EQ(d.r.frame(d.m, ""), "");
  d.m.cursor_visible = true;
  d.m.cursor_row = 2;
  d.m.cursor_col = 5;
  EXPECT_EQ(d.r.frame(d.m, ""), "\x1b[3;6H\x1b[?25h");
  d.m.cursor_row = 30;  // off the screen: the CRTC way of hiding it
  EXPECT_EQ(d.r.frame(d.m, ""), "\x1b[?25l");
}

TEST(Renderer, GlyphsNeverControlBytes) {
  for (int c = 0; c < 256; ++c) {
    std::string_view g = kx::host::cp437_glyph_utf8(uint8_t(c));
    ASSERT_FALSE(g.empty()) << c;
    for (char b : g) EXPECT_FALSE(uint8_t(b) < 0x20 || uint8_t(b) == 0x7F) << "byte " << c;
  }
  struct {
    uint8_t c;
    const char* glyph;
  } cases[] = {{0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x0D, "♪"}, {0x1B, "←"},
               {0x1F, "▼"}, {0x41, "A"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0xB3, "│"}, {0xC9, "╔"},
               {0xDB, "█"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00A0"}};
  for (auto& c : cases) EXPECT_EQ(kx::host::cp437_glyph_utf8(c.c), c.glyph) << int(c.c);
}

TEST(Renderer, AttributeColours) {
  struct {
    uint8_t attr;
    bool blink, mono;
    const char* sgr;
  } cases[] = {
      {0x07, true, false, "0;37;40"},      {0x0F, true, false, "0;97;40"},
      {0x1E, true, false, "0;93;44"},      {0x41, true, false, "0;34;41"},
      {0x24, true, false, "0;31;42"},      {0x63, true, false, "0;36;43"},
      {0x08, true, false, "0;90;40"},      {0x8F, true, false, "0;5;97;40"},
      {0x8F, false, false, "0;97;100"},    {0xC0, false, false, "0;30;101"},
      {0xF5, false, false, "0;35;107"},    {0x70, false, true, "0;30;47"},
      {0x01, true, true, "0;37;40;4"},     {0x09, true, true, "0;97;40;4"},
      {0x00, true, true, "0;30;40"},       {0x87, true, true, "0;37;40;5"},
  };
  for (auto& c : cases)
    EXPECT_EQ(kx::host::attribute_sgr(c.attr, c.blink, c.mono), c.sgr) << std::hex << int(c.attr);
}

TEST(Renderer, BlinkSwitchRedrawsEverything) {
  Drawn d;
  d.m.at(0, 0) = 0x8F41;
  std::string f = d.r.frame(d.m, "");
  EXPECT_EQ(f, "\x1b[0;5;97;40mA\x1b[1;1H") << "the host cursor already stands there";
  d.m.blink = false;
  f = d.r.frame(d.m, "");
  EXPECT_EQ(f.rfind("\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;97;100mA", 0), 0u);
}

TEST(Renderer, StatusLineWhenThereIsRoom) {
  Drawn d(100, 26);
  std::string f = d.r.frame(d.m, "status one");
  // The whole width of the terminal.
  EXPECT_EQ(f, "\x1b[26;1H\x1b[0;30;46mstatus one" + std::string(90, ' ') + "\x1b[0m\x1b[1;1H");
  EXPECT_EQ(d.r.frame(d.m, "status one"), "");
  d.m.put(0, 0, "x", 0x07);
  EXPECT_EQ(d.r.frame(d.m, "status one"), "\x1b[0;37;40mx\x1b[1;1H");

  Drawn small(80, 25);
  EXPECT_EQ(small.r.frame(small.m, "status one"), "");
}

TEST(Renderer, TooSmallThenResized) {
  Drawn d;
  d.r.resize(60, 20);
  std::string f = d.r.frame(d.m, "");
  EXPECT_NE(f.find("at least 80 x 25"), std::string::npos) << f;
  EXPECT_NE(f.find("this terminal is 60 x 20"), std::string::npos) << f;
  EXPECT_NE(f.find("\x1b[?25l"), std::string::npos);
  EXPECT_EQ(d.r.frame(d.m, ""), "");
  d.r.resize(80, 25);
  f = d.r.frame(d.m, "");
  EXPECT_EQ(f.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(f.substr(f.size() - 12), "\x1b[1;1H\x1b[?25h");
}

TEST(Renderer, GraphicsModeNotice) {
  Drawn d;
  d.m.text = false;
  d.m.mode = 0x04;
  std::string f = d.r.frame(d.m, "");
  EXPECT_EQ(f,
            "\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1H"
            "Video mode 04h is a graphics mode; the terminal shows text modes only.");
  EXPECT_EQ(d.r.frame(d.m, ""), "");
  d.m.text = true;
  d.m.mode = 3;
  f = d.r.frame(d.m, "");
  EXPECT_EQ(f.rfind("\x1b[0m\x1b[2J", 0), 0u);
}

TEST(Renderer, StatusText) {
  kx::host::StatusInfo s;
  s.cycles = 1193182ull * 3725 + 1193182 / 2;  // 1 h 2 min 5.5 s
  s.resident = {"IRQBASE", "XRUNKIT"};
  s.keyboard = "legacy";
  s.note = "440 Hz";
  s.drive = "/home/me/kxdrive";
  const std::string hint = " Ctrl-] q quit \u00b7 Ctrl-] ? keys ";
  struct Case {
    int width;
    std::string notice, want;
  };
  const Case cases[] = {
      // Everything fits: the hint at the right edge.
      {120, "", " 01:02:05 | C: /home/me/kxdrive | IRQBASE XRUNKIT | keys: legacy | note: 440 Hz" +
                    std::string(10, ' ') + hint},
      // Narrower: whole fields give way from the end, the hint stays.
      {80, "", " 01:02:05 | C: /home/me/kxdrive" + std::string(18, ' ') + hint},
      // Not even the first field: its start.
      {40, "", " 01:02:0" + std::string(1, ' ') + hint},
      // A prefix command's notice takes the hint's place.
      {80, "left Shift held", " 01:02:05 | C: /home/me/kxdrive | IRQBASE XRUNKIT" + std::string(8, ' ') +
                                  "Ctrl-] left Shift held "},
      // Too narrow even for the hint: its start.
      {10, "", "Ctrl-] q q"},
  };
  for (const auto& c : cases) {
    s.notice = c.notice;
    const std::string t = kx::host::status_text(s, c.width);
    EXPECT_EQ(t, c.want) << c.width;
    EXPECT_EQ(kx::host::utf8_columns(t), size_t(c.width)) << c.width;
  }
  s.resident.clear();
  EXPECT_NE(kx::host::status_text(s, 120).find("| no module resident |"), std::string::npos);
}

TEST(Renderer, CursorShapeFollowsThePc) {
  Drawn d;
  d.m.cursor_block = true;
  std::string f = d.r.frame(d.m, "");
  EXPECT_NE(f.find("\x1b[1 q"), std::string::npos) << "a block";
  d.m.cursor_block = false;
  EXPECT_EQ(d.r.frame(d.m, ""), "\x1b[3 q") << "an underline, the cursor already in place";
  EXPECT_EQ(d.r.frame(d.m, ""), "");
  EXPECT_NE(std::string(Renderer::kLeave).find("\x1b[0 q"), std::string::npos) << "the terminal's own shape back";
}

TEST(Renderer, BoxOverTheScreen) {
  ScreenModel m = blank_screen();
  m.put_box(" T ", "ab\ncd", " F ");
  // Lines as wide as the title and 4 more, a margin on each side: 11 x 4, centred.
  EXPECT_EQ(m.at(10, 34) & 0xFF, 0xC9);
  EXPECT_EQ(m.at(10, 37) & 0xFF, ' ');
  EXPECT_EQ(m.at(10, 38) & 0xFF, 'T');
  EXPECT_EQ(m.at(10, 44) & 0xFF, 0xBB);
  EXPECT_EQ(m.at(11, 36) & 0xFF, 'a');
  EXPECT_EQ(m.at(12, 37) & 0xFF, 'd');
  EXPECT_EQ(m.at(13, 38) & 0xFF, 'F');
  EXPECT_EQ(m.at(13, 44) & 0xFF, 0xBC);
  EXPECT_EQ(m.at(11, 36) >> 8, 0x1F);
  EXPECT_FALSE(m.cursor_visible);
}
