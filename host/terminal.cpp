#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "host/keydecode.h"
#include "host/recording.h"
#include "host/screenshot.h"
#include "pc/machine.h"

namespace kx::host {

namespace {

using Clock = std::chrono::steady_clock;
using pc::kPitHz;
// How long the rest of an escape sequence may take to arrive before a lone
// ESC counts as the Esc key.
constexpr auto kEscapeWait = std::chrono::milliseconds(30);
// How long the terminal gets to answer the keyboard-protocol query.
constexpr auto kQueryWait = std::chrono::milliseconds(300);
constexpr auto kNoticeTime = std::chrono::seconds(3);

// --- state the signal handlers may touch: plain flags and fds -------------
volatile sig_atomic_t g_leave_signal = 0;
volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_taken = 0;  // the terminal is in our state
volatile sig_atomic_t g_kitty = 0;  // the kitty protocol is pushed
int g_wake[2] = {-1, -1};
int g_in_fd = 0, g_out_fd = 1;
struct termios g_saved;

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 100);
        continue;
      }
      return;
    }
    p += w;
    n -= size_t(w);
  }
}
void write_all(int fd, const std::string& s) { write_all(fd, s.data(), s.size()); }

// Async-signal-safe: write() and tcsetattr() only.
void give_back_terminal() {
  if (!g_taken) return;
  static constexpr char kKittyOff[] = "\x1b[<u";
  if (g_kitty) write_all(g_out_fd, kKittyOff, sizeof kKittyOff - 1);
  write_all(g_out_fd, Renderer::kLeave, sizeof Renderer::kLeave - 1);
  ::tcsetattr(g_in_fd, TCSANOW, &g_saved);
  g_taken = 0;
}

void wake_loop() {
  if (g_wake[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t r = ::write(g_wake[1], &c, 1);
  }
}

void on_signal(int sig) {
  int saved_errno = errno;
  if (sig == SIGWINCH) {
    g_winch = 1;
  } else if (sig == SIGTSTP) {
    g_stop_signal = 1;
  } else {
    g_leave_signal = sig;
  }
  wake_loop();
  errno = saved_errno;
}

void on_crash(int sig) {
  give_back_terminal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

struct SignalSetup {
  static constexpr int kLeave[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
  static constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  struct sigaction old_leave[5], old_crash[5], old_winch, old_tstp;

  SignalSetup() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_signal;  // no SA_RESTART: poll() returns on a signal
    for (int i = 0; i < 5; ++i) ::sigaction(kLeave[i], &sa, &old_leave[i]);
    ::sigaction(SIGWINCH, &sa, &old_winch);
    ::sigaction(SIGTSTP, &sa, &old_tstp);
    struct sigaction crash;
    std::memset(&crash, 0, sizeof crash);
    sigemptyset(&crash.sa_mask);
    crash.sa_handler = on_crash;
    crash.sa_flags = SA_RESETHAND;
    for (int i = 0; i < 5; ++i) ::sigaction(kCrash[i], &crash, &old_crash[i]);
  }
  ~SignalSetup() {
    for (int i = 0; i < 5; ++i) ::sigaction(kLeave[i], &old_leave[i], nullptr);
    for (int i = 0; i < 5; ++i) ::sigaction(kCrash[i], &old_crash[i], nullptr);
    ::sigaction(SIGWINCH, &old_winch, nullptr);
    ::sigaction(SIGTSTP, &old_tstp, nullptr);
  }
};

bool take_terminal() {
  struct termios raw = g_saved;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(g_in_fd, TCSANOW, &raw) != 0) return false;
  g_taken = 1;
  write_all(g_out_fd, Renderer::enter());
  return true;
}

void term_size(int fd, int& cols, int& rows) {
  struct winsize ws;
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  } else {
    cols = kScreenColumns;
    rows = kScreenRows;
  }
}

int ms_until(Clock::time_point t) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  if (d <= 0) return 0;
  return d > 1000 ? 1000 : int(d);
}

