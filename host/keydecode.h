// Host terminal input → PC scan codes (set 1).
//
// A plain terminal sends bytes and escape sequences for whole key strokes:
// every such key becomes a make + break pair, with the Shift, Ctrl and Alt
// presses around it inferred from the byte or the sequence.  A terminal that
// speaks the kitty keyboard protocol (enabled with flags 11) sends real press,
// repeat and release events, modifier keys included; those become make,
// repeated make and break codes one for one.
//
// What no terminal can send (a lone Shift, Alt + Shift, keypad 5, Alt +
// keypad digits, Ctrl + Break) comes through a prefix key, Ctrl-], followed
// by one letter (see kPrefixHelp).
//
// The decoder is pure: bytes in, scan bytes and a few front-end signals out.
// An incomplete escape sequence waits for more bytes; the caller calls
// flush() when nothing more arrived within a short time, which turns a lone
// ESC into the Esc key.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keys.h"

namespace kx::host {

// A PC key (set-1 make code, E0 prefix or not) as the key table in pc/
// names it.
using PcKey = pc::ScanKey;

// Modifier bits as terminals report them (xterm "1 + bits", kitty).
namespace keymod {
inline constexpr int kShift = 1, kAlt = 2, kCtrl = 4;
}

// How long a shift-key combination sent through the prefix stays down: the
// runtime looks at the shift state at timer ticks (18.2 a second) to find
// its continue combination, so keys pressed and let go within one tick
// would go unseen.
inline constexpr double kHoldSeconds = 0.3;

struct DecodeOutput {
  std::vector<uint8_t> scan;             // set-1 bytes, in order
  std::vector<size_t> holds;             // scan[i] for each i here goes kHoldSeconds after the byte before it
  bool quit = false;                     // prefix + q
  bool show_keys = false;                // prefix + ?: the list of prefix keys
  bool screenshot = false;               // prefix + p: a picture of the screen
  std::optional<uint32_t> kitty_flags;   // the terminal answered CSI ? u
  bool device_attributes = false;        // the terminal answered CSI c
  std::string notice;                    // a short text for the status line

  void clear() { *this = DecodeOutput{}; }
};

// The prefix letters, one line each, for `kx pc --help` and the status line.
extern const char* const kPrefixHelp;

class KeyDecoder {
 public:
  // kitty on: CSI u / ~ / letter sequences carry press, repeat and release
  // events.  Off: every key is a stroke (make + break).
  void set_kitty(bool on) { kitty_ = on; }
  bool kitty() const { return kitty_; }

  void feed(std::string_view bytes, DecodeOutput& out);
  // Bytes wait for the rest of an escape sequence.
  bool pending() const { return !buf_.empty(); }
  // Nothing more came: what waits is taken as typed (a lone ESC is Esc).
  void flush(DecodeOutput& out);

  // Releases every key the PC still holds down (leaving, losing focus).
  void release_all(DecodeOutput& out);

  bool prefix_armed() const { return prefix_; }
  bool alt_keypad_active() const { return altpad_; }
  // Shift keys held down by the prefix ("h"/"j"), for the status line.
  bool left_shift_held() const { return hold_lshift_; }
  bool right_shift_held() const { return hold_rshift_; }

 private:
  enum class Event { Press, Repeat, Release, Stroke };
  struct Input {
    PcKey key;
    int mods = 0;        // keymod bits wanted around a stroke or press
    Event event = Event::Stroke;
    char ch = 0;         // the character, for prefix letters and Alt+keypad digits
    bool modifier = false;  // the key is itself Shift/Ctrl/Alt
    bool is_prefix = false; // Ctrl-]
  };

  size_t parse_one(std::string_view s, bool final_chunk, DecodeOutput& out);
  size_t parse_csi(std::string_view s, bool final_chunk, DecodeOutput& out);
  void ascii_stroke(uint8_t c, int extra_mods, DecodeOutput& out);
  void kitty_event(uint32_t code, int mods, int event, char final, DecodeOutput& out);
  void type_unicode(char32_t u, DecodeOutput& out);
  void legacy_csi(int p0, int mods, char final, DecodeOutput& out);
  void handle(const Input& in, DecodeOutput& out);
  void prefix_command(char c, DecodeOutput& out);
  void stroke(PcKey k, int mods, DecodeOutput& out);
  void make(PcKey k, DecodeOutput& out);
  void brk(PcKey k, DecodeOutput& out);
  bool down(PcKey k) const { return down_[index(k)]; }
  static size_t index(PcKey k) { return k.code | (k.ext ? 0x100 : 0); }
  void reconcile_modifiers(int mods, DecodeOutput& out);
  void end_alt_keypad(DecodeOutput& out);

  bool kitty_ = false;
  bool prefix_ = false;
  bool discard_csi_ = false;
  bool altpad_ = false;
  bool hold_lshift_ = false, hold_rshift_ = false;
  std::bitset<0x200> down_;
  std::string buf_;
};

}  // namespace kx::host
