// What the resident runtime shows of its task to programs that watch it from
// outside (the host's `kx run` and `kx test` tell from it whether a
// procedure was started and whether it has ended).  The fields stand at
// fixed offsets of the runtime's data segment, the segment of the API
// vector's entry (base + vec::runtime), behind its signature block.
#pragma once

#include <cstdint>

namespace kx::common::task_status {

inline constexpr std::uint16_t kState = 0x0048;  // byte, one of the states below
inline constexpr std::uint16_t kRuns = 0x004A;   // word: run requests taken since installation

enum State : std::uint8_t {
  kIdle = 0,     // no procedure: never started, or it ran its END / STOP
  kRunning = 1,  // the procedure's statements are still being carried out
  kEnded = 2,    // it reached its last statement and waits for its WHENEVER events
};

}  // namespace kx::common::task_status
