// Block marks and block commands, Goto line, search and replace.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>

#include "tests/workbench/editor/board.h"

using kxtest::EditBoard;

namespace {

const std::string B = "aaa bbb ccc\r\nddd\r\n\r\n";

struct Case {
  const char* what;
  std::string text;
  int line, col;
  std::string keys;     // struck first
  std::string message;  // then expected on row 23 ("" = none)
  std::string after;    // then struck (Shift+F7 does nothing: it only removes a message); Esc leaves
  std::string want;
  int want_line, want_col;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EditBoard b;
    b.program(c.text, c.line, c.col);
    b.begin();
    b.keys(c.keys);
    std::string row23 = b.row_trimmed(23);
    if (c.message.empty())
      EXPECT_EQ(row23, "") << c.what;
    else
      EXPECT_NE(row23.find(c.message), std::string::npos) << c.what << ": " << row23;
    b.keys(c.after);
    std::string line = fmt::format("L{}", c.want_line + 1);
    EXPECT_EQ(b.cells(24, 27, int(line.size()) + 1), line + " ") << c.what << ": " << b.row(24);
    ASSERT_TRUE(b.finish("<esc>")) << c.what;
    EXPECT_EQ(b.text(), c.want) << c.what;
    EXPECT_EQ(b.d.current_line, c.want_line) << c.what;
    EXPECT_EQ(b.d.current_column, c.want_col) << c.what;
  }
}

}  // namespace

TEST(EditorBlocks, MarksAndCommands) {
  // The block "bbb " runs from (0, 4) to (0, 8).
  const std::string mark = "<ctrl+right><f7><ctrl+right><f8>";
  run_cases({
      {"copy below", B, 0, 0, mark + "<down><home><f6>", "", "", "aaa bbb ccc\r\nbbb ddd\r\n\r\n", 1, 0},
      {"move below", B, 0, 0, mark + "<down><home><f5>", "", "", "aaa ccc\r\nbbb ddd\r\n\r\n", 1, 0},
      {"move to the start", B, 0, 0, mark + "<home><ctrl+k>v", "", "", "bbb aaa ccc\r\nddd\r\n\r\n", 0, 0},
      {"delete", B, 0, 0, mark + "<shift+f1>", "", "", "aaa ccc\r\nddd\r\n\r\n", 0, 7},
      {"^KB ^KK ^KY", B, 0, 4, "<ctrl+k>b<ctrl+right><ctrl+k>k<ctrl+k>y", "", "", "aaa ccc\r\nddd\r\n\r\n", 0, 7},
      {"copy into itself", B, 0, 0, mark + "<home><right><right><right><right><right><f6>", "", "",
       "aaa bbbb bb ccc\r\nddd\r\n\r\n", 0, 5},
      {"move into itself is refused", B, 0, 0, mark + "<left><left><f5>", "< Invalid Operation >", "<shift+f7>", B, 0, 6},
      {"move onto its own start", B, 0, 0, mark + "<ctrl+left><f5>", "", "", B, 0, 4},
      {"after a copy, F5 moves the copy", B, 0, 0, mark + "<down><home><f6><ctrl+pgdn><f5>", "", "",
       "aaa bbb ccc\r\nddd\r\nbbb \r\n", 2, 0},
      {"F7 twice clears the start", B, 0, 4, "<f7><f7><ctrl+right><f8><shift+f1>", "< Block Not Set >", "<shift+f7>", B, 0,
       8},
      {"end before start: F5", B, 0, 0, "<f8><ctrl+right><f7><f5>", "< Invalid Operation >", "<shift+f7>", B, 0, 4},
      {"end before start: Shift+F1", B, 0, 0, "<f8><ctrl+right><f7><shift+f1>", "< Block Not Set >", "<shift+f7>", B, 0,
       4},
      {"F7 on the zero byte appends a blank", "abc", 0, 3, "<f7>", "", "", "abc ", 0, 3},
      {"a block across lines moves whole", B, 0, 4, "<f7><down><f8><ctrl+pgdn><f5>", "", "",
       "aaa \r\nbbb ccc\r\nddd\r\n", 1, 0},
  });
}

