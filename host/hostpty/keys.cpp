#include "host/hostpty/keys.h"

#include "keymap/us.h"
#include "pc/cp437.h"

namespace kx::hostpty {

namespace {

// Right and left Shift in the BIOS shift state.
constexpr uint8_t kShiftBits = keymap::shift::right_shift | keymap::shift::left_shift;

TerminalKey ch(uint32_t c, VTermModifier m = VTERM_MOD_NONE) { return {TerminalKey::kChar, c, m}; }
TerminalKey key(VTermKey k, VTermModifier m = VTERM_MOD_NONE) { return {TerminalKey::kKey, uint32_t(k), m}; }

// The editing and cursor keys, by their scan code plain, with Ctrl and with
// Alt (the extended codes the BIOS gives those combinations).
struct EditKey {
  uint8_t plain, ctrl, alt;
  VTermKey key;
};
constexpr EditKey kEditKeys[] = {
    {0x48, 0x8D, 0x98, VTERM_KEY_UP},     {0x50, 0x91, 0xA0, VTERM_KEY_DOWN},
    {0x4B, 0x73, 0x9B, VTERM_KEY_LEFT},   {0x4D, 0x74, 0x9D, VTERM_KEY_RIGHT},
    {0x47, 0x77, 0x97, VTERM_KEY_HOME},   {0x4F, 0x75, 0x9F, VTERM_KEY_END},
    {0x49, 0x84, 0x99, VTERM_KEY_PAGEUP}, {0x51, 0x76, 0xA1, VTERM_KEY_PAGEDOWN},
    {0x52, 0x92, 0xA2, VTERM_KEY_INS},    {0x53, 0x93, 0xA3, VTERM_KEY_DEL},
};

// The character of a main-block key that types one (the keys before right
// Shift), for Alt+key: the BIOS gives those with character 0.  0 for any
// other key.
constexpr uint8_t kRightShiftScan = 0x36;
constexpr char alt_letter(uint8_t scan) {
  if (scan >= kRightShiftScan) return 0;
  const int16_t c = keymap::kLower[scan];
  return c > ' ' ? char(c) : 0;
}

// The numeric keypad with Num Lock on: digits and the point, by scan code.
using keymap::kKeypadFirst;
using keymap::kKeypadLast;
constexpr VTermKey kKeypad[kKeypadLast - kKeypadFirst + 1] = {
    VTERM_KEY_KP_7, VTERM_KEY_KP_8, VTERM_KEY_KP_9, VTERM_KEY_KP_MINUS, VTERM_KEY_KP_4,
    VTERM_KEY_KP_5, VTERM_KEY_KP_6, VTERM_KEY_KP_PLUS, VTERM_KEY_KP_1, VTERM_KEY_KP_2,
    VTERM_KEY_KP_3, VTERM_KEY_KP_0, VTERM_KEY_KP_PERIOD,
};

TerminalKey extended(uint8_t scan, VTermModifier shift) {
  for (const EditKey& e : kEditKeys) {
    if (scan == e.plain) return key(e.key, shift);
    if (scan == e.ctrl) return key(e.key, VTERM_MOD_CTRL);
    if (scan == e.alt) return key(e.key, VTERM_MOD_ALT);
  }
  // F1-F10 plain, with Shift, Ctrl and Alt; then F11 and F12 the same way.
  if (scan >= 0x3B && scan <= 0x44) return key(VTermKey(VTERM_KEY_FUNCTION(scan - 0x3B + 1)), shift);
  if (scan >= 0x54 && scan <= 0x5D) return key(VTermKey(VTERM_KEY_FUNCTION(scan - 0x54 + 1)), VTERM_MOD_SHIFT);
  if (scan >= 0x5E && scan <= 0x67) return key(VTermKey(VTERM_KEY_FUNCTION(scan - 0x5E + 1)), VTERM_MOD_CTRL);
  if (scan >= 0x68 && scan <= 0x71) return key(VTermKey(VTERM_KEY_FUNCTION(scan - 0x68 + 1)), VTERM_MOD_ALT);
  if (scan >= 0x85 && scan <= 0x8C) {
    static constexpr VTermModifier kMods[] = {VTERM_MOD_NONE, VTERM_MOD_SHIFT, VTERM_MOD_CTRL, VTERM_MOD_ALT};
    int i = scan - 0x85;
    VTermModifier m = kMods[i / 2];
    return key(VTermKey(VTERM_KEY_FUNCTION(11 + i % 2)), m == VTERM_MOD_NONE ? shift : m);
  }
  if (scan == 0x0F) return key(VTERM_KEY_TAB, VTERM_MOD_SHIFT);  // Shift+Tab
  if (scan == 0x01) return key(VTERM_KEY_ESCAPE, VTERM_MOD_ALT);
  if (scan == 0x0E) return key(VTERM_KEY_BACKSPACE, VTERM_MOD_ALT);
  if (scan == 0x1C) return key(VTERM_KEY_ENTER, VTERM_MOD_ALT);
  if (scan == 0xA5) return key(VTERM_KEY_TAB, VTERM_MOD_ALT);
  if (scan >= 0x78 && scan <= 0x83) return ch(uint32_t("1234567890-="[scan - 0x78]), VTERM_MOD_ALT);
  if (const char c = alt_letter(scan)) return ch(uint32_t(c), VTERM_MOD_ALT);
  return {};
}

}  // namespace

TerminalKey terminal_key(uint16_t bios_word, uint8_t shift_flags) {
  const uint8_t scan = uint8_t(bios_word >> 8), c = uint8_t(bios_word);
  const VTermModifier shift = (shift_flags & kShiftBits) ? VTERM_MOD_SHIFT : VTERM_MOD_NONE;
  // 0xE0 with a scan code is a grey key of the enhanced keyboard (with scan
  // 0xE0 it is the keypad's Enter or slash); with scan 0 it is the
  // character alpha typed on the keypad with Alt.
  if (c == 0xE0 && scan != 0) {
    if (scan == 0xE0) return {};  // handled below through the character
    return extended(scan, shift);
  }
  if (scan == 0xE0) {
    if (c == 0x0D || c == 0x0A) return key(VTERM_KEY_KP_ENTER);
    if (c == '/') return key(VTERM_KEY_KP_DIVIDE);
    return {};
  }
  if (c == 0) return extended(scan, shift);
  switch (c) {
    case 0x0D: return key(VTERM_KEY_ENTER);
    case 0x09: return key(VTERM_KEY_TAB);
    case 0x1B: return key(VTERM_KEY_ESCAPE);
    case 0x08:
      // Ctrl+H also gives 0x08, with the H key's scan code.
      if (scan == 0x0E) return key(VTERM_KEY_BACKSPACE);
      break;
    case 0x7F:
      if (scan == 0x0E) return ch(0x08);  // Ctrl+Backspace
      break;
    default: break;
  }
  // Keypad keys with Num Lock on: the terminal sends the digit, or the
  // keypad's own sequence when the program asked for the application keypad.
  if (scan >= kKeypadFirst && scan <= kKeypadLast && c != 0) return key(kKeypad[scan - kKeypadFirst]);
  if (scan == 0x37 && c == '*') return key(VTERM_KEY_KP_MULT);
  // Control characters (Ctrl+letter, Ctrl+[ \ ] ^ _) go as themselves.
  if (c < 0x20) return ch(c);
  if (c < 0x7F) return ch(c);
  return ch(pc::cp437_to_unicode(c));
}

}  // namespace kx::hostpty
