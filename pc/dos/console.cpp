// The console device: output through the BIOS teletype service, input
// through the BIOS keyboard service, the line editor of function 0A, and
// Ctrl-C.  A read that finds no key waits in the machine's idle, so a
// program waiting for a key costs no host time.
#include <vector>

#include "pc/dos/dos.h"

namespace pc::dos {

void Dos::con_out(uint8_t c) {
  if (c == '\t') {
    do con_out(' ');
    while (column_ % 8);
    return;
  }
  Regs r;
  r.ah = 0x0E;
  r.al = c;
  r.bh = m_.mem.read8(bda::at(bda::active_page));
  r.bl = 0x07;
  m_.interrupt(0x10, r);
  switch (c) {
    case '\r': column_ = 0; break;
    case '\b': if (column_) --column_; break;
    case '\n': case 7: break;
    default: column_ = (column_ + 1) % 80; break;
  }
}

bool Dos::prn_out(uint8_t c) {
  Regs r;
  r.ah = 0;
  r.al = c;
  r.dx = 0;
  m_.interrupt(0x17, r);
  return !(r.ah & 0x01);
}

void Dos::con_write(std::string_view s) {
  for (char c : s) con_out(uint8_t(c));
}

bool Dos::con_key_ready() {
  Regs r;
  r.ah = 0x01;
  m_.interrupt(0x16, r);
  return !r.zero();
}

uint16_t Dos::con_key_wait() {
  // The BIOS read waits (idling the machine) until a key comes.  Ctrl-Break
  // leaves a zero word in the buffer and raises INT 1B: both read as Ctrl-C.
  if (break_pending_) {
    break_taken();
    return 0x2E03;
  }
  // A resident program that hooked INT 28 gets it while DOS waits for the
  // key, inside DOS (InDOS set), as it expects; unhooked, the BIOS read
  // below does the waiting.
  if (m_.get_vector(0x28) != idle_entry_) {
    while (!break_pending_ && !con_key_ready()) {
      Regs idle;
      m_.interrupt(0x28, idle);
    }
    if (break_pending_) {
      break_taken();
      return 0x2E03;
    }
  }
  Regs r;
  r.ah = 0x00;
  m_.interrupt(0x16, r);
  if (r.ax == 0 || break_pending_) {
    break_pending_ = false;
    return 0x2E03;
  }
  return r.ax;
}

void Dos::break_taken() {
  break_pending_ = false;
  // The zero word the BIOS left in its buffer to wake a waiting reader is
  // the same Ctrl+Break: read later it would be a second one.
  Regs r;
  r.ah = 0x01;
  m_.interrupt(0x16, r);
  if (!r.zero() && r.ax == 0) {
    r.ah = 0x00;
    m_.interrupt(0x16, r);
  }
}

void Dos::raise_break() {
  con_write("^C\r\n");
  if (break_pending_) break_taken();
  con_line_.clear();
  scan_pending_ = false;
  // INT 23 runs outside DOS.  Carry set on return asks DOS to end the
  // program; a plain return lets the interrupted call go on.
  Regs r;
  uint8_t saved = m_.mem.read8(indos_address());
  m_.mem.write8(indos_address(), 0);
  m_.interrupt(0x23, r);
  m_.mem.write8(indos_address(), saved);
  if (r.carry() && on_program_fiber()) terminate(0, term::ctrl_c);
}

void Dos::check_break(uint8_t c) {
  if (c == 0x03) raise_break();
}

uint8_t Dos::con_read(bool echo, bool check) {
  for (;;) {
    if (scan_pending_) {
      scan_pending_ = false;
      return pending_scan_;
    }
    uint16_t key = con_key_wait();
    uint8_t ch = uint8_t(key), scan = uint8_t(key >> 8);
    if ((ch == 0 || ch == 0xE0) && scan != 0) {
      // An extended key reads as 0, then its scan code.
      scan_pending_ = true;
      pending_scan_ = scan;
      return 0;
    }
    if (check && ch == 0x03) {
      raise_break();
      continue;  // the handler let us go on: read again
    }
    if (echo) con_out(ch);
    return ch;
  }
}

uint8_t Dos::con_direct(Regs& r) {
  if (scan_pending_) {
    scan_pending_ = false;
    r.set_zero(false);
    return pending_scan_;
  }
  if (!con_key_ready()) {  // the BIOS test has idled already
    r.set_zero(true);
    return 0;
  }
  Regs k;
  k.ah = 0x00;
  m_.interrupt(0x16, k);
  uint8_t ch = k.al, scan = k.ah;
  r.set_zero(false);
  if ((ch == 0 || ch == 0xE0) && scan != 0) {
    scan_pending_ = true;
    pending_scan_ = scan;
    return 0;
  }
  return ch;
}

// The line editor: printable keys insert, Backspace and Left remove, Esc
// starts over on a fresh line, F1/Right copy one character of the
// template (the previous line), F3 the rest of it, Ctrl-C raises INT 23,
// Enter ends (echoing only the CR, as DOS does).  Control characters echo
// as ^X.  `max` counts the CR.
std::string Dos::edit_line(size_t max, const std::string& templ) {
  std::string edited;
  std::vector<int> widths;  // screen columns each character took
  size_t tpos = 0;
  auto put = [&](uint8_t c) {
    if (edited.size() + 1 >= max) {
      con_out(7);
      return false;
    }
    int col = column_;
    if (c < 0x20 && c != '\t') {
      con_out('^');
      con_out(uint8_t(c + '@'));
    } else {
      con_out(c);
    }
    widths.push_back((column_ - col + 80) % 80);
    edited.push_back(char(c));
    return true;
  };
  auto erase = [&] {
    if (edited.empty()) return;
    for (int i = 0; i < widths.back(); ++i) con_write("\b \b");
    widths.pop_back();
    edited.pop_back();
    if (tpos) --tpos;
  };
  for (;;) {
    uint16_t key = con_key_wait();
    uint8_t ch = uint8_t(key), scan = uint8_t(key >> 8);
    if ((ch == 0 || ch == 0xE0) && scan != 0) {
      if ((scan == 0x3B || scan == 0x4D) && tpos < templ.size()) {  // F1, Right
        if (put(uint8_t(templ[tpos]))) ++tpos;
      } else if (scan == 0x3D) {  // F3
        while (tpos < templ.size() && put(uint8_t(templ[tpos]))) ++tpos;
      } else if (scan == 0x4B) {  // Left
        erase();
      }
      continue;
    }
    if (ch == 0x03) {
      raise_break();
      edited.clear();  // the handler let the call go on: it starts over
      widths.clear();
      tpos = 0;
      continue;
    }
    if (ch == '\r') {
      con_out('\r');
      return edited;
    }
    if (ch == '\b') {
      erase();
      continue;
    }
    if (ch == 0x1B) {
      con_write("\\\r\n");
      edited.clear();
      widths.clear();
      tpos = 0;
      continue;
    }
    if (ch == '\n') continue;
    if (put(ch) && tpos < templ.size()) ++tpos;
  }
}

std::string Dos::read_line(size_t max) { return edit_line(max, {}); }

void Dos::line_input(FarPtr buffer) {
  Memory& mem = m_.mem;
  uint8_t max = mem.read8(buffer);
  if (max == 0) return;
  // What the buffer holds from the last call is the template.
  std::string templ;
  uint8_t old = mem.read8(buffer + 1);
  if (old < max && mem.read8(buffer + 2 + old) == 0x0D) {
    templ.resize(old);
    mem.read_block(buffer + 2, templ.data(), old);
  }
  std::string line = edit_line(max, templ);
  mem.write8(buffer + 1, uint8_t(line.size()));
  mem.write_block(buffer + 2, line.data(), line.size());
  mem.write8(buffer + 2 + int(line.size()), 0x0D);
}

}  // namespace pc::dos
