#include "common/keyboard.h"

#include "keymap/us.h"

#include "common/library.h"

namespace kx::common {

namespace {


// The characters of the keys: the layout's tables.
using keymap::kCtrl;
using keymap::kLower;
using keymap::kUpper;
constexpr const auto& kKeypad = keymap::kKeypadChars;

constexpr uint8_t kF1 = 0x3B, kF10 = 0x44;
using keymap::kKeypadFirst;
using keymap::kKeypadLast;
namespace scan = keymap::scan;

struct ShiftKey {
  uint8_t scan;
  uint16_t mask;
};
constexpr ShiftKey kShiftKeys[] = {
    {scan::insert, shift::insert}, {scan::caps, shift::caps}, {scan::num, shift::num},
    {scan::scroll, shift::scroll}, {scan::alt, shift::alt},   {scan::ctrl, shift::ctrl},
    {scan::left_shift, shift::left_shift}, {scan::right_shift, shift::right_shift},
};

using keymap::keypad_digit;

constexpr bool is_letter_scan(uint8_t s) { return keymap::is_letter(s); }

uint16_t word(uint8_t scan, int16_t ch) { return ch < 0 ? 0 : uint16_t((scan << 8) | uint8_t(ch)); }

// Steps for keys that are neither shift nor toggle keys (or toggles taken as
// ordinary keys).
uint16_t translate_ordinary(KeyboardState& k, uint8_t s) {
  if (s == kScanPrefix) {
    k.prefix = true;
    return 0;
  }
  k.extended = uint8_t((k.extended & ~0x80) | (k.prefix ? 0x80 : 0));
  k.prefix = false;
  bool release = s & 0x80;
  uint8_t make = s & 0x7F;
  if (release || make == 0x54) return 0;
  if (k.shift & shift::hold) {
    if (make != scan::num) k.shift &= uint16_t(~shift::hold);
    return 0;
  }
  bool shifted = k.shift & shift::shifts;
  if (k.shift & shift::alt) {
    if ((k.shift & shift::ctrl) && make == 0x53) return 0;
    if (make == 0x39) return 0x3920;
    int d = keypad_digit(make);
    if (d >= 0) {
      k.alt_accum = uint8_t(k.alt_accum * 10 + d);
      return 0;
    }
    k.alt_accum = 0;
    if (is_letter_scan(make)) return uint16_t(make << 8);
    if (make >= 0x02 && make <= 0x0D) return uint16_t((make + 0x76) << 8);
    if (make >= kF1 && make <= kF10) return uint16_t((make - kF1 + 0x68) << 8);
    return 0;
  }
  if (k.shift & shift::ctrl) {
    if (make == scan::scroll) return 0;  // Break
    if (make == 0x37) return 0x7200;
    if (make < kF1) return make < keymap::kCharacterKeys ? word(make, kCtrl[make]) : 0;
    if (make <= kF10) return uint16_t((make - kF1 + 0x5E) << 8);
    switch (make) {
      case 0x47: return 0x7700;
      case 0x49: return 0x8400;
      case 0x4B: return 0x7300;
      case 0x4D: return 0x7400;
      case 0x4F: return 0x7500;
      case 0x51: return 0x7600;
      default: return 0;
    }
  }
  if (make < kKeypadFirst) {
    if (make >= kF1 && make <= kF10) return uint16_t((make - kF1 + (shifted ? 0x54 : 0x3B)) << 8);
    if (make >= keymap::kCharacterKeys) return 0;
    if (shifted) {
      if (make == 0x0F) return 0x0F00;
      if (make == 0x37) return 0;
      return word(make, kUpper[make]);
    }
    return word(make, kLower[make]);
  }
  if (make <= kKeypadLast) {
    bool num = k.shift & shift::num;
    if (num != shifted) return uint16_t((make << 8) | uint8_t(kKeypad[make - kKeypadFirst]));
    if (make == 0x4A) return 0x4A2D;
    if (make == 0x4E) return 0x4E2B;
    return uint16_t(make << 8);
  }
  return 0;
}

uint16_t caps_adjust(const KeyboardState& k, uint16_t key) {
  if (!(k.shift & shift::caps) || (key >> 8) == 0) return key;
  uint8_t c = uint8_t(key);
  bool shifted = k.shift & shift::shifts;
  if (shifted && c >= 'A' && c <= 'Z') return uint16_t(key + 0x20);
  if (!shifted && c >= 'a' && c <= 'z') return uint16_t(key - 0x20);
  return key;
}

uint16_t translate(KeyboardState& k, uint8_t s) {
  if (s == kScanOverrun) return 0;
  uint8_t make = s & 0x7F;
  bool release = s & 0x80;
  for (const ShiftKey& sk : kShiftKeys) {
    if (sk.scan != make) continue;
    bool held_kind = sk.mask & (shift::alt | shift::ctrl | shift::shifts);
    if (held_kind) {
      if (k.prefix) {
        k.prefix = false;
        if (sk.mask & shift::shifts) return 0;  // the prefixed shift of grey keys
        uint8_t bit = uint8_t(sk.mask);         // Ctrl 0x04, Alt 0x08
        k.extended = release ? uint8_t(k.extended & ~bit) : uint8_t(k.extended | bit);
      } else {
        k.shift = release ? uint16_t(k.shift & ~sk.mask) : uint16_t(k.shift | sk.mask);
      }
      if (release && sk.mask == shift::alt) {
        uint8_t acc = k.alt_accum;
        k.alt_accum = 0;
        return acc;  // scan code 0, the character typed on the keypad
      }
      return 0;
    }
    // toggle keys
    uint16_t held = uint16_t(sk.mask << 8);
    if (release) {
      k.shift &= uint16_t(~held);
      if (k.shift & shift::ctrl) return translate_ordinary(k, s);
      k.prefix = false;
      return 0;
    }
    if (k.shift & shift::ctrl) return translate_ordinary(k, s);
    if (sk.mask == shift::insert) {
      if (k.shift & shift::alt) return translate_ordinary(k, s);
      bool num = k.shift & shift::num;
      bool shifted = k.shift & shift::shifts;
      if (num != shifted) {
        k.prefix = false;
        return 0x5230;
      }
    }
    k.prefix = false;
    if (k.shift & held) return 0;  // auto-repeat of a held toggle
    k.shift |= held;
    k.shift ^= sk.mask;
    return sk.mask == shift::insert ? 0x5200 : 0;
  }
  return translate_ordinary(k, s);
}

void set_zf(pc::Regs& r, bool on) { r.set_zero(on); }

// Idles until the key service has a key for its function 0.
void wait_for_key(Library& lib) {
  for (;;) {
    pc::Regs t;
    t.ah = 1;
    key_service(lib, t);
    if (!t.zero()) return;
    lib.m.idle();
  }
}

// The queue mode's key service.
void queue_service(Library& lib, pc::Regs& r) {
  lib.m.sti();
  KeyboardState& k = lib.keys;
  uint8_t fn = r.ah;
  if (fn == 0) {
    wait_for_key(lib);
    if (k.read == k.write) {  // switched to BIOS mode while waiting
      key_service(lib, r);
      return;
    }
    r.ax = k.queue[k.read];
    k.read = (k.read + 1) % kKeyQueueSize;
    set_zf(r, r.ax == 0);
    return;
  }
  if (fn == 1) {
    bool empty = k.read == k.write;
    if (!empty) r.ax = k.queue[k.read];
    set_zf(r, empty);
    return;
  }
  r.ax = k.shift;
}

}  // namespace

uint16_t key_translate(Library& lib, uint8_t scan) {
  KeyboardState& k = lib.keys;
  uint16_t key = translate(k, scan);
  if (key) {
    key = caps_adjust(k, key);
    k.last_key = key;
  }
  return key;
}

bool key_filter(Library& lib) {
  KeyboardState& k = lib.keys;
  uint16_t key = key_translate(lib, lib.m.in(kKeyboardDataPort));
  bool take = k.mode == KeyMode::Queue && k.reader_active;
  if (key) {
    if (take) key_enqueue(lib, key);
    return take;
  }
  if (lib.m.in(kKeyboardDataPort) == kScanKeypadPlus) {
    if (k.mode == KeyMode::Queue) {
      // The BIOS did not see the Ctrl or Alt that queue mode kept from it;
      // without its shift state brought in line it would take the keypad
      // plus passed on now for a "+" typed into the application.
      lib.m.mem.write16(pc::bda::at(pc::bda::shift_flags), k.shift);
      key_mode_set(lib, KeyMode::Bios);
    } else {
      key_mode_set(lib, KeyMode::Queue);
    }
    return false;
  }
  return take;
}

void key_ack(Library& lib) {
  pc::Machine& m = lib.m;
  bool was_on = m.interrupts_enabled();
  m.cli();
  m.out(kPicMaskPort, uint8_t(m.in(kPicMaskPort) & ~kPicIrq1Mask));
  m.out(kPicCommandPort, kEoiIrq1);
  uint8_t v = m.in(kSystemControlPort);
  m.out(kSystemControlPort, uint8_t(v | kKeyboardAckBit));
  m.out(kSystemControlPort, uint8_t(v & ~kKeyboardAckBit));
  if (was_on) m.sti();
}

void key_service(Library& lib, pc::Regs& r) {
  if (lib.keys.mode == KeyMode::Queue)
    queue_service(lib, r);
  else
    lib.m.interrupt(0x16, r);
}

pc::FarPtr key_service_address(const Library& lib) {
  if (lib.keys.mode == KeyMode::Queue) return lib.area_at(area::key_service_entry);
  return lib.m.get_vector(0x16);
}

void key_enqueue(Library& lib, uint16_t key) {
  KeyboardState& k = lib.keys;
  int next = (k.write + 1) % kKeyQueueSize;
  if (next == k.read) return;  // full: the key is dropped
  k.queue[k.write] = key;
  k.write = next;
}

void key_mode_set(Library& lib, KeyMode mode) {
  KeyboardState& k = lib.keys;
  if (mode == KeyMode::Queue) k.read = k.write = 0;
  k.mode = mode;
}

void keyboard_start(Library& lib) { lib.keys.shift = lib.m.mem.read16(pc::bda::at(pc::bda::shift_flags)); }

uint16_t key_read(Library& lib, int function) {
  KeyboardState& k = lib.keys;
  k.reader_active = true;
  pc::Regs r;
  if (function == 2) {
    r.ah = 2;
    key_service(lib, r);
    return r.ax;
  }
  if (function == 1) {
    r.ah = 1;
    key_service(lib, r);
    if (r.zero()) return 0;
    return r.ax ? r.ax : 1;
  }
  for (;;) {
    wait_for_key(lib);
    pc::Regs t;
    t.ah = 0;
    key_service(lib, t);
    if (t.ax != kHelpKey) return t.ax;
    uint8_t v = module_vector(lib, vec::help);
    if (!module_present(lib, v)) return t.ax;
    pc::Regs h;
    h.ah = kHelpFunctionShow;
    h.bx = k.help_context;
    pc::FarPtr svc = key_service_address(lib);
    h.es = svc.seg;
    h.di = svc.off;
    lib.m.interrupt(v, h);
  }
}

bool key_waiting(Library& lib) {
  const KeyboardState& k = lib.keys;
  if (k.pushed >= 0 || k.pending_scan >= 0) return true;
  if (k.mode == KeyMode::Queue) return k.read != k.write;
  const pc::Memory& mem = lib.m.mem;
  return mem.read16(pc::bda::at(pc::bda::kbd_head)) != mem.read16(pc::bda::at(pc::bda::kbd_tail));
}

int console_getch(Library& lib) {
  KeyboardState& k = lib.keys;
  if (k.pushed >= 0) {
    int c = k.pushed;
    k.pushed = -1;
    return c;
  }
  if (k.pending_scan >= 0) {
    int c = k.pending_scan;
    k.pending_scan = -1;
    return c;
  }
  uint16_t key = key_read(lib, 0);
  k.last_scan = uint8_t(key >> 8);
  if ((key & 0xFF) == 0) {
    k.pending_scan = uint8_t(key >> 8);
    return 0;
  }
  return key & 0xFF;
}

int console_kbhit(Library& lib) {
  if (lib.keys.pushed >= 0) return lib.keys.pushed;
  return key_read(lib, 1);
}

void console_ungetch(Library& lib, int c) { lib.keys.pushed = c & 0xFF; }

int console_read_line(Library& lib, uint8_t* buf, int16_t limit) {
  KeyboardState& k = lib.keys;
  int room = limit < 0 ? -int(limit) : limit;
  bool ends_full = limit < 0;
  int len = 0;
  auto bell = [&] { console_putc(lib, 0x07); };
  auto store = [&](uint8_t c) {
    if (room == 0) {
      bell();
      return;
    }
    --room;
    console_putc(lib, k.password_echo ? '*' : c);  // 0xFF shows as a tilde
    buf[len++] = c;
  };
  auto rub_out = [&] {
    console_putc(lib, '\b');
    console_putc(lib, ' ');
    console_putc(lib, '\b');
    ++room;
    --len;
  };
  for (;;) {
    if (ends_full && room == 0) break;
    // A pushed-back zero reads as "nothing waiting" but is there to be read.
    while (k.pushed != 0 && console_kbhit(lib) == 0) {
      if (k.input_abort) {
        buf[0] = 0;
        return 0;
      }
      lib.m.idle();
    }
    if (k.input_abort) {
      buf[0] = 0;
      return 0;
    }
    int c = console_getch(lib);
    if (c >= 0x20) {
      store(uint8_t(c));
      if (k.caret_mode && c == '^') store('^');
      continue;
    }
    if (c == 0x1B) {
      buf[len] = 0;
      return -1;
    }
    if (c == '\r') break;
    if (c == 0) {
      int scan = console_getch(lib);
      if (scan == kScanDel) {
        c = '\b';
      } else {
        // Ctrl+Break's key word 0000 would store a zero byte, which ends
        // the line early: it only beeps.
        if (k.caret_mode && scan != 0) {
          store(0xFF);
          store(uint8_t(scan));
        } else {
          bell();
        }
        continue;
      }
    }
    if (c == '\b') {
      if (len > 0) {
        rub_out();
        if (len > 0 && buf[len - 1] == 0xFF) rub_out();
      }
      continue;
    }
    if (k.caret_mode) {
      store('^');
      store(uint8_t(c + 0x40));
    } else {
      bell();
    }
  }
  buf[len] = 0;
  return len;
}

uint16_t shift_flags_get(Library& lib) { return lib.m.mem.read16(pc::bda::at(pc::bda::shift_flags)); }

void shift_flags_set(Library& lib, uint16_t flags) {
  lib.m.mem.write16(pc::bda::at(pc::bda::shift_flags), flags);
  lib.keys.shift = flags;
}

}  // namespace kx::common
