// The INT 21 services that real programs call beyond files and processes:
// name parsing, attributes, IOCTL, file dates, extended errors, the flags
// of 33/2E/37, and what an unknown function gets.
#include <sys/stat.h>

#include "pc/dos/host_drive.h"
#include "tests/dos/fixture.h"

using namespace kxtest;
using pc::dos::Process;

namespace {

// A call made from a program and the value it should give (a result, a
// status or an error as Caller reports them).
struct CallCase {
  const char* what;
  std::function<int(Caller&)> call;
  int expect;
};

class Services : public DosFixture {
 protected:
  // Makes every call in turn from one program, each with a fresh Caller.
  void run_cases(const std::vector<CallCase>& cases) {
    std::vector<int> got;
    run([&](Process& p) {
      for (const CallCase& k : cases) {
        Caller c{p};
        got.push_back(k.call(c));
      }
      return 0;
    });
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].expect) << cases[i].what;
  }
};

Regs with_al(uint8_t ah, uint8_t al) {
  Regs r;
  r.ah = ah;
  r.al = al;
  return r;
}

}  // namespace

TEST_F(Services, ParseFileNameIntoAnFcb) {
  struct Case {
    const char* text;
    uint8_t flags;
    std::string before, after;  // drive byte and 11 name bytes
    uint8_t al;
    uint16_t used;
  };
  const std::string junk = "\x07JUNKJUNKJNK";
  const std::vector<Case> cases = {
      {"foo.txt", 0x00, junk, std::string("\0FOO     TXT", 12), 0x00, 7},
      {"  c:*.c rest", 0x00, junk, "\x03????????C  ", 0x01, 7},
      {";a:b?", 0x01, junk, "\x01" "B?         ", 0x01, 5},
      {";a", 0x00, junk, std::string("\0           ", 12), 0x00, 0},
      {"q:x", 0x00, junk, "\x11X          ", 0xFF, 3},
      {"", 0x0E, "\x05OLDNAME EXT", "\x05OLDNAME EXT", 0x00, 0},
      {"new", 0x08, "\x05OLDNAME EXT", std::string("\0NEW     EXT", 12), 0x00, 3},
      {"verylongname.text", 0x00, junk, std::string("\0VERYLONGTEX", 12), 0x00, 17},
      {"a.b.c", 0x00, junk, std::string("\0A       B  ", 12), 0x00, 3},
      {"abc\\def", 0x00, junk, std::string("\0ABC        ", 12), 0x00, 3},
      {"x*yz.?", 0x00, junk, std::string("\0X???????", 9) + "?  ", 0x01, 6},
  };
  struct Got {
    std::string fcb;
    uint8_t al;
    uint16_t used;
  };
  std::vector<Got> got;
  run([&](Process& p) {
    Caller c{p};
    for (const Case& k : cases) {
      FarPtr text = c.str(k.text), fcb = c.buf(37);
      p.machine().mem.write_block(fcb.linear(), k.before.data(), 12);
      Regs r = with_al(0x29, k.flags);
      r.ds = text.seg;
      r.si = text.off;
      r.es = fcb.seg;
      r.di = fcb.off;
      r = p.int21(r);
      std::string out(12, '\0');
      p.machine().mem.read_block(fcb.linear(), out.data(), 12);
      got.push_back({out, r.al, uint16_t(r.si - text.off)});
    }
    return 0;
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].fcb, cases[i].after) << cases[i].text;
    EXPECT_EQ(got[i].al, cases[i].al) << cases[i].text;
    EXPECT_EQ(got[i].used, cases[i].used) << cases[i].text;
  }
}

