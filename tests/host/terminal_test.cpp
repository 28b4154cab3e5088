// The terminal loop on a pseudo-terminal, with a stand-in PC: what reaches
// the terminal, what reaches the PC's keyboard, and that the terminal comes
// back as it was on every way out.
#include "host/terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <cstring>
#include <string>
#include <thread>

namespace {

using kx::host::ScreenModel;
using kx::host::StatusInfo;

class FakePc : public kx::host::TerminalPc {
 public:
  uint64_t now() const override { return now_; }
  uint64_t next_event_time() const override { return now_ + 65536; }  // one timer tick ahead
  void run_until(uint64_t t) override {
    if (fail == Fail::Throw) throw std::runtime_error("machine fault");
    if (fail == Fail::Abort) std::abort();
    now_ = t;
  }
  bool finished() const override { return false; }
  void key_bytes(const std::vector<uint8_t>& scan, const std::vector<size_t>&) override {
    keys.insert(keys.end(), scan.begin(), scan.end());
  }
  void snapshot(ScreenModel& m) const override {
    m = ScreenModel{};
    m.cells.fill(0x0720);
    m.put(0, 0, "HELLO", 0x1E);
    m.cursor_row = 1;
  }
  void status(StatusInfo& s) const override { s.resident = {"IRQBASE"}; }
  bool write_wav(const std::string&, std::string&) const override { return true; }

  std::vector<uint8_t> keys;
  enum class Fail { None, Throw, Abort } fail = Fail::None;

 private:
  uint64_t now_ = 0;
};

struct Pty {
  int master = -1, slave = -1;
  Pty() {
    struct winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  // Reads what the program wrote until `needle` shows up (or time runs out).
  bool read_until(std::string& got, const std::string& needle, int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      struct pollfd p{master, POLLIN, 0};
      poll(&p, 1, 50);
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, size_t(n));
    }
    return true;
  }
  void send(const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size())); }
};

bool same_termios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

}  // namespace

TEST(TerminalLoop, PlainTerminalKeysScreenAndQuit) {
  Pty t;
  termios before;
  ASSERT_EQ(tcgetattr(t.slave, &before), 0);
  FakePc pc;
  kx::host::TerminalOptions opt;
  opt.in_fd = opt.out_fd = t.slave;
  int rc = -1;
  std::thread loop([&] { rc = kx::host::run_terminal(pc, opt); });

  std::string out;
  ASSERT_TRUE(t.read_until(out, "\x1b[c")) << "keyboard protocol query";
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
  t.send("\x1b[?62;22c");  // a terminal without the kitty protocol
  ASSERT_TRUE(t.read_until(out, "HELLO"));
  ASSERT_TRUE(t.read_until(out, "IRQBASE")) << "status line on the 26th row";
  EXPECT_NE(out.find("\x1b[26;1H"), std::string::npos);
  t.send("aB");
  t.send("\x1dq");
  loop.join();
  EXPECT_EQ(rc, 0);
  t.read_until(out, "\x1b[?1049l", 1000);
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[>11u"), std::string::npos);
  std::vector<uint8_t> want = {0x1E, 0x9E, 0x2A, 0x30, 0xB0, 0xAA};
  EXPECT_EQ(pc.keys, want);
  termios after;
  ASSERT_EQ(tcgetattr(t.slave, &after), 0);
  EXPECT_TRUE(same_termios(before, after));
}

TEST(TerminalLoop, KittyTerminalGetsTheProtocolPushedAndPopped) {
  Pty t;
  FakePc pc;
  kx::host::TerminalOptions opt;
  opt.in_fd = opt.out_fd = t.slave;
  std::thread loop([&] { kx::host::run_terminal(pc, opt); });
  std::string out;
  ASSERT_TRUE(t.read_until(out, "\x1b[c"));
  t.send("\x1b[?0u\x1b[?62c");
  ASSERT_TRUE(t.read_until(out, "\x1b[>11u"));
  EXPECT_LT(out.find("\x1b[?1049h"), out.find("\x1b[>11u")) << "enabled after the alternate screen";
  t.send("\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u\x1b[57441;1:3u");
  t.send("\x1b[93;5u\x1b[113;5u");  // Ctrl-] q as kitty reports it
  loop.join();
  t.read_until(out, "\x1b[?1049l", 1000);
  size_t pop = out.find("\x1b[<u");
  ASSERT_NE(pop, std::string::npos);
  EXPECT_LT(pop, out.find("\x1b[?1049l")) << "disabled before leaving the alternate screen";
  std::vector<uint8_t> want = {0x2A, 0x1E, 0x9E, 0xAA};
  EXPECT_EQ(pc.keys, want);
}

TEST(TerminalLoop, TerminateSignalRestoresTheTerminal) {
  Pty t;
  termios before;
  ASSERT_EQ(tcgetattr(t.slave, &before), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FakePc pc;
    kx::host::TerminalOptions opt;
    opt.in_fd = opt.out_fd = t.slave;
    _exit(kx::host::run_terminal(pc, opt) == 0 ? 0 : 3);
  }
  std::string out;
  ASSERT_TRUE(t.read_until(out, "\x1b[c"));
  t.send("\x1b[?1u\x1b[?62c");
  ASSERT_TRUE(t.read_until(out, "HELLO"));
  termios raw;
  ASSERT_EQ(tcgetattr(t.slave, &raw), 0);
  EXPECT_FALSE(same_termios(before, raw)) << "raw mode while running";
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "dies of the signal it got";
  t.read_until(out, "\x1b[?1049l", 1000);
  EXPECT_NE(out.find("\x1b[<u\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"), std::string::npos);
  termios after;
  ASSERT_EQ(tcgetattr(t.slave, &after), 0);
  EXPECT_TRUE(same_termios(before, after));
}

// The machine failing: an exception ends kx pc with 1, a crash with its
// signal; either way the terminal is back as it was first.
TEST(TerminalLoop, MachineFaultRestoresTheTerminal) {
  for (auto fail : {FakePc::Fail::Throw, FakePc::Fail::Abort}) {
    Pty t;
    termios before;
    ASSERT_EQ(tcgetattr(t.slave, &before), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FakePc pc;
      pc.fail = fail;
      kx::host::TerminalOptions opt;
      opt.in_fd = opt.out_fd = t.slave;
      _exit(kx::host::run_terminal(pc, opt));
    }
    std::string out;
    ASSERT_TRUE(t.read_until(out, "\x1b[c"));
    t.send("\x1b[?1u\x1b[?62c");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (fail == FakePc::Fail::Throw) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    }
    t.read_until(out, "\x1b[?1049l", 1000);
    EXPECT_NE(out.find("\x1b[<u\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"), std::string::npos) << int(fail);
    termios after;
    ASSERT_EQ(tcgetattr(t.slave, &after), 0);
    EXPECT_TRUE(same_termios(before, after)) << int(fail);
  }
}

TEST(TerminalLoop, NotATerminal) {
  FakePc pc;
  kx::host::TerminalOptions opt;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  opt.in_fd = p[0];
  opt.out_fd = p[1];
  EXPECT_EQ(kx::host::run_terminal(pc, opt), 2);  // bad usage
  close(p[0]);
  close(p[1]);
}
