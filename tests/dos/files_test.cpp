// Files, directories, handles and searches through INT 21, against a host
// folder as drive C:.
#include <cstring>

#include "tests/dos/fixture.h"

namespace kxtest {
namespace {

using Files = DosFixture;

TEST_F(Files, RoundTripThroughHandles) {
  std::string back, tail, at_end, renamed;
  long pos_end = -1, pos_mid = -1, pos_cur = -1;
  run([&](pc::dos::Process& p) {
    Caller c{p};
    int h = c.create("notes.txt");
    EXPECT_GE(h, 5);  // 0-4 are the standard devices
    EXPECT_EQ(c.write(h, "hello, world"), 12);
    EXPECT_EQ(c.close(h), 0);

    h = c.open("C:\\NOTES.TXT", 2);
    EXPECT_GE(h, 5);
    back = c.read(h, 100);
    at_end = c.read(h, 10);  // at the end: nothing, no error
    pos_end = c.seek(h, 2, -5);
    tail = c.read(h, 100);
    pos_mid = c.seek(h, 0, 5);
    pos_cur = c.seek(h, 1, 0);
    // A write of nothing cuts the file at the position.
    EXPECT_EQ(c.write(h, ""), 0);
    EXPECT_EQ(c.close(h), 0);

    EXPECT_EQ(c.rename("notes.txt", "C:\\KEPT.DAT"), 0);
    h = c.open("kept.dat", 0);
    renamed = c.read(h, 100);
    c.close(h);
    EXPECT_EQ(c.st(c.call(0x4100, c.str("KEPT.DAT"))), 0);
    EXPECT_EQ(c.open("kept.dat", 0), -2);
    return 0;
  });
  EXPECT_EQ(back, "hello, world");
  EXPECT_EQ(at_end, "");
  EXPECT_EQ(pos_end, 7);
  EXPECT_EQ(tail, "world");
  EXPECT_EQ(pos_mid, 5);
  EXPECT_EQ(pos_cur, 5);
  EXPECT_EQ(renamed, "hello");
  EXPECT_FALSE(fs::exists(drive_c / "KEPT.DAT"));
}

TEST_F(Files, CreatedNamesAreUpperCaseAndHostNamesMatchInAnyCase) {
  spit(drive_c / "lower.txt", "abc");
  fs::create_directories(drive_c / "SubDir");
  spit(drive_c / "SubDir" / "Inner.Dat", "xyz");
  std::string a, b;
  run([&](pc::dos::Process& p) {
    Caller c{p};
    int h = c.open("LOWER.TXT", 0);
    a = c.read(h, 10);
    c.close(h);
    h = c.open("subdir\\inner.dat", 0);
    b = c.read(h, 10);
    c.close(h);
    EXPECT_EQ(c.st(c.call(0x3900, c.str("subdir\\newdir"))), 0);
    h = c.create("subdir/newdir/made.txt");
    c.close(h);
    return 0;
  });
  EXPECT_EQ(a, "abc");
  EXPECT_EQ(b, "xyz");
  EXPECT_TRUE(fs::is_directory(drive_c / "SubDir" / "NEWDIR"));
  EXPECT_TRUE(fs::exists(drive_c / "SubDir" / "NEWDIR" / "MADE.TXT"));
}

TEST_F(Files, StandardHandlesAreDevices) {
  uint16_t info_in = 0, info_file = 0;
  run([&](pc::dos::Process& p) {
    Caller c{p};
    Regs r = c.call(0x4400, {}, 0);
    EXPECT_FALSE(r.carry());
    info_in = r.dx;
    int h = c.create("x.txt");
    r = c.call(0x4400, {}, uint16_t(h));
    info_file = r.dx;
    EXPECT_EQ(c.write(1, "to the screen"), 13);
    return 0;
  });
  EXPECT_EQ(info_in & 0x81, 0x81);  // a device, the console input
  EXPECT_EQ(info_file & 0x80, 0);   // a file on drive 2
  EXPECT_EQ(info_file & 0x3F, 2);
  EXPECT_EQ(screen, "to the screen");
}

// Every failure a program can meet, with the code DOS gives.
TEST_F(Files, ErrorCodes) {
  fs::create_directories(drive_c / "DIR" / "FULL");
  spit(drive_c / "DIR" / "FULL" / "F.TXT", "x");
  spit(drive_c / "RO.TXT", "x");
  fs::permissions(drive_c / "RO.TXT", fs::perms::owner_read | fs::perms::group_read);
  spit(drive_c / "A.TXT", "a");
  spit(drive_c / "B.TXT", "b");
  spit(drive_c / "PROG.EXE", "MZ");
  struct Case {
    const char* what;
    std::function<int(Caller&)> call;
    int expect;
  };
  std::vector<std::pair<std::string, int>> got;
  std::vector<Case> cases = {
      {"open missing file", [](Caller& c) { return c.open("NONE.TXT", 0); }, -2},
      {"open in missing dir", [](Caller& c) { return c.open("NODIR\\A.TXT", 0); }, -3},
      {"open with mode 3", [](Caller& c) { return c.open("A.TXT", 3); }, -12},
      {"open a directory", [](Caller& c) { return c.open("DIR", 0); }, -5},
      {"open read-only for writing", [](Caller& c) { return c.open("RO.TXT", 1); }, -5},
      {"open a wildcard", [](Caller& c) { return c.open("*.TXT", 0); }, -2},
      {"create over a directory", [](Caller& c) { return c.create("DIR"); }, -5},
      {"create in missing dir", [](Caller& c) { return c.create("NODIR\\N.TXT"); }, -3},
      {"close a closed handle", [](Caller& c) { return c.close(12); }, -6},
      {"close past the table", [](Caller& c) { return c.close(300); }, -6},
      {"read a write-only handle",
       [](Caller& c) {
         int h = c.open("A.TXT", 1);
         Regs r = c.call(0x3F00, c.buf(4), uint16_t(h), 4);
         c.close(h);
         return c.ret(r);
       },
       -5},
      {"write a read-only handle",
       [](Caller& c) {
         int h = c.open("A.TXT", 0);
         int r = c.write(h, "zz");
         c.close(h);
         return r;
       },
       -5},
      {"read a closed handle", [](Caller& c) { return c.ret(c.call(0x3F00, c.buf(4), 9, 4)); }, -6},
      {"seek method 3",
       [](Caller& c) {
         int h = c.open("A.TXT", 0);
         long r = c.seek(h, 3, 0);
         c.close(h);
         return int(r);
       },
       -1},
      {"seek a closed handle", [](Caller& c) { return int(c.seek(9, 0, 0)); }, -6},
      {"delete missing", [](Caller& c) { return c.st(c.call(0x4100, c.str("NONE.TXT"))); }, -2},
      {"delete a directory", [](Caller& c) { return c.st(c.call(0x4100, c.str("DIR"))); }, -5},
      {"delete read-only", [](Caller& c) { return c.st(c.call(0x4100, c.str("RO.TXT"))); }, -5},
      {"rename onto an existing file", [](Caller& c) { return c.rename("A.TXT", "B.TXT"); }, -5},
      {"rename across drives", [](Caller& c) { return c.rename("A.TXT", "A:\\A.TXT"); }, -17},
      {"rename missing", [](Caller& c) { return c.rename("NONE.TXT", "N2.TXT"); }, -2},
      {"rename into a missing dir", [](Caller& c) { return c.rename("A.TXT", "NODIR\\A.TXT"); }, -3},
      {"mkdir existing", [](Caller& c) { return c.st(c.call(0x3900, c.str("DIR"))); }, -5},
      {"mkdir in missing parent", [](Caller& c) { return c.st(c.call(0x3900, c.str("NO\\NEW"))); }, -3},
      {"chdir missing", [](Caller& c) { return c.st(c.call(0x3B00, c.str("NODIR"))); }, -3},
      {"chdir to a file", [](Caller& c) { return c.st(c.call(0x3B00, c.str("A.TXT"))); }, -3},
      {"rmdir not empty", [](Caller& c) { return c.st(c.call(0x3A00, c.str("DIR\\FULL"))); }, -5},
      {"rmdir the current directory",
       [](Caller& c) {
         c.call(0x3B00, c.str("DIR"));
         int r = c.st(c.call(0x3A00, c.str("\\DIR")));
         c.call(0x3B00, c.str("\\"));
         return r;
       },
       -16},
      {"getcwd of drive Q", [](Caller& c) {
         Regs r;
         r.ah = 0x47;
         r.dl = 17;
         FarPtr b = c.buf(64);
         r.ds = b.seg;
         r.si = b.off;
         return c.ret(c.p.int21(r));
       }, -15},
      {"find with no match", [](Caller& c) { return c.st(c.call(0x4E00, c.str("*.XYZ"))); }, -2},
      {"find in a missing dir", [](Caller& c) { return c.st(c.call(0x4E00, c.str("NODIR\\*.*"))); }, -3},
      {"find next past the end",
       [](Caller& c) {
         c.call(0x4E00, c.str("A.TXT"));
         return c.st(c.call(0x4F00));
       },
       -18},
      {"free a block that is none", [](Caller& c) {
         Regs r;
         r.ah = 0x49;
         r.es = 0x1234;
         return c.st(c.p.int21(r));
       }, -9},
      {"allocate too much", [](Caller& c) { return c.ret(c.call(0x4800, {}, 0xFFFF)); }, -8},
      {"exec a missing program", [](Caller& c) { return int(c.p.exec("NOPROG", "")); }, 2},
      {"exec a file that is no native program", [](Caller& c) { return int(c.p.exec("PROG.EXE", "")); }, 11},
      {"exec in a malformed path", [](Caller& c) { return int(c.p.exec("..\\X.EXE", "")); }, 3},
      {"too many open files",
       [](Caller& c) {
         std::vector<int> hs;
         int r = 0;
         for (int i = 0; i < 20 && r >= 0; ++i) {
           r = c.open("A.TXT", 0);
           if (r >= 0) hs.push_back(r);
         }
         for (int h : hs) c.close(h);
         return hs.size() == 15 ? r : 1000 + int(hs.size());
       },
       -4},
  };
  run([&](pc::dos::Process& p) {
    for (auto& k : cases) {
      Caller c{p};
      got.emplace_back(k.what, k.call(c));
    }
    return 0;
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i].second, cases[i].expect) << cases[i].what;
  // Nothing the failures touched was changed.
  EXPECT_EQ(slurp(drive_c / "A.TXT"), "a");
  EXPECT_EQ(slurp(drive_c / "B.TXT"), "b");
  EXPECT_TRUE(fs::exists(drive_c / "RO.TXT"));
}

// Found names, in directory order, for a pattern and attribute mask.
std::vector<std::string> find_all(Caller& c, std::string_view pattern, uint16_t attrs) {
  std::vector<std::string> names;
  FarPtr dta = c.buf(64);
  c.call(0x1A00, dta);
  Regs r = c.call(0x4E00, c.str(pattern), 0, attrs);
  while (!r.carry()) {
    names.push_back(c.p.machine().mem.read_string(dta + 0x1E, 13));
    r = c.call(0x4F00);
  }
  return names;
}

TEST_F(Files, FindFirstAndNextWithPatterns) {
  for (const char* n : {"A.TXT", "B.TXT", "C.DOC", "README", "LONGER.TXT"}) spit(drive_c / n, "12345");
  fs::create_directories(drive_c / "SUB");
  spit(drive_c / "SUB" / "IN.TXT", "");
  struct Case {
    const char* pattern;
    uint16_t attrs;
    std::vector<std::string> expect;
  };
  std::vector<Case> cases = {
      {"*.TXT", 0, {"A.TXT", "B.TXT", "LONGER.TXT"}},
      {"?.*", 0, {"A.TXT", "B.TXT", "C.DOC"}},
      {"*.*", 0, {"A.TXT", "B.TXT", "C.DOC", "LONGER.TXT", "README", "TEST.EXE"}},
      {"*.*", 0x10, {"A.TXT", "B.TXT", "C.DOC", "LONGER.TXT", "README", "SUB", "TEST.EXE"}},
      {"*", 0x10, {"README", "SUB"}},  // "*" is a name without extension
      {"READ*", 0, {"README"}},
      {"l*.t?t", 0, {"LONGER.TXT"}},
      {"SUB\\*.*", 0x10, {".", "..", "IN.TXT"}},
      {"C:\\SUB\\*.*", 0, {"IN.TXT"}},
  };
  std::vector<std::vector<std::string>> got;
  uint8_t found_attr = 0;
  uint32_t found_size = 0;
  run([&](pc::dos::Process& p) {
    Caller c{p};
    for (auto& k : cases) got.push_back(find_all(c, k.pattern, k.attrs));
    FarPtr dta = c.buf(64);
    c.call(0x1A00, dta);
    c.call(0x4E00, c.str("C.DOC"));
    found_attr = p.machine().mem.read8(dta + 0x15);
    found_size = p.machine().mem.read32((dta + 0x1A).linear());
    return 0;
  });
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].expect) << cases[i].pattern;
  EXPECT_EQ(found_attr, pc::dos::attr::archive);
  EXPECT_EQ(found_size, 5u);
}

