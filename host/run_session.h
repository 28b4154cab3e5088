// A procedure on the headless PC as `kx run` runs it: compiled if it is a
// .KXL file, put on drive C: as NAME.KXC, the machine booted with IRQBASE,
// XRUNKIT and INKIT NAME ARG... loaded, then the application (the shell by
// default), for a number of virtual seconds.  `kx run` prints the outcome;
// `kx test` compares it with golden screens.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "host/machine_options.h"

namespace kx::host {

// Exit statuses, as `kx run --help` lists them.
enum RunExit : int {
  kEnded = 0,        // the procedure ended (END/STOP, or all its statements done)
  kUntilFailed = 1,  // a key script's `until` did not see its text in time
  kUsage = 2,        // bad usage or a file that cannot be read or written
  kStillRunning = 3, // the time limit came while the procedure or the key script ran
  kNotStarted = 4,   // no procedure started: INKIT refused the image, or no runtime
  kCompileError = 5, // the .KXL file has errors
};
extern const char* const kRunExitHelp;

struct RunOptions : MachineOptions {
  std::string file;
  std::vector<std::string> args;
  std::string keys;          // key script file; empty: none
  double seconds = 10;
  std::string app;
  std::string drive = "kxdrive";
  std::string colour = "auto";
  std::string png;
  std::string record;
  // For timing-luck runs: the native programs' processing time as a
  // multiple of their usual, and the key script's pace (seconds a stroke).
  double program_time_scale = 1.0;
  double key_interval = 0.02;
};

struct RunOutcome {
  int code = kUsage;
  std::vector<std::string> screen;   // the final screen, 25 rows, trailing blanks removed
  std::vector<std::string> written;  // drive files the run wrote, relative to the drive, '/' separated
  std::string summary;               // the one line `kx run` ends with, without "kx run: "
};

// Runs the procedure.  Errors before the run (usage, unreadable files,
// compile errors) go to `err` with the prefix `cmd`; the outcome holds the
// rest.
RunOutcome run_procedure(const RunOptions& o, std::ostream& err, const std::string& cmd = "kx run");

}  // namespace kx::host