TEST_F(Services, AttributesOfFilesAndDirectories) {
  fs::create_directories(drive_c / "DIR");
  spit(drive_c / "A.TXT", "a");
  spit(drive_c / "RO.TXT", "r");
  fs::permissions(drive_c / "RO.TXT", fs::perms::owner_read);
  auto get = [](Caller& c, std::string_view name) {
    Regs r = c.call(0x4300, c.str(name));
    return r.carry() ? -int(r.ax) : int(r.cx);
  };
  auto set = [](Caller& c, std::string_view name, uint16_t a) { return c.st(c.call(0x4301, c.str(name), 0, a)); };
  using Case = CallCase;
  const std::vector<Case> cases = {
      {"a file", [&](Caller& c) { return get(c, "A.TXT"); }, 0x20},
      {"a read-only file", [&](Caller& c) { return get(c, "RO.TXT"); }, 0x21},
      {"a directory", [&](Caller& c) { return get(c, "DIR"); }, 0x10},
      {"a native program", [&](Caller& c) { return get(c, "C:\\TEST.EXE"); }, 0x20},
      {"a device", [&](Caller& c) { return get(c, "CON"); }, 0x00},
      {"missing", [&](Caller& c) { return get(c, "NONE.TXT"); }, -2},
      {"in a missing dir", [&](Caller& c) { return get(c, "NODIR\\A.TXT"); }, -3},
      {"the root", [&](Caller& c) { return get(c, "C:\\"); }, -3},
      {"set read-only", [&](Caller& c) { return set(c, "A.TXT", 0x21) ? -100 : get(c, "A.TXT"); }, 0x21},
      {"a read-only file opens for reading only", [&](Caller& c) { return c.open("A.TXT", 2); }, -5},
      {"clear read-only", [&](Caller& c) { return set(c, "A.TXT", 0x00) ? -100 : get(c, "A.TXT"); }, 0x20},
      {"set hidden", [&](Caller& c) { return set(c, "A.TXT", 0x02); }, -5},
      {"set the directory bit", [&](Caller& c) { return set(c, "A.TXT", 0x10); }, -5},
      {"set a device", [&](Caller& c) { return set(c, "CON", 0x01); }, -5},
      {"set a native program", [&](Caller& c) { return set(c, "TEST.EXE", 0x01); }, -5},
      {"set missing", [&](Caller& c) { return set(c, "NONE.TXT", 0x01); }, -2},
      {"a directory takes no read-only bit", [&](Caller& c) { return set(c, "DIR", 0x01); }, -5},
      {"create read-only: the handle still writes",
       [&](Caller& c) {
         int h = c.ret(c.call(0x3C00, c.str("NEW.TXT"), 0, 0x01));
         int w = c.write(h, "xyz");
         c.close(h);
         return w == 3 ? get(c, "NEW.TXT") : -100 - w;
       },
       0x21},
      {"create hidden", [&](Caller& c) { return c.ret(c.call(0x3C00, c.str("HID.TXT"), 0, 0x02)); }, -5},
      {"4302 is unknown", [&](Caller& c) { return c.st(c.call(0x4302, c.str("A.TXT"))); }, -1},
  };
  run_cases(cases);
  EXPECT_EQ(slurp(drive_c / "NEW.TXT"), "xyz");
  EXPECT_FALSE(fs::exists(drive_c / "HID.TXT"));
  EXPECT_EQ(fs::status(drive_c / "NEW.TXT").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(Services, IoctlOnTheConsoleAndFiles) {
  spit(drive_c / "TWO.TXT", "12");
  type("k");
  using Case = CallCase;
  auto ioctl = [](Caller& c, uint8_t al, uint16_t bx, uint16_t dx = 0) {
    Regs r = with_al(0x44, al);
    r.bx = bx;
    r.dx = dx;
    return c.p.int21(r);
  };
  auto dx_of = [&](Caller& c, uint8_t al, uint16_t bx) {
    Regs r = ioctl(c, al, bx);
    return r.carry() ? -int(r.ax) : int(r.dx);
  };
  auto al_of = [&](Caller& c, uint8_t al, uint16_t bx) {
    Regs r = ioctl(c, al, bx);
    return r.carry() ? -int(r.ax) : int(r.al);
  };
  int file = -1;
  const std::vector<Case> cases = {
      {"console info", [&](Caller& c) { return dx_of(c, 0x00, 0); }, 0x80D3},
      {"a key waits at the console", [&](Caller& c) { return al_of(c, 0x06, 0); }, 0xFF},
      {"console output is ready", [&](Caller& c) { return al_of(c, 0x07, 1); }, 0xFF},
      {"binary mode", [&](Caller& c) { return c.st(ioctl(c, 0x01, 0, 0x00F3)) ? -100 : dx_of(c, 0x00, 0); }, 0x80F3},
      {"DH must be zero", [&](Caller& c) { return c.st(ioctl(c, 0x01, 0, 0x0100)); }, -13},
      {"a file opened",
       [&](Caller& c) {
         file = c.open("TWO.TXT", 2);
         return dx_of(c, 0x00, uint16_t(file));
       },
       0x42},
      {"a file takes no device info", [&](Caller& c) { return c.st(ioctl(c, 0x01, uint16_t(file), 0x20)); }, -1},
      {"a file has input to read", [&](Caller& c) { return al_of(c, 0x06, uint16_t(file)); }, 0xFF},
      {"at its end it has none",
       [&](Caller& c) {
         c.seek(file, 2, 0);
         return al_of(c, 0x06, uint16_t(file));
       },
       0x00},
      {"a written file",
       [&](Caller& c) {
         c.write(file, "3");
         return dx_of(c, 0x00, uint16_t(file));
       },
       0x02},
      {"a file takes output", [&](Caller& c) { return al_of(c, 0x07, uint16_t(file)); }, 0xFF},
      {"no control strings", [&](Caller& c) { return c.st(ioctl(c, 0x02, uint16_t(file))); }, -1},
      {"C: is fixed", [&](Caller& c) { Regs r = with_al(0x44, 0x08); r.bl = 3; return c.ret(c.p.int21(r)); }, 1},
      {"the current drive is C:", [&](Caller& c) { Regs r = with_al(0x44, 0x08); r.bl = 0; return c.ret(c.p.int21(r)); }, 1},
      {"A: is removable", [&](Caller& c) { Regs r = with_al(0x44, 0x08); r.bl = 1; return c.ret(c.p.int21(r)); }, 0},
      {"Q: is no drive", [&](Caller& c) { Regs r = with_al(0x44, 0x08); r.bl = 17; return c.ret(c.p.int21(r)); }, -15},
      {"C: is local", [&](Caller& c) { Regs r = with_al(0x44, 0x09); r.bl = 3; r.dx = 0xFFFF; return c.p.int21(r).dx; }, 0},
      {"a closed handle", [&](Caller& c) { return c.st(ioctl(c, 0x0A, 17)); }, -6},
      {"status of a closed handle", [&](Caller& c) { return c.st(ioctl(c, 0x06, 17)); }, -6},
      {"44/FF is unknown", [&](Caller& c) { return c.st(ioctl(c, 0xFF, 0)); }, -1},
  };
  run_cases(cases);
  EXPECT_EQ(slurp(drive_c / "TWO.TXT"), "123");
}

// In binary mode the console hands over the bytes typed, Ctrl-C and Enter
// included, without echo; back in text mode a read is an edited line again.
TEST_F(Services, TheConsoleInBinaryModeReadsBytesAsTyped) {
  type("a\x03\rb");
  type("xy\r");
  std::string raw, cooked;
  run([&](Process& p) {
    Caller c{p};
    Regs r = with_al(0x44, 0x01);
    r.bx = 0;
    r.dx = 0x00F3;
    p.int21(r);
    raw = c.read(0, 4);
    r = with_al(0x44, 0x01);
    r.bx = 0;
    r.dx = 0x00D3;
    p.int21(r);
    cooked = c.read(0, 10);
    return 0;
  });
  EXPECT_EQ(raw, "a\x03\rb");
  EXPECT_EQ(cooked, "xy\r\n");
  EXPECT_EQ(screen, "xy\r\n");  // only the cooked line was echoed
}

TEST_F(Services, FileDateAndTime) {
  spit(drive_c / "A.TXT", "a");
  uint16_t got_time = 0, got_date = 0, host_time = 0, host_date = 0;
  int bad_handle = 0, unknown_sub = 0;
  const uint16_t time = (13 << 11) | (45 << 5) | (30 / 2);
  const uint16_t date = ((1994 - 1980) << 9) | (3 << 5) | 15;
  run([&](Process& p) {
    Caller c{p};
    int h = c.open("A.TXT", 0);
    Regs r = with_al(0x57, 0x00);
    r.bx = uint16_t(h);
    r = p.int21(r);
    EXPECT_FALSE(r.carry());
    struct stat st {};
    ::stat((drive_c / "A.TXT").c_str(), &st);
    pc::dos::dos_time(long(st.st_mtime), host_time, host_date);
    EXPECT_EQ(r.cx, host_time);
    EXPECT_EQ(r.dx, host_date);
    r = with_al(0x57, 0x01);  // a handle open for reading sets it too
    r.bx = uint16_t(h);
    r.cx = time;
    r.dx = date;
    EXPECT_FALSE(p.int21(r).carry());
    c.close(h);
    h = c.open("A.TXT", 0);
    r = with_al(0x57, 0x00);
    r.bx = uint16_t(h);
    r = p.int21(r);
    got_time = r.cx;
    got_date = r.dx;
    r = with_al(0x57, 0x00);
    r.bx = 19;
    bad_handle = c.st(p.int21(r));
    r = with_al(0x57, 0x02);
    r.bx = uint16_t(h);
    unknown_sub = c.st(p.int21(r));
    return 0;
  });
  EXPECT_EQ(got_time, time);
  EXPECT_EQ(got_date, date);
  struct stat st {};
  ::stat((drive_c / "A.TXT").c_str(), &st);
  EXPECT_EQ(long(st.st_mtime), pc::dos::epoch_of_dos_time(time, date));
  EXPECT_EQ(bad_handle, -6);
  EXPECT_EQ(unknown_sub, -1);
}

// 59 after each kind of failure: the code, its class, the suggested action
// and the locus.
TEST_F(Services, ExtendedErrorAfterFailures) {
  struct Case {
    const char* what;
    std::function<void(Caller&)> fail;
    uint16_t ax;
    uint8_t bh, bl, ch;
  };
  const std::vector<Case> cases = {
      {"open missing", [](Caller& c) { c.open("NONE.TXT", 0); }, 2, 8, 3, 2},
      {"a path", [](Caller& c) { c.open("NO\\A.TXT", 0); }, 3, 8, 3, 2},
      {"close a closed handle", [](Caller& c) { c.close(15); }, 6, 7, 4, 1},
      {"allocate too much", [](Caller& c) { c.call(0x4800, {}, 0xFFFF); }, 8, 1, 4, 5},
      {"an unknown function", [](Caller& c) { c.call(0xEE00); }, 1, 7, 4, 1},
      {"a success leaves the last error", [](Caller& c) { c.call(0x1900); }, 1, 7, 4, 1},
      {"a not-ready floppy, failed at INT 24", [](Caller& c) { c.open("A:\\X.TXT", 0); }, 83, 13, 4, 1},
  };
  std::vector<Regs> got;
  run([&](Process& p) {
    p.machine().set_vector(0x24, p.machine().add_firmware_native([](pc::Machine&, Regs& r) { r.al = 3; }));
    for (const Case& k : cases) {
      Caller c{p};
      k.fail(c);
      got.push_back(c.call(0x5900));
    }
    return 0;
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].ax, cases[i].ax) << cases[i].what;
    EXPECT_EQ(got[i].bh, cases[i].bh) << cases[i].what;
    EXPECT_EQ(got[i].bl, cases[i].bl) << cases[i].what;
    EXPECT_EQ(got[i].ch, cases[i].ch) << cases[i].what;
  }
}

TEST_F(Services, BreakVerifyAndSwitchFlags) {
  run([&](Process& p) {
    Caller c{p};
    auto call = [&](uint16_t ax, uint8_t dl = 0) {
      Regs r;
      r.ax = ax;
      r.dl = dl;
      return p.int21(r);
    };
    EXPECT_EQ(call(0x3300).dl, 0);
    call(0x3301, 1);
    EXPECT_EQ(call(0x3300).dl, 1);
    EXPECT_EQ(call(0x3302, 0).dl, 1);  // the old state comes back
    EXPECT_EQ(call(0x3300).dl, 0);
    EXPECT_EQ(call(0x3305).dl, 3);
    Regs v = call(0x3306);
    EXPECT_EQ(v.bl, 5);
    EXPECT_EQ(v.bh, 0);
    EXPECT_EQ(call(0x5400).al, 0);
    call(0x2E01);
    EXPECT_EQ(call(0x5400).al, 1);
    Regs sw = call(0x3700);
    EXPECT_EQ(sw.al, 0);
    EXPECT_EQ(sw.dl, '/');
    EXPECT_EQ(c.st(call(0x3309)), -1);
    return 0;
  });
}

// Unknown functions of INT 21 and the multiplex interrupt fail with carry
// and AX = 1, and each (interrupt, function) is logged once; the multiplex
// installation checks answer "not installed".
TEST_F(Services, UnknownFunctionsFailAndAreLoggedOnce) {
  std::vector<std::string> seen;
  m.on_log = [&](const std::string& line) { seen.push_back(line); };
  struct Case {
    uint8_t vector;
    uint16_t ax;
    bool carry;
    uint16_t ax_after;
  };
  const std::vector<Case> cases = {
      {0x21, 0xEE00, true, 1}, {0x21, 0xEE00, true, 1}, {0x21, 0x4410, true, 1}, {0x21, 0x4411, true, 1},
      {0x2F, 0x1680, true, 1}, {0x2F, 0x1680, true, 1}, {0x2F, 0x4300, false, 0x4300}, {0x2F, 0xB700, false, 0xB700},
  };
  std::vector<Regs> got;
  run([&](Process& p) {
    for (const Case& k : cases) {
      Regs r;
      r.ax = k.ax;
      if (k.vector == 0x21)
        r = p.int21(r);
      else
        p.machine().interrupt(k.vector, r);
      got.push_back(r);
    }
    return 0;
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].carry(), cases[i].carry) << i;
    EXPECT_EQ(got[i].ax, cases[i].ax_after) << i;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "INT 21 function EEh is not supported",
                      "INT 21 function 44h subfunction 10h is not supported",
                      "INT 21 function 44h subfunction 11h is not supported",
                      "INT 2F function 16h subfunction 80h is not supported",
                  }));
  EXPECT_EQ(m.log(), seen);
}

