// The shell on the whole substitute PC: typed at through the headless
// driver, checked on the screen and on the host folder behind C:.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "host/command.h"
#include "host/pc_session.h"
#include "pc/dos/process.h"
#include "pc/headless.h"
#include "pc/shell/system.h"

namespace {

namespace fs = std::filesystem;

fs::path fresh(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("kx_shell_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}
void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    drive = fresh(info->name());
  }
  void TearDown() override {
    sys.reset();
    h.reset();
    fs::remove_all(drive);
  }
  void boot(std::vector<pc::dos::NativeProgram> extra = {}) {
    h = std::make_unique<pc::Headless>();
    pc::dos::DosConfig cfg;
    cfg.drive_c = drive.string();
    sys = std::make_unique<pc::shell::DosSystem>(h->pc(), cfg);
    sys->programs = std::move(extra);
    h->boot(sys->boot_program());
    ASSERT_TRUE(h->run_until_text("C:\\>", 5)) << h->screen_text();
  }
  // Types a command and waits for the prompt that follows it.
  void command(const std::string& line, const std::string& prompt = "C:\\>") {
    h->type("cls\r");
    h->run_for(0.5);
    h->type(line + "\r");
    h->run_for(0.2 + 0.03 * double(line.size()));
    ASSERT_TRUE(h->run_until_text(prompt, 5)) << h->screen_text();
  }
  bool shows(std::string_view s) const { return h->screen_contains(s); }

  fs::path drive;
  std::unique_ptr<pc::Headless> h;
  std::unique_ptr<pc::shell::DosSystem> sys;
};

TEST_F(Shell, AutoexecRunsWithSetAndEchoOff) {
  spit(drive / "AUTOEXEC.BAT", "@ECHO OFF\r\nREM not shown\r\nSET GREETING=hi there\r\nECHO %GREETING%!\r\n");
  boot();
  EXPECT_TRUE(shows("hi there!"));
  EXPECT_FALSE(shows("REM"));
  EXPECT_FALSE(shows("SET GREETING"));
  command("set");
  EXPECT_TRUE(shows("GREETING=hi there"));
  EXPECT_TRUE(shows("COMSPEC=C:\\COMMAND.COM"));
}

TEST_F(Shell, EchoDirTypeCdCopyRenDel) {
  spit(drive / "HELLO.TXT", "first line\r\nsecond line\r\n");
  boot();
  command("echo Hello,   DOS");
  EXPECT_TRUE(shows("Hello,   DOS"));
  command("type hello.txt");
  EXPECT_TRUE(shows("second line"));
  command("md work");
  EXPECT_TRUE(fs::is_directory(drive / "WORK"));
  command("copy hello.txt work\\copy.txt");
  EXPECT_TRUE(shows("1 file(s) copied"));
  EXPECT_EQ(slurp(drive / "WORK" / "COPY.TXT"), slurp(drive / "HELLO.TXT"));
  command("cd work", "C:\\WORK>");
  command("ren copy.txt renamed.txt", "C:\\WORK>");
  EXPECT_TRUE(fs::exists(drive / "WORK" / "RENAMED.TXT"));
  EXPECT_FALSE(fs::exists(drive / "WORK" / "COPY.TXT"));
  command("dir", "C:\\WORK>");
  EXPECT_TRUE(shows("Directory of C:\\WORK"));
  EXPECT_TRUE(shows("RENAMED  TXT"));
  EXPECT_TRUE(shows("<DIR>"));
  command("del renamed.txt", "C:\\WORK>");
  EXPECT_FALSE(fs::exists(drive / "WORK" / "RENAMED.TXT"));
  command("dir", "C:\\WORK>");
  EXPECT_FALSE(shows("RENAMED"));
  command("cd ..");
  command("dir");
  EXPECT_TRUE(shows("HELLO    TXT"));
  EXPECT_TRUE(shows("COMMAND  COM"));  // the native programs live in C:\ too
  EXPECT_TRUE(shows("bytes free"));
  command("type nothere.txt");
  EXPECT_TRUE(shows("File not found"));
  command("frobnicate now");
  EXPECT_TRUE(shows("Bad command or file name"));
  command("ver");
  EXPECT_TRUE(shows("KX-DOS Version 5.00"));
}

TEST_F(Shell, ProgramsGetArgumentsEnvironmentAndLeaveAnErrorlevel) {
  boot({{"SHOWARGS", "EXE", 0x100,
         [](pc::dos::Process& p) {
           p.print("tail=[" + p.tail() + "] X=" + p.getenv("X").value_or("-") + "\r\n");
           return int(p.args().size());
         }}});
  command("set X=42");
  command("showargs one two three");
  EXPECT_TRUE(shows("tail=[ one two three] X=42"));
  spit(drive / "CHECK.BAT", "@echo off\r\nshowargs %1\r\nif errorlevel 2 echo two or more\r\nif not errorlevel 1 echo none\r\n");
  command("check");
  EXPECT_TRUE(shows("none"));
  EXPECT_FALSE(shows("two or more"));
}

// A batch file named in a batch file takes its place for good: the rest of
// the caller does not run.  So one that names itself (%0) loops, costing
// virtual time per line, until the run ends, instead of nesting without end
// (which overflowed the host's stack).
TEST_F(Shell, ABatchFileNamedInABatchFileTakesItsPlace) {
  spit(drive / "FIRST.BAT", "@echo off\r\necho in first\r\nsecond two\r\necho after second\r\n");
  spit(drive / "SECOND.BAT", "echo in second %1\r\n");
  boot();
  command("first");
  EXPECT_TRUE(shows("in first"));
  EXPECT_TRUE(shows("in second two"));
  EXPECT_FALSE(shows("after second"));
  command("echo still here");
  EXPECT_TRUE(shows("still here"));
}

TEST_F(Shell, AnAutoexecThatNamesItselfLoopsUntilTheRunEnds) {
  spit(drive / "AUTOEXEC.BAT", "@echo off\r\necho again\r\n%0\r\n");
  h = std::make_unique<pc::Headless>();
  pc::dos::DosConfig cfg;
  cfg.drive_c = drive.string();
  sys = std::make_unique<pc::shell::DosSystem>(h->pc(), cfg);
  h->boot(sys->boot_program());
  h->run_for(3);
  EXPECT_GE(h->seconds(), 3.0);
  EXPECT_TRUE(shows("again")) << h->screen_text();
  EXPECT_FALSE(shows("C:\\>")) << "the loop never ends by itself";
}

TEST_F(Shell, MemShowsAResidentProgramAndItsMemoryStays) {
  uint16_t psp = 0;
  boot({{"STAYER", "COM", 0x400, [&](pc::dos::Process& p) {
           psp = p.psp();
           p.print("staying\r\n");
           pc::Regs r;
           r.ax = 0x3100;
           r.dx = 0x30;
           p.int21(r);
           return 0;
         }}});
  command("stayer");
  EXPECT_TRUE(shows("staying"));
  command("mem");
  EXPECT_TRUE(shows("STAYER")) << h->screen_text();
  EXPECT_TRUE(shows("768  STAYER"));  // 0x30 paragraphs
  EXPECT_TRUE(shows("COMMAND (environment)"));
  ASSERT_NE(sys->dos(), nullptr);
  bool kept = false;
  for (const auto& b : sys->dos()->arena().blocks())
    if (b.segment() == psp && b.owner == psp && b.size == 0x30) kept = true;
  EXPECT_TRUE(kept);
  EXPECT_EQ(sys->resident_programs(), std::vector<std::string>{"STAYER"});
  // Another program still runs after it.
  command("ver");
  EXPECT_TRUE(shows("KX-DOS"));
}

TEST_F(Shell, EmptyFloppyAsksAbortRetryFail) {
  boot();
  // The BIOS agrees: a verify on the empty floppy fails, on C: it works.
  pc::Regs v;
  v.ah = 0x04;
  v.dl = 0x00;
  h->machine().interrupt(0x13, v);
  EXPECT_TRUE(v.carry());
  v = pc::Regs();
  v.ah = 0x04;
  v.dl = 0x80;
  h->machine().interrupt(0x13, v);
  EXPECT_FALSE(v.carry());
  h->type("a:\r");
  ASSERT_TRUE(h->run_until_text("Abort, Retry, Fail?", 5)) << h->screen_text();
  EXPECT_TRUE(shows("Not ready reading drive A"));
  h->type("r");
  h->run_for(0.5);
  EXPECT_TRUE(h->run_until_text("Abort, Retry, Fail?R", 5)) << h->screen_text();
  h->type("f");
  h->run_for(0.5);
  h->type("echo still on c\r");
  ASSERT_TRUE(h->run_until_text("still on c", 5)) << h->screen_text();
  h->type("cls\r");
  h->run_for(0.5);
  EXPECT_TRUE(h->run_until_text("C:\\>", 5));
}

TEST_F(Shell, CtrlCAtThePromptGivesAFreshOne) {
  boot();
  h->type("echo never");
  h->key("ctrl+c");
  h->run_for(0.5);
  h->type("echo after\r");
  ASSERT_TRUE(h->run_until_text("after", 5));
  EXPECT_TRUE(shows("^C"));
  EXPECT_FALSE(shows("never\r"));
}

// Commands a DOS user reaches for first: a table of command lines, the
// answer typed at their question (if any), and what the screen then shows.
TEST_F(Shell, DirWideDateTimePathHelp) {
  spit(drive / "A.TXT", "a");
  fs::create_directories(drive / "SUB");
  boot();
  struct Case {
    std::string line, answer;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"dir /w", "", {"[SUB]", "A.TXT", "COMMAND.COM", "file(s)", "bytes free"}},
      {"dir \\.", "", {"Directory of C:\\"}},  // "\." crashed the host
      {"date 02-29-2024", "", {}},
      {"date", "", {"Current date is Thu 02-29-2024", "Enter new date (mm-dd-yy):"}},
      {"date", "13-01-24\r12-24-24", {"Invalid date", "Current date is"}},
      {"date", "", {"Current date is Tue 12-24-2024"}},
      {"time 23:59:30", "", {}},
      {"time", "", {"Current time is 23:59:3", "Enter new time:"}},
      {"time 25:00", "\r", {"Invalid time"}},
      {"path", "", {"PATH=C:\\"}},
      {"path c:\\bin;c:\\", "", {}},
      {"path", "", {"PATH=C:\\BIN;C:\\"}},
      {"path ;", "", {}},
      {"path", "", {"No Path"}},
      {"help", "", {"DIR    list files; /W: names only", "DATE   show or set the date", "Ctrl-C cancels the line"}},
  };
  for (const Case& c : cases) {
    h->type("cls\r");
    h->run_for(0.5);
    h->type(c.line + "\r");
    h->run_for(0.3 + 0.03 * double(c.line.size()));
    if (!c.answer.empty() || c.line == "date" || c.line == "time") {
      h->type(c.answer + "\r");
      h->run_for(0.3 + 0.03 * double(c.answer.size()));
    }
    ASSERT_TRUE(h->run_until_text("C:\\>", 5)) << c.line << "\n" << h->screen_text();
    for (const auto& want : c.shown) EXPECT_TRUE(shows(want)) << c.line << ": " << want << "\n" << h->screen_text();
  }
  EXPECT_FALSE(shows("Bad command"));
}