// The classic delete loop: find, delete what was found, find next.  Every
// file goes, none is skipped because the ones before it went.
TEST_F(Files, FindNextGoesOnAfterTheFilesFoundAreDeleted) {
  for (const char* n : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.DOC"}) spit(drive_c / n, "x");
  fs::create_directories(drive_c / "SUB");
  for (const char* n : {"F.TXT", "G.TXT", "H.TXT"}) spit(drive_c / "SUB" / n, "x");
  std::vector<std::string> seen;
  run([&](pc::dos::Process& p) {
    Caller c{p};
    FarPtr dta = c.buf(64);
    c.call(0x1A00, dta);
    for (std::string dir : {"", "SUB\\"}) {
      Regs r = c.call(0x4E00, c.str(dir + "*.TXT"));
      while (!r.carry()) {
        std::string n = p.machine().mem.read_string(dta + 0x1E, 13);
        seen.push_back(n);
        EXPECT_EQ(c.st(c.call(0x4100, c.str(dir + n))), 0) << n;
        r = c.call(0x4F00);
      }
      EXPECT_EQ(r.ax, 18);
    }
    return 0;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.TXT", "F.TXT", "G.TXT", "H.TXT"}));
  std::vector<std::string> left;
  for (auto& e : fs::recursive_directory_iterator(drive_c)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"E.DOC", "SUB"}));
}

// 46 onto the same handle is a no-op; onto another it closes that one first.
TEST_F(Files, ForcedDuplicateKeepsTheFile) {
  spit(drive_c / "A.TXT", "hello");
  std::string same, other;
  run([&](pc::dos::Process& p) {
    Caller c{p};
    int h = c.open("A.TXT", 0);
    int g = c.open("A.TXT", 0);
    Regs r;
    r.ah = 0x46;
    r.bx = uint16_t(h);
    r.cx = uint16_t(h);
    EXPECT_FALSE(p.int21(r).carry());
    same = c.read(h, 3);
    r.cx = uint16_t(g);
    EXPECT_FALSE(p.int21(r).carry());
    other = c.read(g, 10);  // shares h's position
    EXPECT_EQ(c.close(h), 0);
    EXPECT_EQ(c.close(g), 0);
    EXPECT_EQ(c.close(g), -6);
    return 0;
  });
  EXPECT_EQ(same, "hel");
  EXPECT_EQ(other, "lo");
}

// Paths that try to leave the drive's folder: every one refused with 3 or
// 5, nothing created or read outside.
TEST_F(Files, HostilePathsStayInsideTheDrive) {
  fs::path outside = root / "outside";
  fs::create_directories(outside);
  spit(outside / "SECRET.TXT", "secret");
  fs::create_directory_symlink(outside, drive_c / "LINK");
  fs::create_symlink(outside / "SECRET.TXT", drive_c / "SLF.TXT");
  std::string abs = outside.string() + "/SECRET.TXT";
  std::vector<std::string> paths = {
      "..\\..\\X",         "C:\\..\\..\\X",   "\\..\\SECRET.TXT", "..\\OUTSIDE\\SECRET.TXT",
      "LINK\\SECRET.TXT",  "LINK",            "SLF.TXT",          abs,
      "A\x01" "B.TXT",    "TAB\tX.TXT",     "A\\\\B",           "A.B.C",
      "...",               std::string(70, 'A') + "\\X",
  };
  struct Op {
    const char* what;
    std::function<int(Caller&, const std::string&)> call;
  };
  std::vector<Op> ops = {
      {"open", [](Caller& c, const std::string& s) { return c.open(s, 0); }},
      {"open for writing", [](Caller& c, const std::string& s) { return c.open(s, 2); }},
      {"create", [](Caller& c, const std::string& s) { return c.create(s); }},
      {"create below", [](Caller& c, const std::string& s) { return c.create(s + "\\NEW.TXT"); }},
      {"mkdir", [](Caller& c, const std::string& s) { return c.st(c.call(0x3900, c.str(s))); }},
      {"mkdir below", [](Caller& c, const std::string& s) { return c.st(c.call(0x3900, c.str(s + "\\D"))); }},
      {"chdir", [](Caller& c, const std::string& s) { return c.st(c.call(0x3B00, c.str(s))); }},
      {"delete", [](Caller& c, const std::string& s) { return c.st(c.call(0x4100, c.str(s))); }},
      {"rename from", [](Caller& c, const std::string& s) { return c.rename(s, "GOT.TXT"); }},
      {"rename to", [](Caller& c, const std::string& s) { return c.rename("INSIDE.TXT", s); }},
      {"find", [](Caller& c, const std::string& s) { return c.st(c.call(0x4E00, c.str(s + "\\*.*"), 0, 0x10)); }},
  };
  spit(drive_c / "INSIDE.TXT", "in");
  struct Result {
    std::string op, path;
    int code;
  };
  std::vector<Result> results;
  run([&](pc::dos::Process& p) {
    for (auto& op : ops)
      for (auto& path : paths) {
        Caller c{p};
        int r = op.call(c, path);
        if (r >= 5 && (std::string(op.what).rfind("open", 0) == 0 || std::string(op.what).rfind("create", 0) == 0))
          c.close(r);
        results.push_back({op.what, path, r});
      }
    return 0;
  });
  ASSERT_EQ(results.size(), ops.size() * paths.size());
  for (auto& r : results)
    EXPECT_TRUE(r.code == -3 || r.code == -5) << r.op << " \"" << r.path << "\" gave " << r.code;
  // Outside untouched, the links still links, nothing new inside either.
  std::vector<std::string> outside_now;
  for (auto& e : fs::directory_iterator(outside)) outside_now.push_back(e.path().filename().string());
  EXPECT_EQ(outside_now, std::vector<std::string>{"SECRET.TXT"});
  EXPECT_EQ(slurp(outside / "SECRET.TXT"), "secret");
  EXPECT_TRUE(fs::is_symlink(drive_c / "LINK"));
  EXPECT_TRUE(fs::is_symlink(drive_c / "SLF.TXT"));
  EXPECT_EQ(slurp(drive_c / "INSIDE.TXT"), "in");
  std::vector<std::string> inside_now;
  for (auto& e : fs::directory_iterator(drive_c)) inside_now.push_back(e.path().filename().string());
  std::sort(inside_now.begin(), inside_now.end());
  EXPECT_EQ(inside_now, (std::vector<std::string>{"INSIDE.TXT", "LINK", "SLF.TXT"}));
}

// A name part over 8 characters or an extension over 3 is cut to 8.3, as
// DOS cuts it; a host file that has the long name is not what it reaches.
TEST_F(Files, LongNamesAreCutTo83) {
  spit(drive_c / "VERYLONGNAME.TXT", "host only");
  fs::create_directories(drive_c / "SUBDIREC");
  struct Case {
    const char* dos;
    const char* host;
  };
  const Case cases[] = {
      {"VERYLONGNAME.TXT", "VERYLONG.TXT"},
      {"NAME.LONG", "NAME.LON"},
      {"ABCDEFGHIJKL.$$$", "ABCDEFGH.$$$"},
      {"abcdefghijkl", "ABCDEFGH"},
      {"SUBDIRECTORY\\LONGFILENAME.TEXT", "SUBDIREC/LONGFILE.TEX"},
  };
  std::vector<std::string> read_back;
  int bad_char = 0, two_dots = 0;
  run([&](pc::dos::Process& p) {
    Caller c{p};
    for (const Case& k : cases) {
      int h = c.create(k.dos);
      EXPECT_GE(h, 5) << k.dos;
      EXPECT_EQ(c.write(h, k.dos), int(std::strlen(k.dos)));
      c.close(h);
    }
    // Another long name with the same first eight is the same file.
    int h = c.open("VERYLONGNAMEX.TXT", 0);
    read_back.push_back(c.read(h, 40));
    c.close(h);
    bad_char = c.create("ABCDEFGHIJ\x01.TXT");  // what is cut off is still checked
    two_dots = c.create("ABCDEFGHIJ.TXT.X");
    return 0;
  });
  for (const Case& k : cases) EXPECT_EQ(slurp(drive_c / k.host), k.dos) << k.dos;
  EXPECT_EQ(read_back, std::vector<std::string>{"VERYLONGNAME.TXT"});
  EXPECT_EQ(slurp(drive_c / "VERYLONGNAME.TXT"), "host only");
  EXPECT_EQ(bad_char, -3);
  EXPECT_EQ(two_dots, -3);
}

TEST_F(Files, CurrentDirectoryAndDrive) {
  fs::create_directories(drive_c / "ONE" / "TWO");
  // Eight levels of eight letters: 71 characters, more than 47 can return.
  fs::path deep = drive_c;
  std::string deep_dos, seven;
  for (int i = 0; i < 8; ++i) {
    deep /= std::string(8, char('A' + i));
    deep_dos += '\\';
    deep_dos += std::string(8, char('A' + i));
    if (i == 6) seven = deep_dos.substr(1);
  }
  fs::create_directories(deep);
  std::string cwd1, cwd2, cwd_deep, cwd_seven;
  int deep_rc = 0;
  int drive = -1, drives = -1;
  run([&](pc::dos::Process& p) {
    Caller c{p};
    drive = c.call(0x1900).al;
    EXPECT_EQ(c.st(c.call(0x3B00, c.str("one\\two"))), 0);
    Regs r;
    r.ah = 0x47;
    r.dl = 0;
    FarPtr b = c.buf(64);
    r.ds = b.seg;
    r.si = b.off;
    p.int21(r);
    cwd1 = p.machine().mem.read_string(b);
    EXPECT_EQ(c.st(c.call(0x3B00, c.str(".."))), 0);
    p.int21(r);
    cwd2 = p.machine().mem.read_string(b);
    r = Regs();
    r.ah = 0x0E;
    r.dl = 0;  // A:, no disk: selecting it touches nothing
    drives = p.int21(r).al;
    EXPECT_EQ(c.call(0x1900).al, 0);
    r.dl = 25;  // Z: does not exist: unchanged
    p.int21(r);
    EXPECT_EQ(c.call(0x1900).al, 0);
    // Too deep a directory is refused, not kept cut short; 63 characters fit.
    auto cwd_now = [&] {
      Regs q;
      q.ah = 0x47;
      q.dl = 3;
      FarPtr b2 = c.buf(64);
      q.ds = b2.seg;
      q.si = b2.off;
      p.int21(q);
      return p.machine().mem.read_string(b2, 80);
    };
    c.call(0x3B00, c.str("C:\\"));
    deep_rc = c.st(c.call(0x3B00, c.str("C:" + deep_dos)));
    cwd_deep = cwd_now();
    EXPECT_EQ(c.st(c.call(0x3B00, c.str("C:\\" + seven))), 0);
    cwd_seven = cwd_now();
    return 0;
  });
  EXPECT_EQ(deep_rc, -3);
  EXPECT_EQ(cwd_deep, "");
  EXPECT_EQ(cwd_seven, seven);
  EXPECT_EQ(drive, 2);
  EXPECT_EQ(cwd1, "ONE\\TWO");
  EXPECT_EQ(cwd2, "ONE");
  EXPECT_EQ(drives, 5);
}

// A find-first / find-next walk over a big directory reads it once, not
// once per file: 12,000 files are listed in well under a second, each once,
// and what DOS or the host adds afterwards is seen by the next search.
TEST_F(Files, FindWalksABigDirectoryAndSeesLaterChanges) {
  constexpr int kFiles = 12000;
  for (int i = 0; i < kFiles; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "F%05d.TXT", i);
    spit(drive_c / n, "x");
  }
  std::vector<std::string> all, after_dos, after_host;
  run(
      [&](pc::dos::Process& p) {
        Caller c{p};
        all = find_all(c, "*.TXT", 0);
        const int h = c.create("NEW.TXT");
        c.close(h);
        after_dos = find_all(c, "N*.TXT", 0);
        spit(drive_c / "HOST.TXT", "y");
        after_host = find_all(c, "H*.TXT", 0);
        return 0;
      },
      5);
  ASSERT_EQ(all.size(), size_t(kFiles));
  EXPECT_EQ(all.front(), "F00000.TXT");
  EXPECT_EQ(all.back(), "F11999.TXT");
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(after_dos, (std::vector<std::string>{"NEW.TXT"}));
  EXPECT_EQ(after_host, (std::vector<std::string>{"HOST.TXT"}));
}

