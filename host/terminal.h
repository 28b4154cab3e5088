// `kx pc` in a terminal: the PC in real time, its screen drawn by the
// renderer, the keyboard read raw and turned into scan codes.
//
// The loop paces the machine to the wall clock: it runs the machine up to
// "now", draws what changed, then sleeps in poll() on the terminal until the
// machine's next event or a key, whichever comes first, so an idle PC costs
// next to nothing.  The terminal is restored on every way out: normal quit,
// an exception, SIGTERM / SIGHUP / SIGINT, a crash signal; SIGTSTP puts it
// back for the shell and takes it again on SIGCONT.  Signal handlers only
// set flags (and wake the loop); nothing switches fibers in them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/renderer.h"

namespace kx::host {

// What the terminal loop needs of a running PC.
class TerminalPc {
 public:
  virtual ~TerminalPc() = default;
  virtual uint64_t now() const = 0;
  // kNever-like (UINT64_MAX) when nothing is scheduled.
  virtual uint64_t next_event_time() const = 0;
  virtual void run_until(uint64_t cycles) = 0;
  // The PC is finished (power off, the shell's last program ended).
  virtual bool finished() const = 0;
  // Set-1 scan bytes from the keyboard, queued at the keyboard controller;
  // scan[i] for each i in `holds` comes kHoldSeconds after the one before.
  virtual void key_bytes(const std::vector<uint8_t>& scan, const std::vector<size_t>& holds) = 0;
  virtual void snapshot(ScreenModel& m) const = 0;
  // Resident modules and the last speaker note, for the status line.
  virtual void status(StatusInfo& s) const = 0;
  // Writes the speaker log as a WAV file; false with a message on failure.
  virtual bool write_wav(const std::string& path, std::string& error) const = 0;
};

struct TerminalOptions {
  std::string wav;             // write the speaker log here at exit
  std::string drive;           // the host folder behind C:, for the status line
  std::string record;          // write the session here as an asciicast v2 recording
  int in_fd = 0, out_fd = 1;   // the terminal
  // Frames per second at most: the screen is compared after every run, but
  // drawn no more often than this.
  int max_fps = 60;
};

// Runs until Ctrl-] q, a terminating signal or the PC finishing.  Returns
// the process exit code (0, or 1 when the terminal could not be set up).
int run_terminal(TerminalPc& pc, const TerminalOptions& opt);

}  // namespace kx::host
