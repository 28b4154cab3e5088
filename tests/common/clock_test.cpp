#include <gtest/gtest.h>

#include "tests/common/bare.h"

using namespace kx::common;
using kxtest::Bare;

namespace {
void pass_midnight(Bare& b) { b.m.mem.write8(pc::bda::at(pc::bda::midnight_flag), 1); }
}  // namespace

TEST(Calendar, DayChangesAtMidnight) {
  struct Case {
    int y, m, d, wd;
    int y2, m2, d2, wd2;
  };
  for (Case c : {Case{1999, 12, 31, 5, 2000, 1, 1, 6}, Case{2023, 2, 28, 2, 2023, 3, 1, 3},
                 Case{2024, 2, 28, 3, 2024, 3, 1, 4},  // February always has 28 days
                 Case{2024, 4, 30, 6, 2024, 5, 1, 0}, Case{2024, 5, 30, 4, 2024, 5, 31, 5}}) {
    Bare b;
    date_set(b.lib, c.y, c.m, c.d, c.wd);
    date_update(b.lib);
    EXPECT_EQ(date_day(b.lib), c.d);  // nothing passed yet
    pass_midnight(b);
    EXPECT_EQ(date_update(b.lib), (c.m2 << 8) | c.d2);
    EXPECT_EQ(date_year(b.lib), c.y2);
    EXPECT_EQ(date_month(b.lib), c.m2);
    EXPECT_EQ(b.lib.calendar.weekday, c.wd2);
  }
}

TEST(Calendar, MidnightCountedOnceAndLeftForDos) {
  Bare b;
  date_set(b.lib, 2024, 6, 10, 1);
  b.m.mem.write32(pc::bda::at(pc::bda::tick_count).linear(), 0x00010002);
  EXPECT_EQ(clock_read(b.lib), 0x00010002u);
  pass_midnight(b);
  clock_read(b.lib);
  clock_read(b.lib);  // the BIOS still reports the day change: not a second day
  EXPECT_EQ(b.m.mem.read8(pc::bda::at(pc::bda::midnight_flag)), 1);  // DOS will still see it
  date_update(b.lib);
  EXPECT_EQ(date_day(b.lib), 11);
  // DOS reads the clock and clears the flag; the next midnight counts again.
  b.m.mem.write8(pc::bda::at(pc::bda::midnight_flag), 0);
  date_update(b.lib);
  EXPECT_EQ(date_day(b.lib), 11);
  pass_midnight(b);
  date_update(b.lib);
  EXPECT_EQ(date_day(b.lib), 12);
}

TEST(Sound, QueueHoldsThirtyNineNotes) {
  Bare b;
  EXPECT_EQ(sound(b.lib, -1, 5), -1);  // negative: nothing queued
  EXPECT_EQ(sound_pending(b.lib), 0);
  for (int i = 0; i < 39; ++i) EXPECT_EQ(sound(b.lib, 10 + i, 1), -1) << i;
  EXPECT_EQ(sound(b.lib, 100, 1), 0);
  EXPECT_EQ(sound_pending(b.lib), 39);
}

TEST(Sound, TickPlaysNotesThroughChannelTwo) {
  Bare b;
  sound(b.lib, 20, 2);  // divisor 1120 for two ticks
  sound(b.lib, 0, 0);   // a rest of one tick (duration 0 counts as 1)
  sound(b.lib, 30, 1);  // divisor 1680
  EXPECT_EQ(b.ports.written_to(0x43), (std::vector<uint8_t>{0xB6}));
  std::vector<std::pair<bool, uint16_t>> heard;  // per tick: speaker on, divisor loaded last
  uint16_t divisor = 0;
  for (int t = 0; t < 6; ++t) {
    b.ports.writes.clear();
    sound_tick(b.lib);
    auto bytes42 = b.ports.written_to(0x42);
    if (bytes42.size() == 2) divisor = uint16_t(bytes42[0] | (bytes42[1] << 8));
    heard.push_back({(b.ports.p61 & 3) == 3, divisor});
  }
  std::vector<std::pair<bool, uint16_t>> expect = {
      {true, 1120}, {true, 1120}, {false, 1120}, {true, 1680}, {false, 1680}, {false, 1680}};
  EXPECT_EQ(heard, expect);
  EXPECT_EQ(sound_pending(b.lib), 0);
}

TEST(Sound, StopSilencesAndDropsTheTune) {
  Bare b;
  for (int i = 0; i < 5; ++i) sound(b.lib, 10, 10);
  sound_tick(b.lib);
  EXPECT_EQ(b.ports.p61 & 3, 3);
  sound_stop(b.lib);
  EXPECT_EQ(b.ports.p61 & 3, 0);
  EXPECT_EQ(sound_pending(b.lib), 0);
  sound_tick(b.lib);
  EXPECT_EQ(b.ports.p61 & 3, 0);
}
