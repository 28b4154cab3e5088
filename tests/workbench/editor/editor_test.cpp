// The editor's key table, typing, limits, screen and editing commands, run
// on the headless PC: keys struck on its keyboard, the text read back from
// the data segment, the screen from video memory.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>

#include "tests/workbench/editor/board.h"

using kxtest::EditBoard;

namespace {

const std::string T = "one two\r\nthree\r\n\r\n";  // lines 0-2, the last one empty

struct KeyCase {
  const char* what;
  std::string text;
  int line, col;
  std::string keys;  // Esc is struck after them
  std::string want;
  int want_line, want_col;
};

void run_cases(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    EditBoard b;
    b.program(c.text, c.line, c.col);
    b.begin();
    b.keys(c.keys);
    // The status line follows the cursor; no message is left on row 23.
    std::string line = fmt::format("L{}", c.want_line + 1);
    EXPECT_EQ(b.cells(24, 27, int(line.size()) + 1), line + " ") << c.what << ": " << b.row(24);
    EXPECT_EQ(b.row_trimmed(23), "") << c.what;
    ASSERT_TRUE(b.finish("<esc>")) << c.what;
    EXPECT_EQ(b.text(), c.want) << c.what;
    EXPECT_EQ(b.d.current_line, c.want_line) << c.what;
    EXPECT_EQ(b.d.current_column, c.want_col) << c.what;
  }
}

}  // namespace

TEST(EditorKeys, TypingAndMovement) {
  const std::string U = "abcdef\r\nab\r\nabcdef\r\n\r\n";
  run_cases({
      {"insert typing", T, 0, 3, "XY", "oneXY two\r\nthree\r\n\r\n", 0, 5},
      {"overwrite replaces", T, 0, 0, "<ins>AB", "ABe two\r\nthree\r\n\r\n", 0, 2},
      {"overwrite at the line end inserts", T, 0, 7, "<ctrl+v>!", "one two!\r\nthree\r\n\r\n", 0, 8},
      {"overwrite Enter moves down, splits nothing", T, 0, 2, "<ins><enter>", T, 1, 0},
      {"Enter splits", T, 0, 3, "<enter>", "one\r\n two\r\nthree\r\n\r\n", 1, 0},
      {"Backspace in column 0 joins", T, 1, 0, "<backspace>", "one twothree\r\n\r\n", 0, 7},
      {"Backspace at the text start", T, 0, 0, "<backspace>", T, 0, 0},
      {"Backspace", T, 0, 3, "<backspace>", "on two\r\nthree\r\n\r\n", 0, 2},
      {"Del joins at the line end", T, 0, 7, "<del>", "one twothree\r\n\r\n", 0, 7},
      {"Del", T, 0, 0, "<del>", "ne two\r\nthree\r\n\r\n", 0, 0},
      {"^G", T, 0, 0, "<ctrl+g>", "ne two\r\nthree\r\n\r\n", 0, 0},
      {"Left in column 0 goes to the end above", T, 1, 0, "<left>", T, 0, 7},
      {"^S", T, 0, 3, "<ctrl+s>", T, 0, 2},
      {"Right at the line end goes down", T, 0, 7, "<right>", T, 1, 0},
      {"^D at the end of the last line", T, 2, 0, "<ctrl+d>", T, 2, 0},
      {"Up keeps the desired column", U, 2, 5, "<up><up>", U, 0, 5},
      {"Down through a short line", U, 0, 5, "<down><ctrl+x>", U, 2, 5},
      {"^E ^W ^Z", U, 2, 1, "<ctrl+e><ctrl+w><ctrl+z>", U, 1, 1},
      {"Down on the last line", T, 2, 0, "<down>", T, 2, 0},
      {"End, desired column at the end", U, 1, 0, "<end><down>", U, 2, 6},
      {"Home", T, 0, 5, "<home>", T, 0, 0},
      {"^QD ^QS", T, 0, 2, "<ctrl+q>d", T, 0, 7},
      {"^Q then the control letter", T, 0, 5, "<ctrl+q><ctrl+s>", T, 0, 0},
      {"Ctrl+Right", T, 0, 0, "<ctrl+right>", T, 0, 4},
      {"^F at the line end goes down", T, 0, 7, "<ctrl+f>", T, 1, 0},
      {"Ctrl+Left", T, 0, 7, "<ctrl+left>", T, 0, 4},
      {"^A in column 0 goes up", T, 1, 0, "<ctrl+a>", T, 0, 7},
      {"Ctrl+PgDn", T, 0, 3, "<ctrl+pgdn>", T, 2, 0},
      {"^QR", T, 2, 0, "<ctrl+q>r", T, 0, 0},
      {"Ctrl+Home, Ctrl+End", T, 1, 2, "<ctrl+home>", T, 0, 0},
      {"^QX", T, 0, 2, "<ctrl+q>x", T, 2, 0},
      {"Tab is stored", T, 0, 0, "<tab>", "\tone two\r\nthree\r\n\r\n", 0, 1},
      {"^B is stored", T, 0, 0, "<ctrl+b>", "\x02one two\r\nthree\r\n\r\n", 0, 1},
      {"Shift+F7, Shift+F8 do nothing", T, 0, 1, "<shift+f7><shift+f8>", T, 0, 1},
      {"a prefix with another key rings and does nothing", T, 0, 1, "<ctrl+k>z", T, 0, 1},
  });
}

