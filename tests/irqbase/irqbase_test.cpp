// IRQBASE on the whole PC with DOS: settings from the environment, the
// controllers as it leaves them, the hook block and its calling rules,
// chaining through the home vectors at interrupt time, the service at
// base + 15 and a second start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/signature.h"
#include "irqbase/irqbase.h"
#include "tests/irqbase/on_dos.h"

using namespace kx::irqbase;
using pc::FarPtr;
using pc::Regs;

namespace {

// Test code that plays another resident module: its entries live in a
// segment of their own near the top of conventional memory.
constexpr uint16_t kTestSeg = 0x9F00;

struct SettingsCase {
  const char* name;
  std::vector<std::string> env;
  uint8_t base;
  bool relays;
  bool messages;
};

class Irqbase : public kxtest::OnDos {
 protected:
  // Boots (again) with `env` and starts IRQBASE `starts` times from the
  // driver.
  void load(std::vector<std::string> env, int starts = 1) {
    returns.clear();
    finished = false;
    dos.reset();
    boot(env, [this, starts](pc::dos::Process& p) {
      for (int i = 0; i < starts; ++i) returns.push_back(exec(p, "IRQBASE"));
      return 0;
    });
    ASSERT_TRUE(run_to_end());
    ASSERT_EQ(int(returns.size()), starts);
  }
  uint8_t base() { return uint8_t(h.mem().read16(seg_at(layout::base_vector))); }
  FarPtr seg_at(uint16_t off) { return {resident_seg, off}; }
  void find_resident(uint8_t b) { resident_seg = h.machine().get_vector(b).seg; }
  FarPtr test_entry(uint16_t off, pc::NativeHandler fn) { return h.machine().add_native({kTestSeg, off}, std::move(fn)); }
  Regs service(uint8_t ah, uint8_t al = 0) {
    Regs r;
    r.ah = ah;
    r.al = al;
    h.machine().interrupt(uint8_t(base() + 15), r);
    return r;
  }

  int bells() {
    int n = 0;
    for (const auto& e : h.speaker_log()) n += e.on;
    return n;
  }
  void check_settings(const SettingsCase& c) {
    int bells_before = bells();
    load(c.env);
    EXPECT_EQ(returns[0] >> 8, 3) << "stays resident";
    pc::Machine& m = h.machine();
    find_resident(c.base);
    ASSERT_NE(resident_seg, 0);
    EXPECT_EQ(base(), c.base);
    for (int n = 0; n < 8; ++n)
      EXPECT_EQ(m.get_vector(uint8_t(c.base + n)), seg_at(uint16_t(layout::irq_entry + 4 * n))) << n;
    EXPECT_EQ(m.get_vector(uint8_t(c.base + 15)), seg_at(layout::service_entry));
    // The signature stands just before the IRQ0 handler.
    std::string sig(kx::common::kSignatureSize, '\0');
    h.mem().read_block(seg_at(layout::signature), sig.data(), sig.size());
    EXPECT_EQ(0, std::memcmp(sig.data(), kx::common::kSignatureText, sig.size()));
    EXPECT_EQ(h.mem().read8(seg_at(layout::second_set)), c.relays ? 1 : 0);
    if (c.relays) {
      for (int n = 0; n < 8; ++n)
        EXPECT_EQ(m.get_vector(uint8_t(0x50 + n)), seg_at(uint16_t(layout::relay_entry + 4 * n))) << n;
    } else if (c.base != 0x50) {
      EXPECT_TRUE(m.get_vector(0x50).is_null());
    }
    EXPECT_EQ(h.screen_contains("KXVEC and KXFLG settings incompatible"), c.messages) << h.screen_text();
    EXPECT_EQ(h.screen_contains("KXFLG & 40 IGNORED"), c.messages);
    if (c.messages) {
      // A bell after the first line; each line ends with CR LF.
      int r = -1;
      for (int i = 0; i < 25; ++i)
        if (h.row(i).rfind("KXVEC and KXFLG settings incompatible", 0) == 0) r = i;
      ASSERT_GE(r, 0) << h.screen_text();
      EXPECT_EQ(h.row(r + 1).rfind("KXFLG & 40 IGNORED", 0), 0u) << h.screen_text();
    }
    EXPECT_EQ(bells() - bells_before, c.messages ? 1 : 0);

    // The AT layout, the master at the base vector; the masks the BIOS
    // left are kept.
    pc::PicSystem& pic = h.pc().pic;
    EXPECT_EQ(pic.controller(0).vector_base(), c.base);
    EXPECT_EQ(pic.controller(0).cascade_mask(), 0x04);
    EXPECT_EQ(pic.controller(1).vector_base(), 0x70);
    EXPECT_EQ(pic.controller(1).slave_id(), 2);
    EXPECT_EQ(pic.controller(0).imr(), 0xB8);
    EXPECT_EQ(pic.controller(1).imr(), 0x9D);
    EXPECT_GE(h.pc().coprocessor.resets, 1u);
    EXPECT_EQ(h.pc().coprocessor.last, 0);

    // Ticks and keys still reach the BIOS through the chain.
    uint32_t before = bios_ticks();
    h.type("k");
    h.run_for(1);
    EXPECT_NEAR(double(bios_ticks() - before), 18.2, 1.0);
    uint16_t head = h.mem().read16(pc::bda::at(pc::bda::kbd_head));
    EXPECT_EQ(h.mem().read16(pc::bda::at(head)) & 0xFF, 'k');
  }