// INT 28 gives the machine's time to what is due next, as a program that
// waits would.
TEST_F(Services, IdleCallWaitsForTheNextEvent) {
  const uint64_t at = m.now() + 5000;
  bool fired = false;
  m.schedule(at, [&] { fired = true; });
  uint64_t after = 0;
  run([&](Process& p) {
    Regs r;
    p.machine().interrupt(0x28, r);
    after = p.machine().now();
    return 0;
  });
  EXPECT_TRUE(fired);
  EXPECT_GE(after, at);
}

TEST_F(Services, DiskSpaceOfReadyAndMissingDrives) {
  std::vector<Regs> got;
  run([&](Process& p) {
    p.machine().set_vector(0x24, p.machine().add_firmware_native([](pc::Machine&, Regs& r) { r.al = 3; }));
    for (uint8_t dl : {0, 3, 1, 20}) {
      Regs r;
      r.ah = 0x36;
      r.dl = dl;
      got.push_back(p.int21(r));
    }
    return 0;
  });
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(got[size_t(i)].ax, 64);
    EXPECT_EQ(got[size_t(i)].cx, 512);
    EXPECT_LE(got[size_t(i)].bx, got[size_t(i)].dx);
    EXPECT_LE(got[size_t(i)].dx, pc::dos::kDefaultDriveLimit / 32768);
  }
  EXPECT_EQ(got[2].ax, 0xFFFF);  // no disk in A:
  EXPECT_EQ(got[3].ax, 0xFFFF);  // no drive T:
}

