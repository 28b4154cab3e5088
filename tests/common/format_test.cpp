#include <gtest/gtest.h>

#include <cstring>

#include "tests/common/bare.h"

using namespace kx::common;
using kxtest::Bare;

namespace {
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
  return s;
}
}  // namespace

TEST(Printf, Conversions) {
  struct Case {
    const char* format;
    std::vector<FmtArg> args;
    uint16_t base, width;
    const char* shown;  // row 0, trailing blanks cut
  };
  const Case cases[] = {
      {"[%5D]", {-42}, 0, 0, "[  -42]"},
      {"[%05D]", {-42}, 0, 0, "[00-42]"},  // zero padding before the sign
      {"[%-5D]", {7}, 0, 0, "[7    ]"},
      {"[%X]", {-1}, 0, 0, "[FFFF]"},
      {"[%x]", {0xAB}, 0, 0, "[AB]"},
      {"[%G]", {255}, 2, 0, "[11111111]"},
      {"[%G]", {-5}, 0, 0, "[-5]"},     // base 0 means 10: signed
      {"[%G]", {-1}, 16, 0, "[FFFF]"},  // other bases unsigned
      {"[%G]", {35}, 36, 0, "[Z]"},
      {"[%D]", {10}, 16, 4, "[0010]"},  // base and default width switch zero padding on
      {"[%D]", {10}, 0, 4, "[  10]"},
      {"[%2D]", {12345}, 0, 0, "[12345]"},
      {"[%12D]", {5}, 0, 0, "[2D]"},  // one digit of width, then '2' is no conversion
      {"%d%%%c", {3, 'q'}, 0, 0, "3%q"},
      {"[%s|%5S]", {"ab", "cd"}, 0, 0, "[ab|cd]"},  // strings are never padded
      {"%D %D", {-32768, 32767}, 0, 0, "-32768 32767"},
  };
  for (const Case& c : cases) {
    Bare b;
    b.lib.screen.no_snow = 1;
    b.lib.format.number_base = c.base;
    b.lib.format.default_width = c.width;
    console_goto(b.lib, 0, 0);
    console_vprintf(b.lib, c.format, c.args.data(), c.args.size());
    EXPECT_EQ(trimmed(b.row_text(0)), c.shown) << c.format;
  }
}

TEST(Printf, StringEscapesChangeTheAttributeAndStay) {
  Bare b;
  b.lib.screen.no_snow = 1;
  console_goto(b.lib, 0, 0);
  console_printf(b.lib, "a%sd", "b\xFF\x1E" "c");
  EXPECT_EQ(b.row_text(0, 0, 4), "abcd");
  EXPECT_EQ(b.attr(0, 1), 0x0F);
  EXPECT_EQ(b.attr(0, 2), 0x1E);
  EXPECT_EQ(b.attr(0, 3), 0x1E);  // what follows the conversion too
  console_printf(b.lib, "%s!", "\xFF\x70x\xFF\xFFy");
  EXPECT_EQ(b.attr(0, 4), 0x70);
  EXPECT_EQ(b.attr(0, 5), 0x1E);  // back to the attribute in force at the start
  // A string in the machine's memory.
  b.m.mem.write_string({0x3000, 0x10}, "far");
  console_printf(b.lib, "%s", pc::FarPtr{0x3000, 0x10});
  EXPECT_EQ(b.row_text(0, 0, 9), "abcdxy!fa");
  EXPECT_EQ(cursor_get(b.lib), 10);  // hardware cursor follows at the end
  // Printer echo sends the whole string, escapes included.
  b.lib.screen.printer_echo = 1;
  console_printf(b.lib, "%s", "\xFF\x1Eok");
  EXPECT_EQ(b.printed, "\xFF\x1Eok");
}

TEST(Scan, HelpViewerForms) {
  int16_t n = 0, m = 0;
  char w[8] = {}, two[3] = {}, c[1] = {};
  EXPECT_EQ(text_scan("  12 topic -7", "%d %s %d", {&n, {w, sizeof w}, &m}), 3);
  EXPECT_EQ(n, 12);
  EXPECT_STREQ(w, "topic");
  EXPECT_EQ(m, -7);
  EXPECT_EQ(text_scan("ABCD", "%2s%c", {{two, sizeof two}, {c, 1}}), 2);
  EXPECT_STREQ(two, "AB");
  EXPECT_EQ(c[0], 'C');
  EXPECT_EQ(text_scan("#x", "#%c", {{c, 1}}), 1);
  EXPECT_EQ(c[0], 'x');
  EXPECT_EQ(text_scan("abc", "%d", {&n}), 0);
  EXPECT_EQ(text_scan("", "%d", {&n}), -1);
  char tiny[3];
  EXPECT_EQ(text_scan("verylongword", "%s", {{tiny, sizeof tiny}}), 1);  // cut to the buffer
  EXPECT_STREQ(tiny, "ve");
}

