// What a kx subcommand that boots the PC may say about the machine besides
// its drive C: (which `kx test` makes for each case itself): the same for
// `kx pc`, `kx run` and every case of `kx test`, defined once, options and
// fields (command.h adds the options).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pc/bios/bios.h"

namespace kx {

struct MachineOptions {
  std::string floppy;                        // folder for A:; empty: no disk
  std::optional<std::uint64_t> drive_limit;  // bytes on each drive; none: DOS's default; 0: no limit
  std::string board = "at";                  // --board at|xt|tri: the interrupt controllers
  bool mono = false;                         // --adapter mono: the monochrome adapter instead of the colour one
  std::string printer;                       // host file LPT1 appends to; empty: the printer is off line
  // --time HH:MM[:SS]: the clock's time of day at power-on, in seconds after
  // midnight; none: 0:00 when headless (runs repeat exactly), the host's
  // local time in the terminal.
  std::optional<std::uint32_t> start_time;
};

// The BIOS tick count the clock starts from: --time if given, else the
// host's time of day if the caller passes it (the terminal), else midnight.
inline std::uint32_t start_ticks(const MachineOptions& o, std::optional<std::uint32_t> host_time) {
  const std::uint32_t s = o.start_time ? *o.start_time : host_time.value_or(0);
  // Rounded up, so that the clock reads back at that second, not just before it.
  return std::uint32_t((std::uint64_t(s % 86400) * pc::bios::kTicksPerDay + 86399) / 86400);
}

}  // namespace kx