// 1B and 1C: the same geometry as 36, and a pointer to the media byte.
TEST_F(Services, AllocationInformationOfDrives) {
  std::vector<Regs> got;
  uint8_t media = 0;
  Regs space;
  run([&](Process& p) {
    p.machine().set_vector(0x24, p.machine().add_firmware_native([](pc::Machine&, Regs& r) { r.al = 3; }));
    Regs r;
    r.ah = 0x36;
    space = p.int21(r);
    for (uint16_t ax_dl : {0x1B00, 0x1C03, 0x1C01, 0x1C14}) {
      Regs q;
      q.ah = uint8_t(ax_dl >> 8);
      q.dl = uint8_t(ax_dl);
      got.push_back(p.int21(q));
    }
    media = p.machine().mem.read8(FarPtr{got[0].ds, got[0].bx});
    return 0;
  });
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(got[size_t(i)].al, 64);
    EXPECT_EQ(got[size_t(i)].cx, 512);
    EXPECT_EQ(got[size_t(i)].dx, space.dx);
  }
  EXPECT_EQ(media, 0xF8);
  EXPECT_EQ(got[2].al, 0xFF);  // no disk in A:
  EXPECT_EQ(got[3].al, 0xFF);  // no drive T:
}

// 5B, 5A and 6C: creating only what is new, names made up in a directory,
// and the actions of the extended open.
TEST_F(Services, CreateNewTemporaryAndExtendedOpen) {
  spit(drive_c / "OLD.TXT", "old");
  fs::create_directories(drive_c / "TMP");
  auto ext = [](Caller& c, std::string_view name, uint16_t mode, uint16_t action, uint16_t& taken) {
    FarPtr n = c.str(name);
    Regs r;
    r.ax = 0x6C00;
    r.bx = mode;
    r.cx = 0;
    r.dx = action;
    r.ds = n.seg;
    r.si = n.off;
    r = c.p.int21(r);
    taken = r.cx;
    return c.ret(r);
  };
  using Case = CallCase;
  std::string temp_name;
  const std::vector<Case> cases = {
      {"5B over an existing file", [](Caller& c) { return c.ret(c.call(0x5B00, c.str("OLD.TXT"))); }, -80},
      {"5B over a native program", [](Caller& c) { return c.ret(c.call(0x5B00, c.str("TEST.EXE"))); }, -80},
      {"5B of a new file",
       [](Caller& c) {
         int h = c.ret(c.call(0x5B00, c.str("NEW.TXT")));
         c.write(h, "n");
         return c.close(h);
       },
       0},
      {"5A in a directory",
       [&](Caller& c) {
         FarPtr buf = c.buf(80);
         c.p.machine().mem.write_string(buf, "TMP\\");
         int h = c.ret(c.call(0x5A00, buf));
         temp_name = c.p.machine().mem.read_string(buf, 80);
         c.write(h, "t");
         return c.close(h);
       },
       0},
      {"5A twice gives two names",
       [&](Caller& c) {
         FarPtr buf = c.buf(80);
         c.p.machine().mem.write_string(buf, "TMP");
         int h = c.ret(c.call(0x5A00, buf));
         c.close(h);
         return c.p.machine().mem.read_string(buf, 80) != temp_name ? 0 : 1;
       },
       0},
      {"5A in a missing directory",
       [](Caller& c) {
         FarPtr buf = c.buf(80);
         c.p.machine().mem.write_string(buf, "NODIR\\");
         return c.ret(c.call(0x5A00, buf));
       },
       -3},
      {"6C opens what exists", [&](Caller& c) { uint16_t t; int h = ext(c, "OLD.TXT", 0, 0x01, t); c.close(h); return h < 0 ? h : t; }, 1},
      {"6C fails on what exists", [&](Caller& c) { uint16_t t; return ext(c, "OLD.TXT", 0, 0x10, t); }, -80},
      {"6C fails on what is missing", [&](Caller& c) { uint16_t t; return ext(c, "NONE.TXT", 0, 0x01, t); }, -2},
      {"6C creates what is missing",
       [&](Caller& c) {
         uint16_t t;
         int h = ext(c, "MADE.TXT", 1, 0x10, t);
         int w = c.write(h, "m");
         c.close(h);
         return w == 1 ? t : -100;
       },
       2},
      {"6C replaces what exists",
       [&](Caller& c) {
         uint16_t t;
         int h = ext(c, "OLD.TXT", 2, 0x12, t);
         c.write(h, "R");
         c.close(h);
         return h < 0 ? h : t;
       },
       3},
      {"6C with a read-only handle refuses writes",
       [&](Caller& c) {
         uint16_t t;
         int h = ext(c, "RO2.TXT", 0, 0x10, t);
         int w = c.write(h, "x");
         c.close(h);
         return w;
       },
       -5},
      {"6C with an unknown action", [&](Caller& c) { uint16_t t; return ext(c, "OLD.TXT", 0, 0x03, t); }, -1},
  };
  run_cases(cases);
  EXPECT_EQ(slurp(drive_c / "OLD.TXT"), "R");
  EXPECT_EQ(slurp(drive_c / "NEW.TXT"), "n");
  EXPECT_EQ(slurp(drive_c / "MADE.TXT"), "m");
  ASSERT_EQ(temp_name.substr(0, 4), "TMP\\");
  EXPECT_EQ(temp_name.size(), 12u);
  EXPECT_EQ(slurp(drive_c / "TMP" / temp_name.substr(4)), "t");
  EXPECT_EQ(std::distance(fs::directory_iterator(drive_c / "TMP"), fs::directory_iterator()), 2);
}