TEST_F(Shell, CtrlBreakAtThePromptCancelsTheLineToo) {
  boot();
  h->type("echo never");
  h->key("ctrl+break");
  h->run_for(0.5);
  h->type("echo after\r");
  ASSERT_TRUE(h->run_until_text("after", 5));
  EXPECT_TRUE(shows("echo never^C"));
}

// A program that makes no DOS call while it runs: the Ctrl+Break pressed
// meanwhile is seen by DOS only afterwards, once.
TEST_F(Shell, CtrlBreakDuringAProgramWithoutDosCallsShowsOneCaretC) {
  boot({{"BUSY", "COM", 0x100, [](pc::dos::Process& p) {
           pc::Machine& m = p.machine();
           const std::uint64_t until = m.now() + pc::kPitHz / 2;
           while (m.now() < until) m.idle();
           return 0;
         }}});
  h->type("cls\r");
  h->run_for(0.5);
  h->type("busy\r");
  h->run_for(0.2);
  h->key("ctrl+break");
  h->run_for(1.5);
  h->type("echo after\r");
  ASSERT_TRUE(h->run_until_text("after", 5)) << h->screen_text();
  const std::string screen = h->screen_text();
  size_t count = 0;
  for (size_t at = screen.find("^C"); at != std::string::npos; at = screen.find("^C", at + 2)) ++count;
  EXPECT_EQ(count, 1u) << screen;
}