TEST(EditorKeys, EditingCommands) {
  run_cases({
      {"F1 deletes the line", T, 0, 3, "<f1>", "three\r\n\r\n", 0, 0},
      {"^Y", T, 1, 2, "<ctrl+y>", "one two\r\n\r\n", 1, 0},
      {"F1 then F2 twice: two copies", T, 0, 3, "<f1><f2><f2>", "one two\r\none two\r\nthree\r\n\r\n", 0, 0},
      {"F1 on the only line without CR LF", "abc", 0, 1, "<f1>", "", 0, 0},
      {"F3 deletes the word", T, 0, 0, "<f3>", "two\r\nthree\r\n\r\n", 0, 0},
      {"^T at the line end joins", T, 0, 7, "<ctrl+t>", "one twothree\r\n\r\n", 0, 7},
      {"Shift+F10 inserts a line, the cursor stays", T, 0, 3, "<shift+f10>", "one\r\n two\r\nthree\r\n\r\n", 0, 3},
      {"^N", T, 1, 5, "<ctrl+n>", "one two\r\nthree\r\n\r\n\r\n", 1, 5},
      {"F4: key names until Space", T, 0, 0, "<f4><f1><ctrl+a><space>", "{F1}{Ctrl A}one two\r\nthree\r\n\r\n", 0,
       12},
      {"F4: Esc is a key name, the entry goes on", T, 0, 0, "<f4><esc>x<space>", "{Esc}xone two\r\nthree\r\n\r\n", 0, 6},
  });
}

TEST(EditorKeys, UndeleteOutlivesTheEdit) {
  EditBoard b;
  b.program(T, 1, 0);
  b.begin();
  ASSERT_TRUE(b.finish("<f1><esc>"));
  EXPECT_EQ(b.text(), "one two\r\n\r\n");
  b.d.current_line = 0;
  b.again();
  ASSERT_TRUE(b.finish("<f2><esc>"));
  EXPECT_EQ(b.text(), "three\r\none two\r\n\r\n");
}

TEST(EditorEnter, AtTheEndAppendsOneEmptyLineOnce) {
  EditBoard b;
  b.program("abc\r\n", -1);
  b.host.memory.undelete_length = 3;
  b.begin();
  ASSERT_TRUE(b.finish());
  EXPECT_EQ(b.text(), "abc\r\n\r\n");
  EXPECT_EQ(b.d.current_line, 1);
  EXPECT_EQ(b.host.memory.undelete_length, 0);
  b.d.current_line = -1;
  b.again();
  ASSERT_TRUE(b.finish());
  EXPECT_EQ(b.text(), "abc\r\n\r\n");
}

