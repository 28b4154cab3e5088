// The terminal loop on the real substitute PC: `kx pc` without --headless.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/terminal.h"

namespace pc {
class Pc;
}

namespace kx::host {

// Names of the resident modules, for the status line.  Pluggable: the
// command line knows how modules are found (DOS's program list, signature
// blocks); without one the status line says none is resident.
using ResidentFn = std::function<std::vector<std::string>()>;

// Runs the powered-on (or about to be powered-on) PC in the terminal in real
// time.  Returns the process exit code.
int run_terminal(pc::Pc& pc, const TerminalOptions& opt, ResidentFn resident = {});

// Reads the screen model the renderer draws from the PC's memory and video
// registers: the active page of a text mode, the CRTC's cursor and blink bit.
void read_screen(const pc::Pc& pc, ScreenModel& m);

// Writes the PC speaker's log up to now as a WAV file (`kx pc --wav`);
// false with a message when the file cannot be written.
bool write_pc_wav(const pc::Pc& pc, const std::string& path, std::string& error);

}  // namespace kx::host