// The clock at power-on: --time, else the host's time in the terminal, else
// midnight (headless runs repeat exactly).
TEST(KxPcClock, StartTimeChoiceAndParsing) {
  struct Case {
    std::optional<std::uint32_t> option, host;
    std::uint32_t ticks;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0},
      {std::nullopt, 14 * 3600 + 30 * 60, 950379},  // 52200 s of 18.2065 ticks, rounded up
      {12 * 3600, 14 * 3600 + 30 * 60, pc::bios::kTicksPerDay / 2},
      {23 * 3600 + 59 * 60 + 59, std::nullopt, pc::bios::kTicksPerDay - 18},
  };
  for (const Case& c : cases) {
    kx::PcOptions o;
    o.start_time = c.option;
    EXPECT_EQ(kx::pc_config(o, c.host).start_ticks, c.ticks) << c.option.value_or(0) << " " << c.host.value_or(0);
  }
  const std::pair<const char*, std::optional<std::uint32_t>> times[] = {
      {"14:30", 52200}, {"7:05:09", 7 * 3600 + 5 * 60 + 9}, {"0:00", 0}, {"24:00", std::nullopt},
      {"12:60", std::nullopt}, {"1230", std::nullopt}, {"12:30x", std::nullopt}, {"12:30:5x", std::nullopt},
  };
  for (const auto& [text, want] : times) EXPECT_EQ(kx::parse_time_of_day(text), want) << text;
}

