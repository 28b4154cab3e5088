// Real x86 programs on the substitute PC: .COM and .EXE files on the drive,
// assembled from programs/*.asm, started through EXEC and checked on the
// screen, by their return codes and on the machine's clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "pc/bios/bios.h"
#include "pc/cpu/x86.h"
#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/headless.h"

namespace {

namespace fs = std::filesystem;
using pc::Regs;
using pc::dos::Process;

class X86Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    drive = fs::temp_directory_path() / ("kx_x86_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(drive);
    fs::create_directories(drive);
    for (const auto& f : fs::directory_iterator(KX_X86_PROGRAMS)) fs::copy_file(f.path(), drive / f.path().filename());
  }
  void TearDown() override {
    dos.reset();
    h.reset();
    fs::remove_all(drive);
  }

  // Boots DOS with `body` as the first program and runs until it has
  // ended (or `seconds` of virtual time).
  void run(std::function<int(Process&)> body, double seconds = 5) {
    h = std::make_unique<pc::Headless>();
    pc::dos::DosConfig cfg;
    cfg.drive_c = drive.string();
    h->boot([this, cfg, body](pc::Pc& p) {
      dos = std::make_unique<pc::dos::Dos>(p.machine, cfg);
      dos->catalogue().add({"STARTER", "COM", 0x100, [this, body](Process& pr) {
                              int code = body(pr);
                              done = true;
                              return code;
                            }});
      dos->boot("STARTER");
      for (;;) p.machine.idle();
    });
    if (!typed.empty()) h->type(typed, 0.5);
    for (int i = 0; i < int(seconds * 10) && !done; ++i) h->run_for(0.1);
    ASSERT_TRUE(done) << h->screen_text();
  }
  // EXEC of `name` with `tail`: the DOS error, or 0 and the return code.
  static int exec(Process& p, const std::string& name, const std::string& tail, int& code) {
    uint16_t e = p.exec(name, tail);
    Regs r;
    r.ah = 0x4D;
    code = p.int21(r).al;
    return e;
  }
  pc::Machine& machine() { return h->pc().machine; }

  fs::path drive;
  std::unique_ptr<pc::Headless> h;
  std::unique_ptr<pc::dos::Dos> dos;
  bool done = false;
  std::string typed;  // typed on the keyboard half a second after boot
};

TEST_F(X86Programs, ComAndExeRunThroughExecAndEndWithTheirReturnCodes) {
  struct Case {
    const char* name;
    int code;
    const char* shows;
  };
  const Case cases[] = {
      {"HELLO.COM", 7, "hello from x86"},
      {"HELLO", 7, "hello from x86"},  // no extension: .COM, then .EXE
      {"MZEXE.EXE", 42, "exe loaded"},
      {"FARCALL.COM", 0, ""},  // a native far routine returns as RETF
      {"OVERLAY.COM", 0, ""},  // EXEC 4B03 of OVL.EXE, relocated and called
  };
  for (const Case& c : cases) {
    int err = -1, code = -1;
    run([&](Process& p) {
      err = exec(p, c.name, "", code);
      return 0;
    });
    EXPECT_EQ(err, 0) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_TRUE(h->screen_contains(c.shows)) << c.name << "\n" << h->screen_text();
    EXPECT_GT(pc::cpu::X86::of(machine()).instructions(), 0u);
    done = false;
  }
}

TEST_F(X86Programs, AFaultEndsTheProgramWithAMessageAndThePcGoesOn) {
  struct Case {
    const char* tail;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {" D", 0xFF, "Divide overflow"},     {" A", 0xFF, "Divide overflow"},
      {" V", 0xFF, "Divide overflow"},     {" W", 0xFF, "Divide overflow"},
      {" I", 0xFF, "Invalid instruction"}, {" P", 0xFF, "Invalid instruction"},
      {" Q", 0x00, nullptr},               {" H", 0x11, nullptr},
      {" J", 0xFF, "Invalid instruction"},
      {" N", 0x00, nullptr},
  };
  for (const Case& c : cases) {
    int err = -1, code = -1, after = -1;
    run([&](Process& p) {
      err = exec(p, "FAULT.COM", c.tail, code);
      exec(p, "HELLO.COM", "", after);
      return 0;
    });
    EXPECT_EQ(err, 0) << c.tail;
    EXPECT_EQ(code, c.code) << c.tail;
    if (c.message) {
      EXPECT_TRUE(h->screen_contains(c.message)) << c.tail << "\n" << h->screen_text();
    } else {
      EXPECT_FALSE(h->screen_contains("Divide overflow")) << c.tail;
    }
    EXPECT_EQ(after, 7) << c.tail << ": the next program runs";
    done = false;
  }
}

