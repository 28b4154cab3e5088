// The substitute PC's firmware: native handlers behind the real vectors
// (INT 08 timer, 09 keyboard, 10 video, 11/12 equipment and memory, 13 disk
// verify, 16 keyboard services, 17 printer, 19 restart, 1A time of day),
// the default vector table and the BIOS data area at 0040:0000.
//
// The handlers talk to the hardware through the machine's ports, like a
// real BIOS, so resident programs that reprogram the controllers or chain
// the vectors see the same effects they would on the real machine.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {
class Pc;
}

namespace pc::bios {

inline constexpr uint32_t kTicksPerDay = 0x1800B0;
// The beep of the BIOS: 896 Hz (divisor 1331) for a quarter second from the
// teletype bell, an eighth from a full keyboard buffer.
inline constexpr uint16_t kBeepDivisor = 1331;
inline constexpr uint64_t kBellCycles = kPitHz / 4;
inline constexpr uint64_t kFullBufferBeepCycles = kPitHz / 8;
// What a BIOS call that only reports state (clock, shift flags, cursor,
// the character under it) costs in virtual time: about ten microseconds,
// as on the real machine.  A loop that does nothing but poll such a call
// still moves the clock on, so it ends.
inline constexpr uint64_t kStatusCallCycles = 12;
// The restart entry every x86 starts at.
inline constexpr FarPtr kResetEntry{0xF000, 0xFFF0};

// Installs the firmware: vector table defaults, the handlers, the BIOS data
// area, and the initial video mode (3, or 7 on a monochrome machine).
void install(Pc& pc);

// Text-mode helpers shared by INT 10 and the drivers.
bool is_text_mode(uint8_t mode);
uint8_t columns_for(uint8_t mode);
// Segment of the video memory of `mode` (B000 for 7, else B800).
uint16_t video_segment(uint8_t mode);

// Puts a key word into the BIOS keyboard ring; false when it is full.
bool buffer_put(Memory& mem, uint16_t word);
// Key words waiting in the ring.
int buffer_count(const Memory& mem);

// Handlers, registered by install(); exposed for tests that call them
// directly.
void int09(Pc& pc, Regs& r);
void int10(Pc& pc, Regs& r);
void int16(Pc& pc, Regs& r);
// INT 10 AH 00 as POST uses it.
void set_mode(Pc& pc, uint8_t mode);

// Waits (interrupts enabled) until virtual time `deadline`, letting device
// events and interrupts run: the way firmware delays without spinning.
void wait_until(Machine& m, uint64_t deadline);

}  // namespace pc::bios
