// XTUTRIX: the workbench as a DOS program.  It checks for the interrupt
// base and for a copy of itself, installs its timer, keyboard and video
// hooks, shows its main menu at once and stays resident the first time it
// is sent into the background; from then on the attention key recalls it
// over whatever program runs.
#pragma once

#include <cstdint>

#include "pc/dos/catalogue.h"

namespace pc::dos {
class Process;
}

namespace kx::workbench {

inline constexpr char kAlreadyLoaded[] =
    "\r\nTUTRIX is already loaded\r\n\x07\r\nHold down the attention key to activate it\r\n";
inline constexpr char kNoIrqbase[] = "\r\nVELMARKOS kx interrupt handler (IRQBASE.EXE) not loaded\r\n\x07";
inline constexpr char kNoMemory[] = "Insufficient memory to load XTUTRIX.EXE\x07";

// Timing of the resident machinery, in timer ticks.
inline constexpr uint8_t kPopupTicks = 8;
inline constexpr uint8_t kPeriodicTicks = 9;
inline constexpr int kIdleDosAttempts = 161;
inline constexpr int kRawRingBytes = 10;
// The start-up pause before the main menu takes its first key.
inline constexpr uint32_t kSignOnTicks = 55;

int xtutrix_main(pc::dos::Process& p);
pc::dos::NativeProgram xtutrix_program();

}  // namespace kx::workbench
