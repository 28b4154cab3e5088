#include <gtest/gtest.h>

#include <vector>

#include "pc/devices/pic.h"
#include "pc/headless.h"
#include "pc/pc.h"

using namespace pc;

namespace {
void program_master(Machine& m, uint8_t base) {
  m.out(0x20, 0x11);
  m.out(0x21, base);
  m.out(0x21, 0x04);
  m.out(0x21, 0x01);
}
}  // namespace

TEST(Pic, MovedVectorBaseAndEoiNesting) {
  Machine m;
  PicSystem pic;
  pic.attach(m);
  m.cli();  // the test takes the acknowledges itself
  program_master(m, 0x80);
  EXPECT_EQ(m.in(0x21), 0x00);  // ICW1 cleared the mask
  EXPECT_EQ(pic.controller(0).vector_base(), 0x80);

  pic.raise(1);
  ASSERT_TRUE(pic.intr());
  EXPECT_EQ(pic.inta(), 0x81);
  pic.raise(1);                 // same level again: waits
  EXPECT_FALSE(pic.intr());
  pic.raise(0);                 // higher priority nests
  ASSERT_TRUE(pic.intr());
  EXPECT_EQ(pic.inta(), 0x80);
  m.out(0x20, 0x0B);            // OCW3: read ISR
  EXPECT_EQ(m.in(0x20), 0x03);
  m.out(0x20, 0x20);            // non-specific EOI ends IRQ0, the innermost
  m.out(0x20, 0x0B);
  EXPECT_EQ(m.in(0x20), 0x02);
  EXPECT_FALSE(pic.intr());     // IRQ1 still in service
  m.out(0x20, 0x61);            // specific EOI for IRQ1
  ASSERT_TRUE(pic.intr());
  EXPECT_EQ(pic.inta(), 0x81);
  m.out(0x20, 0x61);

  // Masking through OCW1.
  m.out(0x21, 0x01);
  pic.raise(0);
  EXPECT_FALSE(pic.intr());
  m.out(0x21, 0x00);
  EXPECT_EQ(pic.inta(), 0x80);
  m.out(0x20, 0x20);

  // A slave request arrives through the master's cascade input 2.
  m.out(0xA0, 0x11);
  m.out(0xA1, 0x70);
  m.out(0xA1, 0x02);
  m.out(0xA1, 0x01);
  pic.raise(8 + 3);
  ASSERT_TRUE(pic.intr());
  EXPECT_EQ(pic.inta(), 0x73);
  EXPECT_TRUE(pic.in_service(11));
  EXPECT_TRUE(pic.in_service(2));
  m.out(0xA0, 0x20);
  m.out(0x20, 0x20);
  EXPECT_FALSE(pic.in_service(2));
}

TEST(Pic, SpecialMaskModeLetsLowerLevelsIn) {
  Machine m;
  PicSystem pic;
  pic.attach(m);
  m.cli();
  program_master(m, 0x08);
  pic.raise(0);
  EXPECT_EQ(pic.inta(), 0x08);
  pic.raise(3);
  EXPECT_FALSE(pic.intr());  // fully nested: IRQ0 in service blocks IRQ3
  m.out(0x21, 0x01);         // mask the level in service
  m.out(0x20, 0x68);         // OCW3: set special mask mode
  ASSERT_TRUE(pic.intr());
  EXPECT_EQ(pic.inta(), 0x0B);
  EXPECT_EQ(pic.controller(0).isr(), 0x09);
  // A non-specific EOI in special mask mode passes over the masked IRQ0
  // and ends IRQ3; with nothing unmasked left in service it ends nothing.
  m.out(0x20, 0x20);
  EXPECT_EQ(pic.controller(0).isr(), 0x01);
  m.out(0x20, 0x20);
  EXPECT_EQ(pic.controller(0).isr(), 0x01);
  m.out(0x20, 0x48);         // reset special mask mode
  m.out(0x20, 0x20);         // now the plain EOI reaches IRQ0
  EXPECT_EQ(pic.controller(0).isr(), 0x00);
}

