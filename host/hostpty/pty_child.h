// A program of the host in a pseudo-terminal of its own.  The program gets
// an argument vector (no shell in between), TERM of the emulator that
// reads its output, and the pty's size.  The master side is non-blocking;
// writes that the pty does not take at once wait in a queue.
//
// Ending: the destructor hangs up on the program and reaps it (SIGHUP, then
// SIGKILL after a grace period), so no zombie and no pty outlives this
// object.  While any child lives, SIGINT, SIGTERM and SIGHUP of kx end the
// children the same way before the signal takes its usual course.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::hostpty {

inline constexpr const char* kTerminalType = "xterm";

class PtyChild {
 public:
  PtyChild() = default;
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // Starts argv[0] (found on PATH unless it holds a slash).  False with a
  // message when the pty cannot be made or the program cannot be run.
  bool start(const std::vector<std::string>& argv, int rows, int cols, std::string& error);
  int fd() const { return fd_; }
  pid_t pid() const { return pid_; }

  // Appends what the program has written so far.  False once the program's
  // side of the pty is closed (the program and whatever it started ended).
  bool read_available(std::string& out);
  // Queues bytes for the program and writes what the pty takes now.
  void write(std::string_view bytes);
  void flush_writes();
  bool writes_pending() const { return !queue_.empty(); }

  // The exit status once the program has ended (without waiting): the
  // program's own code, or 128 + the signal that ended it.
  std::optional<int> exited();
  // Hangs up, waits for the end (SIGKILL after the grace period).
  int terminate();

 private:
  void close_fd();
  void release_slot();
  pid_t pid_ = -1;
  int fd_ = -1;
  int slot_ = -1;
  std::optional<int> status_;
  std::string queue_;
};

}  // namespace kx::hostpty
