#include "host/hostpty/pty_child.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

namespace kx::hostpty {

namespace {

// The children alive now, for the signal handler (which may only touch
// lock-free atomics).  Slots are taken by start() and given back once the
// child is reaped; 0 is a free slot, -1 one the handler has reaped.
constexpr int kMaxChildren = 16;
std::atomic<pid_t> g_children[kMaxChildren];

constexpr size_t kMaxReadPerCall = 64 * 1024;
constexpr long kGraceNanoseconds = 500'000'000;
constexpr long kReapPollNanoseconds = 10'000'000;

int status_code(int ws) {
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
  return 1;
}

// Hangs up on the program's process group, waits up to the grace period,
// then kills it.  Async-signal-safe: the signal handler calls it.
int end_child(pid_t pid) {
  ::kill(-pid, SIGHUP);
  ::kill(-pid, SIGCONT);
  int ws = 0;
  for (long waited = 0; waited < kGraceNanoseconds; waited += kReapPollNanoseconds) {
    pid_t r = ::waitpid(pid, &ws, WNOHANG);
    if (r == pid) return status_code(ws);
    if (r < 0 && errno != EINTR) return 1;
    timespec ts{0, kReapPollNanoseconds};
    ::nanosleep(&ts, nullptr);
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  return status_code(ws);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[sizeof kEndingSignals / sizeof kEndingSignals[0]];

void on_ending_signal(int sig, siginfo_t* info, void* ctx) {
  const int saved_errno = errno;
  for (auto& slot : g_children) {
    pid_t pid = slot.load();
    if (pid > 0 && slot.compare_exchange_strong(pid, -1)) end_child(pid);
  }
  for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
    if (kEndingSignals[i] != sig) continue;
    const struct sigaction& prev = g_previous[i];
    if (prev.sa_flags & SA_SIGINFO) {
      if (prev.sa_sigaction) prev.sa_sigaction(sig, info, ctx);
    } else if (prev.sa_handler == SIG_DFL) {
      // The signal's own course: end kx as it would have.
      ::signal(sig, SIG_DFL);
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, sig);
      ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
      ::raise(sig);
    } else if (prev.sa_handler != SIG_IGN) {
      prev.sa_handler(sig);
    }
  }
  errno = saved_errno;
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
      struct sigaction sa{};
      sa.sa_sigaction = on_ending_signal;
      sa.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&sa.sa_mask);
      ::sigaction(kEndingSignals[i], &sa, &g_previous[i]);
    }
  });
}

}  // namespace

PtyChild::~PtyChild() {
  if (pid_ > 0 && !status_) terminate();
  close_fd();
}

bool PtyChild::start(const std::vector<std::string>& argv, int rows, int cols, std::string& error) {
  if (argv.empty()) {
    error = "no command";
    return false;
  }
  for (int i = 0; i < kMaxChildren && slot_ < 0; ++i) {
    pid_t free = 0;
    if (g_children[i].compare_exchange_strong(free, -1)) slot_ = i;  // held, pid below
  }
  if (slot_ < 0) {
    error = "too many host programs at once";
    return false;
  }
  install_handlers();
  // Tells the parent why exec failed: the child writes errno here, and
  // close-on-exec closes it unread when exec works.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    release_slot();
    return false;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  winsize ws{};
  ws.ws_row = uint16_t(rows);
  ws.ws_col = uint16_t(cols);
  int master = -1;
  // The ending signals wait until the child is in the handler's list: one
  // that came between the fork and that would end kx and leave the child
  // running.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : kEndingSignals) sigaddset(&ending, sig);
  ::sigprocmask(SIG_BLOCK, &ending, &before);
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(report[0]), ::close(report[1]);
    release_slot();
    return false;
  }
  if (pid == 0) {
    // The child: only async-signal-safe calls until exec, and the signals
    // kx blocks or ignores back to normal (the handlers first, so a signal
    // held since the fork does not run kx's handler here).
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
      ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close_range(3, unsigned(report[1]) - 1, 0);
    ::close_range(unsigned(report[1]) + 1, ~0u, 0);
    ::setenv("TERM", kTerminalType, 1);
    ::unsetenv("COLUMNS");
    ::unsetenv("LINES");
    ::execvp(args[0], args.data());
    int e = errno;
    ssize_t w = ::write(report[1], &e, sizeof e);
    (void)w;
    ::_exit(127);
  }
  ::close(report[1]);
  pid_ = pid;
  fd_ = master;
  g_children[slot_] = pid;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  int e = 0;
  ssize_t n;
  while ((n = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  if (n == sizeof e) {
    error = std::string("cannot run ") + argv[0] + ": " + std::strerror(e);
    terminate();
    return false;
  }
  return true;
}

bool PtyChild::read_available(std::string& out) {
  if (fd_ < 0) return false;
  char buf[4096];
  // A program that writes without pause would keep this loop reading for
  // ever; what is left waits for the next call.
  for (size_t taken = 0; taken < kMaxReadPerCall;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, size_t(n));
      taken += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // 0 or EIO: nobody has the program's side open any more.
    return false;
  }
  return true;
}

void PtyChild::write(std::string_view bytes) {
  queue_.append(bytes);
  flush_writes();
}

void PtyChild::flush_writes() {
  while (!queue_.empty() && fd_ >= 0) {
    ssize_t n = ::write(fd_, queue_.data(), queue_.size());
    if (n > 0) {
      queue_.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    queue_.clear();  // the program is gone; nobody reads these keys
    return;
  }
}

std::optional<int> PtyChild::exited() {
  if (status_ || pid_ <= 0) return status_;
  // The signal handler may have ended the child already.
  if (g_children[slot_].load() == -1) {
    status_ = 128 + SIGHUP;
    release_slot();
    return status_;
  }
  int ws = 0;
  pid_t r = ::waitpid(pid_, &ws, WNOHANG);
  if (r == pid_) {
    status_ = status_code(ws);
    release_slot();
  }
  return status_;
}

int PtyChild::terminate() {
  if (status_) return *status_;
  if (pid_ <= 0) return 1;
  pid_t pid = pid_;
  // Take the child from the handler's list first, so the two never both
  // reap it.
  if (g_children[slot_].compare_exchange_strong(pid, -1)) {
    status_ = end_child(pid_);
  } else {
    status_ = 128 + SIGHUP;
  }
  release_slot();
  return *status_;
}

void PtyChild::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PtyChild::release_slot() {
  if (slot_ >= 0) g_children[slot_] = 0;
  slot_ = -1;
}

}  // namespace kx::hostpty