TEST(EditorBlocks, SizeAndRoom) {
  struct Size {
    int bytes;
    const char* message;
  };
  for (Size s : {Size{1999, ""}, Size{2000, "< Block to BIG >"}}) {
    EditBoard b;
    std::string t;
    for (int i = 0; i < 40; ++i) t += std::string(98, char('a' + i % 26)) + "\r\n";  // 100 bytes a line
    t += "\r\n";
    b.program(t, 0, 0);
    b.begin();
    b.keys("<right><f7>");  // from address 1 ...
    std::string go;
    for (int i = 0; i < 20; ++i) go += "<down>";  // ... to 2001
    if (s.bytes == 1999) go += "<left>";
    b.keys(go + "<f8><ctrl+pgdn><f6>");
    if (*s.message)
      EXPECT_NE(b.row(23).find(s.message), std::string::npos) << s.bytes << ": " << b.row(23);
    else
      EXPECT_EQ(b.row_trimmed(23), "") << s.bytes;
    ASSERT_TRUE(b.finish("<esc><esc>"));
    EXPECT_EQ(b.text().size(), t.size() + (*s.message ? 0 : size_t(s.bytes))) << s.bytes;
  }
  EditBoard b;  // a copy that does not fit
  b.program(B, 0, 0, 0, uint16_t(B.size() + 3));
  b.begin();
  b.keys("<ctrl+right><f7><ctrl+right><f8><f6>");
  EXPECT_NE(b.row(23).find("< BUFFER Full >"), std::string::npos) << b.row(23);
  ASSERT_TRUE(b.finish("<esc><esc>"));
  EXPECT_EQ(b.text(), B);
}

TEST(EditorBlocks, BlockIsShownInTheBlockAttributes) {
  EditBoard b;
  b.program(B, 0, 4);
  b.begin();
  b.keys("<f7>");
  EXPECT_EQ(b.h.attr_at(0, 4), 0x87);  // start mark's character: blink toggled
  EXPECT_EQ(b.h.attr_at(0, 5), 0x07);
  b.keys("<ctrl+right><f8>");
  for (int x = 4; x < 8; ++x) EXPECT_EQ(b.h.attr_at(0, x), 0x0F) << x;  // the body: intensity toggled
  EXPECT_EQ(b.h.attr_at(0, 8), 0x07);
  b.keys("<ctrl+k>h");
  EXPECT_EQ(b.h.attr_at(0, 5), 0x07);
  ASSERT_TRUE(b.finish());
}

TEST(EditorGoto, Lines) {
  std::string t;
  for (int i = 1; i <= 60; ++i) t += "line " + std::to_string(i) + "\r\n";
  struct G {
    const char* number;
    int line, top;
  };
  for (G g : {G{"1", 0, 0}, G{"0", 0, 0}, G{"30", 29, 17}, G{"3<backspace>40", 39, 27}, G{"999", 59, 47}}) {
    EditBoard b;
    b.program(t, 5, 2);
    b.begin();
    ASSERT_TRUE(b.finish("<shift+f3>" + std::string(g.number) + "<enter><esc>")) << g.number;
    EXPECT_EQ(b.d.current_line, g.line) << g.number;
    EXPECT_EQ(b.d.top_line, g.top) << g.number;
  }
  EditBoard b;
  b.program(t, 5, 2);
  b.begin();
  ASSERT_TRUE(b.finish("<shift+f3>30<esc><esc>"));
  EXPECT_EQ(b.d.current_line, 5);
}

