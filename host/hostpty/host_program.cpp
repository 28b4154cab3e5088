// HOST COMMAND [ARGUMENTS...]: runs a terminal program of the host machine
// on the PC's screen.  The program runs in a pty of the PC's text size;
// libvterm keeps its screen, which goes cell by cell into video memory; the
// PC's keys (typed by a person or by a procedure) go to it through the BIOS
// keyboard service.  Its exit status becomes ERRORLEVEL.
//
// The host program runs in real time, so while it runs the PC does too:
// the virtual clock moves to its next event only once the wall clock has
// reached it, and the wait in between is a poll on the pty, so output shows
// at once and an idle program costs nothing.
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "host/hostpty/keys.h"
#include "host/hostpty/policy.h"
#include "host/hostpty/pty_child.h"
#include "host/hostpty/screen.h"
#include "pc/bios/bios.h"
#include "pc/dos/catalogue.h"
#include "pc/dos/process.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace kx::hostpty {

namespace {

constexpr const char* kUsage =
    "Runs a terminal program of the host machine on this screen.\r\n\r\n"
    "HOST COMMAND [ARGUMENTS...]\r\n\r\n"
    "  COMMAND     a program on the host's PATH (or its path); no shell runs it\r\n"
    "  ARGUMENTS   passed to it as they stand; \"double quotes\" group words\r\n\r\n"
    "kx must be started with --allow-host.  ERRORLEVEL is the program's exit status.\r\n";

// The longest the bridge sleeps without looking at the machine, when no
// event is scheduled at all.
constexpr double kMaxWaitSeconds = 0.1;

// Video BIOS and keyboard BIOS functions the bridge calls.
constexpr uint8_t kVideoService = 0x10, kKeyboardService = 0x16;
constexpr uint8_t kSetCursorShape = 0x01, kSetCursorPosition = 0x02, kTeletype = 0x0E, kBel = 0x07;
constexpr uint8_t kReadKey = 0x10, kKeyWaiting = 0x11, kShiftState = 0x02;
constexpr uint16_t kHiddenCursor = 0x2000;
constexpr uint8_t kBlinkEnable = 0x20;  // mode control register: bit 7 of an attribute blinks

class Bridge {
 public:
  Bridge(pc::dos::Process& p) : p_(p), m_(p.machine()) {}

  int run(const std::vector<std::string>& argv) {
    pc::Memory& mem = m_.mem;
    const uint8_t mode = mem.read8(pc::bda::at(pc::bda::video_mode));
    if (!pc::bios::is_text_mode(mode)) {
      p_.print("HOST: the screen is not in a text mode\r\n");
      return 1;
    }
    cols_ = mem.read16(pc::bda::at(pc::bda::video_columns));
    const uint8_t last_row = mem.read8(pc::bda::at(pc::bda::video_rows));
    rows_ = last_row ? last_row + 1 : 25;
    page_ = mem.read8(pc::bda::at(pc::bda::active_page));
    base_ = pc::FarPtr{pc::bios::video_segment(mode), mem.read16(pc::bda::at(pc::bda::video_page_start))};
    shape_ = mem.read16(pc::bda::at(pc::bda::cursor_shape));
    const bool blink = mem.read8(pc::bda::at(pc::bda::mode_control)) & kBlinkEnable;

    PtyChild child;
    std::string error;
    if (!child.start(argv, rows_, cols_, error)) {
      p_.print("HOST: " + error + "\r\n");
      return 1;
    }
    TerminalScreen screen(rows_, cols_, blink,
                          TextSink{[this](int r, int c, uint8_t ch, uint8_t attr) { put(r, c, ch, attr); },
                                   [this](int r, int c, bool visible) { cursor(r, c, visible); },
                                   [this](int r, int c, int sr, int sc, int n, int w) { move(r, c, sr, sc, n, w); },
                                   [this] { bell_ = true; }});
    // The program starts on an empty terminal.
    screen.repaint();

    wall0_ = Clock::now();
    virt0_ = m_.now();
    std::string bytes;
    bool open = true;
    for (;;) {
      if (open) open = child.read_available(bytes);
      screen.feed(bytes);
      bytes.clear();
      screen.flush();
      ring_bell();
      if (!open || child.exited()) break;
      // Asking the keyboard service with nothing in the buffer is an idle:
      // the clock moves on to the next event.  That happens only once the
      // wall clock has reached it.
      bool may_idle = wall_reached(m_.next_event_time());
      while (key_waiting() || may_idle) {
        may_idle = false;
        if (!key_ready()) break;
        {
          pc::Regs r;
          r.ah = kReadKey;
          m_.interrupt(kKeyboardService, r);
          pc::Regs s;
          s.ah = kShiftState;
          m_.interrupt(kKeyboardService, s);
          screen.key(terminal_key(r.ax, s.al));
        }
      }
      child.write(screen.take_output());
      wait(child);
    }
    // What the program wrote last, after its end.
    while (child.read_available(bytes) && !bytes.empty()) {
      screen.feed(bytes);
      bytes.clear();
    }
    screen.feed(bytes);
    screen.flush();
    const int status = child.terminate();
    restore_cursor();
    return status & 0xFF;
  }

