#include "pc/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pc;

TEST(Memory, FarPointersWordsAndStrings) {
  Memory m;
  FarPtr p{0x1234, 0x0010};
  EXPECT_EQ(p.linear(), 0x12350u);
  m.write16(p, 0xBEEF);
  EXPECT_EQ(m.read8(0x12350u), 0xEF);
  EXPECT_EQ(m.read8(0x12351u), 0xBE);
  // the same byte through another segment:offset pair
  EXPECT_EQ(m.read16(FarPtr{0x1235, 0x0000}), 0xBEEF);
  // a word at offset FFFF wraps within the segment
  m.write16(FarPtr{0x2000, 0xFFFF}, 0x1122);
  EXPECT_EQ(m.read8(FarPtr{0x2000, 0xFFFF}), 0x22);
  EXPECT_EQ(m.read8(FarPtr{0x2000, 0x0000}), 0x11);
  // the top of the space: FFFF:FFFF is the last byte
  m.write8(FarPtr{0xFFFF, 0xFFFF}, 7);
  EXPECT_EQ(m.read8(kMemorySize - 0x11), 7);
  m.write_string({0x3000, 0}, "HELLO");
  EXPECT_EQ(m.read_string({0x3000, 0}), "HELLO");
  EXPECT_EQ(m.read_string({0x3000, 0}, 3), "HEL");
  m.write_far({0, 0x20}, FarPtr{0xF000, 0xFEA5});
  EXPECT_EQ(m.read_far({0, 0x20}), (FarPtr{0xF000, 0xFEA5}));
  EXPECT_EQ(m.read16(FarPtr{0, 0x20}), 0xFEA5);
}

// Every way of writing moves the video write count when it touches video
// memory, and only then.
TEST(Memory, VideoGenerationCountsWritesIntoVideoMemory) {
  struct Case {
    const char* what;
    void (*write)(Memory&, uint32_t);
    uint32_t at;
    bool counted;
  };
  const Case cases[] = {
      {"write8", [](Memory& m, uint32_t a) { m.write8(a, 1); }, 0xB8000, true},
      {"write8 outside", [](Memory& m, uint32_t a) { m.write8(a, 1); }, 0x9FFFF, false},
      {"write8 last byte", [](Memory& m, uint32_t a) { m.write8(a, 1); }, 0xBFFFF, true},
      {"write8 above", [](Memory& m, uint32_t a) { m.write8(a, 1); }, 0xC0000, false},
      {"write16 far", [](Memory& m, uint32_t a) { m.write16(FarPtr{uint16_t(a >> 4), 0}, 1); }, 0xB0000, true},
      {"write32", [](Memory& m, uint32_t a) { m.write32(a, 1); }, 0xA0000, true},
      {"block across the start", [](Memory& m, uint32_t a) { m.write_block(a, "abcd", 4); }, 0x9FFFE, true},
      {"block below", [](Memory& m, uint32_t a) { m.write_block(a, "abcd", 4); }, 0x9FFFC, false},
      {"fill", [](Memory& m, uint32_t a) { m.fill(FarPtr{uint16_t(a >> 4), 0}, 0, 3); }, 0xB8000, true},
      {"string", [](Memory& m, uint32_t a) { m.write_string(FarPtr{uint16_t(a >> 4), 0}, "x"); }, 0x10000, false},
      {"clear", [](Memory& m, uint32_t) { m.clear(); }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Memory m;
    const uint64_t before = m.video_generation();
    c.write(m, c.at);
    EXPECT_EQ(m.video_generation() != before, c.counted);
  }
}

TEST(Machine, VectorIsReadAtCallTimeAndUnknownTargetsReturn) {
  Machine m;
  std::vector<int> calls;
  FarPtr a = m.add_native({0x5000, 0x10}, [&](Machine&, Regs& r) {
    calls.push_back(1);
    r.ax = 0x1111;
  });
  FarPtr b = m.add_native({0x5000, 0x20}, [&](Machine& mm, Regs& r) {
    calls.push_back(2);
    EXPECT_FALSE(mm.interrupts_enabled());
    r.set_carry(true);
  });
  Regs r;
  m.interrupt(0x60, r);  // vector 0:0: immediate return
  EXPECT_TRUE(calls.empty());
  m.set_vector(0x60, {0x6000, 0x0000});  // no native there
  m.interrupt(0x60, r);
  EXPECT_TRUE(calls.empty());
  m.set_vector(0x60, a);
  m.interrupt(0x60, r);
  EXPECT_EQ(r.ax, 0x1111);
  m.set_vector(0x60, b);
  m.interrupt(0x60, r);
  EXPECT_TRUE(r.carry());
  EXPECT_TRUE(m.interrupts_enabled());  // restored after the handler
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

// A handler that removes or replaces its own entry runs to its end with its
// own state; the address then reaches the new handler, or nothing (the
// lookup cache forgets what was removed).
TEST(Machine, HandlersReplacingTheirOwnEntry) {
  Machine m;
  const FarPtr at{0x6000, 0x40};
  std::vector<std::string> calls;
  std::string tag = "first";
  m.add_native(at, [&, tag](Machine& mm, Regs&) {
    mm.add_native(at, [&](Machine&, Regs&) { calls.push_back("second"); });
    calls.push_back(tag);  // the replaced handler's captured state is still alive
  });
  m.set_vector(0x62, at);
  Regs r;
  m.interrupt(0x62, r);
  m.interrupt(0x62, r);
  m.add_native(at, [&, tag](Machine& mm, Regs&) {
    mm.remove_native(at);
    calls.push_back(tag + " removed itself");
  });
  m.interrupt(0x62, r);
  m.interrupt(0x62, r);  // nothing there any more
  EXPECT_FALSE(m.has_native(at));
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "first removed itself"}));
}

