#include "pc/headless.h"

#include <gtest/gtest.h>

#include "pc/cp437.h"
#include "tests/pc/fixtures.h"

using namespace pc;

TEST(Headless, EchoProgramTypesThroughKeyboardAndVideoBios) {
  Headless h;
  h.boot(pctest::echo_program);
  ASSERT_TRUE(h.type("Hello, World!\rsecond line"));
  ASSERT_TRUE(h.run_until_text("second line", 5));
  EXPECT_EQ(h.screen_lines()[0], "Hello, World!");
  EXPECT_EQ(h.screen_lines()[1], "second line");
  Headless::Cursor c = h.cursor();
  EXPECT_EQ(c.row, 1);
  EXPECT_EQ(c.col, 11);
  EXPECT_EQ(h.attr_at(0, 0), 0x07);
  EXPECT_FALSE(h.run_until_text("never there", 0.5));
}