TEST(Pic, PriorityRotationAndPoll) {
  Machine m;
  PicSystem pic;
  pic.attach(m);
  m.cli();
  program_master(m, 0x08);
  auto take = [&] { return pic.intr() ? int(pic.inta() & 7) : -1; };
  // Set priority with IRQ2 lowest: IRQ3 is now the highest, IRQ0 below it.
  m.out(0x20, 0xC2);
  pic.raise(0);
  pic.raise(3);
  EXPECT_EQ(take(), 3);
  EXPECT_EQ(take(), -1);  // IRQ0 ranks below IRQ3 in service
  m.out(0x20, 0x20);      // the non-specific EOI ends IRQ3
  EXPECT_EQ(take(), 0);
  // Rotate on non-specific EOI: IRQ0 becomes the lowest, IRQ1 the highest.
  m.out(0x20, 0xA0);
  pic.raise(0);
  pic.raise(7);
  pic.raise(1);
  EXPECT_EQ(take(), 1);
  m.out(0x20, 0xE1);  // rotate on specific EOI 1: IRQ2 now highest
  EXPECT_EQ(take(), 7);
  m.out(0x20, 0x67);
  EXPECT_EQ(take(), 0);
  m.out(0x20, 0x60);
  // Poll: the next read of the command port acknowledges the highest request.
  pic.raise(5);
  m.out(0x20, 0x0C);
  EXPECT_EQ(m.in(0x20), 0x85);
  EXPECT_EQ(pic.controller(0).isr(), 0x20);
  m.out(0x20, 0x0C);
  EXPECT_EQ(m.in(0x20) & 0x80, 0);  // nothing requesting
}

TEST(Pic, RebasedTimerReachesTheNewVectorThroughTheMachine) {
  Pc p;
  p.power_on();
  Machine& m = p.machine;
  int at_base = 0;
  FarPtr home = m.get_vector(0x08);
  m.set_vector(0x80, m.add_native({0x6000, 0x10}, [&, home](Machine& mm, Regs& r) {
    ++at_base;
    mm.far_call(home, r);  // pass on to the BIOS, as a relocating handler does
  }));
  m.cli();
  uint8_t mask = m.in(0x21);
  program_master(m, 0x80);
  m.out(0x21, mask);
  m.sti();
  p.run_for(seconds_to_cycles(1.0));
  EXPECT_EQ(at_base, 18);
  EXPECT_EQ(p.mem().read32(bda::at(bda::tick_count).linear()), 18u);
}

TEST(Pit, TickRatesFollowTheDivisor) {
  struct Case {
    uint32_t divisor;  // 0 = leave the BIOS's 65,536
    uint64_t ticks_in_10s;
  };
  for (Case c : {Case{0, 182}, Case{8192, 1456}, Case{32768, 364}}) {
    Pc p;
    p.power_on();
    if (c.divisor) {
      p.machine.out(0x43, 0x36);
      p.machine.out(0x40, uint8_t(c.divisor));
      p.machine.out(0x40, uint8_t(c.divisor >> 8));
    }
    uint64_t before = p.pit.ticks();
    p.run_for(seconds_to_cycles(10.0));
    EXPECT_EQ(p.pit.ticks() - before, c.ticks_in_10s) << "divisor " << c.divisor;
    // Every tick reached INT 08.
    EXPECT_EQ(p.mem().read32(bda::at(bda::tick_count).linear()), c.ticks_in_10s);
  }
}