TEST_F(Services, CountryCodePageAndHandleCount) {
  std::string country;
  Regs got38, got66, fail38;
  int opened = 0, beyond = 0, too_many = 0;
  spit(drive_c / "A.TXT", "a");
  run([&](Process& p) {
    Caller c{p};
    FarPtr b = c.buf(34);
    got38 = c.call(0x3800, b);
    country.resize(34);
    p.machine().mem.read_block(b.linear(), country.data(), 34);
    fail38 = c.call(0x3831, b);  // the United Kingdom: no table here
    got66 = c.call(0x6601);
    // 67: thirty handles after the table grew; the standard five are still there.
    EXPECT_EQ(c.st(c.call(0x6700, {}, 30)), 0);
    std::vector<int> hs;
    for (int i = 0; i < 30; ++i) {
      int h = c.open("A.TXT", 0);
      if (h < 0) break;
      hs.push_back(h);
    }
    opened = int(hs.size());
    beyond = hs.empty() ? 0 : hs.back();
    EXPECT_EQ(c.write(1, "out"), 3);
    for (int h : hs) c.close(h);
    too_many = c.st(c.call(0x6700, {}, 300));
    return 0;
  });
  EXPECT_FALSE(got38.carry());
  EXPECT_EQ(got38.bx, 1);
  EXPECT_EQ(country.substr(0, 2), std::string(2, '\0'));  // month, day, year
  EXPECT_EQ(country.substr(2, 2), std::string("$\0", 2));
  EXPECT_EQ(country[7], ',');
  EXPECT_EQ(country[9], '.');
  EXPECT_EQ(country[0x0D], ':');
  EXPECT_EQ(country[0x10], 2);
  EXPECT_TRUE(fail38.carry());
  EXPECT_EQ(fail38.ax, 2);
  EXPECT_EQ(got66.bx, 437);
  EXPECT_EQ(opened, 25);  // 30 less the five standard handles
  EXPECT_EQ(beyond, 29);
  EXPECT_EQ(screen, "out");
  EXPECT_EQ(too_many, -4);
}

