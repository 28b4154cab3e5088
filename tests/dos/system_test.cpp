// Programs, memory, the console, critical errors and the InDOS flag.
#include "tests/dos/fixture.h"

#include <fmt/format.h>

namespace kxtest {
namespace {

using System = DosFixture;
using pc::dos::Process;

TEST_F(System, ExecPassesTailEnvironmentAndReturnCode) {
  std::string child_tail, child_foo, child_name, child_args;
  uint16_t child_parent = 0, parent_psp = 0, rc = 0, rc_again = 0xFFFF;
  size_t blocks_before = 0, blocks_after = 0;
  dos->catalogue().add({"CHILD", "COM", 0x100, [&](Process& p) {
    child_tail = p.tail();
    child_foo = p.getenv("FOO").value_or("<none>");
    child_parent = p.machine().mem.read16({p.psp(), pc::dos::psp::parent});
    for (auto& a : p.args()) child_args += "[" + a + "]";
    // After the strings: a count word and the program's full name.
    std::string block;
    for (uint16_t i = 0; i < 256; ++i) block.push_back(char(p.machine().mem.read8({p.env_segment(), i})));
    size_t end = block.find(std::string("\0\0", 2));
    child_name = p.machine().mem.read_string({p.env_segment(), uint16_t(end + 4)});
    return 7;
  }});
  run([&](Process& p) {
    Caller c{p};
    parent_psp = p.psp();
    // An environment block of our own, with FOO=BAR.
    Regs r = c.call(0x4800, {}, 2);
    EXPECT_FALSE(r.carry());
    uint16_t env = r.ax;
    std::string strings("FOO=BAR\0X=1\0\0", 13);
    p.machine().mem.write_block(FarPtr{env, 0}, strings.data(), strings.size());
    blocks_before = dos->arena().blocks().size();
    EXPECT_EQ(p.exec("child", " hello  world", env), 0);
    blocks_after = dos->arena().blocks().size();
    rc = c.call(0x4D00).ax;
    rc_again = c.call(0x4D00).ax;
    return 0;
  });
  EXPECT_EQ(child_tail, " hello  world");
  EXPECT_EQ(child_args, "[hello][world]");
  EXPECT_EQ(child_foo, "BAR");
  EXPECT_EQ(child_name, "C:\\CHILD.COM");
  EXPECT_EQ(child_parent, parent_psp);
  EXPECT_EQ(rc, 0x0007);
  EXPECT_EQ(rc_again, 0);  // handed out once
  EXPECT_EQ(blocks_after, blocks_before);  // the child's memory went back
}

TEST_F(System, ChildInheritsTheEnvironmentAndEndsThroughEveryExit) {
  struct Case {
    const char* how;
    std::function<int(Process&)> body;
    uint16_t expect;  // AX of 4D
  };
  std::vector<Case> cases = {
      {"return", [](Process&) { return 3; }, 0x0003},
      {"4C", [](Process& p) -> int { p.exit(9); }, 0x0009},
      {"INT 20", [](Process& p) { Regs r; p.machine().interrupt(0x20, r); return 99; }, 0x0000},
      {"21/00", [](Process& p) { Regs r; p.int21(r); return 98; }, 0x0000},
  };
  std::vector<uint16_t> got;
  std::string path;
  for (size_t i = 0; i < cases.size(); ++i)
    dos->catalogue().add({fmt::format("P{}", i), "EXE", 0x100, [&, i](Process& p) {
      path = p.getenv("PATH").value_or("");
      return cases[i].body(p);
    }});
  run([&](Process& p) {
    Caller c{p};
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(p.exec(fmt::format("P{}.EXE", i), ""), 0);
      got.push_back(c.call(0x4D00).ax);
    }
    return 0;
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].expect) << cases[i].how;
  EXPECT_EQ(path, "C:\\");
}

TEST_F(System, StayResidentKeepsTheParagraphsAskedFor) {
  uint16_t tsr_psp = 0, rc = 0, cur_psp_after = 0, self = 0;
  bool woken = false;
  dos->catalogue().add({"TSR", "COM", 0x400, [&](Process& p) {
    tsr_psp = p.psp();
    Regs r;
    r.ax = 0x3105;
    r.dx = 0x40;
    p.int21(r);
    woken = true;  // a hook resumed us
    return 0;
  }});
  run([&](Process& p) -> int {
    Caller c{p};
    self = p.psp();
    EXPECT_EQ(p.exec("TSR", ""), 0);
    rc = c.call(0x4D00).ax;
    cur_psp_after = c.call(0x6200).bx;
    for (;;) p.machine().idle();
  });
  EXPECT_EQ(rc, 0x0305);
  EXPECT_EQ(cur_psp_after, self);
  EXPECT_FALSE(woken);
  bool found = false;
  for (const auto& b : dos->arena().blocks())
    if (b.segment() == tsr_psp) {
      found = true;
      EXPECT_EQ(b.owner, tsr_psp);
      EXPECT_EQ(b.size, 0x40);
      EXPECT_EQ(b.name, "TSR");
    }
  EXPECT_TRUE(found);
  auto live = dos->live_programs();
  EXPECT_NE(std::find(live.begin(), live.end(), tsr_psp), live.end());
  // A later allocation does not land in the resident part.
  uint16_t seg = 0, largest = 0;
  ASSERT_EQ(dos->arena().allocate(0x10, 0x8, seg, largest), 0);
  EXPECT_TRUE(seg >= tsr_psp + 0x40 || seg + 0x10 <= tsr_psp);
}

// A resident module that removes itself frees its own block from a hook; its
// fiber stays parked, but the program is in memory no longer.
TEST_F(System, AResidentProgramThatFreedItsBlockIsGone) {
  pc::Fiber* fiber = nullptr;
  uint16_t tsr_psp = 0;
  dos->catalogue().add({"GONE", "COM", 0x400, [&](Process& p) {
    tsr_psp = p.psp();
    fiber = pc::Fiber::current();
    Regs r;
    r.ax = 0x3100;
    r.dx = 0x40;
    p.int21(r);
    Regs f;  // a hook resumed us: uninstall
    f.ah = 0x49;
    f.es = p.psp();
    p.int21(f);
    for (;;) pc::Fiber::yield();
    return 0;
  }});
  run([&](Process& p) -> int {
    p.exec("GONE", "");
    for (;;) p.machine().idle();
  });
  auto listed = [&](const std::vector<uint16_t>& v) { return std::find(v.begin(), v.end(), tsr_psp) != v.end(); };
  ASSERT_NE(fiber, nullptr);
  EXPECT_TRUE(listed(dos->resident_programs()));
  EXPECT_TRUE(listed(dos->live_programs()));
  fiber->resume();
  EXPECT_FALSE(fiber->finished());
  EXPECT_FALSE(listed(dos->resident_programs()));
  EXPECT_FALSE(listed(dos->live_programs()));
}

// A resident program whose fiber a hook resumes comes back out of its stay-
// resident call, INT 21/31 or INT 27, with DOS no longer busy.
TEST_F(System, ResumedResidentProgramsSeeInDosAsBefore) {
  struct Seen {
    pc::Fiber* fiber = nullptr;
    int indos = -1;
  } via31, via27;
  auto tsr = [this](Seen& seen, bool int27) {
    return [this, &seen, int27](Process& p) {
      seen.fiber = pc::Fiber::current();
      Regs r;
      r.dx = 0x40;
      if (int27) {
        r.cs = p.psp();
        r.dx = 0x400;  // bytes, as INT 27 takes them
        p.machine().interrupt(0x27, r);
      } else {
        r.ax = 0x3100;
        p.int21(r);
      }
      seen.indos = dos->indos();  // a hook resumed us
      for (;;) pc::Fiber::yield();
      return 0;
    };
  };
  dos->catalogue().add({"TSR31", "COM", 0x400, tsr(via31, false)});
  dos->catalogue().add({"TSR27", "COM", 0x400, tsr(via27, true)});
  run([&](Process& p) -> int {
    p.exec("TSR31", "");
    p.exec("TSR27", "");
    for (;;) p.machine().idle();
  });
  ASSERT_NE(via31.fiber, nullptr);
  ASSERT_NE(via27.fiber, nullptr);
  EXPECT_EQ(dos->indos(), 0);
  via31.fiber->resume();
  via27.fiber->resume();
  EXPECT_EQ(via31.indos, 0);
  EXPECT_EQ(via27.indos, 0);
}

TEST_F(System, MemoryBlocksAllocateResizeAndFree) {
  run([&](Process& p) {
    Caller c{p};
    Regs r = c.call(0x4800, {}, 0x100);
    EXPECT_FALSE(r.carry());
    uint16_t a = r.ax;
    r = c.call(0x4800, {}, 0x100);
    uint16_t b = r.ax;
    EXPECT_EQ(b, a + 0x101);
    // Growing into a used neighbour fails with the most it could have.
    Regs g;
    g.ah = 0x4A;
    g.es = a;
    g.bx = 0x200;
    g = p.int21(g);
    EXPECT_TRUE(g.carry());
    EXPECT_EQ(g.ax, 8);
    EXPECT_EQ(g.bx, 0x100);
    // Free b, then a can grow into it.
    Regs f;
    f.ah = 0x49;
    f.es = b;
    EXPECT_FALSE(p.int21(f).carry());
    g = Regs();
    g.ah = 0x4A;
    g.es = a;
    g.bx = 0x180;
    EXPECT_FALSE(p.int21(g).carry());
    f.es = a;
    EXPECT_FALSE(p.int21(f).carry());
    f.es = uint16_t(a + 1);
    EXPECT_TRUE(p.int21(f).carry());  // no block starts there
    // The largest free block is what a failed allocation reports.
    r = c.call(0x4800, {}, 0xFFFF);
    EXPECT_TRUE(r.carry());
    uint16_t largest = r.bx;
    r = c.call(0x4800, {}, largest);
    EXPECT_FALSE(r.carry());
    return 0;
  });
  EXPECT_TRUE(dos->arena().valid());
}

TEST_F(System, InDosIsRaisedWhileACallRuns) {
  std::vector<int> seen;
  run([&](Process& p) {
    Caller c{p};
    Regs r = c.call(0x3400);
    EXPECT_EQ(r.es, pc::dos::kKernelSeg);
    FarPtr flag{r.es, r.bx};
    seen.push_back(p.machine().mem.read8(flag));  // outside DOS
    // The console output of 02 reaches the BIOS from inside DOS.
    p.machine().set_vector(0x10, p.machine().add_firmware_native([&, flag](pc::Machine& m, Regs&) {
      seen.push_back(m.mem.read8(flag));
    }));
    Regs o;
    o.ah = 0x02;
    o.dl = 'x';
    p.int21(o);
    seen.push_back(p.machine().mem.read8(flag));
    return 0;
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 0}));
}

