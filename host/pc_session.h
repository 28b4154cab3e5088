// `kx pc`: the substitute PC with DOS and the shell, headless (fast time, a
// key script, the final screen on standard output) or in the terminal.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "host/machine_options.h"
#include "pc/pc.h"

namespace kx {

struct PcOptions : MachineOptions {
  bool headless = false;
  std::string keys;        // key script file; empty: no keys
  double seconds = 10;     // virtual run time when headless
  std::string drive = "kxdrive";
  std::string wav;         // write the speaker's sound here at the end; empty: no file
  std::string png;         // headless: write the final screen here as a PNG; empty: none
  std::string record;      // write the session here as an asciicast v2 recording; empty: none
};

// The board for `kx pc`; host_time (seconds after midnight) is the terminal's
// clock, none headless.
pc::PcConfig pc_config(const PcOptions& opt, std::optional<std::uint32_t> host_time);
// The host's local time of day, in seconds after midnight.
std::uint32_t host_time_of_day();

// Exit codes: 0 done, 1 an `until` timed out, 2 bad usage or a file that
// cannot be read (the one-line reason goes to `err`).  Headless, the final
// screen (25 lines, UTF-8, trailing blanks removed) goes to `out`.
int run_pc(const PcOptions& opt, std::ostream& out, std::ostream& err);

// The headless run alone, for tests: the script's text instead of a file.
// The machine's notes go to `notes` as `kx pc` prints them.
int run_pc_headless(const PcOptions& opt, const std::string& script, std::string& screen, std::string& error,
                    std::ostream& notes);

}  // namespace kx