TEST(KxPcClock, TimeOptionSetsTheClockTheShellShows) {
  fs::path dir = fresh("clock");
  kx::PcOptions o;
  o.drive = (dir / "c").string();
  fs::create_directories(o.drive);
  o.start_time = 14 * 3600 + 30 * 60;
  o.seconds = 3;
  std::string screen, error;
  std::ostringstream notes;
  ASSERT_EQ(kx::run_pc_headless(o, "until \"C:\\>\"\ntype \"time\\r\"\nwait 0.5\n", screen, error, notes), 0) << error;
  EXPECT_NE(screen.find("Current time is 14:30:0"), std::string::npos) << screen;
  fs::remove_all(dir);
}

// The command line itself: options, key script, screen on stdout.
TEST(KxPcHeadless, PrintsTheFinalScreenAndKeepsExitCodes) {
  if (!fs::exists(fs::path(KX_BINARY_DIR) / "kx")) GTEST_SKIP() << "kx is not built";
  fs::path dir = fresh("binary");
  spit(dir / "keys.txt",
       "# a session\n"
       "until \"C:\\>\"\n"
       "type \"echo made by kx > ignored\\r\"\n"
       "type \"copy con.txt x\\r\"\n"
       "type \"cls\\r\"\n"
       "wait 0.5\n"
       "type \"md sub\\r\"\n"
       "type \"cd sub\\r\"\n"
       "until C:\\SUB> 5\n"
       "type \"echo from the script\\r\"\n"
       "key enter\n");
  std::string kx = std::string(KX_BINARY_DIR) + "/kx";
  std::string cmd = kx + " pc --headless --for 4 --keys " + (dir / "keys.txt").string() + " --drive " +
                    (dir / "c").string() + " > " + (dir / "out.txt").string() + " 2> " + (dir / "log.txt").string();
  int rc = std::system(cmd.c_str());
  std::string out = slurp(dir / "out.txt");
  EXPECT_EQ(WEXITSTATUS(rc), 0) << out << slurp(dir / "log.txt");
  EXPECT_NE(out.find("C:\\SUB>echo from the script\nfrom the script\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_directory(dir / "c" / "SUB"));
  // 25 lines, no trailing blanks.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 25);
  EXPECT_EQ(out.find(" \n"), std::string::npos);

  spit(dir / "timeout.txt", "until \"never shown\" 1\n");
  cmd = kx + " pc --headless --keys " + (dir / "timeout.txt").string() + " --drive " + (dir / "c").string() +
        " > /dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
  spit(dir / "bad.txt", "type ok\njump around\n");
  cmd = kx + " pc --headless --keys " + (dir / "bad.txt").string() + " --drive " + (dir / "c").string() + " 2> " +
        (dir / "err.txt").string();
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
  EXPECT_NE(slurp(dir / "err.txt").find(":2: unknown action"), std::string::npos) << slurp(dir / "err.txt");
  cmd = kx + " pc --headless --keys " + (dir / "missing.txt").string() + " > /dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
  fs::remove_all(dir);
}

}  // namespace
