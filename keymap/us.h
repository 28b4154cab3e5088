// The US keyboard layout of scan code set 1, once for the whole system:
// the characters the BIOS gives each key in the plain, shifted and Ctrl
// states, the keypad's characters, the shift-state bits of the BIOS data
// area, and the inverse (which key and shift type a character), derived at
// compile time.  Pure data, below everything that uses it (the PC's BIOS,
// the common library's translator, the host's key names, the compiler).
#pragma once

#include <array>
#include <cstdint>

namespace kx::keymap {

inline constexpr std::int16_t kNone = -1;     // no character in this state
inline constexpr int kCharacterKeys = 0x3A;   // scan codes 0x00-0x39 carry characters

// Characters by scan code, 0x00-0x39.
inline constexpr std::array<std::int16_t, kCharacterKeys> kLower = {
    kNone, 0x1B, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 0x08, 0x09,   // 00-0F
    'q',   'w',  'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 0x0D, kNone, 'a', 's',  // 10-1F
    'd',   'f',  'g', 'h', 'j', 'k', 'l', ';', '\'', '`', kNone, '\\', 'z', 'x', 'c', 'v', // 20-2F
    'b',   'n',  'm', ',', '.', '/', kNone, '*', kNone, ' ',                                // 30-39
};
inline constexpr std::array<std::int16_t, kCharacterKeys> kUpper = {
    kNone, 0x1B, '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 0x08, kNone,  //
    'Q',   'W',  'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 0x0D, kNone, 'A', 'S',  //
    'D',   'F',  'G', 'H', 'J', 'K', 'L', ':', '"', '~', kNone, '|', 'Z', 'X', 'C', 'V',   //
    'B',   'N',  'M', '<', '>', '?', kNone, kNone, kNone, ' ',                              //
};
inline constexpr std::array<std::int16_t, kCharacterKeys> kCtrl = {
    kNone, 0x1B,  kNone, 0x00,  kNone, kNone, kNone, 0x1E,  kNone, kNone, kNone, kNone, 0x1F, kNone, 0x7F, kNone,  //
    0x11,  0x17,  0x05,  0x12,  0x14,  0x19,  0x15,  0x09,  0x0F,  0x10,  0x1B,  0x1D,  0x0A, kNone, 0x01, 0x13,   //
    0x04,  0x06,  0x07,  0x08,  0x0A,  0x0B,  0x0C,  kNone, kNone, kNone, kNone, 0x1C,  0x1A, 0x18,  0x03, 0x16,   //
    0x02,  0x0E,  0x0D,  kNone, kNone, kNone, kNone, kNone, kNone, 0x20,                                          //
};

// The keypad's characters, scan codes 0x47-0x53.
inline constexpr char kKeypadChars[] = "789-456+1230.";
inline constexpr std::uint8_t kKeypadFirst = 0x47, kKeypadLast = 0x53;
// The keypad's digit keys, 0-9 (Ins, End, Down, PgDn, Left, 5, Right, Home, Up, PgUp).
inline constexpr std::array<std::uint8_t, 10> kKeypadDigits = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
// The digit of a keypad key (Alt + keypad digits), -1 for any other key.
constexpr int keypad_digit(std::uint8_t scan) {
  for (int d = 0; d < 10; ++d)
    if (kKeypadDigits[std::size_t(d)] == scan) return d;
  return -1;
}
static_assert(keypad_digit(0x52) == 0 && keypad_digit(0x49) == 9 && keypad_digit(0x4E) == -1);

// The letter keys: Q-P, A-L, Z-M.
constexpr bool is_letter(std::uint8_t s) {
  return (s >= 0x10 && s <= 0x19) || (s >= 0x1E && s <= 0x26) || (s >= 0x2C && s <= 0x32);
}

// The make codes of the shift and toggle keys.  After E0, Ctrl and Alt are
// the right-hand keys.
namespace scan {
inline constexpr std::uint8_t ctrl = 0x1D, left_shift = 0x2A, right_shift = 0x36, alt = 0x38, caps = 0x3A,
                              num = 0x45, scroll = 0x46, insert = 0x52;
}  // namespace scan
static_assert(scan::caps == kCharacterKeys, "the keys before Caps Lock are the ones that carry characters");

// Shift-state bits of the BIOS data area (0040:0017).
namespace shift {
inline constexpr std::uint8_t right_shift = 0x01, left_shift = 0x02, ctrl = 0x04, alt = 0x08, scroll = 0x10,
                              num = 0x20, caps = 0x40, insert = 0x80;
}  // namespace shift

// A key that types a character: its make code and whether Shift is held.
struct Stroke {
  std::uint8_t code = 0;  // 0: no key types it
  bool shift = false;
};

inline constexpr int kKeypadStar = 0x37;

namespace detail {
constexpr std::array<Stroke, 128> make_strokes() {
  std::array<Stroke, 128> t{};
  // Shifted first, so that a character on both tables (space, Esc) keeps
  // its unshifted key.
  for (int s = 0; s < kCharacterKeys; ++s)
    if (kUpper[std::size_t(s)] > 0 && kUpper[std::size_t(s)] < 128) t[std::size_t(kUpper[std::size_t(s)])] = {std::uint8_t(s), true};
  // The keypad's * (0x37) types what Shift+8 types; the main block's key is
  // the one that stands for the character.
  for (int s = 0; s < kCharacterKeys; ++s)
    if (s != kKeypadStar && kLower[std::size_t(s)] > 0 && kLower[std::size_t(s)] < 128)
      t[std::size_t(kLower[std::size_t(s)])] = {std::uint8_t(s), false};
  return t;
}
}  // namespace detail

// The key of each ASCII character 1-127 that a key types without Ctrl.
inline constexpr std::array<Stroke, 128> kStrokes = detail::make_strokes();

constexpr Stroke stroke_of(char c) {
  const auto u = std::uint8_t(c);
  return u < 128 ? kStrokes[u] : Stroke{};
}

static_assert(stroke_of('a').code == 0x1E && !stroke_of('a').shift);
static_assert(stroke_of('A').code == 0x1E && stroke_of('A').shift);
static_assert(stroke_of(' ').code == 0x39 && !stroke_of(' ').shift);
static_assert(stroke_of('~').code == 0x29 && stroke_of('~').shift);

}  // namespace kx::keymap