TEST_F(System, VersionDateAndVectors) {
  run([&](Process& p) {
    Caller c{p};
    Regs r = c.call(0x3000);
    EXPECT_EQ(r.al, 5);
    r = c.call(0x2A00);
    EXPECT_EQ(r.cx, 1994);
    EXPECT_EQ(r.dh, 3);
    EXPECT_EQ(r.dl, 15);
    EXPECT_EQ(r.al, 2);  // a Tuesday
    Regs s;
    s.ah = 0x2B;
    s.cx = 2000;
    s.dh = 2;
    s.dl = 30;
    EXPECT_EQ(p.int21(s).al, 0xFF);
    s.dl = 29;
    EXPECT_EQ(p.int21(s).al, 0x00);
    r = c.call(0x2A00);
    EXPECT_EQ(r.al, 2);  // 2000-02-29 was a Tuesday too
    Regs v;
    v.ax = 0x2560;
    v.ds = 0x1234;
    v.dx = 0x5678;
    p.int21(v);
    v = Regs();
    v.ax = 0x3560;
    v = p.int21(v);
    EXPECT_EQ(v.es, 0x1234);
    EXPECT_EQ(v.bx, 0x5678);
    return 0;
  });
}

TEST_F(System, LineInputEditsAndUsesTheTemplate) {
  std::string first, second;
  type("abx\b");
  keys.push_back(uint16_t('c'));
  type("\r");
  keys.push_back(0x3D00);  // F3: the rest of the template
  type("!\r");
  run([&](Process& p) {
    Caller c{p};
    FarPtr b = c.buf(20);
    p.machine().mem.write8(b, 10);
    p.machine().mem.write8(b + 1, 0);
    c.call(0x0A00, b);
    first = p.machine().mem.read_string(b + 2).substr(0, p.machine().mem.read8(b + 1));
    c.call(0x0A00, b);
    second = p.machine().mem.read_string(b + 2).substr(0, p.machine().mem.read8(b + 1));
    return 0;
  });
  EXPECT_EQ(first, "abc");
  EXPECT_EQ(second, "abc!");
  EXPECT_EQ(screen, "abx\b \bc\rabc!\r");
}

