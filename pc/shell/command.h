// COMMAND: the shell.  A native program like any other: it reads its lines
// through DOS function 0A, writes through handle 1, runs programs with EXEC
// and keeps its variables in its own environment block, so whatever hooks
// DOS sees the shell as it would see the real one.
#pragma once

#include "pc/dos/catalogue.h"

namespace pc::shell {

inline constexpr const char* kVersionText = "KX-DOS Version 5.00";
// Size of the shell's environment block (the master environment).
inline constexpr uint16_t kEnvironmentBytes = 1024;

// Adds COMMAND.COM to the catalogue.  Started with "/P" it is the
// permanent shell: it runs C:\AUTOEXEC.BAT and ignores EXIT.
void add_command(dos::ProgramCatalogue& catalogue);

}  // namespace pc::shell