TEST(EditorLeave, InsertionStateAndDescriptor) {
  struct Case {
    const char* keys;
    bool was_on;
    bool on;
    uint16_t exit_point;
  };
  const Case cases[] = {
      {"<down><f9>", false, true, 9},  // the start of the cursor's line
      {"<f10>", true, false, 0},
      {"<esc>", true, true, 77},  // left alone
      {"<ctrl+k>d", false, false, 0},
  };
  for (const Case& c : cases) {
    EditBoard b;
    b.program(T, 0, 2);
    b.host.insertion = {c.was_on, 77};
    b.begin();
    ASSERT_TRUE(b.finish(c.keys)) << c.keys;
    EXPECT_EQ(b.host.insertion.on, c.on) << c.keys;
    if (c.on) {
      EXPECT_EQ(b.host.insertion.exit_point, c.exit_point) << c.keys;
    }
    EXPECT_EQ(b.result, 0) << c.keys;
  }
  EditBoard b;
  b.program(T, 1, 3);
  b.begin();
  ASSERT_TRUE(b.finish("<esc>"));
  EXPECT_EQ(b.d.top_text, EditBoard::kText);
  // The cursor shape for leaving: scan lines 1 to 6 on the colour adapter.
  EXPECT_EQ(b.h.cursor().start, 1);
  EXPECT_EQ(b.h.cursor().end, 6);
}

TEST(EditorScreen, StatusLineAndText) {
  EditBoard b;
  b.program(T, 1, 2);
  b.set_name("LEDGER");
  b.begin();
  b.keys("");
  std::string status = b.row(24);
  EXPECT_EQ(status.substr(0, 11), "TUTRIX kx²");  // 0xFD
  EXPECT_EQ(status.substr(14, 6), "LEDGER");
  EXPECT_EQ(b.row_trimmed(0), "one two");
  EXPECT_EQ(b.row_trimmed(1), "three");
  b.keys("<ins>");
  status = b.row(24);
  EXPECT_NE(status.find("L2   C3   OVR 99% Free"), std::string::npos) << status;
  EXPECT_NE(status.find(" F10=Exit  K5=help"), std::string::npos) << status;
  EXPECT_EQ(b.h.cursor().row, 1);
  EXPECT_EQ(b.h.cursor().col, 2);
  EXPECT_EQ(b.h.cursor().start, 4);  // overwrite: the lower half
  ASSERT_TRUE(b.finish());
}

TEST(EditorScreen, FreePercentage) {
  struct Case {
    size_t length;
    const char* shown;
  };
  for (Case c : {Case{0, "99% Free"}, Case{8000, "50% Free"}, Case{15990, " 1% Free"}}) {
    EditBoard b;
    std::string t(c.length, 'x');
    for (size_t i = 60; i + 1 < t.size(); i += 62) {
      t[i] = '\r';
      t[i + 1] = '\n';
    }
    b.program(t, 0, 0);
    b.begin();
    b.keys("");
    EXPECT_NE(b.row(24).find(c.shown), std::string::npos) << c.length << ": " << b.row(24);
    ASSERT_TRUE(b.finish());
  }
}

TEST(EditorScreen, HorizontalScrollingAtColumn80) {
  EditBoard b;
  std::string line;
  for (int i = 0; i < 100; ++i) line.push_back(char('0' + i % 10));
  b.program(line + "\r\nshort\r\n\r\n", 0, 0);
  b.begin();
  b.keys("<end>");
  EXPECT_EQ(b.h.cursor().col, 79);
  EXPECT_EQ(b.row(0).substr(0, 79), line.substr(21, 79));
  EXPECT_EQ(b.row_trimmed(1), "");  // "short" is scrolled off too
  b.keys("<home>");
  EXPECT_EQ(b.row(0), line.substr(0, 80));
  EXPECT_EQ(b.row_trimmed(1), "short");
  ASSERT_TRUE(b.finish());
}

