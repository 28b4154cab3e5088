// XRUNKIT: the resident runtime as a DOS program.  It installs the API at
// base + 8 and the DOS service at base + 11, fills the interrupt base's
// timer and keyboard hooks, hooks DOS, and keeps the interpreter's task
// (runtime.h) beside the foreground program.
#pragma once

#include <cstdint>

#include "common/task_status.h"
#include "pc/dos/catalogue.h"

namespace pc::dos {
class Process;
}

namespace kx::runtime {

inline constexpr char kAlreadyLoaded[] = "\r\nRUNKIT is already loaded\r\n\x07";
inline constexpr char kNoIrqbase[] = "\r\nVELMARKOS kx interrupt handler (IRQBASE.EXE) not loaded\r\n\x07";
inline constexpr char kNoMemory[] = "\r\nInsufficient memory to load XRUNKIT.EXE\x07";

// The program's data segment (PSP + 0x10), from its start.
namespace resident_layout {
inline constexpr std::uint16_t api_entry = 0x0034;  // the signature block fills 0x00-0x33
inline constexpr std::uint16_t timer_entry = 0x003C;
inline constexpr std::uint16_t keyboard_entry = 0x0040;
inline constexpr std::uint16_t dos_hook_entry = 0x0044;
inline constexpr std::uint16_t task_state = common::task_status::kState;  // for watchers outside
inline constexpr std::uint16_t task_runs = common::task_status::kRuns;
// The DOS service at base + 11 has a signature block of its own in front
// (0x4C-0x7F): the workbench looks for it before it asks to hold DOS.
inline constexpr std::uint16_t dos_service_entry = 0x0080;
inline constexpr std::uint16_t messages = 0x0100;  // 1 KiB: the Process helpers' scratch area
static_assert(task_runs + 2 + 52 <= dos_service_entry && dos_service_entry + 4 <= messages);
inline constexpr std::uint16_t library = 0x0500;   // the common library's area
inline constexpr std::uint16_t do_buffer = 0x0900;  // DO's image and parameter copies for its run request
inline constexpr std::uint16_t do_params = do_buffer + 0x4080;  // 11 near pointers, then the strings
inline constexpr std::uint16_t do_strings = do_params + 0x20;
inline constexpr std::uint16_t data_block = 0x5B00;  // the runtime's data block (paragraph aligned)
}  // namespace resident_layout

inline constexpr char kEndMarker[] = "XRUNKIT END";

// The program as EXEC runs it (registered as XRUNKIT.EXE).
int xrunkit_main(pc::dos::Process& p);
pc::dos::NativeProgram xrunkit_program();

}  // namespace kx::runtime
