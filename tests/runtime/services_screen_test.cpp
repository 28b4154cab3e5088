// Screen services on the whole PC: DISPLAY, ACCEPT, windows and borders,
// menus chosen with keys, REMOVE and the closing rules, capture and paint.
#include "tests/runtime/services_fixture.h"

namespace kxtest {
namespace {

using Screen = ServicesTest;

TEST_F(Screen, DisplayWritesTextAndNumbersIntoTheCurrentWindowWithItsBorder) {
  put(4, 0, std::string(80, '.'));
  start("_BORDER = 2\n"
        "_BORDCOL = {x4E}\n"
        "_DISPCOL = {x1E}\n"
        "_WINDOW = 1\n"
        "WINDOW 1 1 19 10 5\n"
        "DISPLAY \"Hi \" 42\n"
        "_BASE = 16\n"
        "_WIDTH = 4\n"
        "DISPLAY \" \" 42 \"{x0D}{x0A}\" \"second\"\n");
  EXPECT_EQ(text(5, 10, 20), "Hi 42 002A          ");
  EXPECT_EQ(text(6, 10, 20), "second              ");
  EXPECT_EQ(attr(5, 10), 0x1E);
  // Single-line border one cell outside, in _BORDCOL; the screen outside untouched.
  EXPECT_EQ(std::uint8_t(text(4, 9, 1)[0]), 0xDA);
  EXPECT_EQ(std::uint8_t(text(4, 10, 1)[0]), 0xC4);
  EXPECT_EQ(std::uint8_t(text(7, 30, 1)[0]), 0xD9);
  EXPECT_EQ(attr(4, 9), 0x4E);
  EXPECT_EQ(text(4, 0, 9), ".........");
  EXPECT_EQ(text(4, 31, 3), "...");
}

TEST_F(Screen, BorderStylesAndTheBorderString) {
  struct Case {
    int style;
    std::uint8_t top_left, top, right;
  } cases[] = {
      {1, ' ', ' ', ' '}, {3, 0xD6, 0xC4, 0xBA}, {4, 0xD5, 0xCD, 0xB3},
      {5, 0xC9, 0xCD, 0xBA}, {6, '1', '2', '4'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    put(2, 0, std::string(80, '.'));
    start("_BORDER$ = \"12345678\"\n"
          "_BORDER = " + std::to_string(c.style) + "\n"
          "WINDOW 0 1 9 10 3\n"
          "DISPLAY \"x\"\n");
    EXPECT_EQ(std::uint8_t(text(2, 9, 1)[0]), c.top_left);
    EXPECT_EQ(std::uint8_t(text(2, 10, 1)[0]), c.top);
    EXPECT_EQ(std::uint8_t(text(3, 20, 1)[0]), c.right);
  }
}

// Keys queued at a virtual time after the procedure's start-up second, so
// that they arrive while the dialogue reads them.
void queue_keys(pc::Headless& h, const std::vector<std::string>& keys) {
  double at = h.seconds() + 1.5;
  for (const std::string& k : keys) {
    if (k.size() > 1 && k[0] == '+')
      ASSERT_TRUE(h.key(k.substr(1), at));
    else
      ASSERT_TRUE(h.type(k, at));
    at = -1;
  }
}

TEST_F(Screen, AcceptStoresTheLineWithEveryDecoding) {
  struct Case {
    const char* statements;
    std::vector<std::string> keys;  // text, or "+name" for a named key
    std::string a;                  // A$ afterwards
    int n;                          // N afterwards
    std::string row0;               // what the dialogue left on row 0
  } cases[] = {
      {"ACCEPT A$", {"abc\r"}, "abc", 7, ":abc"},
      {"_ACC_FLA = 1\nACCEPT A$", {"a\\nb\r"}, "a\nb", 7, ":a\\nb"},
      {"_ACC_FLA = 1\nACCEPT A$", {"\\R\\b\\E\\N\\q\\\\\r"}, "\r\b\x1B\nq\\", 7, ""},
      // Caret mode: Ctrl+A is kept as ^A and a typed caret as two.
      {"_ACC_FLA = 1\nACCEPT A$", {"+ctrl+a", "^x\r"}, "\x01^x", 7, ":^A^^x"},
      // A Backspace takes back one of a typed caret's two, leaving a lone
      // caret before the next character: a letter or [ \ ] _ gives its
      // control character, anything else itself.
      {"_ACC_FLA = 1\nACCEPT A$", {"^", "+backspace", "1^", "+backspace", "a^", "+backspace", "[^",
                                    "+backspace", "@x\r"},
       "1\x01\x1B@x", 7, ""},
      {"ACCEPT A$", {"+ctrl+a", "b\r"}, "b", 7, ":b"},
      {"ACCEPT A$ 3", {"abcdef\r"}, "abc", 7, ":abc"},
      {"ACCEPT A$", {"\r"}, "old", 7, ":"},
      {"ACCEPT A$", {"ab", "+esc"}, "old", 7, ":ab"},
      {"ACCEPT A$ NOECHO", {"pw\r"}, "pw", 7, ":**"},
      {"_PROMPT$ = \"? \"\nACCEPT N", {"abc\r", " 12\r"}, "old", 12, "? abc?  12"},
      {"ACCEPT N", {"\r"}, "old", 7, ":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    put(0, 0, std::string(80, ' '));
    queue_keys(h, c.keys);
    start(std::string("A$ = \"old\"\nN = 7\n") + c.statements + "\n", 3.0);
    EXPECT_EQ(rt->string_var(0), c.a);
    EXPECT_EQ(rt->number(0), c.n);
    if (!c.row0.empty()) {
      EXPECT_EQ(text(0, 0, int(c.row0.size()) + 1), c.row0 + " ");
    }
  }
}

const char* const kMenu =
    "N = 0\n"
    "WINDOW 2 19 10 5 COL {x1F} BORDER 2 COL {x70}\n"
    "\"  First\"\n"
    "\"  Second\"\n"
    "\"  Third\"\n"
    "EW CHOICES\n"
    "CHOICE LINE 0\n"
    "  N = 1\n"
    "CHOICE LINE 1\n"
    "  N = 2\n"
    "CHOICE LINE 2\n"
    "  N = 3\n"
    "ENDCHOICE\n";

TEST_F(Screen, MenuChoicesFollowTheKeysAndTheMenuGoesAway) {
  struct Case {
    const char* setup;
    std::vector<std::string> keys;
    int chosen;
  } cases[] = {
      {"", {"+enter"}, 1},
      {"", {"+down", "+enter"}, 2},
      {"", {"+up", "+enter"}, 3},  // from the first to the last
      {"", {"+down", "+down", "+down", "+enter"}, 1},
      {"", {"+right", "+left", "+left", "+enter"}, 3},
      {"", {"+esc"}, 0},
      {"_FIRSTCH = 2\n", {"+enter"}, 3},
      {"_FIRSTCH = 7\n", {"+enter"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    for (int r = 4; r <= 8; ++r) put(r, 0, std::string(40, char('a' + r)));
    queue_keys(h, c.keys);
    start(std::string(c.setup) + kMenu, 3.0);
    EXPECT_EQ(rt->number(0), c.chosen);
    // ENDCHOICE without REMOVE AFTER puts the saved screen back.
    for (int r = 4; r <= 8; ++r) EXPECT_EQ(text(r, 9, 22), std::string(22, char('a' + r))) << r;
  }
}

TEST_F(Screen, MenuDrawsItsLinesAndTheSelectionBar) {
  std::string row5, row6;
  std::uint8_t bar = 0, plain = 0, border = 0, border_attr = 0;
  queue_keys(h, {"+down", "x", "+enter"});
  // Look at the screen between the first two keys.
  h.machine().schedule(pc::seconds_to_cycles(h.seconds() + 1.45), [&] {
    row5 = text(5, 10, 20);
    row6 = text(6, 10, 20);
    bar = attr(5, 12);
    plain = attr(6, 12);
    border = std::uint8_t(text(4, 9, 1)[0]);
    border_attr = attr(4, 9);
  });
  start(std::string("_BAR_COL = {x4F}\n") + kMenu, 3.0);
  EXPECT_EQ(row5, "  First             ");
  EXPECT_EQ(row6, "  Second            ");
  EXPECT_EQ(bar, 0x4F);
  EXPECT_EQ(plain, 0x1F);
  EXPECT_EQ(border, 0xDA);
  EXPECT_EQ(border_attr, 0x70);
  EXPECT_EQ(rt->number(0), 2);
  // The unknown key "x" gave the short note.
  bool beeped = false;
  for (const auto& e : h.speaker_log()) beeped = beeped || (e.on && e.divisor == 5 * 56);
  EXPECT_TRUE(beeped);
}

TEST_F(Screen, BarWidthAndMarksOnlyFromBarW) {
  // The low byte (modulo 80) is the bar's width less one; from 255 on only
  // the cells that are not blank take the bar attribute.
  struct Case {
    const char* bar_w;
    std::string marked;  // columns 10..19 of the first line: 'B' bar, '.' plain
  } cases[] = {
      {"-1", "BBBBBBBBBB"},
      {"3", "BBBB......"},
      {"{x105}", "..BBBB...."},  // marks only, six cells: "  Firs"
      {"{x10F}", "..BBBBB..."},  // marks only, sixteen cells: "  First"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar_w);
    std::string marked;
    queue_keys(h, {"+enter"});
    h.machine().schedule(pc::seconds_to_cycles(h.seconds() + 1.45), [&] {
      for (int x = 10; x < 20; ++x) marked.push_back(attr(5, x) == 0x4F ? 'B' : attr(5, x) == 0x1F ? '.' : '?');
    });
    start(std::string("_BAR_COL = {x4F}\n_BAR_W = ") + c.bar_w + "\n" + kMenu, 3.0);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(rt->number(0), 1);
  }
}

TEST_F(Screen, ClosingRulesOfTheDisplayWindow) {
  // The procedure shows a window over rows 5-6, sleeps until woken, then
  // asks for REMOVE: what the screen shows afterwards tells which rule ran.
  auto row_text = [](int r) { return std::string("row ") + char('A' + r) + std::string(36, char('a' + r)); };
  struct Case {
    int disp_on;
    int scroll;     // rows the foreground scrolls up while the window sleeps
    bool overwrite; // the foreground writes a Z into the window
    int check_row;  // where the restored text is expected
    bool restored;
  } cases[] = {
      {0x10, 0, false, 5, true},   // stays until REMOVE, which restores
      {0x01, 0, false, 5, true},   // stays as well
      {0x02, 0, false, 5, false},  // left to the foreground: REMOVE finds nothing shown
      {0x08, 0, false, 5, true},   // saved screen put back at once
      {0x00, 0, false, 5, true},   // found at its own place
      {0x00, 2, false, 3, true},   // found two rows higher after a scroll
      {0x08, 2, false, 5, true},   // put back where it was, scroll or not
      {0x04, 0, true, 5, true},    // only cells still showing the window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disp_on);
    SCOPED_TRACE(c.scroll);
    for (int r = 0; r < 25; ++r) put(r, 0, row_text(r) + std::string(40, ' '));
    start("_DISP_ON = " + std::to_string(c.disp_on) +
          "\n"
          "_WINDOW = 1\n"
          "WINDOW 1 1 19 10 5\n"
          "DISPLAY \"Window text\"\n"
          "SUSPEND\n"
          "REMOVE\n");
    ASSERT_EQ(text(5, 10, 11), "Window text");
    if (c.scroll) {
      for (int r = 0; r + c.scroll < 25; ++r)
        for (int x = 0; x < 80; ++x)
          h.mem().write16(pc::FarPtr{0xB800, std::uint16_t((r * 80 + x) * 2)},
                          h.mem().read16(pc::FarPtr{0xB800, std::uint16_t(((r + c.scroll) * 80 + x) * 2)}));
    }
    if (c.overwrite) put(5, 12, "Z", 0x70);
    rt->wake(0);
    run(0.2);
    const int from = c.scroll && c.check_row != 5 ? 5 : c.check_row;  // the rows the window covered
    const std::string want0 = row_text(from).substr(10, 20), want1 = row_text(from + 1).substr(10, 20);
    if (c.restored) {
      std::string got0 = text(c.check_row, 10, 20);
      if (c.overwrite) {
        EXPECT_EQ(got0[2], 'Z');
        got0[2] = want0[2];
      }
      EXPECT_EQ(got0, want0);
      EXPECT_EQ(text(c.check_row + 1, 10, 20), want1);
    } else {
      EXPECT_EQ(text(5, 10, 11), "Window text");
    }
  }
}

TEST_F(Screen, AWindowOverAGraphicsModeSwitchesToTextAndBack) {
  put(0, 0, "under");
  // Two mode switches and a snow-free screen save take a good part of a
  // second of virtual time on this adapter.
  start("_AX = 4\n"
        "INT {x10}\n"
        "DISPLAY \"text\"\n"
        "SUSPEND\n",
        2.0);
  EXPECT_EQ(h.mem().read8(pc::bda::at(pc::bda::video_mode)), 3);
  EXPECT_EQ(text(0, 0, 4), "text");
  rt->wake(0);  // closing after the wait gives the old mode back
  run(0.2);
  EXPECT_EQ(h.mem().read8(pc::bda::at(pc::bda::video_mode)), 4);
}

TEST_F(Screen, CursorVariablesWhileAWindowIsDrawnAndAfterItPauses) {
  // _CURX and _CURY read the foreground's cursor, also while the window
  // holds the hardware cursor; after a wait the window's own cursor goes on
  // where its text ended, and writing _CURX moves it.
  start("X1 = 0\nY1 = 0\nX2 = 0\nY2 = 0\n"
        "_AX = {x0200}\n_BX = 0\n_DX = {x0307}\nINT {x10}\n"
        "_WINDOW = 1\n"
        "WINDOW 1 2 19 10 5\n"
        "DISPLAY \"abc\"\n"
        "X1 = _CURX\nY1 = _CURY\n"
        "WAIT 2 TICKS\n"
        "X2 = _CURX\nY2 = _CURY\n"
        "DISPLAY \"d\"\n"
        "_CURY = 6\n"
        "_CURX = 100\n"
        "DISPLAY \"e\"\n");
  EXPECT_EQ(rt->number(0), 7);
  EXPECT_EQ(rt->number(1), 3);
  EXPECT_EQ(rt->number(2), 7);
  EXPECT_EQ(rt->number(3), 3);
  EXPECT_EQ(text(5, 10, 5), "abcd ");
  EXPECT_EQ(text(6, 10, 2), "e ");
  EXPECT_EQ(h.mem().read16(pc::bda::at(pc::bda::cursor_pos)), 0x0307);
}

TEST_F(Screen, AWindowRedefinedOrCoveredByAMenuWhileItHoldsTheCursorGivesItBack) {
  // The hardware cursor goes back to the foreground's place after a wait,
  // also when the window was redefined while it held the cursor.
  start("HI = 0\nLO = 0\n"
        "_AX = {x0200}\n_BX = 0\n_DX = {x0307}\nINT {x10}\n"
        "_WINDOW = 1\n"
        "WINDOW 1 2 19 10 5\n"
        "DISPLAY \"abc\"\n"
        "WINDOW 1 2 19 10 12\n"
        "DISPLAY \"def\"\n"
        "WAIT 2 TICKS\n"
        "OUT {x0E} {x3D4}\nIN HI {x3D5}\n"
        "OUT {x0F} {x3D4}\nIN LO {x3D5}\n");
  EXPECT_EQ(rt->number(0) * 256 + rt->number(1), 3 * 80 + 7);
  EXPECT_EQ(text(12, 10, 3), "def");
  // The same for a menu drawn while a window holds the cursor.
  queue_keys(h, {"+enter"});
  start("HI = 0\nLO = 0\n"
        "_AX = {x0200}\n_BX = 0\n_DX = {x0307}\nINT {x10}\n"
        "_WINDOW = 1\n"
        "WINDOW 1 2 19 10 20\n"
        "DISPLAY \"abc\"\n"
        "WINDOW 0 19 10 5 COL {x1F} BORDER 2 COL {x70}\n"
        "\"  First\"\n"
        "EW CHOICES\n"
        "CHOICE LINE 0\n"
        "  HI = 1\n"
        "ENDCHOICE\n"
        "OUT {x0E} {x3D4}\nIN HI {x3D5}\n"
        "OUT {x0F} {x3D4}\nIN LO {x3D5}\n",
        3.0);
  EXPECT_EQ(rt->number(0) * 256 + rt->number(1), 3 * 80 + 7);
  // And for a procedure stopped while its window holds the cursor.
  start("X = 0\n"
        "_AX = {x0200}\n_BX = 0\n_DX = {x0307}\nINT {x10}\n"
        "DISPLAY \"abc\"\n"
        "REPEAT\n"
        "  X = 1\n"
        "UNTIL X = 2\n");
  rt->stop_request();
  run(0.5);
  pc::Machine& m = h.machine();
  m.out(0x3D4, 0x0E);
  const int hi = m.in(0x3D5);
  m.out(0x3D4, 0x0F);
  EXPECT_EQ(hi * 256 + m.in(0x3D5), 3 * 80 + 7);
}

TEST_F(Screen, Window20IsClearedWhenDefinedOnTheOutputSegment) {
  struct Case {
    const char* segment;  // _DI_SCRN
    int page;             // the page (4 KB) that must be cleared
  } cases[] = {{"", 0}, {"_DI_SCRN = {xB900}\n", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    for (int p = 0; p < 2; ++p)
      for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 10; ++x)
          h.mem().write16(pc::FarPtr{0xB800, std::uint16_t(p * 4096 + (r * 80 + x) * 2)}, 0x0741);
    // Numbers above 19 mean 19; a negative number is window 20.
    start(std::string(c.segment) + "_DISPCOL = {x1E}\nWINDOW 20 0 0 0 0\nWINDOW -1 1 3 2 1\n");
    for (int p = 0; p < 2; ++p)
      for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 10; ++x) {
          const bool inside = p == c.page && r >= 1 && r <= 2 && x >= 2 && x <= 5;
          EXPECT_EQ(h.mem().read16(pc::FarPtr{0xB800, std::uint16_t(p * 4096 + (r * 80 + x) * 2)}),
                    inside ? 0x1E20 : 0x0741)
              << p << " " << r << " " << x;
        }
  }
}

TEST_F(Screen, CaptureAndPaintThroughAWindow) {
  put(10, 10, std::string("ab\0de", 5), 0x1E);
  put(11, 10, "fghij", 0x2F);
  start("A$ = \"\"\nB$ = \"\"\nC$ = \"\"\nD$ = \"\"\nE$ = \"\"\n"
        "WINDOW 3 1 4 10 10\n"
        "A$ = WINDOW 3\n"
        "_SAVATTR = 1\n"
        "B$ = WINDOW 3\n"
        "B$ + WINDOW 3\n"
        "_SAVATTR = 2\n"
        "C$ = WINDOW 3\n"
        "_SAVATTR = 5\n"
        "D$ = WINDOW 3\n"
        "WINDOW 4 1 4 10 20\n"
        "_SAVATTR = 1\n"
        "WINDOW 4 = \"PAINTED\"\n"
        "_SAVATTR = 2\n"
        "WINDOW 4 = \"X{x4E}Y{x5F}\"\n");
  EXPECT_EQ(rt->string_var(0), "ab de");
  EXPECT_EQ(rt->string_var(1), "ab defghijab defghij");
  EXPECT_EQ(rt->string_var(2), std::string("a\x1E" "b\x1E \x1E" "d\x1E" "e\x1E"));
  EXPECT_EQ(rt->string_var(3), std::string("\x1E\x1E\x1E\x1E\x1E\x2F\x2F\x2F\x2F\x2F"));
  EXPECT_EQ(text(20, 10, 5), "XYINT");
  EXPECT_EQ(text(21, 10, 5), "ED   ");
  EXPECT_EQ(attr(20, 10), 0x4E);
  EXPECT_EQ(attr(20, 11), 0x5F);
}

TEST_F(Screen, CaptureAsCommaSeparatedRecords) {
  put(12, 0, "Name  Amount   Note ");
  // Zero bytes on the screen count as blanks, as in the plain capture.
  put(13, 0, std::string("Cash  1,234.50 a\"b\0 ", 20));
  put(14, 0, std::string("Bank  (12)         \0", 20));
  put(15, 0, "Tax   5-       $7   ");
  start("A$ = \"\"\n"
        "WINDOW 4 3 19 0 12\n"
        "_SAVATTR = 17\n"
        "A$ = WINDOW 4\n");
  EXPECT_EQ(rt->string_var(0),
            "\"Name\",\"Amount\",\"Note\"\r\n"
            "\"Cash\",1234.50,\"a'b\"\r\n"
            "\"Bank\",-12,\" \"\r\n"
            "\"Tax\",-5,7\r\n");
}

}  // namespace
}  // namespace kxtest