TEST_F(X86Programs, BrokenProgramFilesAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    int err;
  };
  std::string big_com(0xFF01, '\x90');
  std::string short_header = "MZ" + std::string(26, '\0');  // no pages at all
  const Case cases[] = {
      {"TINY.EXE", "MZ", 11},
      {"NOPAGES.EXE", short_header, 11},
      {"BIG.COM", big_com, 8},
  };
  for (const Case& c : cases) {
    std::ofstream(drive / c.name, std::ios::binary) << c.bytes;
    int err = -1, code = -1;
    run([&](Process& p) {
      err = exec(p, c.name, "", code);
      return 0;
    });
    EXPECT_EQ(err, c.err) << c.name;
    done = false;
  }
}

// The program's own INT 08 handler counts ticks and goes on to the BIOS's;
// its busy wait moves the clock by the instructions it runs, its HLT wait
// idles to the next tick without running any.
TEST_F(X86Programs, TimerInterruptsReachAnX86HandlerAndHltIdles) {
  int err = -1, code = -1;
  uint64_t t0 = 0, t1 = 0, n0 = 0, n1 = 0;
  uint32_t ticks0 = 0, ticks1 = 0;
  run([&](Process& p) {
    pc::Machine& m = p.machine();
    pc::cpu::X86& cpu = pc::cpu::X86::of(m);
    t0 = m.now();
    n0 = cpu.instructions();
    ticks0 = m.mem.read32(pc::bda::at(pc::bda::tick_count).linear());
    err = exec(p, "TICKS.COM", "", code);
    t1 = m.now();
    n1 = cpu.instructions();
    ticks1 = m.mem.read32(pc::bda::at(pc::bda::tick_count).linear());
    return 0;
  });
  EXPECT_EQ(err, 0);
  EXPECT_EQ(code, 6);
  EXPECT_GE(ticks1 - ticks0, 5u) << "the BIOS's handler ran behind the program's";
  EXPECT_GT(t1 - t0, 5 * 65536u);
  EXPECT_LT(t1 - t0, 7 * 65536u);
  // Three ticks of busy waiting at one cycle an instruction, and next to
  // nothing for the three of HLT.
  EXPECT_GT(n1 - n0, 2 * 65536u);
  EXPECT_LT(n1 - n0, 4 * 65536u);
}

// HOOK.COM stays resident in front of INT 21 and INT 09.  Native code
// calling INT 21 runs its x86 hook and comes back with its answer; keys
// from the keyboard pass its INT 09 hook on the way to the BIOS; a program
// started after it calls DOS through it.
TEST_F(X86Programs, AResidentX86HookServesNativeCallersAndTheKeyboard) {
  int err = -1, code = -1, hello = -1;
  Regs answer, version, counted;
  uint16_t keys[2] = {};
  typed = "ab";
  run([&](Process& p) {
    err = exec(p, "HOOK.COM", "", code);
    Regs r;
    r.ah = 0xF0;
    answer = p.int21(r);
    r = Regs{};
    r.ah = 0x30;
    version = p.int21(r);
    for (uint16_t& k : keys) {
      r = Regs{};
      p.machine().interrupt(0x16, r);
      k = r.ax;
    }
    // The release of the last key comes a little after its press.
    pc::bios::wait_until(p.machine(), p.machine().now() + pc::seconds_to_cycles(0.2));
    r = Regs{};
    r.ah = 0xF0;
    counted = p.int21(r);
    exec(p, "HELLO.COM", "", hello);
    return 0;
  });
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(h->screen_contains("hooks installed"));
  EXPECT_EQ(answer.ax, 0x1234);
  EXPECT_EQ(answer.bx, 0);
  EXPECT_EQ(version.al, 5) << "other calls go on to DOS";
  EXPECT_EQ(keys[0] & 0xFF, 'a');
  EXPECT_EQ(keys[1] & 0xFF, 'b');
  EXPECT_EQ(counted.bx, 4) << "a press and a release of each key";
  EXPECT_EQ(hello, 7);
  EXPECT_TRUE(h->screen_contains("hello from x86"));
}

// Everything an x86 program sees comes from the virtual clock: the same
// run twice executes the same instructions and leaves the same screen.
TEST_F(X86Programs, TheSameRunTwiceGivesTheSameInstructionCountAndScreen) {
  struct Outcome {
    uint64_t instructions = 0, now = 0;
    std::string screen;
  } outcome[2];
  for (Outcome& o : outcome) {
    typed = "xy\r\r";
    run([&](Process& p) {
      int code = 0;
      exec(p, "TICKS.COM", "", code);
      exec(p, "HOOK.COM", "", code);
      exec(p, "GETLINE.COM", "", code);
      exec(p, "MZEXE.EXE", "", code);
      o.instructions = pc::cpu::X86::of(p.machine()).instructions();
      o.now = p.machine().now();
      return 0;
    });
    // GETLINE reads "xy"; the empty line after it ends the program.
    o.screen = h->screen_text();
    dos.reset();
    h.reset();
    done = false;
  }
  EXPECT_EQ(outcome[0].instructions, outcome[1].instructions);
  EXPECT_EQ(outcome[0].now, outcome[1].now);
  EXPECT_EQ(outcome[0].screen, outcome[1].screen);
  EXPECT_GT(outcome[0].instructions, 0u);
}

}  // namespace