TEST(EditorScreen, TabsAndColourMarksTakeTheirColumns) {
  EditBoard b;
  b.program("a\tb\xFF\x4E" "cd\xFF\xFF" "e\r\n\r\n", 0, 0);
  b.begin();
  b.keys("");
  EXPECT_EQ(b.row_trimmed(0), "a       bcde");
  EXPECT_EQ(b.h.attr_at(0, 8), 0x07);
  EXPECT_EQ(b.h.attr_at(0, 9), 0x4E);
  EXPECT_EQ(b.h.attr_at(0, 10), 0x4E);
  EXPECT_EQ(b.h.attr_at(0, 11), 0x07);
  b.keys("<end>");
  EXPECT_NE(b.row(24).find("C13 "), std::string::npos) << b.row(24);
  ASSERT_TRUE(b.finish());
}

TEST(EditorLimits, LineLength) {
  const std::string full(131, 'x');
  struct Case {
    const char* what;
    std::string keys;
    std::string message;  // on row 23, empty = none
    std::string want;
  };
  const Case cases[] = {
      {"a letter gives the message", "y", "< Line TOO LONG >", full + "\r\n\r\n"},
      {"a blank is dropped silently", " ", "", full + "\r\n\r\n"},
      {"Enter still splits", "<enter>", "", full + "\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    EditBoard b;
    b.program(full + "\r\n\r\n", 0, 131);
    b.begin();
    b.keys(c.keys);
    std::string row23 = b.row_trimmed(23);
    if (c.message.empty())
      EXPECT_EQ(row23, "") << c.what;
    else
      EXPECT_NE(row23.find(c.message), std::string::npos) << c.what << ": " << row23;
    ASSERT_TRUE(b.finish("<esc><esc>")) << c.what;
    EXPECT_EQ(b.text(), c.want) << c.what;
  }
}

TEST(EditorLimits, JoiningUpTo131Bytes) {
  struct Case {
    int first, second;
    bool joins;
  };
  for (Case c : {Case{65, 65, true}, Case{65, 66, false}}) {
    EditBoard b;
    std::string a(size_t(c.first), 'a'), z(size_t(c.second), 'z');
    b.program(a + "\r\n" + z + "\r\n\r\n", 0, c.first);
    b.begin();
    b.keys("<del>");
    ASSERT_TRUE(b.finish("<esc><esc>"));
    EXPECT_EQ(b.text(), c.joins ? a + z + "\r\n\r\n" : a + "\r\n" + z + "\r\n\r\n") << c.first + c.second;
  }
}

TEST(EditorLimits, CapacityRefusesEveryInsertion) {
  struct Case {
    const char* what;
    std::string keys;
    std::string after = "<esc><esc>";  // removes the message, leaves
  };
  const Case cases[] = {
      {"typing", "x"},
      {"Enter", "<enter>"},
      {"undelete", "<f1><f2><f2>"},
      {"new line", "<ctrl+n>"},
      // the key that removes the message is dropped, Space ends the entry
      {"special characters", "<f4><f1>", "<esc><space><esc>"},
  };
  for (const Case& c : cases) {
    EditBoard b;
    const std::string t = "abcd\r\nefgh\r\n\r\n";
    b.program(t, 0, 2, 0, uint16_t(t.size()));
    b.begin();
    b.keys(c.keys);
    EXPECT_NE(b.row(23).find("< BUFFER FULL >"), std::string::npos) << c.what << ": " << b.row(23);
    ASSERT_TRUE(b.finish(c.after)) << c.what;
    EXPECT_LE(b.text().size(), t.size()) << c.what;
  }
}

TEST(EditorColourMarks, InsertChangeAndPrompt) {
  {
    EditBoard b;
    b.program("ab\r\n\r\n", 0, 1);
    b.host.colours = {0x4E, 0x1F};
    b.begin();
    b.keys("<shift+f9>");
    b.keys("<shift+f9>");  // right after the mark: changes it
    ASSERT_TRUE(b.finish());
    EXPECT_EQ(b.text(), "a\xFF\x1F" "b\r\n\r\n");
  }
  {
    EditBoard b;
    b.program("ab\r\n\r\n", 0, 1);
    b.begin();  // the colour chosen is the one in effect: nothing
    ASSERT_TRUE(b.finish("<shift+f9><esc>"));
    EXPECT_EQ(b.text(), "ab\r\n\r\n");
    EXPECT_EQ(b.result, 0);
  }
  {
    EditBoard b;
    b.program("a\xFF\x4E" "b\r\n\r\n", 0, 0);
    b.begin();
    b.keys("<right>");
    EXPECT_NE(b.row(23).find("To change colour"), std::string::npos) << b.row(23);
    b.keys("<right>");
    EXPECT_EQ(b.row_trimmed(23), "");
    EXPECT_NE(b.row(24).find("C2 "), std::string::npos) << b.row(24);
    ASSERT_TRUE(b.finish("x<esc>"));
    EXPECT_EQ(b.text(), "a\xFF\x4Ex" "b\r\n\r\n");
    EXPECT_EQ(b.d.current_column, 4);
  }
  {
    EditBoard b;
    b.program("a\xFF\x4E" "b\r\n\r\n", 0, 0);
    b.begin();
    ASSERT_TRUE(b.finish("<right><del><esc>"));
    EXPECT_EQ(b.text(), "ab\r\n\r\n");
  }
}

TEST(EditorClear, ProgramAndWindow) {
  {
    EditBoard b;
    b.program(T, 0, 0);
    b.set_name("OLD");
    b.begin();
    ASSERT_TRUE(b.finish("<shift+f2>y<esc>"));
    EXPECT_EQ(b.text(), ";HEADER\r\n\r\n\r\n");
    EXPECT_EQ(b.mem().read8(pc::FarPtr{EditBoard::kDs, EditBoard::kName}), 0);
    EXPECT_EQ(b.host.resets, 1);
    EXPECT_EQ(b.d.current_line, 2);
  }
  {
    EditBoard b;
    b.program(T, 0, 0);
    b.begin();
    ASSERT_TRUE(b.finish("<shift+f2>n<esc>"));
    EXPECT_EQ(b.text(), T);
    EXPECT_EQ(b.result, 1);  // answered No, yet counted as a change
    EXPECT_EQ(b.host.resets, 0);
  }
  {
    EditBoard b;
    b.window("ab\r\ncd\r\n", 4, 20, 10, 5);
    b.begin();
    ASSERT_TRUE(b.finish("<shift+f2>Y<esc>"));
    EXPECT_EQ(b.text(), "\r\n\r\n\r\n\r\n");
    EXPECT_EQ(b.host.closed, 1);
  }
}

TEST(EditorClear, NeverWritesPastTheSegment) {
  // A text near the segment's end with a capacity that would reach past it:
  // the clear stays inside, nothing at the segment's start is touched.
  EditBoard b;
  b.text_at = 0xFF00;
  b.program(T, 0, 0);
  b.begin();
  b.mem().write8(pc::FarPtr{EditBoard::kDs, 0x0050}, 0x5A);
  ASSERT_TRUE(b.finish("<shift+f2>y<esc>"));
  EXPECT_EQ(b.text(), ";HEADER\r\n\r\n\r\n");
  EXPECT_EQ(b.mem().read8(pc::FarPtr{EditBoard::kDs, 0x0050}), 0x5A);
}

TEST(EditorWindow, OverwriteAndRowLimit) {
  const std::string three = "abc\r\ndef\r\nghi\r\n";
  struct Case {
    const char* what;
    std::string keys;
    std::string want;
    int line, col;
  };
  const Case cases[] = {
      {"overwrite is the default", "XY", "XYc\r\ndef\r\nghi\r\n", 0, 2},
      {"Down on the last row does nothing", "<down><down><down><down>", three, 2, 0},
      {"Enter on the last row inserts nothing", "<down><down><ins><enter>", three, 2, 0},
      {"PgDn is bottom of screen", "<pgdn>", three, 2, 0},
  };
  for (const Case& c : cases) {
    EditBoard b;
    b.window(three, 3, 20, 10, 5);
    b.begin();
    ASSERT_TRUE(b.finish(c.keys + "<esc>")) << c.what;
    EXPECT_EQ(b.text(), c.want) << c.what;
    EXPECT_EQ(b.d.current_line, c.line) << c.what;
    EXPECT_EQ(b.d.current_column, c.col) << c.what;
  }
  EditBoard b;
  b.window("abcdefgh\r\n", 1, 8, 10, 5);
  b.begin();
  b.keys("<end>");
  b.keys("z");
  EXPECT_NE(b.row(23).find("< No room left in Window >"), std::string::npos) << b.row(23);
  ASSERT_TRUE(b.finish("<esc><esc>"));
  EXPECT_EQ(b.text(), "abcdefgh\r\n");
}

TEST(EditorWindow, WordWrap) {
  struct Case {
    const char* what;
    std::string keys;
    std::string want;
  };
  const Case cases[] = {
      {"a letter in the last column carries the word down", "abc defghij",
       "abc \r\ndefghij\r\n\r\n\r\n"},
      {"a blank there breaks before the blank", "abcdefghij k", "abcdefghij\r\n k\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    EditBoard b;
    b.window("\r\n\r\n\r\n", 3, 10, 10, 5);
    b.begin();
    ASSERT_TRUE(b.finish("<ins>" + c.keys + "<esc>")) << c.what;
    EXPECT_EQ(b.text(), c.want) << c.what;
  }
}

TEST(EditorHelp, HelpScreenAndBack) {
  EditBoard b;
  b.program(T, 0, 0);
  b.begin();
  b.stuff(0x4C00);
  EXPECT_EQ(b.row_trimmed(0), "                                Edit Help");
  EXPECT_EQ(b.row_trimmed(24), "                          (Hit any key to return)");
  b.keys("q");
  EXPECT_EQ(b.row_trimmed(0), "one two");
  ASSERT_TRUE(b.finish());
  EXPECT_EQ(b.text(), T);
}

// A text cut at its capacity (a file too large for it) ends without CR
// LF: those last bytes are no line of their own, but they are drawn below
// the last line, and the window shows them when the cursor is on it.
TEST(EditorScreen, TheBytesAfterTheLastLineAreDrawn) {
  std::string full;
  while (full.size() + 62 <= kx::workbench::kProgramCapacity - 4) full += std::string(60, 'x') + "\r\n";
  full += std::string(kx::workbench::kProgramCapacity - full.size(), 'y');  // exactly full
  struct Case {
    const char* what;
    std::string text;
    int line;  // at entry; -1 goes to the end
    std::string keys;
    int row;  // where the tail shows, the cursor on the row above
  } cases[] = {
      {"full text, entered at its end", full, -1, "", 22},
      {"full text, Ctrl+PgDn", full, 0, "<ctrl+pgdn>", 22},
      {"short text, Down to the last line", "one\r\ntwo\r\nyyyy", 0, "<down>", 2},
  };
  for (const Case& c : cases) {
    EditBoard b;
    b.program(c.text, c.line, 0);
    b.begin();
    b.keys(c.keys);
    EXPECT_EQ(b.row_trimmed(c.row), "yyyy") << c.what;
    EXPECT_EQ(b.h.cursor().row, c.row - 1) << c.what;
    EXPECT_NE(b.row_trimmed(c.row - 1), "") << c.what;
    EXPECT_EQ(b.row_trimmed(23), "") << c.what;  // the message row stays free
    ASSERT_TRUE(b.finish()) << c.what;
    EXPECT_EQ(b.text(), c.text) << c.what;
  }
}
