// What a kx subcommand that boots the PC may say about the machine besides
// its drive C: (which `kx test` makes for each case itself): the same for
// `kx pc`, `kx run` and every case of `kx test`, defined once, options and
// fields (command.h adds the options).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kx {

struct MachineOptions {
  std::string floppy;                        // folder for A:; empty: no disk
  std::optional<std::uint64_t> drive_limit;  // bytes on each drive; none: DOS's default; 0: no limit
  std::string board = "at";                  // --board at|xt|tri: the interrupt controllers
  bool mono = false;                         // --adapter mono: the monochrome adapter instead of the colour one
  std::string printer;                       // host file LPT1 appends to; empty: the printer is off line
};

}  // namespace kx
