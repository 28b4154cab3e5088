// The library on the whole substitute PC (devices, BIOS), driven headless.
#include <gtest/gtest.h>

#include "common/library.h"
#include "pc/headless.h"

using namespace kx::common;

namespace {
constexpr pc::FarPtr kArea{0x2000, 0};
}

TEST(OnThePc, SynchronisedWritesProgressInFastTime) {
  pc::Headless h;
  bool done = false;
  h.boot([&](pc::Pc& p) {
    Library lib(p.machine, {kArea, 0});
    video_detect(lib);
    ASSERT_TRUE(lib.screen.synced);  // colour adapter, no_snow 0
    uint64_t t0 = p.machine.now();
    screen_fill(lib, 0x1E2E);
    t0 = p.machine.now();
    screen_write_field(lib, "retrace", 9, 0, 3);
    // Each access waited for a retrace to start: at most about a line each
    // (outside the vertical retrace).
    uint64_t spent = p.machine.now() - t0;
    EXPECT_GT(spent, 0u);
    EXPECT_LE(spent, 10 * pc::crt::kLineCycles + pc::crt::kFrameCycles);
    done = true;
  });
  h.run_for(1);
  ASSERT_TRUE(done);
  EXPECT_EQ(h.char_at(3, 0), 'r');
  EXPECT_EQ(h.char_at(0, 0), '.');
  EXPECT_EQ(h.attr_at(24, 79), 0x1E);
  EXPECT_EQ(h.pc().video.mode_control() & 0x08, 0x08);  // video back on after the fill
}

TEST(OnThePc, SoundQueuePlaysOnTheSpeaker) {
  pc::Headless h;
  bool done = false;
  h.boot([&](pc::Pc& p) {
    Library lib(p.machine, {kArea, 0});
    // The module's timer routine: one sound_tick per tick.
    pc::FarPtr hook = p.machine.add_native(lib.area_at(0x400), [&](pc::Machine&, pc::Regs&) { sound_tick(lib); });
    p.machine.set_vector(0x1C, hook);
    sound(lib, 20, 3);  // 1193182 / 1120 Hz for three ticks
    sound(lib, 0, 9);   // half a second of silence
    sound(lib, 40, 2);
    while (sound_pending(lib) > 0 || lib.sounds.playing) p.machine.idle();
    p.machine.set_vector(0x1C, {});
    done = true;
  });
  h.run_for(3);
  ASSERT_TRUE(done);
  std::vector<std::pair<bool, uint32_t>> heard;
  for (const pc::SpeakerEvent& e : h.speaker_log()) heard.push_back({e.on, e.divisor});
  std::vector<std::pair<bool, uint32_t>> expect = {{true, 1120}, {false, 0}, {true, 2240}, {false, 0}};
  ASSERT_EQ(heard, expect);
  const auto& log = h.speaker_log();
  double tick = 65536.0;
  EXPECT_NEAR(double(log[1].at - log[0].at) / tick, 3, 0.1);
  EXPECT_NEAR(double(log[2].at - log[1].at) / tick, 9, 0.1);
  EXPECT_NEAR(double(log[3].at - log[2].at) / tick, 2, 0.1);
}

TEST(OnThePc, KeyboardHookKeepsKeysFromTheBiosInQueueMode) {
  pc::Headless h;
  std::string got;
  int bios_buffer_after = -1;
  uint8_t line[16] = {};
  int n = -2;
  h.boot([&](pc::Pc& p) {
    pc::Machine& m = p.machine;
    Library lib(m, {kArea, 0});
    keyboard_start(lib);
    // The module's keyboard hook in front of the BIOS handler.
    pc::FarPtr bios09 = m.get_vector(0x09);
    pc::FarPtr hook = m.add_native(lib.area_at(0x400), [&](pc::Machine& mm, pc::Regs& r) {
      if (key_filter(lib)) {
        key_ack(lib);
        return;
      }
      mm.far_call(bios09, r);
    });
    m.set_vector(0x09, hook);
    key_mode_set(lib, KeyMode::Queue);
    for (int i = 0; i < 3; ++i) got.push_back(char(console_getch(lib)));
    bios_buffer_after = pc::bios::buffer_count(m.mem);
    // Ctrl + keypad plus hands the keyboard back to the BIOS.
    while (lib.keys.mode == KeyMode::Queue) m.idle();
    lib.screen.no_snow = 1;
    console_goto(lib, 24, 0);
    n = console_read_line(lib, line, 10);
    m.set_vector(0x09, bios09);
  });
  h.type("aB!");
  h.run_for(1);
  EXPECT_EQ(got, "aB!");
  EXPECT_EQ(bios_buffer_after, 0);
  h.key("ctrl+kpplus");
  h.type("ok\r");
  h.run_for(1);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(reinterpret_cast<char*>(line), "ok");
  EXPECT_EQ(h.row(24).substr(0, 2), "ok");
}
