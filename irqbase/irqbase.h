// IRQBASE: the interrupt base, loaded before every other module.  It moves
// IRQ0-7 to the eight vectors at the base vector, calls the hook slots the
// other modules fill in its hook block, passes every interrupt on to
// whatever the IRQ's home vector holds at that moment, and serves a small
// interrupt at base + 15 (tick period, keyboard busy test, debug screen,
// uninstall).
//
// Everything other modules may touch lives in the resident segment at the
// offsets below (the segment is the segment part of the base vector).
//
// Three builds exist, one per kind of interrupt-controller hardware; they
// differ only in how they program the controllers and in their version
// text (see Build).
#pragma once

#include <cstdint>

#include "common/interrupt_base.h"
#include "pc/dos/catalogue.h"

namespace pc::dos {
class Process;
}

namespace kx::irqbase {

// The builds.  `IRQBASE.EXE` in the catalogue is the build for the board
// it runs on; each build is also there under a name of its own.
enum class Build {
  b211,   // master, a controller at 0x7C/0x7D on input 1 (the keyboard), the AT slave on input 2
  b212a,  // the AT pair: master and slave on input 2; resets the coprocessor
  b212b,  // a single master, buffered, no cascade
};
struct BuildInfo {
  Build build;
  const char* program;  // catalogue name (.EXE)
  const char* version;
};
inline constexpr BuildInfo kBuilds[] = {
    {Build::b211, "IRQB211", "2.11(US)"},
    {Build::b212a, "IRQB212A", "2.12(US)"},
    {Build::b212b, "IRQB212B", "2.12(US)"},
};

// The resident segment, from its start.  The first five rows are the hook
// block, the interface the other modules use (common/interrupt_base.h).
namespace layout {
namespace hook = common::interrupt_base::hook;
inline constexpr uint16_t timer_hook_a = hook::timer_a;
inline constexpr uint16_t timer_hook_b = hook::timer_b;
inline constexpr uint16_t keyboard_hook_a = hook::keyboard_a;
inline constexpr uint16_t keyboard_hook_b = hook::keyboard_b;
inline constexpr uint16_t default_far_offset = hook::default_far_offset;
inline constexpr uint16_t default_iret_offset = hook::default_iret_offset;
inline constexpr uint16_t saved_ds = 20;             // word: scratch of the chaining tail
inline constexpr uint16_t vector_segment = 22;       // word: segment of the vector table (0)
inline constexpr uint16_t base_vector = 24;          // word
inline constexpr uint16_t second_set = 26;           // byte: 1 with the relay vectors 0x50-0x57
inline constexpr uint16_t keyboard_busy = 27;        // byte: non-zero while the BIOS keyboard handler runs
inline constexpr uint16_t default_far_return = 28;   // code: CLC, RETF
inline constexpr uint16_t default_iret = 30;         // code: IRET
inline constexpr uint16_t tick_period = 31;          // word: ticks between two calls of timer hook A
inline constexpr uint16_t tick_countdown = 33;       // word
inline constexpr uint16_t signature = 35;            // 52 bytes, just before the IRQ0 handler
inline constexpr uint16_t irq_entry = 87;            // IRQn's handler at irq_entry + 4 n
inline constexpr uint16_t entry_step = 4;
inline constexpr uint16_t service_entry = irq_entry + 8 * entry_step;  // base + 15
inline constexpr uint16_t chain_target = service_entry + entry_step;   // far pointer the tail jumps through
inline constexpr uint16_t debug_offset = chain_target + 4;             // word: debug screen position
inline constexpr uint16_t debug_segment = debug_offset + 2;            // word: 0xB800
inline constexpr uint16_t debug_row_length = debug_segment + 2;        // byte: 160
// Build 2.11's handler of vector 0x69 (the 0x7C controller's input 1).
inline constexpr uint16_t vector_69_entry = debug_row_length + 1;
inline constexpr uint16_t resident_end = vector_69_entry + entry_step;
// The relay handlers for 0x50-0x57 come last, so that a start without
// them keeps less memory.
inline constexpr uint16_t relay_entry = resident_end;
inline constexpr uint16_t resident_end_relays = relay_entry + 8 * entry_step;
}  // namespace layout

// KXFLG bits this module reads.
namespace kxflg {
inline constexpr uint16_t timer_hook_cli = 0x01;    // keep interrupts disabled during timer hook A
inline constexpr uint16_t priority = 0x02;          // bits 0x04-0x10 name the lowest-priority line
inline constexpr uint16_t keyboard_sti = 0x20;      // keyboard handler enables interrupts on entry
inline constexpr uint16_t second_set = 0x40;        // relay through 0x50-0x57
inline constexpr uint16_t mask_timer = 0x80;        // mask IRQ0 while timer hook A runs
}  // namespace kxflg

// Service functions (AH) at base + 15.
namespace service = common::interrupt_base::service;

inline constexpr uint8_t kRelayBase = 0x50;
inline constexpr uint8_t kStandardBase = 0x08;
inline constexpr uint8_t kSlaveBase = 0x70;
inline constexpr uint16_t kDebugScreenBytes = 4000;

inline constexpr char kAlreadyLoaded[] = "\r\nIRQBASE is already loaded\r\n\x07";
inline constexpr char kIncompatible[] = "KXVEC and KXFLG settings incompatible\x07\r\nKXFLG & 40 IGNORED\r\n";

// The program as EXEC runs it.  Registered as IRQBASE.EXE (the build for
// the board: 2.11 with a controller at 0x7C, 2.12 B with a single
// controller, 2.12 A otherwise) and under each build's own name.
int irqbase_main(pc::dos::Process& p, Build build);
pc::dos::NativeProgram irqbase_program();
pc::dos::NativeProgram irqbase_program(Build build);

}  // namespace kx::irqbase
