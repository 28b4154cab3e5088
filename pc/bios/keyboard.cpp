// INT 09, the keyboard interrupt of the 83/84-key keyboard (scan code set
// 1), and INT 16, the keyboard services.  The 0xE0 keys of the enhanced
// keyboard are understood too: the grey cursor block gives the keypad's
// cursor words whatever Num Lock says, with 0xE0 for a character so that
// they can be told apart; the right Ctrl and Alt act as Ctrl and Alt;
// keypad Enter and keypad / are stored with 0xE0 for a scan code.  The
// standard read and test functions (00h, 01h) hand out only the 84-key
// keyboard's words: the 0xE0 forms become the keypad's, and the keys the
// 84-key keyboard lacks (F11, F12) are dropped; the enhanced functions
// (10h, 11h) give every word as stored.
#include <optional>

#include "keymap/us.h"
#include "pc/bios/bios.h"
#include "pc/pc.h"

namespace pc::bios {

namespace {

// Shift-state bits at 0040:0017.
namespace sh = kx::keymap::shift;
namespace scan = kx::keymap::scan;
enum : uint8_t { kRShift = sh::right_shift, kLShift = sh::left_shift, kCtrl = sh::ctrl, kAlt = sh::alt,
                 kScroll = sh::scroll, kNum = sh::num, kCaps = sh::caps, kIns = sh::insert };
// 0040:0018: keys held down.
enum : uint8_t { kLCtrlHeld = 0x01, kLAltHeld = 0x02, kSysReqHeld = 0x04, kHold = 0x08, kScrollHeld = 0x10,
                 kNumHeld = 0x20, kCapsHeld = 0x40, kInsHeld = 0x80 };
// 0040:0096: the enhanced keyboard's state.
enum : uint8_t { kLastE1 = 0x01, kLastE0 = 0x02, kRCtrlHeld = 0x04, kRAltHeld = 0x08, kEnhanced = 0x10 };

constexpr int N = kx::keymap::kNone;  // no key word in this shift state

// The enhanced keyboard's marks in a stored key word: 0xE0 for the
// character of a grey cursor key, 0xE0 for the scan code of keypad Enter
// and keypad /; 0xF0 for the character of a key only the enhanced
// functions give, whose character they report as 0.
constexpr uint8_t kGreyChar = 0xE0, kEnhancedScan = 0xE0, kEnhancedOnlyChar = 0xF0;
// The highest scan code of a word the 84-key keyboard gives.
constexpr uint8_t kLastStandardScan = 0x84;

// The characters of the keys: the layout's tables.
using kx::keymap::kLower;
using kx::keymap::kUpper;
constexpr const auto& kCtrlChar = kx::keymap::kCtrl;
constexpr const auto& kKeypadChars = kx::keymap::kKeypadChars;  // scan codes 0x47-0x53
using kx::keymap::is_letter;

using kx::keymap::keypad_digit;

// The ring's bounds from the BIOS data area, read once per use.
struct Ring {
  uint16_t start, limit;
  uint16_t clamp(uint16_t p) const {
    if (p < start || p >= limit || ((p - start) & 1)) return start;
    return p;
  }
};
Ring ring(const Memory& mem) {
  uint16_t s = mem.read16(bda::at(bda::kbd_buf_start));
  uint16_t e = mem.read16(bda::at(bda::kbd_buf_limit));
  // A damaged pair falls back to the standard ring rather than wander.
  if (s < 0x1E || e <= s + 2 || e > 0x100 || (s & 1) || (e & 1)) return {bda::kbd_buffer, bda::kbd_buffer_end};
  return {s, e};
}
uint16_t buf_start(const Memory& mem) { return ring(mem).start; }
uint16_t buf_limit(const Memory& mem) { return ring(mem).limit; }
uint16_t clamp_ptr(const Memory& mem, uint16_t p) { return ring(mem).clamp(p); }

void full_buffer_beep(Pc& pc) {
  // Sound without stopping: the tone is switched off by a machine event,
  // so the interrupt handler (interrupts disabled) never waits.  A beep
  // already sounding is left alone.
  Machine& m = pc.machine;
  if ((pc.keyboard.port61() & kSpeakerBits) == kSpeakerBits) return;
  m.out(kPitControlPort, kPitChannel2SquareWave);
  m.out(kPitChannel2Port, uint8_t(kBeepDivisor));
  m.out(kPitChannel2Port, uint8_t(kBeepDivisor >> 8));
  m.out(kSystemControlPort, uint8_t(m.in(kSystemControlPort) | kSpeakerBits));
  m.schedule(m.now() + kFullBufferBeepCycles,
             [&pc] { pc.keyboard.port_out(kSystemControlPort, uint8_t(pc.keyboard.port61() & ~kSpeakerBits)); });
}

void put_key(Pc& pc, uint16_t word) {
  if (!buffer_put(pc.machine.mem, word)) full_buffer_beep(pc);
}

void do_break(Pc& pc) {
  Memory& mem = pc.machine.mem;
  // Ctrl+Break: flush the ring (head and tail back to its start), raise
  // the break flag, tell INT 1B, and leave a zero word so a waiting reader
  // wakes up.
  mem.write16(bda::at(bda::kbd_head), buf_start(mem));
  mem.write16(bda::at(bda::kbd_tail), buf_start(mem));
  mem.write8(bda::at(bda::break_flag), 0x80);
  Regs r;
  pc.machine.interrupt(0x1B, r);
  buffer_put(mem, 0x0000);
}

// Sets `acknowledged` once the keyboard interrupt has had its EOI here.
void enter_hold(Pc& pc, bool& acknowledged) {
  Machine& m = pc.machine;
  Memory& mem = m.mem;
  mem.write8(bda::at(bda::shift_flags2), uint8_t(mem.read8(bda::at(bda::shift_flags2)) | kHold));
  // With no program running (the interrupt came on the driver's own stack)
  // there is nothing to suspend, and a loop here could never hand control
  // back to the driver: the pause is only marked, and the next ordinary key
  // still ends it.
  if (!Fiber::current()) return;
  // The pause loop runs with the keyboard interrupt acknowledged, so the
  // next keystroke (a nested INT 09) can end it.
  m.out(kMasterPicPort, kNonSpecificEoi);
  acknowledged = true;
  m.sti();
  while (mem.read8(bda::at(bda::shift_flags2)) & kHold) m.idle();
  m.cli();
}

// One scan byte through the keyboard state machine.  `acknowledged`: a
// pause sent the EOI already.
void process(Pc& pc, uint8_t code, bool& acknowledged) {
  Memory& mem = pc.machine.mem;
  auto F = bda::at(bda::shift_flags), F2 = bda::at(bda::shift_flags2), X = bda::at(bda::kbd_flags3);
  uint8_t flags = mem.read8(F), flags2 = mem.read8(F2), ext = mem.read8(X);

  if (code == 0xE0) {
    mem.write8(X, uint8_t(ext | kLastE0));
    return;
  }
  if (code == 0xE1) {
    mem.write8(X, uint8_t(ext | kLastE1));
    return;
  }
  if (ext & kLastE1) {
    // The Pause key: E1 1D 45 E1 9D C5.
    if ((code & 0x7F) == scan::ctrl) return;
    mem.write8(X, uint8_t(ext & ~kLastE1));
    if (code == scan::num && !(flags2 & kHold)) enter_hold(pc, acknowledged);
    return;
  }
  bool e0 = ext & kLastE0;
  ext = uint8_t(ext & ~kLastE0);
  mem.write8(X, ext);
  if (code == 0x00 || code == 0xFF) return;  // overrun

  bool make = !(code & 0x80);
  uint8_t s = code & 0x7F;
  if (e0 && (s == scan::left_shift || s == scan::right_shift)) return;  // the enhanced keyboard's fake shifts

  auto store_flags = [&] {
    bool ctrl = (flags2 & kLCtrlHeld) || (ext & kRCtrlHeld);
    bool alt = (flags2 & kLAltHeld) || (ext & kRAltHeld);
    flags = uint8_t((flags & ~(kCtrl | kAlt)) | (ctrl ? kCtrl : 0) | (alt ? kAlt : 0));
    mem.write8(F, flags);
    mem.write8(F2, flags2);
    mem.write8(X, ext);
  };

  // Shift keys.
  switch (s) {
    case scan::left_shift:
    case scan::right_shift: {
      uint8_t bit = s == scan::left_shift ? kLShift : kRShift;
      flags = make ? uint8_t(flags | bit) : uint8_t(flags & ~bit);
      store_flags();
      return;
    }
    case scan::ctrl:
      if (e0)
        ext = make ? uint8_t(ext | kRCtrlHeld) : uint8_t(ext & ~kRCtrlHeld);
      else
        flags2 = make ? uint8_t(flags2 | kLCtrlHeld) : uint8_t(flags2 & ~kLCtrlHeld);
      store_flags();
      return;
    case scan::alt: {
      bool had_alt = flags & kAlt;
      if (e0)
        ext = make ? uint8_t(ext | kRAltHeld) : uint8_t(ext & ~kRAltHeld);
      else
        flags2 = make ? uint8_t(flags2 | kLAltHeld) : uint8_t(flags2 & ~kLAltHeld);
      store_flags();
      if (had_alt && !(flags & kAlt)) {
        uint8_t acc = mem.read8(bda::at(bda::alt_keypad));
        mem.write8(bda::at(bda::alt_keypad), 0);
        if (acc) put_key(pc, acc);
      }
      return;
    }
    default: break;
  }

  bool shift = flags & (kLShift | kRShift);
  bool ctrl = flags & kCtrl;
  bool alt = flags & kAlt;
  bool numeric = bool(flags & kNum) != shift;

  // Toggle keys (not with Ctrl, where they are ordinary keys).
  uint8_t toggle = 0, held = 0;
  switch (s) {
    case scan::caps: toggle = kCaps, held = kCapsHeld; break;
    case scan::num: toggle = kNum, held = kNumHeld; break;
    case scan::scroll: toggle = e0 ? 0 : kScroll, held = e0 ? 0 : kScrollHeld; break;
    case scan::insert: toggle = kIns, held = kInsHeld; break;
    default: break;
  }
  if (toggle) {
    if (!make) {
      flags2 = uint8_t(flags2 & ~held);
      mem.write8(F2, flags2);
      return;
    }
    // Insert under Alt is an Alt+keypad digit and under Num Lock the keypad 0.
    bool ordinary = ctrl || (s == scan::insert && !e0 && (alt || numeric));
    if (!ordinary) {
      if (!(flags2 & held)) {
        flags2 = uint8_t(flags2 | held);
        flags = uint8_t(flags ^ toggle);
        mem.write8(F, flags);
        mem.write8(F2, flags2);
        if (s == scan::insert) put_key(pc, uint16_t(scan::insert << 8));
      }
      return;
    }
  }
  if (!make) return;
  // A pause ends with the first key that is not a shift or toggle key (nor
  // Num Lock under Ctrl), and that key is thrown away.
  if (flags2 & kHold) {
    if (s != scan::num) mem.write8(F2, uint8_t(flags2 & ~kHold));
    return;
  }
  if (s == 0x54) return;  // SysReq

  if (alt) {
    if (ctrl && s == 0x53) {
      mem.write16(bda::at(bda::warm_boot), bda::warm_restart);
      pc.reboot(true);
    }
    if (s == 0x39) {
      put_key(pc, 0x3920);
      return;
    }
    if (!e0) {
      int d = keypad_digit(s);
      if (d >= 0) {
        uint8_t acc = mem.read8(bda::at(bda::alt_keypad));
        mem.write8(bda::at(bda::alt_keypad), uint8_t(acc * 10 + d));
        return;
      }
    }
    mem.write8(bda::at(bda::alt_keypad), 0);
    if (e0) return;
    if (is_letter(s)) put_key(pc, uint16_t(s << 8));
    else if (s >= 0x02 && s <= 0x0D) put_key(pc, uint16_t((s + 0x76) << 8));
    else if (s >= 0x3B && s <= 0x44) put_key(pc, uint16_t((s + 0x2D) << 8));
    else if (s == 0x57 || s == 0x58) put_key(pc, uint16_t((s + 0x34) << 8));
    return;
  }

  if (ctrl) {
    if (s == scan::scroll) {  // Scroll Lock, or the Break key (E0 46)
      do_break(pc);
      return;
    }
    if (s == scan::num && !e0) {
      enter_hold(pc, acknowledged);
      return;
    }
    if (e0 && s == 0x1C) {
      put_key(pc, uint16_t(kEnhancedScan << 8 | 0x0A));
      return;
    }
    if (s == 0x37) {  // *PrtSc, or the enhanced keyboard's Print Screen (E0 37)
      put_key(pc, 0x7200);
      return;
    }
    if (s < kx::keymap::kCharacterKeys && !e0) {
      if (kCtrlChar[s] != N) put_key(pc, uint16_t((s << 8) | kCtrlChar[s]));
      return;
    }
    if (s >= 0x3B && s <= 0x44) {
      put_key(pc, uint16_t((s + 0x23) << 8));
      return;
    }
    if (s == 0x57 || s == 0x58) {
      put_key(pc, uint16_t((s + 0x32) << 8));
      return;
    }
    const uint8_t grey = e0 ? kGreyChar : 0;
    switch (s) {
      case 0x47: put_key(pc, 0x7700 | grey); break;
      case 0x49: put_key(pc, 0x8400 | grey); break;
      case 0x4B: put_key(pc, 0x7300 | grey); break;
      case 0x4D: put_key(pc, 0x7400 | grey); break;
      case 0x4F: put_key(pc, 0x7500 | grey); break;
      case 0x51: put_key(pc, 0x7600 | grey); break;
      default: break;
    }
    return;
  }

  if (e0) {
    if (s == 0x1C) put_key(pc, uint16_t(kEnhancedScan << 8 | 0x0D));
    else if (s == 0x35) put_key(pc, uint16_t(kEnhancedScan << 8 | '/'));
    else if (s == 0x37) {
      Regs r;
      pc.machine.interrupt(0x05, r);  // Print Screen
    } else if (s >= 0x47 && s <= 0x53 && s != 0x4A && s != 0x4C && s != 0x4E)
      put_key(pc, uint16_t(s << 8 | kGreyChar));
    return;
  }

  if (s >= 0x47 && s <= 0x53) {
    if (numeric) put_key(pc, uint16_t((s << 8) | uint8_t(kKeypadChars[s - 0x47])));
    else if (s == 0x4A) put_key(pc, 0x4A2D);
    else if (s == 0x4E) put_key(pc, 0x4E2B);
    else if (s != 0x4C) put_key(pc, uint16_t(s << 8));
    return;
  }
  if (s >= 0x3B && s <= 0x44) {
    put_key(pc, uint16_t((shift ? s + 0x19 : s) << 8));
    return;
  }
  if (s == 0x57 || s == 0x58) {
    put_key(pc, uint16_t((shift ? s + 0x30 : s + 0x2E) << 8));
    return;
  }
  if (s >= kx::keymap::kCharacterKeys) return;
  if (shift && s == 0x0F) {
    put_key(pc, 0x0F00);
    return;
  }
  if (shift && s == 0x37) {
    Regs r;
    pc.machine.interrupt(0x05, r);
    return;
  }
  int c = shift ? kUpper[s] : kLower[s];
  if (c == N) return;
  if ((flags & kCaps) && is_letter(s)) c ^= 0x20;
  put_key(pc, uint16_t((s << 8) | c));
}

// What the standard read and test functions (00h, 01h) make of a word in
// the ring: the 84-key keyboard's word, or nothing for a key that keyboard
// lacks (they drop it).
std::optional<uint16_t> standard_word(uint16_t word) {
  const uint8_t scan = uint8_t(word >> 8), ch = uint8_t(word);
  if (scan == kEnhancedScan) {
    if (ch == 0x0D || ch == 0x0A) return uint16_t(0x1C00 | ch);  // keypad Enter, Ctrl+keypad Enter
    if (ch == '/') return uint16_t(0x3500 | ch);
    return std::nullopt;
  }
  if (scan > kLastStandardScan) return std::nullopt;
  if (scan != 0 && ch == kEnhancedOnlyChar) return std::nullopt;
  if (scan != 0 && ch == kGreyChar) return uint16_t(word & 0xFF00);
  return word;  // scan code 0 (an Alt+keypad character) is passed as it is
}

// What the enhanced ones (10h, 11h) make of it.
uint16_t enhanced_word(uint16_t word) {
  if ((word >> 8) != 0 && uint8_t(word) == kEnhancedOnlyChar) return uint16_t(word & 0xFF00);
  return word;
}

}  // namespace

bool buffer_put(Memory& mem, uint16_t word) {
  uint16_t head = clamp_ptr(mem, mem.read16(bda::at(bda::kbd_head)));
  uint16_t tail = clamp_ptr(mem, mem.read16(bda::at(bda::kbd_tail)));
  uint16_t next = uint16_t(tail + 2);
  if (next >= buf_limit(mem)) next = buf_start(mem);
  if (next == head) return false;
  mem.write16(bda::at(tail), word);
  mem.write16(bda::at(bda::kbd_tail), next);
  return true;
}

int buffer_count(const Memory& mem) {
  uint16_t head = clamp_ptr(mem, mem.read16(bda::at(bda::kbd_head)));
  uint16_t tail = clamp_ptr(mem, mem.read16(bda::at(bda::kbd_tail)));
  int size = (buf_limit(mem) - buf_start(mem)) / 2;
  return ((tail - head) / 2 + size) % size;
}

void int09(Pc& pc, Regs&) {
  Machine& m = pc.machine;
  uint8_t code = m.in(kKeyboardDataPort);
  // The PC/XT acknowledge: pulse bit 7 of the system control port.
  uint8_t p61 = m.in(kSystemControlPort);
  m.out(kSystemControlPort, uint8_t(p61 | kKeyboardAcknowledge));
  m.out(kSystemControlPort, uint8_t(p61 & ~kKeyboardAcknowledge));
  bool acknowledged = false;
  process(pc, code, acknowledged);
  m.cli();
  // Non-specific EOI, unless a pause already sent it: a second one would
  // end whatever lower level the keystroke interrupted.
  if (!acknowledged) m.out(kMasterPicPort, kNonSpecificEoi);
}

void int16(Pc& pc, Regs& r) {
  Machine& m = pc.machine;
  Memory& mem = m.mem;
  auto head_p = bda::at(bda::kbd_head), tail_p = bda::at(bda::kbd_tail);
  auto empty = [&] {
    const Ring ring_now = ring(mem);
    return ring_now.clamp(mem.read16(head_p)) == ring_now.clamp(mem.read16(tail_p));
  };
  auto head_word = [&] { return mem.read16(bda::at(clamp_ptr(mem, mem.read16(head_p)))); };
  auto take_head = [&] {
    uint16_t head = uint16_t(clamp_ptr(mem, mem.read16(head_p)) + 2);
    if (head >= buf_limit(mem)) head = buf_start(mem);
    mem.write16(head_p, head);
  };
  // The standard functions throw away, from the head of the ring, the
  // words they do not hand out (the test function too, as it looks).
  const bool standard = r.ah == 0x00 || r.ah == 0x01;
  auto drop_unseen = [&] {
    while (standard && !empty() && !standard_word(head_word())) take_head();
  };
  auto seen = [&](uint16_t word) { return standard ? *standard_word(word) : enhanced_word(word); };
  switch (r.ah) {
    case 0x00:
    case 0x10: {
      // Wait with interrupts on: the keystroke arrives through INT 09.
      // Nothing here looks at the clock meanwhile: a halt.
      m.sti();
      for (drop_unseen(); empty(); drop_unseen()) m.halt();
      r.ax = seen(head_word());
      take_head();
      return;
    }
    case 0x01:
    case 0x11:
      m.sti();
      // Nothing waiting: that is an idle, time moves on to the next event.
      drop_unseen();
      if (empty()) m.idle();
      drop_unseen();
      if (empty()) {
        r.set_zero(true);
        return;
      }
      r.ax = seen(head_word());
      r.set_zero(false);
      return;
    case 0x02:
      m.spend(kStatusCallCycles);
      r.al = mem.read8(bda::at(bda::shift_flags));
      return;
    case 0x12: {
      m.spend(kStatusCallCycles);
      uint8_t f2 = mem.read8(bda::at(bda::shift_flags2)), x = mem.read8(bda::at(bda::kbd_flags3));
      r.al = mem.read8(bda::at(bda::shift_flags));
      r.ah = uint8_t((f2 & 0x73) | (x & 0x0C) | ((f2 & kSysReqHeld) ? 0x80 : 0));
      return;
    }
    case 0x05: r.al = buffer_put(mem, r.cx) ? 0 : 1; return;
    default: m.unsupported(0x16, r.ah, -1, r); return;
  }
}

}  // namespace pc::bios
