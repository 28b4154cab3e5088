// Keyboard reading and key translation.  The reading side hands key words,
// characters and edited lines to foreground code and calls the help viewer
// on keypad 5; the interrupt side translates scan codes exactly as the BIOS
// would (83-key keyboard, set 1) and, in queue mode, keeps keys in a private
// queue so the interrupted application never sees them.
#pragma once

#include <array>
#include <cstdint>

#include "keymap/us.h"

#include "pc/cpu.h"
#include "pc/devices/keyboard.h"
#include "pc/devices/pic.h"
#include "pc/memory.h"

namespace kx::common {

class Library;

inline constexpr int kKeyQueueSize = 20;  // holds at most 19 keys
inline constexpr uint16_t kKeyboardDataPort = pc::kKeyboardDataPort;
inline constexpr uint16_t kPicCommandPort = pc::kMasterPicPort;
inline constexpr uint16_t kPicMaskPort = pc::kMasterPicMaskPort;
inline constexpr uint8_t kPicIrq1Mask = 0x02;
inline constexpr uint8_t kEoiIrq1 = pc::specific_eoi(1);
inline constexpr uint8_t kKeyboardAckBit = pc::kKeyboardAcknowledge;
inline constexpr uint8_t kScanKeypad5 = 0x4C;
inline constexpr uint16_t kHelpKey = uint16_t(kScanKeypad5 << 8);  // keypad 5, no character
inline constexpr uint8_t kScanKeypadPlus = 0x4E;
inline constexpr uint8_t kScanPrefix = 0xE0;
inline constexpr uint8_t kScanOverrun = 0xFF;
inline constexpr uint8_t kScanDel = 0x53;
inline constexpr uint8_t kHelpFunctionShow = 1;

// Shift-state bits (low byte as the BIOS keeps them).
// The BIOS's shift-state bits (the layout's), and the library's own.
namespace shift {
inline constexpr uint16_t right_shift = keymap::shift::right_shift;
inline constexpr uint16_t left_shift = keymap::shift::left_shift;
inline constexpr uint16_t ctrl = keymap::shift::ctrl;
inline constexpr uint16_t alt = keymap::shift::alt;
inline constexpr uint16_t scroll = keymap::shift::scroll;
inline constexpr uint16_t num = keymap::shift::num;
inline constexpr uint16_t caps = keymap::shift::caps;
inline constexpr uint16_t insert = keymap::shift::insert;
inline constexpr uint16_t shifts = right_shift | left_shift;
inline constexpr uint16_t hold = 0x0800;  // high byte bit 0x08
}  // namespace shift

enum class KeyMode { Bios, Queue };

struct KeyboardState {
  // translator
  uint16_t shift = 0;
  uint8_t extended = 0;  // 0x04 / 0x08 Ctrl / Alt with prefix; 0x80 last key prefixed
  bool prefix = false;
  uint8_t alt_accum = 0;
  uint16_t last_key = 0;
  // queue and mode
  std::array<uint16_t, kKeyQueueSize> queue{};
  int write = 0;
  int read = 0;
  KeyMode mode = KeyMode::Bios;
  bool reader_active = false;
  // console input
  int pushed = -1;
  // -1 = none: the Ctrl+Break key word 0000 leaves a scan code of 0 pending,
  // which must still be read as the second half of that key.
  int pending_scan = -1;
  uint8_t last_scan = 0;
  bool caret_mode = false;
  bool password_echo = false;
  uint8_t input_abort = 0;  // set by other code to abandon a waiting line input
  uint16_t help_context = 0;
};

uint16_t key_translate(Library& lib, uint8_t scan);
bool key_filter(Library& lib);
void key_ack(Library& lib);
// Register-level service of the current mode (AH = function; ZF set when
// empty for function 1), as callers and the help viewer use it.
void key_service(Library& lib, pc::Regs& r);
// The far address of the current key service (the BIOS keyboard service in
// BIOS mode, the library's queue service in queue mode).
pc::FarPtr key_service_address(const Library& lib);
void key_enqueue(Library& lib, uint16_t key);
uint16_t key_read(Library& lib, int function);
// True when a key waits, asked without letting time pass (the BIOS's test
// service is an idle when nothing waits): for loops that must not slow
// down, such as reading a directory.
bool key_waiting(Library& lib);
void key_mode_set(Library& lib, KeyMode mode);
// Start-up: take the BIOS shift word into the translator.
void keyboard_start(Library& lib);

int console_getch(Library& lib);
int console_kbhit(Library& lib);
void console_ungetch(Library& lib, int c);
// buf must hold |limit| + 1 bytes.  Length, -1 on Esc, 0 when abandoned.
int console_read_line(Library& lib, uint8_t* buf, int16_t limit);

uint16_t shift_flags_get(Library& lib);
void shift_flags_set(Library& lib, uint16_t flags);

}  // namespace kx::common