TEST(Pit, CounterReadsBackAndChannel2DrivesTheSpeaker) {
  Pc p;
  p.power_on();
  Machine& m = p.machine;
  m.out(0x43, 0x00);  // latch channel 0
  uint16_t a = uint16_t(m.in(0x40) | (m.in(0x40) << 8));
  p.run_for(1000);
  m.out(0x43, 0x00);
  uint16_t b = uint16_t(m.in(0x40) | (m.in(0x40) << 8));
  EXPECT_NE(a, b);  // the count moves with the clock

  m.out(0x43, 0xB6);
  m.out(0x42, uint8_t(1193));
  m.out(0x42, uint8_t(1193 >> 8));
  EXPECT_TRUE(p.speaker.log().empty());
  m.out(0x61, uint8_t(m.in(0x61) | 0x03));
  ASSERT_EQ(p.speaker.log().size(), 1u);
  EXPECT_TRUE(p.speaker.log()[0].on);
  EXPECT_NEAR(p.speaker.log()[0].hz(), 1000.1, 0.1);
  m.out(0x61, uint8_t(m.in(0x61) & ~0x02));
  ASSERT_EQ(p.speaker.log().size(), 2u);
  EXPECT_FALSE(p.speaker.log()[1].on);

  // Port 0x61 bit 5 is channel 2's output: a square wave while the gate
  // (bit 0) is on, about half the reads high; in mode 0 it goes high when
  // the count runs out, which is how short delays are timed.
  auto highs = [&](int reads) {
    int n = 0;
    for (int i = 0; i < reads; ++i) n += (m.in(0x61) >> 5) & 1;
    return n;
  };
  int h = highs(4 * 1193);
  EXPECT_GT(h, 1193);
  EXPECT_LT(h, 3 * 1193);
  m.out(0x43, 0xB0);  // channel 2, mode 0
  m.out(0x42, 100);
  m.out(0x42, 0);
  EXPECT_EQ(highs(80), 0);
  EXPECT_EQ(highs(30), 10);  // N + 1 clocks after the count, and stays high
}

TEST(KeyboardController, OneByteAtATimeUntilReadAndAcknowledged) {
  Pc p;
  p.power_on();
  Machine& m = p.machine;
  m.set_vector(0x09, FarPtr{});  // nobody takes the keyboard interrupt
  m.cli();
  p.keyboard.queue(0x1E, 0);
  p.keyboard.queue(0x9E, 0);
  p.run_for(10 * kKeyByteCycles);
  EXPECT_EQ(m.in(0x64) & 1, 1);
  EXPECT_EQ(m.in(0x60), 0x1E);
  EXPECT_EQ(m.in(0x60), 0x1E);  // a second read sees the same byte
  p.run_for(10 * kKeyByteCycles);
  // IRQ1 is still in service?  No: never acknowledged by the CPU (IF off),
  // so the next byte comes once its time has passed.
  EXPECT_EQ(m.in(0x60), 0x9E);
  // A substitute byte wins over the latch without consuming it.
  p.keyboard.set_substitute(0x2C);
  EXPECT_EQ(m.in(0x60), 0x2C);
  p.keyboard.set_substitute(std::nullopt);
  EXPECT_EQ(m.in(0x60), 0x9E);
  // The same through the ports, as a resident program feeds a code: the
  // write-output-buffer command, the byte, and the next command ends it.
  m.out(0x64, KeyboardController::kWriteOutputBuffer);
  m.out(0x60, 0x2C);
  EXPECT_EQ(m.in(0x60), 0x2C);
  EXPECT_EQ(m.in(0x60), 0x2C);
  EXPECT_EQ(m.in(0x64) & 1, 0);  // the substitute is no new byte from the keyboard
  m.out(0x64, KeyboardController::kEnableKeyboard);
  EXPECT_EQ(m.in(0x60), 0x9E);
  m.out(0x60, 0x2D);  // without the command a data write is no substitute
  EXPECT_EQ(m.in(0x60), 0x9E);
}

TEST(Video, CrtcRegistersAndRetraceFollowTheClock) {
  Pc p;
  p.power_on();
  Machine& m = p.machine;
  m.out(0x3D4, 0x0E);
  m.out(0x3D5, 0x01);
  m.out(0x3D4, 0x0F);
  m.out(0x3D5, 0x40);
  m.out(0x3D4, 0x0E);
  EXPECT_EQ(m.in(0x3D5), 0x01);
  EXPECT_EQ(p.video.colour().cursor_address(), 0x0140);
  // Polling the status port sees both states of bit 0 and, within a frame,
  // the vertical retrace of bit 3.
  int seen_retrace = 0, seen_display = 0, seen_vertical = 0;
  for (uint64_t i = 0; i < crt::kFrameCycles; ++i) {
    uint8_t s = m.in(0x3DA);
    seen_retrace += s & 1;
    seen_display += !(s & 1);
    seen_vertical += (s >> 3) & 1;
  }
  EXPECT_GT(seen_retrace, 0);
  EXPECT_GT(seen_display, 0);
  EXPECT_GT(seen_vertical, 0);
  EXPECT_LT(seen_vertical, seen_retrace);
  m.out(0x3D8, 0x01);
  EXPECT_EQ(p.video.mode_control(), 0x01);
}