TEST(Machine, ChainingThroughTheOldVector) {
  Machine m;
  std::vector<char> order;
  FarPtr bios = m.add_firmware_native([&](Machine&, Regs&) { order.push_back('B'); });
  m.set_vector(0x16, bios);
  // A resident program saves the old vector and chains to it.
  FarPtr old = m.get_vector(0x16);
  FarPtr hook = m.add_native({0x7000, 0x100}, [&, old](Machine& mm, Regs& r) {
    order.push_back('H');
    mm.far_call(old, r);
  });
  m.set_vector(0x16, hook);
  Regs r;
  m.interrupt(0x16, r);
  EXPECT_EQ(order, (std::vector<char>{'H', 'B'}));
}

TEST(Machine, RunawayNestingIsAMachineError) {
  Machine m;
  FarPtr self = m.add_native({0x4000, 0}, [](Machine& mm, Regs& r) { mm.interrupt(0x61, r); });
  m.set_vector(0x61, self);
  Regs r;
  EXPECT_THROW(m.interrupt(0x61, r), MachineError);
  EXPECT_EQ(m.handler_depth(), 0);
  EXPECT_TRUE(m.interrupts_enabled());
}

TEST(Machine, EventsRunInTimeOrderAndCanBeCancelled) {
  Machine m;
  std::vector<int> fired;
  m.schedule(300, [&] { fired.push_back(3); });
  m.schedule(100, [&] { fired.push_back(1); });
  uint64_t id = m.schedule(200, [&] { fired.push_back(2); });
  m.schedule(100, [&] { fired.push_back(11); });
  m.cancel(id);
  m.run_until(250);
  EXPECT_EQ(fired, (std::vector<int>{1, 11}));
  EXPECT_EQ(m.now(), 250u);
  m.run_until(1000);
  EXPECT_EQ(fired, (std::vector<int>{1, 11, 3}));
}

TEST(Machine, PortsBelongToOneDevice) {
  struct Latch : PortDevice {
    uint8_t v = 0;
    uint8_t port_in(uint16_t) override { return v; }
    void port_out(uint16_t, uint8_t x) override { v = x; }
  } a, b;
  Machine m;
  m.register_ports(0x300, 2, &a);
  EXPECT_THROW(m.register_ports(0x301, 1, &b), MachineError);
  m.out(0x301, 0x5A);
  EXPECT_EQ(m.in(0x300), 0x5A);
  EXPECT_EQ(m.in(0x302), 0xFF);  // open bus
  EXPECT_GT(m.now(), 0u);        // port access costs time
}