// Set-1 scan bytes: a code with bit 7 set is a release; E0 prefixes the
// extended keys; E1 starts Pause, which has no release of its own.
bool has_make_code(const std::vector<uint8_t>& scan) {
  for (uint8_t b : scan)
    if (b != 0xE0 && b != 0xE1 && !(b & 0x80)) return true;
  return false;
}
std::vector<uint8_t> break_codes(const std::vector<uint8_t>& scan) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < scan.size(); ++i) {
    if (scan[i] == 0xE1) break;  // Pause and whatever follows it in this batch
    if (scan[i] == 0xE0) {
      if (i + 1 < scan.size() && (scan[i + 1] & 0x80)) {
        out.push_back(0xE0);
        out.push_back(scan[++i]);
      } else {
        ++i;
      }
    } else if (scan[i] & 0x80) {
      out.push_back(scan[i]);
    }
  }
  return out;
}

class Loop {
 public:
  Loop(TerminalPc& pc, const TerminalOptions& opt) : pc_(pc), opt_(opt) {}

  void run() {
    started_ = Clock::now();
    if (!opt_.record.empty()) {
      std::string error;
      if (!recorder_.open(opt_.record, "kx pc", error)) throw std::runtime_error(error);
    }
    detect_keyboard_protocol();
    resize();
    rebase();
    frame_interval_ = std::chrono::microseconds(1000000 / (opt_.max_fps > 0 ? opt_.max_fps : 60));
    while (true) {
      if (g_leave_signal) break;
      if (g_stop_signal) suspend();
      if (g_winch) resize();

      uint64_t target = wall_cycles();
      if (target > pc_.now()) pc_.run_until(target);
      if (pc_.finished()) break;

      auto now = Clock::now();
      if (now - last_frame_ >= frame_interval_) draw(now);

      // Sleep until the machine's next event, the next frame, or the end of
      // an escape sequence; a key or a signal wakes us earlier.
      Clock::time_point wake = now + std::chrono::seconds(1);
      uint64_t next = pc_.next_event_time();
      if (next != std::numeric_limits<uint64_t>::max()) {
        uint64_t ahead = next > pc_.now() ? next - pc_.now() : 0;
        wake = std::min(wake, now + std::chrono::nanoseconds(ahead * 1000000000ull / kPitHz));
      }
      if (dirty_since_frame_) wake = std::min(wake, last_frame_ + frame_interval_);
      if (decoder_.pending()) wake = std::min(wake, last_input_ + kEscapeWait);
      if (notice_until_ != Clock::time_point{}) wake = std::min(wake, notice_until_);
      if (!wait_and_read(wake)) break;
      if (quit_) break;
    }
    DecodeOutput out;
    decoder_.release_all(out);
    if (!out.scan.empty()) pc_.key_bytes(out.scan, out.holds);
    std::string error;
    if (!recorder_.close(error)) throw std::runtime_error(error);
  }