// 58: with holes of 0x100 and 0x50 paragraphs below a large free rest, a
// block of 0x40 comes from the first hole, the smaller hole or the top of
// memory, by the strategy.
TEST_F(Services, AllocationStrategyPicksTheBlock) {
  struct Case {
    uint16_t strategy;
    int where;  // 0 the first hole, 1 the second, 2 the top of memory
  };
  const std::vector<Case> cases = {{0x00, 0}, {0x01, 1}, {0x02, 2}, {0x80, 0}, {0x41, 1}, {0x82, 2}};
  std::vector<int> got;
  std::vector<int> refused;
  uint16_t strategy_read = 0xFFFF;
  run([&](Process& p) {
    Caller c{p};
    auto alloc = [&](uint16_t paras) { return uint16_t(c.call(0x4800, {}, paras).ax); };
    auto release = [&](uint16_t seg) {
      Regs r;
      r.ah = 0x49;
      r.es = seg;
      p.int21(r);
    };
    const uint16_t a = alloc(0x100), keep1 = alloc(0x10), b = alloc(0x50), keep2 = alloc(0x10);
    release(a);
    release(b);
    for (const Case& k : cases) {
      c.call(0x5801, {}, k.strategy);
      const uint16_t seg = alloc(0x40);
      got.push_back(seg == a ? 0 : seg == b ? 1 : seg + 0x40 == pc::dos::kArenaEnd ? 2 : -int(seg));
      release(seg);
    }
    strategy_read = c.call(0x5800).ax;
    for (uint16_t bad : {0x03, 0x43, 0xC0, 0x10}) refused.push_back(c.st(c.call(0x5801, {}, bad)));
    c.call(0x5801, {}, 0);
    release(keep1);
    release(keep2);
    return 0;
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].where) << cases[i].strategy;
  EXPECT_EQ(strategy_read, 0x82);
  EXPECT_EQ(refused, (std::vector<int>{-1, -1, -1, -1}));
}

