// Run: compiles the program text with the compiler library on the screen,
// stops whatever procedure the runtime runs, hands it the new image
// (runtime function 2) and sends the workbench into the background.
#pragma once

namespace kx::workbench {

struct Workbench;

inline constexpr char kNoRuntime[] = "\x07\x07XRUNKIT.EXE must be run before you can execute this procedure";
inline constexpr int kRuntimeIdle = 4;  // the status once the runtime has stopped
inline constexpr int kStopWaitTicks = 2;

// 0 when the procedure was not started, -1 after it was started and the
// workbench has been recalled.
int run_procedure(Workbench& wb);

}  // namespace kx::workbench