 private:
  using Clock = std::chrono::steady_clock;

  void put(int row, int col, uint8_t ch, uint8_t attr) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
    const pc::FarPtr at = cell(row, col);
    m_.mem.write8(at, ch);
    m_.mem.write8({at.seg, uint16_t(at.off + 1)}, attr);
  }

  void move(int row, int col, int src_row, int src_col, int rows, int cols) {
    if (rows <= 0 || cols <= 0) return;
    std::vector<uint8_t> block(size_t(rows * cols * 2));
    for (int r = 0; r < rows; ++r)
      m_.mem.read_block(cell(src_row + r, src_col), block.data() + r * cols * 2, size_t(cols * 2));
    for (int r = 0; r < rows; ++r)
      m_.mem.write_block(cell(row + r, col), block.data() + r * cols * 2, size_t(cols * 2));
  }
  pc::FarPtr cell(int row, int col) const { return {base_.seg, uint16_t(base_.off + (row * cols_ + col) * 2)}; }

  // The video BIOS's bell, once for however many BELs one read brought:
  // it takes a while of virtual time, which the pacing then gives back.
  void ring_bell() {
    if (!bell_) return;
    bell_ = false;
    pc::Regs r;
    r.ah = kTeletype;
    r.al = kBel;
    r.bh = page_;
    m_.interrupt(kVideoService, r);
  }

  void cursor(int row, int col, bool visible) {
    pc::Regs r;
    r.ah = kSetCursorPosition;
    r.bh = page_;
    r.dh = uint8_t(std::clamp(row, 0, rows_ - 1));
    r.dl = uint8_t(std::clamp(col, 0, cols_ - 1));
    m_.interrupt(kVideoService, r);
    if (visible != cursor_visible_) {
      cursor_visible_ = visible;
      pc::Regs s;
      s.ah = kSetCursorShape;
      s.cx = visible ? shape_ : kHiddenCursor;
      m_.interrupt(kVideoService, s);
    }
  }

  // The shell's prompt comes back with the cursor the PC had.
  void restore_cursor() {
    if (!cursor_visible_) {
      pc::Regs s;
      s.ah = kSetCursorShape;
      s.cx = shape_;
      m_.interrupt(kVideoService, s);
      cursor_visible_ = true;
    }
  }

  bool key_waiting() const { return pc::bios::buffer_count(m_.mem) > 0; }
  bool key_ready() {
    pc::Regs r;
    r.ah = kKeyWaiting;
    m_.interrupt(kKeyboardService, r);
    return !r.zero();
  }

  // Wall-clock seconds from now until virtual time `t` comes due, on the
  // clocks as they were paired when the program started.
  double seconds_until(uint64_t t) const {
    if (t == pc::kNever) return kMaxWaitSeconds;
    const double due = t > virt0_ ? pc::cycles_to_seconds(t - virt0_) : 0.0;
    const double elapsed = std::chrono::duration<double>(Clock::now() - wall0_).count();
    return std::min(due - elapsed, kMaxWaitSeconds);
  }
  bool wall_reached(uint64_t t) const { return seconds_until(t) <= 0; }

  // Sleeps until the program writes, the pty takes queued keys, or the
  // machine's next event is due by the wall clock.
  void wait(PtyChild& child) {
    if (key_waiting()) return;
    const double s = seconds_until(m_.next_event_time());
    if (s <= 0) return;
    pollfd pfd{child.fd(), short(POLLIN | (child.writes_pending() ? POLLOUT : 0)), 0};
    timespec ts{time_t(s), long(std::fmod(s, 1.0) * 1e9)};
    ::ppoll(&pfd, 1, &ts, nullptr);
    if (pfd.revents & POLLOUT) child.flush_writes();
  }

  pc::dos::Process& p_;
  pc::Machine& m_;
  int rows_ = 25, cols_ = 80;
  uint8_t page_ = 0;
  pc::FarPtr base_{};
  uint16_t shape_ = 0;
  bool cursor_visible_ = true;
  bool bell_ = false;
  Clock::time_point wall0_;
  uint64_t virt0_ = 0;
};

int host_main(pc::dos::Process& p) {
  std::vector<std::string> argv = split_arguments(p.tail());
  if (argv.empty() || argv[0] == "/?") {
    p.print(kUsage);
    return argv.empty() ? 1 : 0;
  }
  if (std::string why = refusal(host_policy(), argv[0]); !why.empty()) {
    p.print(why + "\r\n");
    return 1;
  }
  return Bridge(p).run(argv);
}

const pc::dos::ProgramRegistration kRegistration{pc::dos::NativeProgram{"HOST", "EXE", 0x0100, host_main}};

}  // namespace

}  // namespace kx::hostpty