TEST(Machine, IdlingProgramYieldsToTheDriverAtTheLimit) {
  Machine m;
  int ticks = 0;
  std::function<void()> tick = [&] {
    ++ticks;
    m.schedule(m.now() + 1000, tick);
  };
  m.schedule(1000, tick);
  int wakeups = 0;
  Fiber prog([&] {
    for (;;) {
      m.idle();
      ++wakeups;
    }
  });
  m.push_program(&prog);
  m.run_until(10'500);
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(m.now(), 10'500u);
  m.run_until(20'500);
  EXPECT_EQ(ticks, 20);
  EXPECT_GE(wakeups, 20);
}

TEST(Machine, ChildProgramRunsThenParentContinues) {
  Machine m;
  std::vector<std::string> log;
  Fiber child([&] { log.push_back("child"); });
  Fiber parent([&] {
    log.push_back("parent before");
    m.push_program(&child);
    log.push_back("parent after");
    for (;;) m.idle();
  });
  m.push_program(&parent);
  m.run_until(100);
  EXPECT_EQ(log, (std::vector<std::string>{"parent before", "child", "parent after"}));
}

TEST(Machine, ResidentProgramStaysSuspendedAndCanBeResumedByAHook) {
  Machine m;
  std::vector<std::string> log;
  Fiber tsr([&] {
    log.push_back("install");
    m.park_program();  // stays resident here
    log.push_back("woken");
    Fiber::yield();
  });
  Fiber shell([&] {
    m.push_program(&tsr);
    log.push_back("shell");
    tsr.resume();  // a hook switching into the resident program
    log.push_back("shell again");
    for (;;) m.idle();
  });
  m.push_program(&shell);
  m.run_until(100);
  EXPECT_EQ(log, (std::vector<std::string>{"install", "shell", "woken", "shell again"}));
  EXPECT_FALSE(tsr.finished());
}

namespace {
struct OneShotPic : InterruptController {
  bool line = false;
  uint8_t vec = 0x08;
  bool intr() const override { return line; }
  uint8_t inta() override {
    line = false;
    return vec;
  }
};
}  // namespace

TEST(Machine, HardwareInterruptsWaitForIF) {
  Machine m;
  OneShotPic pic;
  m.set_interrupt_controller(&pic);
  int taken = 0;
  m.set_vector(0x08, m.add_firmware_native([&](Machine&, Regs&) { ++taken; }));
  m.cli();
  pic.line = true;
  m.spend(10);
  EXPECT_EQ(taken, 0);
  m.sti();
  EXPECT_EQ(taken, 1);
  EXPECT_FALSE(pic.line);
}

// A resident module's task, switched in from a hook inside the foreground
// program, waits (a dialogue reading keys): the driver still gets control at
// the run limit, so a person's keys can arrive while it waits.
TEST(Machine, TaskNestedInTheForegroundYieldsToTheDriverWhileItWaits) {
  Machine m;
  std::function<void()> tick = [&] { m.schedule(m.now() + 1000, tick); };
  m.schedule(1000, tick);
  bool key = false;
  bool task_saw_key = false;
  Fiber task([&] {
    while (!key) m.idle();
    task_saw_key = true;
  });
  Fiber prog([&] {
    task.resume();  // as an interrupt hook would switch the task in
    for (;;) m.idle();
  });
  m.push_program(&prog);
  m.run_until(50'000);
  EXPECT_EQ(m.now(), 50'000u);  // the task's wait did not run past the limit
  EXPECT_FALSE(task_saw_key);
  key = true;  // the driver delivers a key between two runs
  m.run_until(60'000);
  EXPECT_TRUE(task_saw_key);
  EXPECT_TRUE(task.finished());
}

// A loop that polls a software service makes virtual progress, and a wait
// the driver can never interrupt ends in an error instead of a hang.
TEST(Machine, PollingAndUnreachableWaitsCannotHangTheHost) {
  Machine m;
  FarPtr svc = m.add_firmware_native([](Machine&, Regs&) {});
  m.set_vector(0x60, svc);
  Regs r;
  uint64_t t0 = m.now();
  for (int i = 0; i < 100; ++i) m.interrupt(0x60, r);
  EXPECT_GE(m.now(), t0 + 100 * kSoftwareInterruptCycles);

  std::function<void()> tick = [&] { m.schedule(m.now() + 65536, tick); };
  m.schedule(m.now() + 65536, tick);
  EXPECT_THROW(
      {
        for (;;) m.idle();  // on the host stack, waiting for nothing
      },
      MachineError);
}