TEST_F(System, CtrlCRaisesInt23) {
  uint16_t rc_default = 0;
  int after = 0;
  std::string read_after;
  dos->catalogue().add({"READER", "EXE", 0x100, [&](Process& p) {
    Regs r;
    r.ah = 0x01;
    p.int21(r);
    ++after;  // not reached: the default handler ends the program
    return 0;
  }});
  type("\x03");
  type("\x03z");
  run([&](Process& p) {
    Caller c{p};
    EXPECT_EQ(p.exec("READER", ""), 0);
    rc_default = c.call(0x4D00).ax;
    // A handler that returns lets the read go on.
    int calls = 0;
    Regs v;
    v.ax = 0x2523;
    FarPtr h = p.machine().add_native({p.psp(), 0x90}, [&](pc::Machine&, Regs& rr) {
      ++calls;
      rr.set_carry(false);
    });
    v.ds = h.seg;
    v.dx = h.off;
    p.int21(v);
    Regs r;
    r.ah = 0x01;
    read_after = std::string(1, char(p.int21(r).al));
    EXPECT_EQ(calls, 1);
    return 0;
  });
  EXPECT_EQ(rc_default, 0x0100);  // ended by Ctrl-C
  EXPECT_EQ(after, 0);
  EXPECT_EQ(read_after, "z");
}