// 03-05: the serial port reads as the end of a file and takes anything;
// 05 hands its byte to the BIOS printer service, and a printer that times
// out loses that byte only.
TEST_F(Services, AuxAndPrinterFunctions) {
  std::string printed;
  m.set_vector(0x17, m.add_firmware_native([&](pc::Machine&, Regs& r) {
    if (r.ah != 0x00) return;
    if (r.al == '!') {
      r.ah = 0x01;  // timed out
      return;
    }
    printed.push_back(char(r.al));
    r.ah = 0x90;
  }));
  uint8_t aux_in = 0;
  run([&](Process& p) {
    auto call = [&](uint8_t ah, uint8_t dl) {
      Regs r;
      r.ah = ah;
      r.dl = dl;
      return p.int21(r);
    };
    aux_in = call(0x03, 0).al;
    EXPECT_FALSE(call(0x04, 'x').carry());
    for (char ch : std::string("a!b")) call(0x05, uint8_t(ch));
    return 0;
  });
  EXPECT_EQ(aux_in, 0x1A);
  EXPECT_EQ(printed, "ab");
  EXPECT_EQ(screen, "");
}

// A program that hooked INT 28 is called while DOS waits for a key, with
// InDOS raised, until the key comes.
TEST_F(Services, AHookedIdleCallRunsWhileDosWaitsForAKey) {
  std::vector<int> indos;
  uint8_t got = 0;
  run([&](Process& p) {
    pc::Machine& mm = p.machine();
    const FarPtr old = mm.get_vector(0x28);
    mm.set_vector(0x28, mm.add_firmware_native([&](pc::Machine&, Regs&) {
      indos.push_back(dos->indos());
      if (indos.size() == 3) keys.push_back('k');
    }));
    Regs r;
    r.ah = 0x01;
    got = p.int21(r).al;
    mm.set_vector(0x28, old);
    return 0;
  });
  EXPECT_EQ(got, 'k');
  EXPECT_EQ(indos, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(screen, "k");
}
