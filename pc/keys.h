// PC keys by name, and the scan bytes (set 1) a key stroke sends.  Shared by
// the headless driver, the key-script parser and the terminal front end.
//
// Names (case-insensitive): a-z, 0-9, f1-f12, enter, esc, tab, space,
// backspace, up, down, left, right, home, end, pgup, pgdn, ins, del (the
// grey cursor block, sent with the 0xE0 prefix), kp0-kp9, kpplus, kpminus,
// kpstar, kpdot, kpenter, kpslash (the numeric keypad), lshift, rshift,
// ctrl (left), rctrl, alt (left), ralt, caps, num, scroll, prtsc, break,
// and the punctuation keys minus, equals, lbracket, rbracket, semicolon,
// quote, backquote, backslash, comma, period, slash.  A combination joins
// names with "+": "alt+rshift", "ctrl+home".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keymap/us.h"

namespace pc {

struct ScanKey {
  uint8_t code = 0;  // set-1 make code
  bool ext = false;  // sent after an 0xE0 prefix
  constexpr bool valid() const { return code != 0; }
  constexpr bool operator==(const ScanKey&) const = default;
};

namespace scan {
// The shift and toggle keys are the layout's.
inline constexpr ScanKey kCtrl{kx::keymap::scan::ctrl}, kLShift{kx::keymap::scan::left_shift},
    kRShift{kx::keymap::scan::right_shift}, kAlt{kx::keymap::scan::alt}, kCaps{kx::keymap::scan::caps},
    kNum{kx::keymap::scan::num}, kScroll{kx::keymap::scan::scroll};
inline constexpr ScanKey kRCtrl{kCtrl.code, true}, kRAlt{kAlt.code, true}, kIns{kx::keymap::scan::insert, true},
    kBreak{kScroll.code, true};
inline constexpr ScanKey kEsc{0x01}, kBackspace{0x0E}, kTab{0x0F}, kEnter{0x1C}, kSpace{0x39}, kKpStar{0x37},
    kKpMinus{0x4A}, kKpPlus{0x4E}, kKp5{0x4C}, kKpDot{0x53};
inline constexpr ScanKey kKpEnter{0x1C, true}, kKpSlash{0x35, true}, kHome{0x47, true}, kUp{0x48, true},
    kPgUp{0x49, true}, kLeft{0x4B, true}, kRight{0x4D, true}, kEnd{0x4F, true}, kDown{0x50, true},
    kPgDn{0x51, true}, kDel{0x53, true}, kPrtSc{0x37, true};
}  // namespace scan

// One key by name; nullopt for an unknown name.
std::optional<ScanKey> key_by_name(std::string_view name);
// "alt+rshift" → {alt, rshift}; nullopt if any part is unknown or empty.
std::optional<std::vector<ScanKey>> parse_combo(std::string_view combo);
// The canonical name of a key ("" when it has none).
std::string key_name(ScanKey k);

// How a character is typed on the US keyboard: the key, and whether Shift
// or Ctrl is held.  Covers printable ASCII, Tab, Enter (CR and LF), Esc,
// Backspace and the control characters 1-26 (Ctrl + letter).
struct CharStroke {
  ScanKey key;
  bool shift = false;
  bool ctrl = false;
};
std::optional<CharStroke> key_for_char(uint8_t c);

// The bytes one press and one release of k send.
void append_make(std::vector<uint8_t>& out, ScanKey k);
void append_break(std::vector<uint8_t>& out, ScanKey k);

// Keypad key for a digit 0-9 (the Alt + keypad digits way of typing a code).
ScanKey keypad_digit(int d);

}  // namespace pc
