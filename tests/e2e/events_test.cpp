// The event engine, key services and resident shell on the whole PC: an
// outside handler's busy byte for WHEN_USE, the cursor flip, console output
// through DOS held back, the BIOS buffer filling up behind a program that
// does not read, file work while the shell waits for a line, the stop
// request during a wait, the keyboard-busy test of KXFLG, and the key text
// conversions.
#include <algorithm>
#include <cstdio>

#include "common/config.h"
#include "irqbase/irqbase.h"
#include "pc/dos/process.h"
#include "tests/e2e/e2e.h"

namespace {

using kxe2e::Session;

// Starts the procedure through INKIT; returns the time INKIT was typed.
double start(Session& s, const std::string& kxl) {
  EXPECT_TRUE(s.procedure("P", kxl)) << s.errors << " compile errors";
  EXPECT_TRUE(s.command("INKIT P"));
  return s.h.next_key_time();
}

// The number that follows `tag` on the screen, or -1.
int number_after(const std::string& screen, const std::string& tag) {
  const auto at = screen.rfind(tag);
  if (at == std::string::npos) return -1;
  return std::atoi(screen.c_str() + at + tag.size());
}

// The busy byte before the entry of the handler at vector base + 13: the
// BIOS data area's inter-application bytes hold both here.
constexpr pc::FarPtr kUseFlag{0x0040, 0x00F0};

TEST(Events, WhenUseRunsWhileTheByteBeforeTheHandlerIsSet) {
  Session s("when_use");
  const double t0 = start(s, "N = 0\nWHEN_USE\nN = N + 1\nENDWHEN\nWAIT 4 SECS\nTYPE \"echo A\"\nTYPE N\n"
                             "TYPE \"{Enter}\"\nWAIT 3 SECS\nTYPE \"echo B\"\nTYPE N\nTYPE \"{Enter}\"");
  pc::Machine& m = s.h.machine();
  s.h.run_until(t0 + 1.5);
  m.mem.write8(kUseFlag, 1);  // no handler installed yet: nothing runs
  s.h.run_until(t0 + 2.5);
  m.set_vector(0x80 + 13, kUseFlag + 1);
  s.h.run_until(t0 + 4.0);
  m.mem.write8(kUseFlag, 0);
  s.h.run_until(t0 + 9);
  const std::string screen = s.screen();
  const int a = number_after(screen, "\nA"), b = number_after(screen, "\nB");
  // About two event checks a second while the flag was set.
  EXPECT_GE(a, 2) << screen;
  EXPECT_LE(a, 4) << screen;
  EXPECT_EQ(b, a) << screen;
}

TEST(Events, CursorFlipMovesTheFirstScanLine) {
  for (int flip : {0, 2}) {
    SCOPED_TRACE(flip);
    Session s("flip");
    // The application's own cursor: lines 2 to 5.
    ASSERT_TRUE(s.until("C:\\>"));
    pc::Regs c;
    c.ah = 0x01, c.cx = 0x0205;
    s.h.machine().interrupt(0x10, c);
    ASSERT_EQ(s.h.cursor().end, 5);
    const double t0 = start(s, "_FLIP_TI = " + std::to_string(flip) + "\nSUSPEND");
    s.h.run_until(t0 + 2);
    // Sample the cursor four times a tick for about forty scheduler steps.
    std::vector<int> starts;
    std::vector<int> ends;
    for (int i = 0; i < 160; ++i) {
      s.h.run_for(1.0 / (4 * 18.2));
      starts.push_back(s.h.cursor().start & 0x1F);
      ends.push_back(s.h.cursor().end & 0x1F);
    }
    int moves = 0;
    for (std::size_t i = 1; i < starts.size(); ++i) {
      const int d = std::abs(starts[i] - starts[i - 1]);
      EXPECT_LE(d, 1) << "start line jumped at sample " << i;
      moves += d;
    }
    EXPECT_GE(moves, flip == 0 ? 34 : 10);
    EXPECT_LE(moves, flip == 0 ? 41 : 15);
    EXPECT_EQ(*std::min_element(starts.begin(), starts.end()), 0);
    EXPECT_EQ(*std::max_element(starts.begin(), starts.end()), 7);
    // The cell's last line stays the end, so the cursor never vanishes.
    for (int e : ends) EXPECT_EQ(e, 7);
  }
}

// Writes through every console output function of DOS, then through the
// BIOS and straight into video memory.
pc::dos::NativeProgram say_program() {
  return {"SAY", "EXE", 0x100, [](pc::dos::Process& p) {
            pc::Machine& m = p.machine();
            const pc::FarPtr buf{p.psp(), 0x80};
            m.mem.write_block(buf, "d09$", 4);
            pc::Regs r;
            r.ah = 0x09, r.ds = buf.seg, r.dx = buf.off;
            p.int21(r);
            for (char c : std::string("d02")) {
              r = {};
              r.ah = 0x02, r.dl = std::uint8_t(c);
              p.int21(r);
            }
            for (char c : std::string("d06")) {
              r = {};
              r.ah = 0x06, r.dl = std::uint8_t(c);
              p.int21(r);
            }
            m.mem.write_block(buf, "d40", 3);
            r = {};
            r.ah = 0x40, r.bx = 1, r.cx = 3, r.ds = buf.seg, r.dx = buf.off;
            const pc::Regs w = p.int21(r);
            // The flush-and-call form with standard input from a file.
            m.mem.write_block(buf, "C:\\AUTOEXEC.BAT", 16);
            r = {};
            r.ax = 0x3D00, r.ds = buf.seg, r.dx = buf.off;
            const pc::Regs f = p.int21(r);
            r = {};
            r.ah = 0x46, r.bx = f.ax, r.cx = 0;
            p.int21(r);
            for (char c : std::string("d0C")) {
              r = {};
              r.ax = 0x0C06, r.dl = std::uint8_t(c);
              p.int21(r);
            }
            for (char c : std::string(w.ax == 3 && !w.carry() ? " bios" : " BAD")) {
              r = {};
              r.ah = 0x0E, r.al = std::uint8_t(c), r.bx = 0x0007;
              m.interrupt(0x10, r);
            }
            m.mem.write16(pc::FarPtr{0xB800, 2 * (24 * 80 + 70)}, 0x0700 | 'V');
            // Standard output into a file is no screen output.
            m.mem.write_block(buf, "C:\\SAY.TXT", 11);
            r = {};
            r.ah = 0x3C, r.cx = 0, r.ds = buf.seg, r.dx = buf.off;
            const pc::Regs c = p.int21(r);
            r = {};
            r.ah = 0x46, r.bx = c.ax, r.cx = 1;
            p.int21(r);
            m.mem.write_block(buf, "file", 4);
            r = {};
            r.ah = 0x40, r.bx = 1, r.cx = 4, r.ds = buf.seg, r.dx = buf.off;
            p.int21(r);
            r = {};
            r.ah = 0x3E, r.bx = 1;
            p.int21(r);
            return 0;
          }};
}

TEST(Events, DosInhibitSwallowsConsoleOutputThroughDosOnly) {
  Session s("dos_inh");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(say_program());
  const double t0 = start(s, "_DOS_INH = 1\nTYPE \"say{Enter}\"\nWAIT 2 SECS\n_DOS_INH = 0\nTYPE \"cls{Enter}say{Enter}\"");
  s.h.run_until(t0 + 2.5);
  std::string screen = s.screen();
  EXPECT_NE(screen.find(" bios"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("d0"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("d40"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("say"), std::string::npos) << screen;  // the shell's echo of the line is DOS output too
  EXPECT_EQ(s.h.char_at(24, 70), 'V');
  EXPECT_EQ(s.file("SAY.TXT"), "file");
  s.h.run_until(t0 + 6);
  screen = s.screen();
  EXPECT_NE(screen.find("say\nd09d02d06d40d0C bios"), std::string::npos) << screen;
}

// Sleeps four seconds without reading, then reads keys through the BIOS up
// to Enter and shows them.
pc::dos::NativeProgram sleep_program() {
  return {"SLEEP", "EXE", 0x100, [](pc::dos::Process& p) {
            pc::Machine& m = p.machine();
            const std::uint64_t until = m.now() + 4 * pc::kPitHz;
            while (m.now() < until) m.idle();
            for (;;) {
              pc::Regs r;
              r.ah = 0x00;
              m.interrupt(0x16, r);
              if (r.al == 0x0D) break;
              pc::Regs o;
              o.ah = 0x0E, o.al = r.al, o.bx = 0x0007;
              m.interrupt(0x10, o);
            }
            p.print("\r\n");
            return 0;
          }};
}

TEST(Events, TypingWaitsBehindAFullBiosBuffer) {
  Session s("full_buffer");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(sleep_program());
  const std::string keys = "abcdefghijklmnopqrstuvwxyz0123456789";
  const double t0 = start(s, "TYPE \"sleep{Enter}\"\nWAIT 1 SECS\nTYPE \"" + keys +
                                 "{Enter}\"\nTYPE \"echo done{Enter}\"");
  s.h.run_until(t0 + 4);
  EXPECT_EQ(s.screen().find("abc"), std::string::npos) << s.screen();
  EXPECT_EQ(s.screen().find("done"), std::string::npos) << s.screen();
  s.h.run_until(t0 + 9);
  const std::string screen = s.screen();
  EXPECT_NE(screen.find("C:\\>sleep\n" + keys + "\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("C:\\>echo done\ndone"), std::string::npos) << screen;
}

// Raw codes wait for room in the BIOS buffer as key words do: the BIOS
// handler would drop the keys of a full buffer.
TEST(Events, HitWaitsBehindAFullBiosBuffer) {
  Session s("hit_full_buffer");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(sleep_program());
  const double t0 = start(s, "TYPE \"sleep{Enter}\"\nWAIT 1 SECS\nHIT 'abcdefghijklmnopqrstuvwxyz<ENTER>'\n"
                             "TYPE \"echo done{Enter}\"");
  s.h.run_until(t0 + 10);
  EXPECT_NE(s.screen().find("C:\\>sleep\nabcdefghijklmnopqrstuvwxyz\n"), std::string::npos) << s.screen();
  EXPECT_NE(s.screen().find("C:\\>echo done\ndone"), std::string::npos) << s.screen();
}

// _DELAY counts fast clock interrupts (8,192 timer counts): with 3, one key
// goes into the BIOS buffer about every 20.6 ms.
TEST(Events, DelayPacesTheKeysInFastClockInterrupts) {
  Session s("delay");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(sleep_program());
  const double t0 = start(s, "TYPE \"sleep{Enter}\"\nWAIT 1 SECS\n_DELAY = 3\nTYPE \"abcdefghij\"");
  s.h.run_until(t0 + 2);
  const pc::Memory& mem = s.h.machine().mem;
  auto queued = [&] {
    const int head = mem.read16(pc::bda::at(pc::bda::kbd_head)), tail = mem.read16(pc::bda::at(pc::bda::kbd_tail));
    return ((tail - head + 32) % 32) / 2;
  };
  ASSERT_EQ(queued(), 0);
  std::vector<double> at;
  for (int n = 0, i = 0; i < 1000 && n < 10; ++i) {
    s.h.run_for(0.001);
    if (queued() > n) at.push_back(s.h.seconds()), n = queued();
  }
  ASSERT_EQ(at.size(), 10u);
  const double fast_tick = 8192.0 / 1193182.0;
  for (std::size_t i = 1; i < at.size(); ++i) {
    EXPECT_GT(at[i] - at[i - 1], 3 * fast_tick - 0.0015) << i;
    EXPECT_LT(at[i] - at[i - 1], 3 * fast_tick + 0.0015) << i;
  }
  s.h.run_until(t0 + 8);
  EXPECT_TRUE(s.shows("abcdefghij")) << s.screen();
}

// 200 keys go in three chunks (82, 82, 36) behind a BIOS buffer that only
// empties once the program reads: all arrive, in order, before the next TYPE.
TEST(Events, TypesTwoHundredKeysInChunks) {
  Session s("type_200");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(sleep_program());
  std::string keys;
  for (int i = 0; i < 200; ++i) keys += char('0' + i % 10 + (i / 10 % 2) * 17);  // digits and letters
  const double t0 = start(s, "K$ = \"" + keys.substr(0, 100) + "\"\nK$ = K$ + \"" + keys.substr(100) +
                                 "{Enter}\"\nTYPE \"sleep{Enter}\"\nWAIT 1 SECS\nTYPE K$\n"
                                 "TYPE \"echo done{Enter}\"");
  s.h.run_until(t0 + 10);
  std::string flat = s.screen();
  flat.erase(std::remove(flat.begin(), flat.end(), '\n'), flat.end());
  EXPECT_NE(flat.find(keys), std::string::npos) << s.screen();
  EXPECT_NE(s.screen().find("C:\\>echo done\ndone"), std::string::npos) << s.screen();
}

TEST(Events, FileReadProceedsWhileTheShellWaitsForALine) {
  Session s("read_at_prompt");
  s.put("IN.TXT", std::string("from file\0", 10));
  // The shell sits in its DOS line input all the time the procedure runs.
  const double t0 = start(s, "WAIT 1 SECS\nREAD FILE \"C:\\IN.TXT\" INTO A$\nE = _FILE_ER\n"
                             "TYPE \"echo \"\nTYPE A$\nTYPE \"-\"\nTYPE E\nTYPE \"{Enter}\"");
  s.h.run_until(t0 + 5);
  EXPECT_NE(s.screen().find("\nfrom file-0"), std::string::npos) << s.screen();
}

// Waits for one key through DOS function 0x08 and shows it.
pc::dos::NativeProgram keywait_program() {
  return {"KEYWAIT", "EXE", 0x100, [](pc::dos::Process& p) {
            pc::Regs r;
            r.ah = 0x08;
            const pc::Regs k = p.int21(r);
            p.print(std::string("got ") + char(k.al) + "\r\n");
            return 0;
          }};
}

// Reads two bytes through DOS function 0x07 and shows them in hexadecimal:
// an extended key gives 0 and then its scan code.
// With `flush` the second read is DOS function 0x0C, which drops what
// waits, DOS's held scan code included, before it reads.
pc::dos::NativeProgram twokeys_program(const char* name = "TWOKEYS", bool flush = false) {
  return {name, "EXE", 0x100, [flush](pc::dos::Process& p) {
            std::string out = "keys";
            for (int i = 0; i < 2; ++i) {
              pc::Regs r;
              r.ah = 0x07;
              if (flush && i == 1) r.ax = 0x0C07;
              const pc::Regs k = p.int21(r);
              char hex[4];
              std::snprintf(hex, sizeof hex, " %02X", k.al);
              out += hex;
            }
            p.print(out + "\r\n");
            return 0;
          }};
}

// The DOS character input served outside DOS still gets the second byte of
// an extended key, which DOS holds after the first.
TEST(Events, DosCharacterInputGivesBothBytesOfAnExtendedKey) {
  Session s("two_keys");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(twokeys_program());
  const double t0 = start(s, "TYPE \"twokeys{Enter}\"\nWAIT 1 SECS\nTYPE \"{F1}\"");
  s.h.run_until(t0 + 5);
  EXPECT_TRUE(s.shows("keys 00 3B")) << s.screen();
}

TEST(Events, DosFlushServedOutsideDosDropsTheHeldScanCode) {
  Session s("flush_keys");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(twokeys_program("FLUSHKEY", true));
  const double t0 = start(s, "TYPE \"flushkey{Enter}\"\nWAIT 1 SECS\nTYPE \"{F1}\"\nWAIT 1 SECS\nTYPE \"z\"");
  s.h.run_until(t0 + 6);
  EXPECT_TRUE(s.shows("keys 00 7A")) << s.screen();
}

// The same with a program in DOS's character input: the runtime polls for
// the key outside DOS, so the procedure's read does not wait for the key
// that it is going to type itself.
TEST(Events, FileReadProceedsWhileAProgramWaitsInDosCharacterInput) {
  Session s("read_at_keywait");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(keywait_program());
  s.put("IN.TXT", std::string("k\0", 2));
  const double t0 = start(s, "TYPE \"keywait{Enter}\"\nWAIT 2 SECS\nREAD FILE \"C:\\IN.TXT\" INTO A$\nTYPE A$");
  s.h.run_until(t0 + 6);
  EXPECT_NE(s.screen().find("C:\\>keywait\ngot k"), std::string::npos) << s.screen();
}

// The runtime's record file outlives the program that was in the
// foreground when it was opened: the file is closed whenever the runtime
// waits and opened again by the next READ, so DOS closing that program's
// handles at its end takes nothing from the procedure.
TEST(Events, RecordFileSurvivesTheForegroundProgramsEnd) {
  Session s("read_across_exit");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(keywait_program());
  s.put("IN.TXT", std::string("one\0two\0", 8));
  const double t0 = start(s, "TYPE \"keywait{Enter}\"\nWAIT 1 SECS\nREAD FILE \"C:\\IN.TXT\" INTO A$\n"
                             "TYPE \"x\"\nWAIT 1 SECS\nREAD FILE \"C:\\IN.TXT\" INTO B$\nE = _FILE_ER\n"
                             "TYPE \"echo \"\nTYPE A$\nTYPE \"-\"\nTYPE B$\nTYPE \"-\"\nTYPE E\nTYPE \"{Enter}\"");
  s.h.run_until(t0 + 7);
  EXPECT_TRUE(s.shows("got x")) << s.screen();
  EXPECT_NE(s.screen().find("\none-two-0"), std::string::npos) << s.screen();
}

std::uint8_t stop_request(Session& s) {
  pc::Regs r;
  r.ax = 1;
  s.h.machine().interrupt(0x80 + 8, r);
  EXPECT_EQ(r.ah, 0);
  return r.al;
}

TEST(Events, StopRequestEndsAWaitAtItsNextWakeUp) {
  Session s("stop_wait");
  const double t0 = start(s, "WAIT 60 SECS\nTYPE \"echo not reached{Enter}\"");
  s.h.run_until(t0 + 3);
  EXPECT_EQ(stop_request(s), 0);  // running
  s.h.run_until(t0 + 4);          // an event interval has passed
  EXPECT_EQ(stop_request(s), 3);
  s.h.run_until(t0 + 65);
  EXPECT_FALSE(s.shows("not reached")) << s.screen();
}

// With KXFLG bit 0x100 the task is not entered while the interrupt base
// reports the BIOS keyboard handler busy.
TEST(Events, KeyboardBusyHoldsTheTaskWithKxflg100) {
  for (bool flag : {true, false}) {
    SCOPED_TRACE(flag);
    kxe2e::Options o;
    if (flag) o.environment.push_back("KXFLG=100");
    Session s("kxflg", o);
    const double t0 = start(s, "WAIT 2 SECS\nTYPE \"echo went on{Enter}\"");
    s.h.run_until(t0 + 1.5);
    const pc::FarPtr busy{s.h.machine().get_vector(0x80).seg, kx::irqbase::layout::keyboard_busy};
    s.h.machine().mem.write8(busy, 1);
    s.h.run_until(t0 + 5);
    EXPECT_EQ(s.shows("went on"), !flag) << s.screen();
    s.h.machine().mem.write8(busy, 0);
    s.h.run_until(t0 + 8);
    EXPECT_TRUE(s.shows("went on")) << s.screen();
  }
}

// ASC_SCAN and SCAN_ASC: each case types its number when the result is
// the expected byte string.
struct Conversion {
  const char* op;
  const char* source;
  const char* expected;
};
const Conversion kConversions[] = {
    {"ASC_SCAN", "\"Ab\"", "\"{X2A1EAA30}\""},
    {"ASC_SCAN", "\"{F1}\"", "\"{X3B}\""},
    {"ASC_SCAN", "\"{Alt F1}\"", "\"{X383BB8}\""},
    {"ASC_SCAN", "\"{Alt 1}\"", "\"{X3802B8}\""},
    {"ASC_SCAN", "\"{Ctrl A}{Enter} \"", "\"{X1D1E9D1C39}\""},
    {"ASC_SCAN", "\"{Shift F2}{Ctrl PgUp}{Ctrl Left}\"", "\"{X2A3CAA1D499D1D4B9D}\""},
    {"ASC_SCAN", "\"{Ctrl 2}{Alt Q}{Ins}\"", "\"{X1D039D3810B852}\""},
    {"ASC_SCAN", "\"a{X80}{X1C}b\"", "\"{X1E30}\""},  // characters without a key give nothing
    {"ASC_SCAN", "\"{K61}3x\"", "\"{X383DB82D}\""},  // Alt F3 in the letter form, then x
    {"SCAN_ASC", "'<LSHIFT>a<LSHIFT^>b'", "\"AB\""},
    {"SCAN_ASC", "'<CTRL>c'", "\"{X03}\""},
    {"SCAN_ASC", "'<ALT><F1>'", "\"{Alt F1}\""},
    {"SCAN_ASC", "'<CTRL><LEFT><LSHIFT><F2><ESC><BKSP>'", "\"{XFF65FF551B08}\""},
    {"SCAN_ASC", "'ab<ALT^>'", "\"AB\""},
    {"SCAN_ASC", "'<RSHIFT>a<ALT>'", "\"A\""},
};

TEST(Events, KeyTextConversions) {
  std::string kxl, want;
  for (std::size_t i = 0; i < std::size(kConversions); ++i) {
    const Conversion& c = kConversions[i];
    const std::string n = std::to_string(i + 1);
    kxl += std::string(c.op) + " R$ " + c.source + "\nIF R$ = " + c.expected + "\nTYPE \"" + n + ".\"\nENDIF\n";
    want += n + ".";
  }
  Session s("convert");
  const double t0 = start(s, "TYPE \"echo \"\n" + kxl + "TYPE \"{Enter}\"");
  s.h.run_until(t0 + 4);
  EXPECT_NE(s.screen().find("\n" + want), std::string::npos) << s.screen();
}

}  // namespace

namespace {

// The file menu reads keys through the runtime's library.  Once the runtime
// waits again its reader is inactive: after the keypad-plus switch to queue
// mode the user's keys still go to the application.
TEST(Events, KeysReachTheApplicationAfterTheFileMenuInQueueMode) {
  Session s("menu_queue");
  ASSERT_TRUE(s.procedure("P", "TYPE \"echo from menu{Enter}\""));
  ASSERT_TRUE(s.until("C:\\>", 10));
  const double t = s.h.seconds() + 1;
  s.h.key("alt+rshift", t);
  s.h.type("P\r", t + 2);
  s.h.type(" ", t + 4);
  s.h.key("ctrl+kpplus", t + 7);
  s.h.key("bksp", t + 7.5);
  s.h.type("echo typed\r", t + 8);
  s.h.run_until(t + 11);
  EXPECT_NE(s.screen().find("C:\\>echo from menu\nfrom menu"), std::string::npos) << s.screen();
  EXPECT_NE(s.screen().find("C:\\>echo typed\ntyped"), std::string::npos) << s.screen();
}

}  // namespace

namespace {

// A PC whose timer already runs eight times faster, with _CLK_RAT telling
// the runtime so: the interrupt base calls it at every eighth tick, and at
// every tick while keys are fed.  Its own counters keep their time both
// ways: an EVERY of one second counts about five during 7.6 s of typing.
TEST(Events, ClockRateKeepsTheSchedulersTimeWhileTyping) {
  Session s("clk_rat");
  ASSERT_TRUE(s.until("C:\\>"));
  pc::Machine& m = s.h.machine();
  m.out(0x43, 0x36);
  m.out(0x40, 0x00);
  m.out(0x40, 0x20);  // divisor 8,192
  const double t0 = start(s, "_CLK_RAT = 8\nN = 0\nEVERY 18 TICKS\nN = N + 1\nENDWHEN\n_DELAY = 100\n"
                             "TYPE \"echo abcdef\"\nM = N\n_DELAY = 0\nTYPE \" \"\nTYPE M\nTYPE \"{Enter}\"");
  s.h.run_until(t0 + 12);
  const int n = number_after(s.screen(), "\nabcdef ");
  EXPECT_GE(n, 3) << s.screen();
  EXPECT_LE(n, 7) << s.screen();
}

}  // namespace

namespace {

// The file-menu combination while a procedure waits ends it and opens the
// menu, from which another procedure starts.
TEST(Events, FileMenuHotKeyEndsARunningProcedure) {
  Session s("menu_running");
  // Q's trigger works: the menu's hold on the keys ended with it.
  ASSERT_TRUE(s.procedure("Q", "WHENEVER TRAPPED \"x\"\nTYPE \"y\"\nENDWHEN\nTYPE \"echo from menu{Enter}\""));
  const double t0 = start(s, "WAIT 60 SECS\nTYPE \"echo not reached{Enter}\"");
  s.h.key("alt+rshift", t0 + 3);
  s.h.type("Q\r", t0 + 5);
  s.h.type(" ", t0 + 7);
  s.h.type("xx", t0 + 11);
  s.h.run_until(t0 + 13);
  EXPECT_NE(s.screen().find("C:\\>echo from menu\nfrom menu"), std::string::npos) << s.screen();
  EXPECT_NE(s.screen().find("C:\\>yy"), std::string::npos) << s.screen();
  EXPECT_FALSE(s.shows("not reached")) << s.screen();
  s.h.run_until(t0 + 70);
  EXPECT_FALSE(s.shows("not reached")) << s.screen();
}

}  // namespace

namespace {

// UNHOOK straight after typing: the timer goes back to its normal rate, so
// the BIOS time of day keeps 18.2 ticks a second afterwards.
TEST(Events, UnhookAfterTypingLeavesTheTimerAtItsNormalRate) {
  Session s("unhook_typing");
  const double t0 = start(s, "TYPE \"echo x{Enter}\"\nUNHOOK");
  s.h.run_until(t0 + 4);
  const pc::Memory& mem = s.h.machine().mem;
  const std::uint32_t before = mem.read32(pc::bda::at(0x6C).linear());
  s.h.run_until(t0 + 6);
  const std::uint32_t ticks = mem.read32(pc::bda::at(0x6C).linear()) - before;
  EXPECT_GE(ticks, 34u);
  EXPECT_LE(ticks, 38u);
}

}  // namespace

namespace {

// Reads one line from standard input through DOS (handle 0): the program
// waits inside DOS until the line comes.
pc::dos::NativeProgram reader_program() {
  return {"READER", "EXE", 0x100, [](pc::dos::Process& p) {
            pc::Regs r;
            r.ah = 0x3F, r.bx = 0, r.cx = 64, r.ds = p.psp(), r.dx = 0x80;
            const pc::Regs n = p.int21(r);
            std::string line(n.ax, '\0');
            p.machine().mem.read_block(pc::FarPtr{p.psp(), 0x80}, line.data(), line.size());
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            p.print("\r\nread: " + line + "\r\n");
            return 0;
          }};
}

// DO and the file menu wait until DOS is free before they read their file
// (DO waits for the busy flag itself, the file menu in the idle loop).
TEST(Events, DoWaitsUntilTheForegroundLeavesDos) {
  Session s("do_indos");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(reader_program());
  ASSERT_TRUE(s.procedure("NEXT", "TYPE \"echo next{Enter}\""));
  const double t0 = start(s, "TYPE \"reader{Enter}\"\nWAIT 2 SECS\nDO \"NEXT\"");
  s.h.type("abc\r", t0 + 6);
  s.h.run_until(t0 + 5.5);
  EXPECT_FALSE(s.shows("next")) << s.screen();
  s.h.run_until(t0 + 12);
  EXPECT_TRUE(s.shows("read: abc")) << s.screen();
  EXPECT_NE(s.screen().find("C:\\>echo next\nnext"), std::string::npos) << s.screen();
}

// A keystroke trigger completed while a file operation waits for DOS is not
// lost: its action runs as soon as the operation is done.
TEST(Events, TriggerCompletedWhileWaitingForDosRunsItsAction) {
  Session s("trigger_indos");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(reader_program());
  const double t0 = start(s,
                          "F = 0\nWHENEVER TRAPPED \"z\"\nF = 1\nENDWHEN\nTYPE \"reader{Enter}\"\nWAIT 2 SECS\n"
                          "WRITE FILE \"A.TXT\" FROM \"x\"\nIF F = 1\nWRITE FILE \"F.TXT\" FROM \"fired\"\nENDIF");
  s.h.type("z", t0 + 5);
  s.h.type("abc\r", t0 + 7);
  s.h.run_until(t0 + 12);
  EXPECT_TRUE(s.shows("read: abc")) << s.screen();
  EXPECT_EQ(s.file("A.TXT").substr(0, 1), "x");
  EXPECT_EQ(s.file("F.TXT").substr(0, 5), "fired");
}

TEST(Events, FileMenuWaitsUntilTheForegroundLeavesDos) {
  Session s("menu_indos");
  ASSERT_TRUE(s.until("C:\\>"));
  s.sys->dos()->catalogue().add(reader_program());
  ASSERT_TRUE(s.procedure("Q", "TYPE \"echo from menu{Enter}\""));
  const double t0 = start(s, "TYPE \"reader{Enter}\"");
  s.h.key("alt+rshift", t0 + 3);
  s.h.run_until(t0 + 5);
  EXPECT_FALSE(s.shows("Specify input file name")) << s.screen();
  s.h.type("abc\r", t0 + 6);
  s.h.type("Q\r", t0 + 8);
  s.h.type(" ", t0 + 10);
  s.h.run_until(t0 + 15);
  EXPECT_TRUE(s.shows("read: abc")) << s.screen();
  EXPECT_NE(s.screen().find("C:\\>echo from menu\nfrom menu"), std::string::npos) << s.screen();
}

}  // namespace

namespace {

// _HOTKEY = 0 switches the continue combination off.
TEST(Events, HotKeyZeroSwitchesTheContinueCombinationOff) {
  Session s("hotkey_off");
  const double t0 = start(s, "_HOTKEY = 0\nWAIT 8 SECS\nTYPE \"echo went on{Enter}\"");
  const double t = t0 + 3;
  s.h.press("alt", t);
  s.h.press("lshift", t + 0.05);
  s.h.release("lshift", t + 0.4);
  s.h.release("alt", t + 0.45);
  s.h.run_until(t0 + 7);
  EXPECT_FALSE(s.shows("went on")) << s.screen();
  s.h.run_until(t0 + 12);
  EXPECT_TRUE(s.shows("went on")) << s.screen();
}

}  // namespace

namespace {

// Another base vector for every module: the runtime's hooks, API and
// services count from it, and the library's help key as well.
TEST(Events, RunsWithAnotherBaseVector) {
  kxe2e::Options o;
  o.environment.push_back("KXVEC=90");
  Session s("kxvec", o);
  const double t0 = start(s, "WAIT 1 SECS\nTYPE \"echo based{Enter}\"");
  s.h.run_until(t0 + 5);
  EXPECT_NE(s.screen().find("C:\\>echo based\nbased"), std::string::npos) << s.screen();
  EXPECT_TRUE(kx::common::module_present(s.h.machine(), 0x90 + 8));
  EXPECT_FALSE(kx::common::module_present(s.h.machine(), 0x80 + 8));
}

}  // namespace

namespace {

// _CLK_RAT written while keys are fed: the fast clock stops the way it
// started, so the timer chip goes back to its normal rate.
TEST(Events, ClockRateWrittenWhileTypingLeavesTheTimerNormal) {
  Session s("clk_rat_mid");
  const double t0 = start(s, "EVERY 9 TICKS\n_CLK_RAT = 1\nENDWHEN\n_DELAY = 40\nTYPE \"echo abcdef{Enter}\"");
  s.h.run_until(t0 + 6);
  EXPECT_TRUE(s.shows("C:\\>echo abcdef")) << s.screen();
  const pc::Memory& mem = s.h.machine().mem;
  const std::uint32_t before = mem.read32(pc::bda::at(0x6C).linear());
  s.h.run_until(t0 + 8);
  const std::uint32_t ticks = mem.read32(pc::bda::at(0x6C).linear()) - before;
  EXPECT_GE(ticks, 34u);
  EXPECT_LE(ticks, 38u);
}

}  // namespace

namespace {

// No event rule starves another: every timer is counted at every check, a
// condition is looked at while timers fire, and the keys that woke the
// procedure still start their trigger first.  Each check starts one action.
TEST(Events, TimersConditionsAndTriggersShareTheEventChecks) {
  Session s("no_starving");
  const double t0 = start(s,
                          "A = 0\nB = 0\nN = 0\nK = 0\n"
                          "EVERY 1 TICKS\nA = A + 1\nENDWHEN\n"
                          "EVERY 1 TICKS\nB = B + 1\nENDWHEN\n"
                          "WHENEVER \"mark\" 0\nN = N + 1\nENDWHEN\n"
                          "WHENEVER TRAPPED \"q\"\nK = K + 1\nENDWHEN\n"
                          "WAIT 6 SECS\nX = A\nY = B\n"
                          "TYPE \"{Esc}echo A\"\nTYPE X\nTYPE \" B\"\nTYPE Y\nTYPE \" N\"\nTYPE N\n"
                          "TYPE \" K\"\nTYPE K\nTYPE \"{Enter}\"");
  s.h.type("echo mark\r", t0 + 2);
  s.h.type("q", t0 + 4);
  s.h.type("q", t0 + 4.5);
  s.h.run_until(t0 + 12);
  const std::string screen = s.screen();
  const int a = number_after(screen, "\nA"), b = number_after(screen, " B");
  EXPECT_GE(a, 4) << screen;  // about two checks a second, half of them each
  EXPECT_LE(std::abs(a - b), 1) << screen;
  EXPECT_EQ(number_after(screen, " N"), 1) << screen;
  EXPECT_EQ(number_after(screen, " K"), 2) << screen;
}

}  // namespace

namespace {

// A keystroke trigger's mode decides whether its last key goes on to the
// program: HIT and TRAPPED keep it for the procedure, KEYED lets it through.
TEST(Events, TriggerModesDecideWhetherTheKeyReachesTheProgram) {
  const struct {
    const char* trigger;
    const char* line;  // what the prompt holds after a, the key, b
  } cases[] = {
      {"WHENEVER 'X' HIT", "C:\\>aZb"},
      {"WHENEVER TRAPPED \"x\"", "C:\\>aZb"},
      {"WHENEVER KEYED \"x\"", "C:\\>axZb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger);
    Session s("trigger_mode");
    const double t0 = start(s, std::string(c.trigger) + "\nTYPE \"Z\"\nENDWHEN\n");
    s.h.type("a", t0 + 2);
    s.h.type("x", t0 + 3);
    s.h.type("b", t0 + 4);
    s.h.run_until(t0 + 5);
    EXPECT_TRUE(s.shows(c.line)) << s.screen();
  }
}

}  // namespace