// Positions are 32 bits: a write that would end past 4 GiB - 1 is refused
// (it used to wrap and write at offset 0), one that ends exactly there is
// done.  The file is sparse; the drive has no limit here.
class FilesWithoutLimit : public Files {
 protected:
  FilesWithoutLimit() { drive_limit = 0; }
};
TEST_F(FilesWithoutLimit, AWriteThatWouldPassFourGibibytesIsRefused) {
  spit(drive_c / "BIG.DAT", "start");
  int refused = 0, edge = 0;
  long pos = 0;
  run([&](pc::dos::Process& p) {
    Caller c{p};
    const int h = c.open("BIG.DAT", 2);
    EXPECT_EQ(c.seek(h, 0, int32_t(0xFFFFFFF0u)), long(0xFFFFFFF0u));
    refused = c.write(h, std::string(32, 'x'));
    edge = c.write(h, std::string(15, 'y'));
    pos = c.seek(h, 1, 0);
    c.close(h);
    return 0;
  });
  EXPECT_EQ(refused, -5);
  EXPECT_EQ(edge, 15);
  EXPECT_EQ(pos, long(0xFFFFFFFFu));
  std::ifstream f(drive_c / "BIG.DAT", std::ios::binary);
  char head[5];
  f.read(head, 5);
  EXPECT_EQ(std::string(head, 5), "start");  // nothing landed at the start
  EXPECT_EQ(fs::file_size(drive_c / "BIG.DAT"), 0xFFFFFFFFull);
}