 private:
  uint64_t wall_cycles() const {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - base_wall_).count();
    return base_cycles_ + uint64_t(ns) * kPitHz / 1000000000ull;
  }
  void rebase() {
    base_wall_ = Clock::now();
    base_cycles_ = pc_.now();
  }

  void resize() {
    g_winch = 0;
    int cols, rows;
    term_size(g_out_fd, cols, rows);
    renderer_.resize(cols, rows);
    dirty_since_frame_ = true;
  }

  void draw(Clock::time_point now) {
    pc_.snapshot(model_);
    StatusInfo st;
    pc_.status(st);
    st.cycles = pc_.now();
    st.keyboard = decoder_.kitty() ? "kitty" : "legacy";
    if (decoder_.prefix_armed()) st.keyboard += " Ctrl-]...";
    if (decoder_.alt_keypad_active()) st.keyboard += " Alt+keypad";
    if (decoder_.left_shift_held()) st.keyboard += " LShift held";
    if (decoder_.right_shift_held()) st.keyboard += " RShift held";
    if (notice_until_ != Clock::time_point{} && now >= notice_until_) {
      notice_.clear();
      notice_until_ = {};
    }
    st.notice = notice_;
    st.drive = opt_.drive;
    if (recorder_.is_open())
      recorder_.frame(std::chrono::duration<double>(now - started_).count(), model_);
    if (show_keys_) model_.put_box(" Ctrl-] then one of these keys ", kPrefixHelp, " any key closes this list ");
    std::string bytes = renderer_.frame(model_, status_text(st, renderer_.term_columns()));
    if (!bytes.empty()) write_all(g_out_fd, bytes);  // one write per frame
    last_frame_ = now;
    dirty_since_frame_ = false;
  }

  void take(DecodeOutput& out) {
    if (show_keys_ && has_make_code(out.scan)) {
      // The key that closes the list is not for the PC; releases still go,
      // so no key stays down.
      show_keys_ = false;
      dirty_since_frame_ = true;
      out.scan = break_codes(out.scan);
      out.holds.clear();
    }
    if (out.show_keys) {
      show_keys_ = true;
      dirty_since_frame_ = true;
    }
    if (out.screenshot) out.notice = take_screenshot();
    if (!out.scan.empty()) pc_.key_bytes(out.scan, out.holds);
    if (!out.notice.empty()) {
      notice_ = out.notice;
      notice_until_ = Clock::now() + kNoticeTime;
    }
    if (out.quit) quit_ = true;
    if (!out.scan.empty() || !out.notice.empty()) dirty_since_frame_ = true;
  }

  // Ctrl-] p: the screen as the PC shows it (without the list of keys)
  // into a new file in the current folder.  Returns the notice.
  std::string take_screenshot() {
    ScreenModel m;
    pc_.snapshot(m);
    char stamp[32];
    const std::time_t t = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "kx-%Y%m%d-%H%M%S", std::localtime(&t));
    std::string name = std::string(stamp) + ".png";
    for (int n = 2; ::access(name.c_str(), F_OK) == 0; ++n) name = fmt::format("{}-{}.png", stamp, n);
    std::string error;
    if (!save_screenshot(m, name, error)) return "no picture: " + error;
    return "saved " + name;
  }

  // false: the terminal is gone.
  bool wait_and_read(Clock::time_point wake) {
    struct pollfd fds[2] = {{g_in_fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    // To the nanosecond: a wait cut down to whole milliseconds woke the loop
    // before the machine's next event, and it then spun on polls that could
    // not wait until the event had come.
    const auto left = std::max(wake - Clock::now(), Clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const struct timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};
    int n = ::ppoll(fds, 2, &timeout, nullptr);
    if (n < 0) return errno == EINTR;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(g_wake[0], drain, sizeof drain) > 0) {
      }
    }
    DecodeOutput out;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t r = ::read(g_in_fd, buf, sizeof buf);
      if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) return false;
      if (r > 0) {
        decoder_.feed(std::string_view(buf, size_t(r)), out);
        last_input_ = Clock::now();
      }
    } else if (decoder_.pending() && Clock::now() - last_input_ >= kEscapeWait) {
      decoder_.flush(out);
    }
    take(out);
    return true;
  }

  // Asks the terminal whether it speaks the kitty keyboard protocol: the
  // flags reply (CSI ? n u) comes before the device attributes (CSI c) when
  // it does; a terminal that does not answers only the latter.
  void detect_keyboard_protocol() {
    write_all(g_out_fd, std::string("\x1b[?u\x1b[c"));
    auto deadline = Clock::now() + kQueryWait;
    bool kitty = false;
    DecodeOutput keys;
    while (Clock::now() < deadline) {
      struct pollfd pfd{g_in_fd, POLLIN, 0};
      if (::poll(&pfd, 1, ms_until(deadline)) <= 0) continue;
      char buf[512];
      ssize_t r = ::read(g_in_fd, buf, sizeof buf);
      if (r <= 0) break;
      DecodeOutput out;
      decoder_.feed(std::string_view(buf, size_t(r)), out);
      if (out.kitty_flags) kitty = true;
      keys.scan.insert(keys.scan.end(), out.scan.begin(), out.scan.end());
      if (out.device_attributes) break;
    }
    if (kitty) {
      write_all(g_out_fd, std::string("\x1b[>11u"));
      g_kitty = 1;
      decoder_.set_kitty(true);
    }
    take(keys);  // whatever was typed meanwhile is not lost
  }

  // SIGTSTP: give the terminal back, stop, and take it again on SIGCONT.
  void suspend() {
    g_stop_signal = 0;
    DecodeOutput out;
    decoder_.release_all(out);
    take(out);
    bool kitty = g_kitty;
    give_back_terminal();
    struct sigaction dfl, mine;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGTSTP, &dfl, &mine);
    ::raise(SIGTSTP);  // stops here until SIGCONT
    ::sigaction(SIGTSTP, &mine, nullptr);
    ::tcgetattr(g_in_fd, &g_saved);
    take_terminal();
    if (kitty) write_all(g_out_fd, std::string("\x1b[>11u"));
    renderer_.invalidate();
    resize();
    rebase();  // the PC does not race to catch up with the time it was stopped
  }

  TerminalPc& pc_;
  const TerminalOptions& opt_;
  Renderer renderer_;
  KeyDecoder decoder_;
  ScreenModel model_;
  Clock::time_point base_wall_;
  uint64_t base_cycles_ = 0;
  std::chrono::microseconds frame_interval_{16666};
  Clock::time_point last_frame_{};
  Clock::time_point last_input_{};
  Clock::time_point notice_until_{};
  std::string notice_;
  bool dirty_since_frame_ = true;
  bool quit_ = false;
  bool show_keys_ = false;  // the list of prefix keys is shown over the PC's screen
  CastRecorder recorder_;
  Clock::time_point started_;
};

}  // namespace

