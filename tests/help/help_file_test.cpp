// The help file's loader: small files in, compacted text and topic tables
// out.  The shipped KXHELP.TXT is checked against the context numbers the
// modules use.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/help_topics.h"
#include "help/help_file.h"

namespace {

using namespace kx::help;
using kx::common::ScreenRect;

// A loaded file: the buffer the tables point into, and what loading printed.
struct Loaded {
  std::vector<uint8_t> buf = std::vector<uint8_t>(kBufferSize, 0);
  HelpTables tables;
  HelpLayout layout;
  std::string printed;
  int count = 0;

  explicit Loaded(const std::string& file, HelpLayout start = {}) : layout(start) {
    const size_t n = std::min(file.size(), kMaxFileBytes);
    std::copy_n(file.begin(), n, buf.begin());
    count = help_build(tables, layout, buf.data(), n, [&](std::string_view s) { printed += s; });
  }
  std::string str(uint16_t off) const { return reinterpret_cast<const char*>(buf.data() + off); }
  const Topic& t(int n) const { return tables.topics[size_t(n)]; }
};

std::string compacted(const std::string& in) {
  std::vector<uint8_t> b(in.begin(), in.end());
  b.push_back(0);
  const size_t n = help_compact(b.data(), in.size());
  return std::string(b.begin(), b.begin() + long(n));
}

struct CompactCase {
  const char* name;
  std::string in, out;
};

TEST(HelpCompact, BraceEscapesAndTerminators) {
  const CompactCase cases[] = {
      {"attribute escapes", "{K1E}Warning{K07} text", "\xFF\x1EWarning\xFF\x07 text"},
      {"lower-case letters", "{k1e}a{x41}", "\xFF\x1E" "aA"},
      {"a character code", "{XC4}{XC4}", "\xC4\xC4"},
      {"closed by a blank", "{X41 B", "AB"},
      {"one digit, blank consumed", "{K7 x", std::string("\xFF\x07x")},
      {"two digits at most", "{K123}", "\xFF\x12" "3}"},
      {"no digits", "{KZ}", std::string("\xFF\x00Z}", 4)},
      {"any other character stays", "{Q}", "Q}"},
      {"a doubled brace is one brace", "{{K1}", "{K1}"},
      {"a brace at the end", "ab{", "ab"},
      {"Ctrl-Z ends the text", "ab\x1A" "cd", "ab"},
      {"a zero byte ends the text", std::string("ab\0cd", 5), "ab"},
      {"the top bit is dropped", "\xC1\xE2", "Ab"},
      {"a Ctrl-Z with the top bit set", "ab\x9A" "cd", "ab"},
      {"an escaped Ctrl-Z is text", "a{X1A}b", "a\x1A" "b"},
      {"a brace before the end of text", "a{\x1A" "b", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(compacted(c.in), c.out) << c.name;
}

TEST(HelpCompact, ADotForEvery4096BytesAndTheRestZeroed) {
  for (auto [size, dots] : {std::pair{100, 0}, {4095, 0}, {4096, 1}, {10000, 2}, {39999, 9}}) {
    std::vector<uint8_t> b(size_t(size) + 1, 'a');
    b[size_t(size)] = 0;
    int got = 0;
    help_compact(b.data(), size_t(size), [&] { ++got; });
    EXPECT_EQ(got, dots) << size;
  }
  std::vector<uint8_t> b = {'{', 'K', '4', '1', '}', 'x', 'y', 'z', 0};
  EXPECT_EQ(help_compact(b.data(), 8), 5u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 5, b.end()), std::vector<uint8_t>(4, 0));
}

struct TopicCase {
  const char* name;
  std::string file;
  int count;
  int number;  // the topic to look at, -1 none
  const char* title;
  const char* keyword;
  ScreenRect window;
  uint8_t text_attr, frame_attr;
  std::vector<int16_t> links;
  const char* text;
};

TEST(HelpParse, TopicLines) {
  const TopicCase cases[] = {
      {"the index example", "!0 Index KEY 10 60 8 3 p\r\n!1 2\r\nFirst line\r\nSecond\r\n", 1, 0, "Index", "KEY",
       {10, 60, 8, 3}, 0x70, 0, {1, 2}, "First line\r\nSecond\r\n"},
      {"@ in the title", "!5 Getting@started GO 1 20 2 2\r\n!0\r\nx\r\n", 1, 5, "Getting started", "GO", {1, 20, 2, 2}, 0,
       0, {}, "x\r\n"},
      {"both attributes as K escapes", "!3 T K 1 1 1 1 {K1E} {K4F}\r\n!\r\n", 1, 3, "T", "K", {1, 1, 1, 1}, 0x1E, 0x4F,
       {}, ""},
      {"ten links at most", "!1 T K 1 1 1 1\r\n!2 3 4 5 6 7 8 9 10 11 12\r\ntext", 1, 1, "T", "K", {1, 1, 1, 1}, 0, 0,
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "text"},
      {"lines ending in a line feed alone", "!2 Two KW 3 30 5 5\n!0 1\nThe text\n", 1, 2, "Two", "KW", {3, 30, 5, 5}, 0,
       0, {0, 1}, "The text\n"},
      {"a title starting with a digit of the number", "!1 1st ONE 1 1 1 1\r\n!\r\n", 1, 1, "1st", "ONE", {1, 1, 1, 1},
       0, 0, {}, ""},
      {"blanks after the mark", "! 4  Wide  KW 1 2 3 4\r\n!\r\nt", 1, 4, "Wide", "KW", {1, 2, 3, 4}, 0, 0, {}, "t"},
      {"the text ends at the next header", "!0 A K 1 1 1 1\r\n!\r\none\r\n!1 B L 1 1 1 1\r\n!\r\ntwo", 2, 0, "A", "K",
       {1, 1, 1, 1}, 0, 0, {}, "one\r\n"},
      {"text before the first topic is nobody's", "preface\r\n!0 A K 1 1 1 1\r\n!\r\nbody", 1, 0, "A", "K",
       {1, 1, 1, 1}, 0, 0, {}, "body"},
      {"a later topic of the same number wins", "!0 A K 1 1 1 1\r\n!\r\na\r\n!0 B L 2 2 2 2\r\n!\r\nb", 2, 0, "B", "L",
       {2, 2, 2, 2}, 0, 0, {}, "b"},
      {"an exclamation mark inside a line is text", "!0 A K 1 1 1 1\r\n!\r\nHi! there\r\n", 1, 0, "A", "K",
       {1, 1, 1, 1}, 0, 0, {}, "Hi! there\r\n"},
      {"an attribute escape is never a line start", "!0 A K 1 1 1 1\r\n!\r\nx{K0A}!y\r\n", 1, 0, "A", "K",
       {1, 1, 1, 1}, 0, 0, {}, "x\xFF\n!y\r\n"},
      {"six fields end loading there", "!0 A K 1 1 1 1\r\n!\r\na\r\n!1 B L 1 1 1\r\n!\r\nb\r\n!2 C M 1 1 1 1\r\n!\r\n", 1,
       1, nullptr, nullptr, {}, 0, 0, {}, nullptr},
      {"topic 70 ends loading", "!0 A K 1 1 1 1\r\n!\r\n!70 B L 1 1 1 1\r\n!\r\n!2 C M 1 1 1 1\r\n!\r\n", 1, 2, nullptr,
       nullptr, {}, 0, 0, {}, nullptr},
      {"a negative topic ends loading", "!-1 B L 1 1 1 1\r\n!\r\n!2 C M 1 1 1 1\r\n!\r\n", 0, 2, nullptr, nullptr, {}, 0,
       0, {}, nullptr},
      {"a topic line without its link line", "!0 A K 1 1 1 1\r\nno link line\r\n", 0, 0, nullptr, nullptr, {}, 0, 0, {},
       nullptr},
      {"a non-number ends loading", "!x0 A K 1 1 1 1\r\n!\r\n", 0, -1, nullptr, nullptr, {}, 0, 0, {}, nullptr},
      {"no header at all", "just some text\r\n", 0, -1, nullptr, nullptr, {}, 0, 0, {}, nullptr},
      {"topics after a Ctrl-Z are not read", "!0 A K 1 1 1 1\r\n!\r\n\x1A!1 B L 1 1 1 1\r\n!\r\n", 1, 1, nullptr, nullptr,
       {}, 0, 0, {}, nullptr},
  };
  for (const auto& c : cases) {
    Loaded l(c.file);
    EXPECT_EQ(l.count, c.count) << c.name;
    if (c.number < 0) continue;
    const Topic& t = l.t(c.number);
    if (!c.title) {
      EXPECT_FALSE(t.defined) << c.name;
      continue;
    }
    ASSERT_TRUE(t.defined) << c.name;
    EXPECT_EQ(l.str(t.title), c.title) << c.name;
    EXPECT_EQ(l.str(t.keyword), c.keyword) << c.name;
    EXPECT_EQ(t.window.rows_m1, c.window.rows_m1) << c.name;
    EXPECT_EQ(t.window.cols_m1, c.window.cols_m1) << c.name;
    EXPECT_EQ(t.window.left, c.window.left) << c.name;
    EXPECT_EQ(t.window.top, c.window.top) << c.name;
    EXPECT_EQ(t.text_attr, c.text_attr) << c.name;
    EXPECT_EQ(t.frame_attr, c.frame_attr) << c.name;
    std::vector<int16_t> links(t.links.begin(), t.links.end());
    std::vector<int16_t> want = c.links;
    want.resize(kMaxLinks, 0);
    EXPECT_EQ(links, want) << c.name;
    EXPECT_EQ(l.str(t.text), c.text) << c.name;
  }
}

struct OptionCase {
  const char* name;
  std::string lines;
  ScreenRect link_window;
  const char* footer;
  const char* printed;
};

TEST(HelpParse, OptionLines) {
  const std::string topic = "!0 A K 1 1 1 1\r\n!\r\n";
  const OptionCase cases[] = {
      {"footer", "!M Quick@Guide\r\n", kDefaultLinkWindow, "Quick Guide", ""},
      {"footer up to a blank", "!M Two words\r\n", kDefaultLinkWindow, "Two", ""},
      {"footer of thirty characters at most", "!M 1234567890123456789012345678901234\r\n", kDefaultLinkWindow,
       "123456789012345678901234567890", ""},
      {"an empty footer changes nothing", "!M \r\n", kDefaultLinkWindow, kDefaultFooter, ""},
      {"a bare M changes nothing", "!M\r\n", kDefaultLinkWindow, kDefaultFooter, ""},
      {"link window", "!O 1 79 0 21\r\n", {1, 79, 0, 21}, kDefaultFooter, " window O :- 1 79 0 21\r\n"},
      {"three numbers keep the top row", "!  O 1 60 5\r\n", {1, 60, 5, 22}, kDefaultFooter,
       " window O :- 1 60 5 22\r\n"},
      {"two numbers are ignored", "!O 1 60\r\n", kDefaultLinkWindow, kDefaultFooter, ""},
      {"a comment", "!C anything at all 1 2 3\r\n", kDefaultLinkWindow, kDefaultFooter, ""},
      {"an unknown option", "!Z 1 2\r\n", kDefaultLinkWindow, kDefaultFooter, "\r\nUnknown option Z"},
      {"lower case is another letter", "!m x\r\n", kDefaultLinkWindow, kDefaultFooter, "\r\nUnknown option m"},
  };
  for (const auto& c : cases) {
    Loaded l(c.lines + topic);
    EXPECT_EQ(l.count, 1) << c.name;
    EXPECT_EQ(l.layout.link_window.rows_m1, c.link_window.rows_m1) << c.name;
    EXPECT_EQ(l.layout.link_window.cols_m1, c.link_window.cols_m1) << c.name;
    EXPECT_EQ(l.layout.link_window.left, c.link_window.left) << c.name;
    EXPECT_EQ(l.layout.link_window.top, c.link_window.top) << c.name;
    EXPECT_STREQ(l.layout.footer, c.footer) << c.name;
    EXPECT_EQ(l.printed, c.printed) << c.name;
  }
}

TEST(HelpParse, AReloadClearsTheTopicsButKeepsTheLayout) {
  Loaded first("!M Guide\r\n!O 1 79 0 20\r\n!0 A K 1 1 1 1\r\n!\r\n!1 B L 1 1 1 1\r\n!\r\n");
  ASSERT_EQ(first.count, 2);
  Loaded second("!1 C M 1 1 1 1\r\n!\r\n", first.layout);
  EXPECT_EQ(second.count, 1);
  EXPECT_FALSE(second.t(0).defined);
  EXPECT_EQ(second.str(second.t(1).title), "C");
  EXPECT_STREQ(second.layout.footer, "Guide");
  EXPECT_EQ(second.layout.link_window.top, 20);
}

TEST(HelpParse, SeventyTopicsAtMost) {
  std::string file;
  for (int i = 0; i < 75; ++i) file += fmt::format("!{} T K 1 1 1 1\r\n!\r\n", i % 70);
  Loaded l(file);
  EXPECT_EQ(l.count, kMaxTopics);
}

// The help file we ship: a topic for every context number a module sets,
// each fitting its window, the window on the screen above the link menu,
// and links only to topics that exist.
TEST(ShippedHelpFile, EveryContextHasATopicThatFitsItsWindow) {
  std::ifstream f(std::string(KX_SOURCE_DIR) + "/help/KXHELP.TXT", std::ios::binary);
  ASSERT_TRUE(f) << "help/KXHELP.TXT";
  const std::string file{std::istreambuf_iterator<char>(f), {}};
  ASSERT_LE(file.size(), kMaxFileBytes) << "the whole file must fit the buffer";
  // Header lines come in pairs, a topic line and then its link line of
  // numbers alone (a word in it would end the links there unseen).
  {
    std::vector<std::string> headers;
    for (size_t at = 0; at < file.size();) {
      size_t end = file.find('\n', at);
      if (end == std::string::npos) end = file.size();
      const std::string line = file.substr(at, end - at);
      if (line.size() > 1 && line[0] == '!' && (std::isdigit(uint8_t(line[1])) || line[1] == ' ' || line[1] == '\r'))
        headers.push_back(line);
      at = end + 1;
    }
    ASSERT_EQ(headers.size() % 2, 0u);
    for (size_t i = 1; i < headers.size(); i += 2)
      EXPECT_EQ(headers[i].find_first_not_of("!0123456789 \r"), std::string::npos) << headers[i - 1] << "\n" << headers[i];
  }
  Loaded l(file);
  EXPECT_EQ(l.printed.find("Unknown option"), std::string::npos) << l.printed;
  for (uint16_t n : kx::common::help_topic::kAll) {
    ASSERT_TRUE(l.t(n).defined) << "no topic " << n;
  }
  for (int n = 0; n < kMaxTopics; ++n) {
    const Topic& t = l.t(n);
    if (!t.defined) continue;
    const ScreenRect& w = t.window;
    // The frame goes one cell around the window; rows 22-24 hold the links.
    EXPECT_GE(w.top, 1) << n;
    EXPECT_GE(w.left, 1) << n;
    EXPECT_LE(w.top + w.rows_m1 + 1, 21) << n;
    EXPECT_LE(w.left + w.cols_m1 + 1, 79) << n;
    EXPECT_LE(int(l.str(t.title).size()), w.cols_m1 - 1) << n;
    EXPECT_NE(l.str(t.keyword), "") << n;
    // The text: one line per row, no line wider than the window.
    const std::string text = l.str(t.text);
    int rows = 0;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      int width = 0;
      for (size_t i = 0; i < line.size(); ++i) {
        if (uint8_t(line[i]) == 0xFF) {
          ++i;
          continue;
        }
        width = line[i] == '\t' ? (width / 8 + 1) * 8 : width + 1;
      }
      EXPECT_LE(width, w.cols_m1 + 1) << "topic " << n << " line " << rows << ": " << line;
      ++rows;
      start = end + 1;
    }
    EXPECT_LE(rows, w.rows_m1 + 1) << "topic " << n << " has more lines than its window rows";
    int links = 0;
    for (int16_t k : t.links) {
      if (k == 0) break;
      ++links;
      EXPECT_TRUE(l.tables.find(k)) << "topic " << n << " links to " << k;
    }
    EXPECT_GT(links, 0) << "topic " << n << " leads nowhere";
  }
}

}  // namespace
