// The viewer's screens over a known screen: one topic drawn, the
// interactive help walked by keys, and the screen given back exactly.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <deque>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "help/viewer.h"
#include "tests/common/bare.h"

namespace {

using namespace kx::help;
using kxtest::Bare;

constexpr uint16_t kEsc = 0x011B, kEnter = 0x1C0D, kSpace = 0x3920, kCtrlR = 0x1312;
constexpr uint16_t kRight = 0x4D00, kLeft = 0x4B00, kUp = 0x4800, kDown = 0x5000, kHome = 0x4700, kEnd = 0x4F00;
constexpr uint16_t kHelpKey = 0x4C00;

struct Viewer {
  Bare b;
  std::vector<uint8_t> buf = std::vector<uint8_t>(kBufferSize, 0);
  HelpTables tables;
  HelpLayout layout;
  std::deque<uint16_t> keys;
  // The top frame line of the topics' window each time a key was read.
  std::vector<std::string> seen;
  int reloads = 0;

  explicit Viewer(const std::string& file) {
    load(file);
    // A screen with something in every cell, to see what comes back.
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) b.set_cell(r, c, uint16_t(('a' + (r + c) % 26) | (((r * 7 + c) % 0x7F + 1) << 8)));
    kx::common::cursor_set(b.lib, 5, 9);
  }
  void load(const std::string& file) {
    std::fill(buf.begin(), buf.end(), 0);
    std::copy(file.begin(), file.end(), buf.begin());
    help_build(tables, layout, buf.data(), file.size());
  }
  HelpView view() const { return {tables, layout, buf.data()}; }
  std::vector<uint16_t> cells() const {
    std::vector<uint16_t> v;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) v.push_back(b.cell(r, c));
    return v;
  }
  std::string trimmed(int row, int col = 0, int n = 80) const {
    std::string s = b.row_text(row, col, n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  void run(int first) {
    InteractiveHooks hooks;
    hooks.read_key = [this] {
      seen.push_back(b.row_text(2, 9, 22));
      if (keys.empty()) return kEsc;
      uint16_t k = keys.front();
      keys.pop_front();
      return k;
    };
    hooks.reload = [this] { ++reloads; };
    help_interactive(b.lib, view(), first, hooks);
  }
};

// Topic n is titled "Tn" and lies in the same window, so its title shows on
// row 2 between frame lines.
std::string topic(int n, const std::string& links, const std::string& attrs = "") {
  return fmt::format("!{0} T{0} KW{0} 3 19 10 3{1}\r\n!{2}\r\nText of {0}\r\n", n, attrs, links);
}

// The frame's top line from its corner at column 9: the title centred
// over columns 10-29.
std::string title_row(int n) {
  const std::string t = fmt::format("T{}", n);
  const size_t left = (19 - t.size()) / 2;
  return fmt::format("\xDA{}{}{}\xBF", std::string(left, '\xC4'), t, std::string(20 - left - t.size(), '\xC4'));
}

TEST(HelpView, ShowsATopicInItsWindow) {
  Viewer v("!0 Index KEY 10 60 8 3 p\r\n!1 2\r\nFirst line\r\n\tTabbed\r\n");
  help_show_topic(v.b.lib, v.view(), 0);
  // A single-line frame one cell around 11 x 61 cells at column 8, row 3.
  EXPECT_EQ(v.b.cell(2, 7), 0x0FDA);
  EXPECT_EQ(v.b.cell(2, 69), 0x0FBF);
  EXPECT_EQ(v.b.cell(14, 7), 0x0FC0);
  EXPECT_EQ(v.b.cell(14, 69), 0x0FD9);
  EXPECT_EQ(v.b.cell(8, 7), 0x0FB3);
  EXPECT_EQ(v.trimmed(3, 8, 61), "First line");
  EXPECT_EQ(v.trimmed(4, 8, 61), "        Tabbed");
  EXPECT_EQ(v.trimmed(13, 8, 61), "");  // rows past the text are blanked
  for (int c = 8; c <= 68; ++c) EXPECT_EQ(v.b.attr(3, c), 0x70) << c;
  EXPECT_EQ(v.b.cell(3, 70) & 0xFF, uint16_t('a' + (3 + 70) % 26)) << "nothing right of the frame";
  // The cursor waits on the top line where the title goes.
  EXPECT_EQ(kx::common::cursor_get(v.b.lib), (2 << 8) | (8 + (60 - 5) / 2));
}

TEST(HelpView, AttributeEscapesColourTheText) {
  Viewer v("!0 T K 0 19 1 1\r\n!\r\n{K1E}Warning{K07} text\r\n");
  help_show_topic(v.b.lib, v.view(), 0);
  EXPECT_EQ(v.trimmed(1, 1, 20), "Warning text");
  for (int c = 1; c < 8; ++c) EXPECT_EQ(v.b.attr(1, c), 0x1E) << c;
  for (int c = 8; c < 21; ++c) EXPECT_EQ(v.b.attr(1, c), 0x07) << c;
}

TEST(HelpView, TheInteractiveScreenAndItsRestore) {
  Viewer v("!M Quick@Guide\r\n" + topic(0, "1 2 3") + topic(1, "0") + topic(2, "0") + topic(3, "0"));
  const auto before = v.cells();
  const uint16_t cursor = kx::common::cursor_get(v.b.lib);
  std::vector<uint16_t> during;
  InteractiveHooks hooks;
  hooks.read_key = [&] {
    during = v.cells();
    return kEsc;
  };
  help_interactive(v.b.lib, v.view(), 0, hooks);
  ASSERT_FALSE(during.empty());
  auto at = [&](int r, int c) { return during[size_t(r * 80 + c)]; };
  // The title on the frame's top line in 0x70.
  EXPECT_EQ(at(2, 18), 0x7054);  // 'T'
  EXPECT_EQ(at(2, 19), 0x7030);  // '0'
  // Footer and keyword on the bottom frame line from column left + 1.
  std::string footer;
  for (int c = 11; c < 11 + 15; ++c) footer.push_back(char(at(7, c) & 0xFF));
  EXPECT_EQ(footer, "Quick Guide KW0");
  EXPECT_EQ(at(7, 11) >> 8, 0x70);
  // The double line above the link menu, in 0x47 before any topic.
  for (int c = 0; c < 80; ++c) EXPECT_EQ(at(22, c), 0x47CD) << c;
  // The links, the current one in 0x70, the rest in 0x0F on a blanked row.
  EXPECT_EQ(at(23, 0), 0x7054);
  EXPECT_EQ(at(23, 16), 0x0F54);
  EXPECT_EQ(at(23, 17), 0x0F32);
  EXPECT_EQ(at(23, 32), 0x0F54);
  EXPECT_EQ(at(23, 48), 0x0F20);
  EXPECT_EQ(at(24, 0), 0x0F20);
  // Esc gives back every cell and the cursor.
  EXPECT_EQ(v.cells(), before);
  EXPECT_EQ(kx::common::cursor_get(v.b.lib), cursor);
}

struct NavCase {
  const char* name;
  int links;  // topic 0 links to topics 1 .. links
  std::vector<uint16_t> keys;
  int reached;
};

TEST(HelpView, TheLinkMenuKeys) {
  const NavCase cases[] = {
      {"Enter takes the first link", 3, {kEnter}, 1},
      {"Right", 3, {kRight, kEnter}, 2},
      {"Space", 3, {kSpace, kEnter}, 2},
      {"Right on the last goes to the first", 3, {kRight, kRight, kRight, kEnter}, 1},
      {"Left from the first goes to the last", 3, {kLeft, kEnter}, 3},
      {"Down from link 2 of three stays on the last", 3, {kRight, kRight, kDown, kEnter}, 3},
      {"Down from link 0 of three goes to the last", 3, {kDown, kEnter}, 3},
      {"Up from the first row stays", 3, {kRight, kUp, kEnter}, 2},
      {"End then Home", 3, {kEnd, kHome, kEnter}, 1},
      {"End", 7, {kEnd, kEnter}, 7},
      {"Down to the second row", 7, {kRight, kDown, kEnter}, 7},
      {"Down and Up", 7, {kDown, kUp, kEnter}, 1},
      {"Left to the last of ten", 10, {kLeft, kEnter}, 10},
  };
  for (const auto& c : cases) {
    std::string links, file;
    for (int i = 1; i <= c.links; ++i) links += std::to_string(i) + " ";
    file = topic(0, links);
    for (int i = 1; i <= 10; ++i) file += topic(i, "0");
    Viewer v(file);
    v.keys.assign(c.keys.begin(), c.keys.end());
    v.run(0);
    ASSERT_GE(v.seen.size(), 2u) << c.name;
    EXPECT_EQ(v.seen.back(), title_row(c.reached)) << c.name;
  }
}

TEST(HelpView, AnyOtherKeyBeepsAndShowsTopicZero) {
  Viewer v(topic(0, "1") + topic(1, "0"));
  v.keys = {kEnter, 'x', kEnter, kHelpKey};
  v.run(0);
  ASSERT_EQ(v.seen.size(), 5u);
  EXPECT_EQ(v.seen[1], title_row(1));
  EXPECT_EQ(v.seen[2], title_row(0)) << "x: topic 0";
  EXPECT_EQ(v.seen[3], title_row(1));
  EXPECT_EQ(v.seen[4], title_row(0)) << "the help key has no meaning of its own";
  EXPECT_EQ(v.b.bells, 2);
}

TEST(HelpView, UndefinedTopicsEndTheHelp) {
  {
    Viewer v(topic(0, "1"));
    const auto before = v.cells();
    for (int first : {1, 69, 70, -1, 32767}) {
      v.run(first);
      EXPECT_TRUE(v.seen.empty()) << first;
      EXPECT_EQ(v.cells(), before) << first;
    }
  }
  {
    // A link to a topic that is not there ends the help from the menu.
    Viewer v(topic(0, "5 -3") + topic(5, "0"));
    const auto before = v.cells();
    v.keys = {kRight, kEnter};  // -3: no topic at all
    v.run(0);
    EXPECT_EQ(v.seen.size(), 2u);
    EXPECT_EQ(v.cells(), before);
  }
  {
    // No links: Enter shows topic 0 again.
    Viewer v(topic(0, ""));
    v.keys = {kRight, kEnter};
    v.run(0);
    ASSERT_EQ(v.seen.size(), 3u);
    EXPECT_EQ(v.seen[2], title_row(0));
  }
}

TEST(HelpView, CtrlRReloadsAndTheMenuGoesOn) {
  Viewer v(topic(0, "1") + topic(1, "0"));
  v.keys = {kCtrlR, kEnter};
  v.run(0);
  EXPECT_EQ(v.reloads, 1);
  ASSERT_EQ(v.seen.size(), 3u);
  EXPECT_EQ(v.seen[1], title_row(0)) << "still in the same menu";
  EXPECT_EQ(v.seen[2], title_row(1));
}

TEST(HelpView, TheLinkLineTakesThePreviousTopicsFrameColour) {
  Viewer v(topic(0, "1", " p O") + topic(1, "0"));
  std::vector<uint16_t> rows22, texts;
  InteractiveHooks hooks;
  int n = 0;
  hooks.read_key = [&] {
    rows22.push_back(v.b.cell(22, 40));
    texts.push_back(v.b.cell(3, 10));
    return ++n == 1 ? kEnter : kEsc;
  };
  help_interactive(v.b.lib, v.view(), 0, hooks);
  ASSERT_EQ(rows22.size(), 2u);
  EXPECT_EQ(rows22[0], 0x47CD);
  EXPECT_EQ(rows22[1], 0x4FCD);  // topic 0's frame attribute 'O'
  EXPECT_EQ(texts[0], 0x7054) << "topic 0 in its own text colour";
  EXPECT_EQ(texts[1], 0x0754) << "topic 1 in the default one";
}

TEST(HelpView, WindowsPastTheScreenAreCut) {
  // Video memory after the visible page must stay as it is.
  const std::string files[] = {
      "!0 Big K 100 200 -5 -5 p\r\n!1\r\n" + std::string(2000, 'x') + "\r\n",
      "!0 Big K 30000 30000 70 20\r\n!1\r\nline\r\nline\r\nline\r\nline\r\nline\r\nline\r\nline\r\n",
      "!0 " + std::string(100, 'L') + " K 1 1 78 24\r\n!1\r\ntext\r\n",
      "!O 100 100 -4 -9\r\n!0 T K -3 -3 -3 -3\r\n!1\r\ntext\r\n",
  };
  for (const auto& f : files) {
    Viewer v(f);
    const pc::FarPtr after{0xB800, 4000};
    for (int i = 0; i < 4096; ++i) v.b.m.mem.write8(after + i, 0x55);
    const auto before = v.cells();
    v.keys = {kRight, kCtrlR, kEnter};
    v.run(0);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(v.b.m.mem.read8(after + i), 0x55) << i;
    EXPECT_EQ(v.cells(), before);
  }
}

}  // namespace