// The drive's limit is a full disk: what fits is written (a short count),
// then nothing; the free space DOS reports is what is left; deleting a file
// gives its room back.  Files already on the drive count.
class FilesWithLimit : public Files {
 protected:
  FilesWithLimit() { drive_limit = 100000; }
};
TEST_F(FilesWithLimit, TheDriveLimitIsAFullDisk) {
  spit(drive_c / "OLD.DAT", std::string(40000, 'o'));
  int first = 0, second = 0, after_delete = 0, grow_by_seek = 0;
  uint16_t free_clusters = 0xFFFF;
  run([&](pc::dos::Process& p) {
    Caller c{p};
    const int h = c.create("NEW.DAT");
    first = c.write(h, std::string(30000, 'a'));
    second = c.write(h, std::string(40000, 'b'));  // 30,000 fit
    const int third = c.write(h, "c");
    EXPECT_EQ(third, 0);
    Regs r = c.call(0x3600);
    free_clusters = r.bx;
    // Growing the file by seeking past its end and writing nothing is
    // refused too (the length stays).
    c.seek(h, 0, 200000);
    grow_by_seek = c.write(h, "");
    c.close(h);
    EXPECT_EQ(c.st(c.call(0x4100, c.str("OLD.DAT"))), 0);
    const int h2 = c.open("NEW.DAT", 2);
    c.seek(h2, 2, 0);
    after_delete = c.write(h2, std::string(50000, 'd'));
    c.close(h2);
    return 0;
  });
  EXPECT_EQ(first, 30000);
  EXPECT_EQ(second, 30000);
  EXPECT_EQ(free_clusters, 0);
  EXPECT_EQ(grow_by_seek, 0);
  EXPECT_EQ(after_delete, 40000);
  EXPECT_EQ(fs::file_size(drive_c / "NEW.DAT"), 100000u);
}

}  // namespace
}  // namespace kxtest
