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

namespace pc {

struct ScanKey {
  uint8_t code = 0;  // set-1 make code
  bool ext = false;  // sent after an 0xE0 prefix
  constexpr bool valid() const { return code != 0; }
  constexpr bool operator==(const ScanKey&) const = default;
};

namespace scan {
inline constexpr ScanKey kEsc{0x01}, kBackspace{0x0E}, kTab{0x0F}, kEnter{0x1C}, kCtrl{0x1D}, kLShift{0x2A},
    kRShift{0x36}, kAlt{0x38}, kSpace{0x39}, kCaps{0x3A}, kNum{0x45}, kScroll{0x46}, kKpStar{0x37},
    kKpMinus{0x4A}, kKpPlus{0x4E}, kKp5{0x4C}, kKpDot{0x53};
inline constexpr ScanKey kRCtrl{0x1D, true}, kRAlt{0x38, true}, kKpEnter{0x1C, true}, kKpSlash{0x35, true},
    kHome{0x47, true}, kUp{0x48, true}, kPgUp{0x49, true}, kLeft{0x4B, true}, kRight{0x4D, true},
    kEnd{0x4F, true}, kDown{0x50, true}, kPgDn{0x51, true}, kIns{0x52, true}, kDel{0x53, true},
    kBreak{0x46, true}, kPrtSc{0x37, true};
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
