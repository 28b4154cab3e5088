// The machine's notes (the BIOS and DOS functions programs asked for that
// the PC does not have, once each), as `kx pc` and `kx run` print them when
// they end: one "CMD: NOTE" line each on the error stream.
#pragma once

#include <iosfwd>
#include <string>

namespace pc {
class Machine;
}

namespace kx::host {

void print_machine_log(const std::string& cmd, const pc::Machine& m, std::ostream& err);

}  // namespace kx::host