// Drive A: has no disk: DOS asks INT 24 with the drive in AL, "not ready"
// in DI and the allowed answers in AH, and does what the handler says.
TEST_F(System, CriticalErrorForAnEmptyFloppy) {
  struct Call {
    uint8_t ah, al;
    uint16_t di;
  };
  std::vector<Call> calls;
  int open_result = 0, find_result = 0, chdir_result = 0;
  uint16_t rc_default = 0;
  dos->catalogue().add({"ABORTED", "EXE", 0x100, [&](Process& p) {
    Caller c{p};
    c.open("A:\\FILE.TXT", 0);
    return 50;  // not reached: the default handler aborts
  }});
  run([&](Process& p) {
    Caller c{p};
    // With the default handler the program is aborted.
    EXPECT_EQ(p.exec("ABORTED", ""), 0);
    rc_default = c.call(0x4D00).ax;
    // Our own handler: retry once, then fail.
    FarPtr h = p.machine().add_native({p.psp(), 0x90}, [&](pc::Machine&, Regs& r) {
      calls.push_back({r.ah, r.al, r.di});
      r.al = calls.size() % 2 ? pc::dos::crit::retry : pc::dos::crit::fail;
    });
    Regs v;
    v.ax = 0x2524;
    v.ds = h.seg;
    v.dx = h.off;
    p.int21(v);
    open_result = c.open("A:\\FILE.TXT", 0);
    find_result = c.st(c.call(0x4E00, c.str("A:*.*")));
    chdir_result = c.st(c.call(0x3B00, c.str("B:\\")));
    return 0;
  });
  EXPECT_EQ(rc_default, 0x0200);  // ended by a critical error
  EXPECT_EQ(open_result, -83);
  EXPECT_EQ(find_result, -83);
  EXPECT_EQ(chdir_result, -83);
  ASSERT_EQ(calls.size(), 6u);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].ah & 0x80, 0);     // a disk error
    EXPECT_EQ(calls[i].ah & 0x18, 0x18);  // retry and fail allowed
    EXPECT_EQ(calls[i].ah & 0x01, 0);     // while reading
    EXPECT_EQ(calls[i].di & 0xFF, 2);     // drive not ready
    EXPECT_EQ(calls[i].al, i < 4 ? 0 : 1);
  }
}

// A handler that never returns (a module abandoning to its checkpoint from
// inside it) must not leave DOS believing it is still in a critical error
// or inside a call.
TEST_F(System, HandlerThatUnwindsLeavesTheFlagsClean) {
  struct Unwound {};
  uint8_t indos_after = 0xEE, errmode_after = 0xEE;
  bool unwound = false;
  run([&](Process& p) {
    Caller c{p};
    FarPtr h = p.machine().add_native({p.psp(), 0x90}, [](pc::Machine&, Regs&) { throw Unwound{}; });
    Regs v;
    v.ax = 0x2524;
    v.ds = h.seg;
    v.dx = h.off;
    p.int21(v);
    try {
      c.open("A:\\FILE.TXT", 0);
    } catch (const Unwound&) {
      unwound = true;
    }
    indos_after = p.machine().mem.read8(dos->indos_address());
    errmode_after = p.machine().mem.read8(dos->indos_address() - 1);
    return 0;
  });
  EXPECT_TRUE(unwound);
  EXPECT_EQ(indos_after, 0);
  EXPECT_EQ(errmode_after, 0);
}

class MappedFloppy : public DosFixture {
 protected:
  MappedFloppy() { floppy_a = (fs::temp_directory_path() / ("kx_dos_floppy_" + std::to_string(::getpid()))).string(); }
  void SetUp() override {
    fs::remove_all(floppy_a);
    fs::create_directories(floppy_a);
    spit(fs::path(floppy_a) / "DISK.TXT", "on the floppy");
    DosFixture::SetUp();
  }
  void TearDown() override {
    DosFixture::TearDown();
    fs::remove_all(floppy_a);
  }
};

TEST_F(MappedFloppy, AFolderMakesTheFloppyReady) {
  std::string text;
  run([&](Process& p) {
    Caller c{p};
    int h = c.open("a:disk.txt", 0);
    text = c.read(h, 100);
    c.close(h);
    return 0;
  });
  EXPECT_EQ(text, "on the floppy");
}

}  // namespace
}  // namespace kxtest