int run_terminal(TerminalPc& pc, const TerminalOptions& opt) {
  g_in_fd = opt.in_fd;
  g_out_fd = opt.out_fd;
  if (!::isatty(g_in_fd) || ::tcgetattr(g_in_fd, &g_saved) != 0) {
    std::fputs("kx pc: standard input is not a terminal (use --headless for scripts)\n", stderr);
    return 2;  // bad usage, as every other refusal of kx pc
  }
  // Escape codes written into a pipe or a file help nobody.
  if (!::isatty(g_out_fd)) {
    std::fputs("kx pc: standard output is not a terminal (use --headless to print the final screen)\n", stderr);
    return 2;
  }
  if (::pipe(g_wake) != 0) {
    std::perror("kx pc: pipe");
    return 1;
  }
  for (int fd : g_wake) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  g_leave_signal = 0;
  g_stop_signal = 0;
  g_winch = 0;
  g_kitty = 0;
  static bool atexit_done = false;
  if (!atexit_done) {
    std::atexit(give_back_terminal);
    atexit_done = true;
  }

  int rc = 0;
  {
    SignalSetup signals;
    if (!take_terminal()) {
      std::perror("kx pc: tcsetattr");
      rc = 1;
    } else {
      std::string error;
      try {
        Loop loop(pc, opt);
        loop.run();
      } catch (const std::exception& e) {
        error = e.what();
        rc = 1;
      }
      give_back_terminal();
      g_kitty = 0;
      if (!error.empty()) std::fprintf(stderr, "kx pc: %s\n", error.c_str());
    }
  }
  ::close(g_wake[0]);
  ::close(g_wake[1]);
  g_wake[0] = g_wake[1] = -1;

  if (!opt.wav.empty()) {
    std::string error;
    if (!pc.write_wav(opt.wav, error)) {
      std::fprintf(stderr, "kx pc: %s\n", error.c_str());
      if (rc == 0) rc = 1;
    }
  }
  // A terminating signal ends the process the way it would have, once the
  // terminal is back in order.
  if (int sig = g_leave_signal; sig != 0) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  return rc;
}

}  // namespace kx::host
