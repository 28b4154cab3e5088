// A key word from the BIOS keyboard buffer (scan code high, character low)
// as terminal input: a character or a named key with modifiers, which the
// terminal emulator turns into the bytes its terminal type expects (and
// the cursor-key and keypad modes the program set).
#pragma once

#include <vterm_keycodes.h>

#include <cstdint>

namespace kx::hostpty {

struct TerminalKey {
  enum Kind : uint8_t { kNone, kChar, kKey } kind = kNone;
  uint32_t code = 0;  // a Unicode character, or a VTermKey
  VTermModifier mods = VTERM_MOD_NONE;
  bool operator==(const TerminalKey&) const = default;
};

// `shift_flags` is the BIOS shift state (BDA 0040:0017) when the key was
// read; it supplies Shift for keys whose word does not tell it.
TerminalKey terminal_key(uint16_t bios_word, uint8_t shift_flags);

}  // namespace kx::hostpty