// The status port's promise holds at every cycle of a frame: the value
// does not change before the time it names.
TEST(Video, StatusSteadyUntilNeverOverpromises) {
  for (uint64_t t = 5 * crt::kFrameCycles; t < 6 * crt::kFrameCycles; ++t) {
    const uint64_t until = VideoAdapter::status_steady_until(t);
    ASSERT_GE(until, t);
    if (until > t) {
      ASSERT_EQ(VideoAdapter::status_at(t + 1), VideoAdapter::status_at(t)) << t;
    }
  }
}

// A wait for a status bit through in_until and the same wait as a loop of
// in() calls see the same values and end at the same times, with the
// timer's interrupts (taken between reads) at the same times too.
TEST(Video, InUntilIsThePollingLoop) {
  struct Wait {
    uint8_t mask;
    bool set;
    int max_reads;
  };
  const std::vector<Wait> waits = {{0x01, true, 100000}, {0x01, false, 100000}, {0x08, true, 100000},
                                   {0x08, false, 100000}, {0x08, true, 50},     {0x01, true, 3},
                                   {0x08, true, 100000}, {0x01, false, 1}};
  auto run = [&](bool with_in_until) {
    std::vector<uint64_t> log;
    Headless h;
    h.boot([&](Pc& p) {
      Machine& m = p.machine;
      m.set_vector(0x1C, m.add_native({0x5000, 0}, [&](Machine& mm, Regs&) { log.push_back(mm.now()); }));
      m.sti();
      for (int round = 0; round < 40; ++round)
        for (const Wait& w : waits) {
          uint8_t v = 0;
          if (with_in_until) {
            v = m.in_until(0x3DA, w.mask, w.set, w.max_reads);
          } else {
            for (int i = 0; i < w.max_reads; ++i) {
              v = m.in(0x3DA);
              if (((v & w.mask) != 0) == w.set) break;
            }
          }
          log.push_back(v);
          log.push_back(m.now());
        }
      for (;;) m.idle();
    });
    h.run_for(2.0);
    return log;
  };
  const std::vector<uint64_t> loop = run(false), fast = run(true);
  EXPECT_GT(loop.size(), 40u * 8 * 2);
  EXPECT_EQ(loop, fast);
}

TEST(Printer, BytesGoToTheSinkOnlyWhileOnline) {
  Pc p;
  std::string out;
  p.lpt1.sink = [&](uint8_t b) { out.push_back(char(b)); };
  p.lpt1.set_online(true);
  p.power_on();
  Regs r;
  r.ah = 0x00;
  r.al = 'X';
  r.dx = 0;
  p.machine.interrupt(0x17, r);
  EXPECT_EQ(out, "X");
  EXPECT_EQ(r.ah, 0x90);  // not busy, selected
  p.lpt1.set_online(false);
  uint64_t t0 = p.machine.now();
  r.ah = 0x00;
  r.al = 'Y';
  p.machine.interrupt(0x17, r);
  EXPECT_EQ(out, "X");
  EXPECT_TRUE(r.ah & 0x01);  // time-out
  EXPECT_GE(p.machine.now() - t0, 20u * 65536);
  r.ah = 0x02;
  p.machine.interrupt(0x17, r);
  EXPECT_FALSE(r.ah & 0x10);  // not selected
  p.machine.out(0xF1, 0);
  EXPECT_EQ(p.coprocessor.resets, 1u);
}
