// The interrupt base's interface to the other modules: the hook block at
// the start of its resident segment (the segment of the base vector), whose
// offsets are fixed, and the functions (AH) of its service at base + 15.
#pragma once

#include <cstdint>

namespace kx::common::interrupt_base {

namespace hook {
inline constexpr uint16_t timer_a = 0;     // far pointer, plain far call, carry set = swallow the tick
inline constexpr uint16_t timer_b = 4;     // far pointer, called like an interrupt
inline constexpr uint16_t keyboard_a = 8;  // far pointer, called like an interrupt
inline constexpr uint16_t keyboard_b = 12;  // far pointer, called like an interrupt
inline constexpr uint16_t default_far_offset = 16;   // word: offset of the carry-clearing far return
inline constexpr uint16_t default_iret_offset = 18;  // word: offset of the interrupt return
}  // namespace hook

namespace service {
inline constexpr uint8_t debug_clear = 0x00;
inline constexpr uint8_t debug_char = 0x01;
inline constexpr uint8_t debug_hex = 0x02;
inline constexpr uint8_t set_tick_period = 0xFD;
inline constexpr uint8_t keyboard_busy = 0xFE;
inline constexpr uint8_t uninstall = 0xFF;
}  // namespace service

}  // namespace kx::common::interrupt_base