  std::vector<uint16_t> returns;
  uint16_t resident_seg = 0;
};

TEST_F(Irqbase, EnvironmentVectorsControllersAndChain) {
  const SettingsCase cases[] = {
      {"unset", {}, 0x80, false, false},
      {"rounded up", {"KXVEC=61"}, 0x68, false, false},
      {"too high", {"KXVEC=F0"}, 0x80, false, false},
      {"too low", {"KXVEC=40"}, 0x80, false, false},
      {"second set", {"KXFLG=40"}, 0x80, true, false},
      {"second set at 50", {"KXVEC=50", "KXFLG=40"}, 0x50, false, true},
      // 0x50-0x57 are base + 8 ... base + 15 here (the runtime's entries and
      // the service): as much a conflict as a base of 0x50.
      {"second set at 48", {"KXVEC=48", "KXFLG=40"}, 0x48, false, true},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    check_settings(c);
  }
}

TEST_F(Irqbase, PriorityCommandAtTheMaster) {
  struct Case {
    const char* flags;
    int first;  // the line served first when 3 and 4 request together
  };
  for (Case c : {Case{"KXFLG=2", 3}, Case{"KXFLG=0E", 4}, Case{"KXFLG=0C", 3}}) {
    SCOPED_TRACE(c.flags);
    load({c.flags});
    pc::Pic8259& master = h.pc().pic.controller(0);
    h.machine().cli();
    h.machine().out(0x21, 0x00);
    h.pc().pic.raise(3);
    h.pc().pic.raise(4);
    // Line 3 the lowest: 4 5 6 7 0 1 2 3 is the order, so 4 goes first.
    EXPECT_EQ(master.pending(), c.first);
    h.machine().out(0x21, 0xB8);
    master.acknowledge(3);
    master.acknowledge(4);
    h.machine().out(0x20, 0x20);
    h.machine().out(0x20, 0x20);
    h.machine().sti();
  }
}

TEST_F(Irqbase, TickPeriodAndTimerHooks) {
  load({});
  find_resident(0x80);
  std::vector<uint32_t> a_at;
  int b_calls = 0;
  h.mem().write_far(seg_at(layout::timer_hook_a), test_entry(0, [&](pc::Machine&, Regs& r) {
                      a_at.push_back(bios_ticks());
                      r.set_carry(false);
                    }));
  h.mem().write_far(seg_at(layout::timer_hook_b), test_entry(4, [&](pc::Machine&, Regs&) { ++b_calls; }));
  service(service::set_tick_period, 18);
  EXPECT_EQ(h.mem().read16(seg_at(layout::tick_period)), 18);
  uint32_t before = bios_ticks();
  h.run_for(5);
  EXPECT_NEAR(double(bios_ticks() - before), 5 * 18.2, 1.0) << "every tick reaches the BIOS";
  ASSERT_GE(a_at.size(), 4u);
  for (size_t i = 1; i < a_at.size(); ++i) EXPECT_EQ(a_at[i] - a_at[i - 1], 18u) << i;
  EXPECT_EQ(b_calls, int(a_at.size())) << "hook B runs after hook A let the tick through";

  // 0 is taken as 1: now the hook sees every tick.
  service(service::set_tick_period, 0);
  EXPECT_EQ(h.mem().read16(seg_at(layout::tick_period)), 1);
  h.run_for(1);  // the countdown of the old period runs out first
  a_at.clear();
  h.run_for(1);
  ASSERT_GE(a_at.size(), 17u);
  for (size_t i = 1; i < a_at.size(); ++i) EXPECT_EQ(a_at[i] - a_at[i - 1], 1u) << i;

  // Carry set swallows the tick: the time of day stands still, hook B is
  // not called.
  h.mem().write_far(seg_at(layout::timer_hook_a), test_entry(8, [&](pc::Machine&, Regs& r) {
                      a_at.push_back(0);
                      r.set_carry(true);
                    }));
  a_at.clear();
  b_calls = 0;
  before = bios_ticks();
  h.run_for(2);
  EXPECT_EQ(bios_ticks(), before);
  EXPECT_NEAR(double(a_at.size()), 36.4, 1.0);
  EXPECT_EQ(b_calls, 0);

  // The slot put back to its default through the offset in the block.
  h.mem().write_far(seg_at(layout::timer_hook_a), seg_at(h.mem().read16(seg_at(layout::default_far_offset))));
  h.run_for(1);
  EXPECT_NEAR(double(bios_ticks() - before), 18.2, 1.0);
}

// Hooks that say what their calls do (pc::QuietCalls) let the ticks pass
// in bulk while the processor waits for a key: the calls each hook saw, the
// time of day and the countdown come out as they do tick by tick, whatever
// the period; a hook A that keeps its ticks from the BIOS stops it.
TEST_F(Irqbase, QuietTicksPassAsTheyWouldOneByOne) {
  struct Case {
    const char* name;
    uint8_t period;
    bool swallow;
  };
  for (Case c : {Case{"every tick", 1, false}, Case{"period 5", 5, false}, Case{"swallowed", 1, true}}) {
    SCOPED_TRACE(c.name);
    // Counted from the start of each boot: the machine and its clock go on.
    struct Seen {
      uint64_t a = 0, b = 0, passed0 = 0, passed = 0;
      uint32_t ticks0 = 0, ticks = 0;
      uint16_t countdown = 0;
    } seen[2];
    for (int quiet = 0; quiet < 2; ++quiet) {
      Seen& s = seen[quiet];
      finished = false;
      dos.reset();
      h.pc().config.quiet_ticks = quiet == 1;
      boot({}, [&](pc::dos::Process& p) {
        s.ticks0 = bios_ticks();
        s.passed0 = h.machine().quiet_ticks_passed();
        exec(p, "IRQBASE");
        find_resident(0x80);
        pc::Machine& m = p.machine();
        const FarPtr a = test_entry(0, [&](pc::Machine&, Regs& r) {
          ++s.a;
          r.set_carry(c.swallow);
        });
        m.set_quiet(a, {[&](pc::Machine&, Regs& r, uint64_t limit) {
                          r.set_carry(c.swallow);
                          return limit;
                        },
                        [&](pc::Machine&, Regs& r, uint64_t n) {
                          s.a += n;
                          r.set_carry(c.swallow);
                        }});
        const FarPtr b = test_entry(4, [&](pc::Machine&, Regs&) { ++s.b; });
        m.set_quiet(b, {[](pc::Machine&, Regs&, uint64_t limit) { return limit; },
                        [&](pc::Machine&, Regs&, uint64_t n) { s.b += n; }});
        h.mem().write_far(seg_at(layout::timer_hook_a), a);
        h.mem().write_far(seg_at(layout::timer_hook_b), b);
        service(service::set_tick_period, c.period);
        Regs r;
        m.interrupt(0x16, r);  // no key comes
        return 0;
      });
      // Runs that end at different points of the period, some shorter
      // than it.
      for (int i = 0; i < 8; ++i)
        for (double t : {1.3, 0.13, 0.2}) h.run_for(t);
      s.passed = h.machine().quiet_ticks_passed() - s.passed0;
      s.ticks = bios_ticks() - s.ticks0;
      s.countdown = h.mem().read16(seg_at(layout::tick_countdown));
    }
    EXPECT_EQ(seen[0].passed, 0u);
    if (c.swallow) EXPECT_EQ(seen[1].passed, 0u);
    else EXPECT_GT(seen[1].passed, 100u);
    EXPECT_GT(seen[1].a, 30u);
    EXPECT_EQ(seen[1].a, seen[0].a);
    EXPECT_EQ(seen[1].b, seen[0].b);
    EXPECT_EQ(seen[1].ticks, seen[0].ticks);
    EXPECT_EQ(seen[1].countdown, seen[0].countdown);
  }
}

TEST_F(Irqbase, FlagsDecideInterruptsAndMaskDuringHooks) {
  struct Case {
    const char* flags;
    bool timer_if, timer_masked, keyboard_if;
  };
  for (Case c : {Case{"KXFLG=0", true, false, false}, Case{"KXFLG=1", false, false, false},
                 Case{"KXFLG=80", true, true, false}, Case{"KXFLG=20", true, false, true},
                 Case{"KXFLG=A1", false, true, true}}) {
    SCOPED_TRACE(c.flags);
    load({c.flags});
    find_resident(0x80);
    pc::Machine& m = h.machine();
    int timer_calls = 0, keyboard_calls = 0;
    bool t_if = false, t_masked = false, k_if = false, t_in_service = true;
    h.mem().write_far(seg_at(layout::timer_hook_a), test_entry(0, [&](pc::Machine& mm, Regs& r) {
                        ++timer_calls;
                        t_if = mm.interrupts_enabled();
                        t_masked = h.pc().pic.controller(0).imr() & 1;
                        t_in_service = h.pc().pic.controller(0).isr() & 1;
                        r.set_carry(false);
                      }));
    h.mem().write_far(seg_at(layout::keyboard_hook_a), test_entry(4, [&](pc::Machine& mm, Regs&) {
                        ++keyboard_calls;
                        k_if = mm.interrupts_enabled();
                      }));
    h.type("x");
    h.run_for(0.5);
    ASSERT_GT(timer_calls, 0);
    ASSERT_GT(keyboard_calls, 0);
    EXPECT_EQ(t_if, c.timer_if);
    EXPECT_EQ(t_masked, c.timer_masked);
    EXPECT_EQ(k_if, c.keyboard_if);
    EXPECT_FALSE(t_in_service) << "the timer's level is acknowledged before hook A";
    EXPECT_FALSE(h.pc().pic.controller(0).imr() & 1) << "IRQ0 unmasked again";
    m.remove_native({kTestSeg, 0});
    m.remove_native({kTestSeg, 4});
  }
}

TEST_F(Irqbase, KeyboardHooksInOrderThenTheBiosWithTheBusyCount) {
  load({});
  find_resident(0x80);
  pc::Machine& m = h.machine();
  std::string order;
  int busy_inside = -1;
  h.mem().write_far(seg_at(layout::keyboard_hook_a), test_entry(0, [&](pc::Machine&, Regs&) { order += 'A'; }));
  h.mem().write_far(seg_at(layout::keyboard_hook_b), test_entry(4, [&](pc::Machine&, Regs&) { order += 'B'; }));
  // A later owner of the keyboard's home vector: IRQBASE reads the vector
  // at interrupt time, so this one is in the chain too.
  FarPtr bios09 = m.get_vector(0x09);
  m.set_vector(0x09, test_entry(8, [&](pc::Machine& mm, Regs& r) {
                 order += 'K';
                 busy_inside = service(service::keyboard_busy).al;
                 mm.far_call(bios09, r);
               }));
  h.type("q");
  h.run_for(0.2);
  // Make and break: two interrupts.
  EXPECT_EQ(order, "ABKABK");
  EXPECT_EQ(busy_inside, 1);
  EXPECT_EQ(service(service::keyboard_busy).al, 0);
  uint16_t head = h.mem().read16(pc::bda::at(pc::bda::kbd_head));
  EXPECT_EQ(h.mem().read16(pc::bda::at(head)) & 0xFF, 'q');
}

TEST_F(Irqbase, LaterOwnersOfTheHomeVectorsStayInTheChain) {
  for (bool relays : {false, true}) {
    SCOPED_TRACE(relays);
    load(relays ? std::vector<std::string>{"KXFLG=40"} : std::vector<std::string>{});
    pc::Machine& m = h.machine();
    uint8_t home = relays ? 0x50 : 0x08;
    FarPtr old = m.get_vector(home);
    int seen = 0;
    m.set_vector(home, test_entry(0, [&](pc::Machine& mm, Regs& r) {
                   ++seen;
                   mm.far_call(old, r);
                 }));
    uint32_t before = bios_ticks();
    h.run_for(1);
    EXPECT_NEAR(double(seen), 18.2, 1.0);
    EXPECT_NEAR(double(bios_ticks() - before), 18.2, 1.0);
    m.set_vector(home, old);
    m.remove_native({kTestSeg, 0});
  }
}

TEST_F(Irqbase, DebugScreenService) {
  load({});
  find_resident(0x80);
  FarPtr screen{0xB800, 0};
  h.mem().write16(screen + 500, 0x1234);
  service(service::debug_clear);
  for (uint16_t i = 0; i < 4000; i += 2) ASSERT_EQ(h.mem().read16(screen + i), 0x0720) << i;
  service(service::debug_char, 'A');
  EXPECT_EQ(h.mem().read16(screen + 0), 0x0741);
  EXPECT_EQ(h.mem().read16(screen + 2), 0x8F0F) << "the marker after the last character";
  service(service::debug_char, 0x0D);
  service(service::debug_hex, 0x3C);
  EXPECT_EQ(h.mem().read16(screen + 160), 0x0733);
  EXPECT_EQ(h.mem().read16(screen + 162), 0x0743);
  EXPECT_EQ(h.mem().read16(screen + 164), 0x8F0F);
  // The position wraps at the end of the page.
  h.mem().write16(seg_at(layout::debug_offset), 3998);
  service(service::debug_char, 'Z');
  EXPECT_EQ(h.mem().read16(screen + 3998), 0x075A);
  EXPECT_EQ(h.mem().read16(seg_at(layout::debug_offset)), 0);
  service(service::debug_char, 0x0D);
  EXPECT_EQ(h.mem().read16(seg_at(layout::debug_offset)), 160);
  h.mem().write16(seg_at(layout::debug_offset), 3900);
  service(service::debug_char, 0x0D);
  EXPECT_EQ(h.mem().read16(seg_at(layout::debug_offset)), 0);
  // Unknown functions change nothing.
  Regs r = service(0x42, 0x55);
  EXPECT_EQ(r.al, 0x55);
}

TEST_F(Irqbase, StartedTwice) {
  boot({}, [this](pc::dos::Process& p) {
    returns.push_back(exec(p, "IRQBASE"));
    // Another module takes a hook slot before the second start.
    pc::FarPtr b = p.machine().get_vector(0x80);
    p.machine().mem.write_far({b.seg, layout::keyboard_hook_b}, {kTestSeg, 0x40});
    returns.push_back(exec(p, "IRQBASE"));
    return 0;
  });
  ASSERT_TRUE(run_to_end());
  ASSERT_EQ(returns.size(), 2u);
  EXPECT_EQ(returns[0], 0x0300);
  EXPECT_EQ(returns[1], 0x0000) << "ends normally with exit code 0";
  EXPECT_TRUE(h.screen_contains("IRQBASE is already loaded")) << h.screen_text();
  int bells = 0;
  for (const auto& e : h.speaker_log()) bells += e.on;
  EXPECT_EQ(bells, 1);
  find_resident(0x80);
  EXPECT_EQ(h.mem().read_far(seg_at(layout::keyboard_hook_b)), (FarPtr{kTestSeg, 0x40}));
  std::vector<uint16_t> live = dos->live_programs();
  EXPECT_EQ(std::count_if(live.begin(), live.end(), [&](uint16_t psp) { return dos->program_of(psp)->name == "IRQBASE"; }),
            1);
  EXPECT_EQ(h.pc().pic.controller(0).vector_base(), 0x80);
}

TEST_F(Irqbase, UninstallPutsTheStandardLayoutBack) {
  // With a priority of its own: the standard layout has the default one.
  load({"KXVEC=90", "KXFLG=0E"});
  find_resident(0x90);
  pc::Machine& m = h.machine();
  m.set_vector(0x90 + 11, {kTestSeg, 0x20});  // the runtime's DOS service
  m.set_vector(0x90 + 8, {kTestSeg, 0x24});   // not IRQBASE's to clear
  FarPtr service_vector = m.get_vector(0x9F);
  auto owned = [&] {
    int n = 0;
    for (const auto& b : dos->arena().blocks()) n += b.owner == uint16_t(resident_seg - 0x10);
    return n;
  };
  EXPECT_EQ(owned(), 2) << "program block and environment";
  service(service::uninstall);
  EXPECT_EQ(h.pc().pic.controller(0).vector_base(), 0x08);
  EXPECT_EQ(h.pc().pic.controller(1).vector_base(), 0x70);
  for (int n = 0; n < 8; ++n) EXPECT_TRUE(m.get_vector(uint8_t(0x90 + n)).is_null()) << n;
  EXPECT_TRUE(m.get_vector(0x90 + 11).is_null());
  EXPECT_EQ(m.get_vector(0x90 + 8), (FarPtr{kTestSeg, 0x24}));
  EXPECT_EQ(m.get_vector(0x9F), service_vector) << "left as it was";
  EXPECT_EQ(owned(), 0);
  EXPECT_TRUE(m.interrupts_enabled());
  // Line 0 the highest again: of 3 and 4 requesting together, 3 goes first.
  pc::Pic8259& master = h.pc().pic.controller(0);
  m.cli();
  m.out(0x21, 0x00);
  h.pc().pic.raise(3);
  h.pc().pic.raise(4);
  EXPECT_EQ(master.pending(), 3);
  m.out(0x21, 0xB8);
  master.acknowledge(3);
  master.acknowledge(4);
  m.out(0x20, 0x20);
  m.out(0x20, 0x20);
  m.sti();
  // The BIOS gets its interrupts straight from the standard vectors.
  uint32_t before = bios_ticks();
  h.type("u");
  h.run_for(1);
  EXPECT_NEAR(double(bios_ticks() - before), 18.2, 1.0);
  uint16_t head = h.mem().read16(pc::bda::at(pc::bda::kbd_head));
  EXPECT_EQ(h.mem().read16(pc::bda::at(head)) & 0xFF, 'u');
  // A call of the stale service vector reaches nothing.
  Regs r;
  r.ah = service::keyboard_busy;
  r.al = 0x77;
  m.interrupt(0x9F, r);
  EXPECT_EQ(r.al, 0x77);
}

}  // namespace
