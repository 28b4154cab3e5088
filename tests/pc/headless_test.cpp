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

TEST(Headless, InterruptArrivesWhileANestedFiberRuns) {
  // A resident program's background task: a fiber resumed from the
  // foreground, doing work that reaches safe points.  The timer interrupt
  // must be taken on the task's stack, nested, as on the real machine.
  Headless h;
  Fiber* task_ptr = nullptr;
  std::vector<Fiber*> tick_fibers;
  int task_steps = 0;
  h.boot([&](Pc& p) {
    Machine& m = p.machine;
    m.set_vector(0x1C, m.add_native({0x7000, 0}, [&](Machine&, Regs&) { tick_fibers.push_back(Fiber::current()); }));
    Fiber task([&] {
      for (int i = 0; i < 4; ++i) {
        m.spend(70000);  // a little more than one tick of work
        ++task_steps;
      }
    });
    task_ptr = &task;
    task.resume();
    EXPECT_TRUE(task.finished());
    for (;;) pctest::int16(p, 0x00);
  });
  h.run_for(1.0);
  EXPECT_EQ(task_steps, 4);
  ASSERT_GE(tick_fibers.size(), 4u);
  // The first ticks came while the task ran, on its fiber; later ones on
  // the foreground program's.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tick_fibers[size_t(i)], task_ptr) << i;
  EXPECT_NE(tick_fibers.back(), task_ptr);
  EXPECT_EQ(h.mem().read32(bda::at(bda::tick_count).linear()), 18u);
}

TEST(Headless, IdenticalFastRunsGiveIdenticalScreenAndSound) {
  auto run = [] {
    Headless h;
    h.boot([](Pc& p) {
      for (;;) {
        uint16_t w = pctest::int16(p, 0x00);
        uint8_t c = uint8_t(w);
        if (c == '!') {
          pctest::teletype(p, 0x07);
        } else if (c) {
          pctest::teletype(p, c);
        }
        // Sound a tone whose pitch depends on the tick count.
        Machine& m = p.machine;
        uint16_t div = uint16_t(1000 + (m.mem.read16(bda::at(bda::tick_count)) % 50) * 10);
        m.out(0x43, 0xB6);
        m.out(0x42, uint8_t(div));
        m.out(0x42, uint8_t(div >> 8));
        m.out(0x61, uint8_t(m.in(0x61) | 3));
        bios::wait_until(m, m.now() + 5000);
        m.out(0x61, uint8_t(m.in(0x61) & ~3));
      }
    });
    h.type("The quick brown fox! jumps over\rthe lazy dog!");
    h.key("ctrl+home", 3.0);
    h.type("é½░", 3.5);
    h.run_for(5.0);
    return std::tuple{h.screen_text(), h.speaker_log(), h.cursor().row, h.cursor().col, h.machine().now()};
  };
  auto a = run();
  auto b = run();
  EXPECT_EQ(std::get<0>(a), std::get<0>(b));
  EXPECT_EQ(std::get<1>(a), std::get<1>(b));
  EXPECT_EQ(std::get<2>(a), std::get<2>(b));
  EXPECT_EQ(std::get<3>(a), std::get<3>(b));
  EXPECT_GT(std::get<1>(a).size(), 40u);
  EXPECT_NE(std::get<0>(a).find("the lazy dog"), std::string::npos);
  EXPECT_NE(std::get<0>(a).find("é½░"), std::string::npos);  // typed with Alt + keypad digits
}

TEST(Keys, NamesCombinationsAndCharacters) {
  struct Case {
    const char* combo;
    std::vector<uint8_t> make;
  } cases[] = {
      {"a", {0x1E}},          {"F1", {0x3B}},         {"f12", {0x58}},
      {"enter", {0x1C}},      {"kp5", {0x4C}},        {"kp0", {0x52}},
      {"up", {0xE0, 0x48}},   {"del", {0xE0, 0x53}},  {"alt+rshift", {0x38, 0x36}},
      {"ctrl+home", {0x1D, 0xE0, 0x47}},              {"kpplus", {0x4E}},
      {"scroll", {0x46}},     {"ctrl+alt+del", {0x1D, 0x38, 0xE0, 0x53}},
  };
  for (const Case& c : cases) {
    auto keys = parse_combo(c.combo);
    ASSERT_TRUE(keys) << c.combo;
    std::vector<uint8_t> bytes;
    for (ScanKey k : *keys) append_make(bytes, k);
    EXPECT_EQ(bytes, c.make) << c.combo;
  }
  for (const char* bad : {"", "ctrl+", "f13", "kp", "hyper"}) EXPECT_FALSE(parse_combo(bad)) << bad;
  EXPECT_EQ(key_name(*key_by_name("PgDn")), "pgdn");
  auto s = key_for_char('A');
  ASSERT_TRUE(s);
  EXPECT_EQ(s->key.code, 0x1E);
  EXPECT_TRUE(s->shift);
  EXPECT_EQ(key_for_char(3)->ctrl, true);
  EXPECT_EQ(cp437_to_utf8("\x03\x1b\xb0\xff"), "♥←░\u00A0");
  EXPECT_EQ(unicode_to_cp437(U'╬'), 0xCE);
}
