// HOST as a user runs it: the kx binary, real Debian programs (bc, dialog)
// in the pty, procedures that drive them through the PC's keyboard and read
// their screens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/kx_command.h"

namespace {

namespace fs = std::filesystem;

using Result = kx::testing::KxResult;

class HostE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("kx_host_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
           std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "c");
  }
  void TearDown() override { fs::remove_all(dir); }
  static bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string slurp(const fs::path& p) const {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  // Standard error joins the output (the messages are checked).
  Result kx(const std::string& args) {
    return kx::testing::run_kx(args + " --drive " + (dir / "c").string(), "&1");
  }
  std::string procedure(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
  std::string keys(const std::string& text) {
    std::ofstream(dir / "keys.txt") << text;
    return (dir / "keys.txt").string();
  }
  fs::path dir;
};

TEST_F(HostE2e, AProcedureComputesWithBcAndCapturesTheResult) {
  if (!have("bc")) GTEST_SKIP() << "bc is not installed (scripts/setup.sh installs it)";
  // Row 0 shows what was typed, row 1 what bc answered.
  const std::string kxl = procedure("calc.kxl",
                                    "WINDOW 1 24 79 0 0\n"
                                    "WINDOW 2 0 79 0 1\n"
                                    "TYPE \"HOST bc -q{Enter}\"\n"
                                    "WAIT 1 SECS\n"
                                    "TYPE \"2^20+7*3{Enter}\"\n"
                                    "WAIT UNTIL WINDOW 1 CONTAINS \"1048597\"\n"
                                    "R$ = WINDOW 2\n"
                                    "WRITE FILE \"C:\\RESULT.TXT\" FROM R$\n"
                                    "TYPE \"quit{Enter}\"\n");
  Result r = kx("run " + kxl + " --allow-host=bc --for 15");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(slurp(dir / "c" / "RESULT.TXT").find("1048597"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2^20+7*3\n1048597\n"), std::string::npos) << r.out;
}

TEST_F(HostE2e, ADialogMenuIsPickedByArrowKeysAndTheNextScreenWaitedFor) {
  if (!have("dialog")) GTEST_SKIP() << "dialog is not installed (scripts/setup.sh installs it)";
  const std::string kxl = procedure(
      "pick.kxl",
      "WINDOW 1 24 79 0 0\n"
      "TYPE \"HOST dialog --menu Fruit 12 40 3 apple Red banana Yellow cherry Dark --and-widget "
      "--msgbox Finished 6 30{Enter}\"\n"
      "WAIT UNTIL WINDOW 1 CONTAINS \"Yellow\"\n"
      "TYPE \"{Down}{Down}{Enter}\"\n"
      "WAIT UNTIL WINDOW 1 CONTAINS \"Finished\"\n"
      "TYPE \"{Enter}\"\n"
      "WAIT UNTIL WINDOW 1 CONTAINS \"C:\\>\"\n");
  Result r = kx("run " + kxl + " --allow-host=dialog --for 20");
  EXPECT_EQ(r.code, 0) << r.out;
  // dialog reports the chosen tag on its error output: the terminal.
  EXPECT_NE(r.out.find("cherry"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("banana"), std::string::npos) << r.out;
}

TEST_F(HostE2e, RefusedWithoutAllowHostAndOutsideItsList) {
  const std::string k = keys(
      "until \"C:\\\\>\"\n"
      "type \"host true\\r\"\n"
      "until \"C:\\\\>\"\n"
      "type \"if errorlevel 1 echo refused\\r\"\n"
      "until \"refused\"\n");
  Result off = kx("pc --headless --for 5 --keys " + k);
  EXPECT_EQ(off.code, 0) << off.out;
  EXPECT_NE(off.out.find("HOST: host programs are off; start kx with --allow-host"), std::string::npos) << off.out;
  Result listed = kx("pc --headless --allow-host=bc,dialog --for 5 --keys " + k);
  EXPECT_EQ(listed.code, 0) << listed.out;
  EXPECT_NE(listed.out.find("HOST: true is not among the commands --allow-host names (bc, dialog)"),
            std::string::npos)
      << listed.out;
}

TEST_F(HostE2e, TheExitStatusBecomesErrorlevel) {
  const std::string k = keys(
      "until \"C:\\\\>\"\n"
      "type \"host sh -c \\\"exit 3\\\"\\r\"\n"
      "until \"C:\\\\>\"\n"
      "type \"if errorlevel 4 echo four\\r\"\n"
      "type \"if errorlevel 3 echo three\\r\"\n"
      "until \"three\"\n"
      "type \"host kx-no-such-command\\r\"\n"
      "until \"C:\\\\>\"\n");
  Result r = kx("pc --headless --allow-host --for 10 --keys " + k);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find("\nfour"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nthree"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("HOST: cannot run kx-no-such-command: No such file or directory"), std::string::npos)
      << r.out;
}

// The process `pid` is the test's `sleep 300` (the number may have gone to
// another process by now: the machine is busy).
bool sleeping(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string cmdline{std::istreambuf_iterator<char>(f), {}};
  return cmdline == std::string("sleep\0" "300\0", 10);
}

// A kx process of the test.  A failed assertion ends it as the test
// would (SIGTERM takes the host program with it), so nothing outlives
// the test.
struct KxProcess {
  pid_t pid = 0;  // 0 once reaped
  ~KxProcess() {
    if (pid > 0 && ::kill(pid, SIGTERM) == 0) ::waitpid(pid, nullptr, 0);
  }
  // Waits until `done()` holds; false once kx has ended without it.  No
  // time limit of its own: how long kx takes to boot and start the
  // program depends on the machine's load, and kx's --for bounds the run.
  template <class Done>
  bool until(Done done) {
    for (;;) {
      if (done()) return true;
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = 0;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

// kx ended by a signal while HOST runs takes the host program with it.
TEST_F(HostE2e, TheHostProgramEndsWithKx) {
  for (int sig : {SIGTERM, SIGINT}) {
    const fs::path pidfile = dir / "child.pid";
    fs::remove(pidfile);
    // The program ignores the hang-up, so only the kill after it ends it.
    std::ofstream(dir / "stubborn.sh") << "trap '' HUP\necho $$ > " << pidfile.string() << "\nexec sleep 300\n";
    const std::string k =
        keys("until \"C:\\\\>\"\ntype \"host sh " + (dir / "stubborn.sh").string() + "\\r\"\nwait 300\n");
    KxProcess kx;
    kx.pid = ::fork();
    ASSERT_GE(kx.pid, 0);
    if (kx.pid == 0) {
      ::setpgid(0, 0);  // the test's own terminal signals stay out of it
      const std::string drive = (dir / "c").string();
      ::execl((std::string(KX_BINARY_DIR) + "/kx").c_str(), "kx", "pc", "--headless", "--allow-host", "--for",
              "300", "--keys", k.c_str(), "--drive", drive.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The script writes its number (a whole line) before it becomes the sleep.
    pid_t child = 0;
    ASSERT_TRUE(kx.until([&] {
      std::ifstream f(pidfile);
      std::string line;
      if (!std::getline(f, line) || f.eof()) return false;
      child = pid_t(std::stoi(line));
      return true;
    })) << "kx ended before the host program started";
    ASSERT_TRUE(kx.until([&] { return sleeping(child); })) << "kx ended before the program became the sleep";
    ::kill(kx.pid, sig);
    int ws = 0;
    ASSERT_EQ(::waitpid(kx.pid, &ws, 0), kx.pid);
    kx.pid = 0;
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << ws;
    // Gone, not a zombie left to init: kx reaped it before it ended.
    EXPECT_FALSE(sleeping(child)) << "signal " << sig;
  }
}

}  // namespace