TEST(EditorSearch, FindAndReplace) {
  const std::string S = "ab ab ab\r\nab\r\n\r\n";
  run_cases({
      {"search moves past the match", S, 0, 1, "<shift+f5>ab<enter><enter>", "", "", S, 0, 5},
      {"^QF", S, 0, 0, "<ctrl+q>fab<enter><enter>", "", "", S, 0, 2},
      {"repeat count 3", S, 0, 0, "<shift+f5>ab<enter>3<enter>", "", "", S, 0, 8},
      {"repeat count past the last match ends at the end", S, 0, 0, "<shift+f5>ab<enter>9<enter>", "", "", S, 2,
       0},
      {"^L repeats from the cursor", S, 0, 0, "<shift+f5>ab<enter><enter><ctrl+l>", "", "", S, 0, 5},
      {"a plain search ignores N and G", S, 0, 4, "<shift+f5>ab<enter>ng<enter>", "", "", S, 0, 8},
      {"upper case is not lower case", S, 0, 0, "<shift+f5>AB<enter><enter>", "", "<esc>", S, 0, 0},
      {"replace NG everywhere, no questions", S, 0, 4, "<shift+f6>ab<enter>xyz<enter>ng<enter>", "", "",
       "xyz xyz xyz\r\nxyz\r\n\r\n", 2, 0},
      {"replace G asks: y n y y", S, 0, 0, "<shift+f6>ab<enter>X<enter>g<enter>ynyy", "", "",
       "X ab X\r\nX\r\n\r\n", 2, 0},
      {"replace once from the cursor", S, 0, 1, "<shift+f6>ab<enter>Q<enter>n<enter>", "", "",
       "ab Q ab\r\nab\r\n\r\n", 0, 4},
      {"replace with nothing", S, 0, 0, "<ctrl+q>aab<enter><enter>2n<enter>", "", "", "  ab\r\nab\r\n\r\n", 0, 1},
      {"^L after a confirmed replace asks again", S, 0, 0, "<shift+f6>ab<enter>X<enter><enter>y<ctrl+l>y", "", "",
       "X X ab\r\nab\r\n\r\n", 0, 3},
      {"Esc at the string", S, 0, 1, "<shift+f6>ab<esc>", "", "", S, 0, 1},
      {"Esc at the options", S, 0, 1, "<shift+f6>ab<enter>c<enter>1<esc>", "", "", S, 0, 1},
      {"ignore case is not there", S, 0, 0, "<shift+f5>ab<enter>u", "< Ignore Case Not yet implemented >",
       "<enter>", S, 0, 2},
  });
}

TEST(EditorSearch, NotFoundWaitsForEsc) {
  EditBoard b;
  b.program("abc\r\n\r\n", 0, 1);
  b.begin();
  b.keys("<shift+f5>zz<enter><enter>");
  EXPECT_NE(b.row(20).find("String zz Not FOUND    Hit <Esc> to continue"), std::string::npos) << b.row(20);
  b.keys("x");  // only Esc ends the wait
  ASSERT_TRUE(b.finish("<esc><esc>"));
  EXPECT_EQ(b.text(), "abc\r\n\r\n");
  EXPECT_EQ(b.d.current_column, 1);
}

TEST(EditorSearch, ReplacementThatOutgrowsTheCapacity) {
  EditBoard b;
  const std::string t = "aaaaaaaaaa\r\n\r\n";
  b.program(t, 0, 0, 0, 30);
  b.begin();
  b.keys("<shift+f6>a<enter>aaaa<enter>ng<enter>");
  EXPECT_NE(b.row(23).find("< BUFFER FULL >"), std::string::npos) << b.row(23);
  ASSERT_TRUE(b.finish("<esc><esc>"));
  std::string got = b.text();
  EXPECT_LE(got.size(), 30u);
  EXPECT_EQ(got.substr(got.size() - 4), "\r\n\r\n");
  EXPECT_EQ(got.find_first_not_of('a'), got.size() - 4);  // only whole replacements
}

TEST(EditorSearch, NeverSplitsAColourMark) {
  EditBoard b;
  b.program("x\xFF" "Ay A\r\n\r\n", 0, 0);  // the mark's attribute byte is 'A'
  b.begin();
  ASSERT_TRUE(b.finish("<shift+f6>A<enter>B<enter>ng<enter><esc>"));
  EXPECT_EQ(b.text(), "x\xFF" "Ay B\r\n\r\n");
}