TEST(Helpers, NumbersAndHex) {
  uint8_t buf[8];
  EXPECT_EQ(utoa_field(buf, 54321, 4), 3);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "321");
  buf[0] = 'x';
  EXPECT_EQ(utoa_field(buf, 5, 1), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(itoa_field(buf, -123, 8), 4);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "-123");
  EXPECT_EQ(itoa_field(buf, -1, 2), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(itoa_field(buf, -1234, 4), 3);  // the sign and the two low digits
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "-34");
  int16_t v = 0;
  EXPECT_EQ(atoi_prefix(bytes("-42x"), &v), 3);
  EXPECT_EQ(v, -42);
  EXPECT_EQ(atoi_prefix(bytes("+7"), &v), 2);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(atoi_prefix(bytes("70000"), &v), 5);
  EXPECT_EQ(v, int16_t(70000 & 0xFFFF));
  byte_to_hex(0x3C, buf);
  EXPECT_EQ(buf[0], '3');
  EXPECT_EQ(buf[1], 'C');
}

TEST(Helpers, TextSearchCompareAndSets) {
  const uint8_t* s = bytes("hello world");
  EXPECT_EQ(text_find(bytes("wor"), s) - s, 7);  // position 7 counted from 1
  EXPECT_EQ(text_find(bytes("worlds"), s), nullptr);
  EXPECT_EQ(text_find(bytes("lo"), s) - s, 4);
  EXPECT_EQ(text_compare(true, bytes("abc"), bytes("abc")), 0);
  EXPECT_EQ(text_compare(true, bytes("abc"), bytes("abd")), -1);
  EXPECT_EQ(text_compare(true, bytes("abc"), bytes("ABC")), 1);
  EXPECT_EQ(text_compare(false, bytes("abc"), bytes("ABC")), 0);
  EXPECT_EQ(text_compare(false, bytes("ab"), bytes("ABC")), -1);
  EXPECT_EQ(text_compare(false, bytes("abc"), bytes("AB")), 1);
  EXPECT_EQ(text_compare(false, bytes("abD"), bytes("ABb")), 'D' - 'B');
  EXPECT_NE(char_in_set(bytes("0..9A..F"), 'C'), 0);
  EXPECT_EQ(char_in_set(bytes("0..9A..F"), 'G'), 0);
  EXPECT_NE(char_in_set(bytes("a..z"), 'q'), 0);
  EXPECT_EQ(char_in_set(bytes("z..a"), 'q'), 0);  // invalid set
  EXPECT_EQ(char_in_set(bytes("z..a"), 'z'), 0);
  EXPECT_NE(char_in_set(bytes("\x01..\xFF"), 'q'), 0);     // 255 characters: the most a set holds
  EXPECT_EQ(char_in_set(bytes("\x01..\xFF" "q"), 'q'), 0);  // one more: invalid
  EXPECT_EQ(visible_length(bytes("a\xFF\x1E" "bc\xFF\xFF")), 3);
  const uint8_t* t = bytes(" \t x y \t");
  EXPECT_EQ(skip_blanks(t) - t, 3);
  EXPECT_EQ(text_end(t) - t, 6);
  const uint8_t* blanks = bytes("   ");
  EXPECT_EQ(text_end(blanks) - blanks, 1);
}

TEST(Helpers, BoundedCopiesAndFills) {
  uint8_t buf[6];
  EXPECT_EQ(text_copy_bounded(buf, bytes("0123456789"), 6), 5);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "01234");
  uint8_t app[8] = "ab";
  EXPECT_EQ(text_append_bounded(app, bytes("cdefghij"), 8), 5);
  EXPECT_STREQ(reinterpret_cast<char*>(app), "abcdefg");
  EXPECT_EQ(char_upper('q'), 'Q');
  EXPECT_EQ(char_lower('Q'), 'q');
  EXPECT_EQ(char_upper('{'), '{');
  uint8_t mv[8] = "abcdef";
  mem_move(mv, mv + 2, 4);
  EXPECT_STREQ(reinterpret_cast<char*>(mv), "ababcd");
  uint16_t words[3];
  const uint16_t pattern = 0x0720;
  mem_fill_pattern(words, 3, 2, &pattern);
  EXPECT_EQ(words[2], 0x0720);
}
