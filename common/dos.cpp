#include "common/dos.h"

#include <algorithm>

#include "common/library.h"

namespace kx::common {

namespace {

constexpr uint16_t kNameSlot = 128;

// Puts a name into one of the two name slots of the library's area; names
// are cut to what a slot holds (DOS paths are far shorter).
pc::FarPtr put_name(Library& lib, uint16_t slot, const char* name) {
  pc::FarPtr p = lib.area_at(slot);
  uint16_t i = 0;
  for (; name && name[i] && i < kNameSlot - 1; ++i) lib.m.mem.write8(p + i, uint8_t(name[i]));
  lib.m.mem.write8(p + i, 0);
  return p;
}

pc::Regs dos(Library& lib, pc::Regs r) {
  lib.m.interrupt(0x21, r);
  return r;
}

pc::Regs with_name(uint8_t ah, pc::FarPtr name) {
  pc::Regs r;
  r.ah = ah;
  r.ds = name.seg;
  r.dx = name.off;
  return r;
}

int count_or_error(const pc::Regs& r) { return r.carry() ? -int(r.ax) : int(r.ax); }
int truth(const pc::Regs& r) { return r.carry() ? 0 : -1; }

}  // namespace

int file_open(Library& lib, const char* name, int mode) {
  pc::Regs r = with_name(0x3D, put_name(lib, area::name1, name));
  r.al = uint8_t(mode);
  return count_or_error(dos(lib, r));
}

int file_create(Library& lib, const char* name) {
  pc::Regs r = with_name(0x3C, put_name(lib, area::name1, name));
  r.cx = 0;
  return count_or_error(dos(lib, r));
}

bool file_is_device(Library& lib, int handle) {
  pc::Regs r;
  r.ax = 0x4400;
  r.bx = uint16_t(handle);
  r = dos(lib, r);
  return !r.carry() && (r.dx & 0x80) != 0;
}

int file_read(Library& lib, int handle, pc::FarPtr buf, uint16_t count) {
  pc::Regs r = with_name(0x3F, buf);
  r.bx = uint16_t(handle);
  r.cx = count;
  return count_or_error(dos(lib, r));
}

int file_read(Library& lib, int handle, uint8_t* buf, uint16_t count) {
  pc::FarPtr t = lib.area_at(area::transfer);
  int total = 0;
  while (total < count) {
    uint16_t want = uint16_t(std::min<int>(count - total, area::kTransferSize));
    int got = file_read(lib, handle, t, want);
    if (got < 0) return total ? total : got;
    // A count above what was asked (a DOS that answers nonsense) must never
    // run past the caller's buffer.
    got = std::min<int>(got, want);
    lib.m.mem.read_block(t, buf + total, size_t(got));
    total += got;
    if (got < want) break;
  }
  return total;
}

int file_write(Library& lib, int handle, pc::FarPtr buf, uint16_t count) {
  pc::Regs r = with_name(0x40, buf);
  r.bx = uint16_t(handle);
  r.cx = count;
  return count_or_error(dos(lib, r));
}

int file_write(Library& lib, int handle, const uint8_t* buf, uint16_t count) {
  pc::FarPtr t = lib.area_at(area::transfer);
  int total = 0;
  do {
    uint16_t want = uint16_t(std::min<int>(count - total, area::kTransferSize));
    lib.m.mem.write_block(t, buf + total, want);
    int put = file_write(lib, handle, t, want);
    if (put < 0) return total ? total : put;
    total += put;
    if (put < want) break;
  } while (total < count);
  return total;
}

int file_close(Library& lib, int handle) {
  pc::Regs r;
  r.ah = 0x3E;
  r.bx = uint16_t(handle);
  r = dos(lib, r);
  return r.carry() ? r.ax : 0;
}

int file_delete(Library& lib, const char* name) {
  pc::Regs r = dos(lib, with_name(0x41, put_name(lib, area::name1, name)));
  return r.carry() ? -int(r.ax) : 0;
}

int file_seek(Library& lib, int handle, uint16_t off_low, uint16_t off_high, int method) {
  pc::Regs r;
  r.ah = 0x42;
  r.al = uint8_t(method);
  r.bx = uint16_t(handle);
  r.cx = off_high;
  r.dx = off_low;
  r = dos(lib, r);
  return r.carry() ? -int(r.ax) : int(r.dx);
}

int file_rename(Library& lib, const char* old_name, const char* new_name) {
  pc::Regs r = with_name(0x56, put_name(lib, area::name1, old_name));
  pc::FarPtr n = put_name(lib, area::name2, new_name);
  r.es = n.seg;
  r.di = n.off;
  r = dos(lib, r);
  return r.carry() ? -int(r.ax) : 0;
}

void disk_reset(Library& lib) {
  pc::Regs r;
  r.ah = 0x0D;
  dos(lib, r);
}

void dta_set(Library& lib, pc::FarPtr buf) {
  pc::Regs r;
  r.ah = 0x2F;
  r = dos(lib, r);
  lib.dos.saved_dta = {r.es, r.bx};
  lib.dos.dta = buf;
  dos(lib, with_name(0x1A, buf));
}

void dta_restore(Library& lib) { dos(lib, with_name(0x1A, lib.dos.saved_dta)); }

int find_first(Library& lib, const char* pattern) {
  pc::Regs r = with_name(0x4E, put_name(lib, area::name1, pattern));
  r.cx = 0;
  r = dos(lib, r);
  return r.carry() ? r.ax : 0;
}

int find_next(Library& lib) {
  pc::Regs r;
  r.ah = 0x4F;
  r = dos(lib, r);
  return r.carry() ? r.ax : 0;
}

int dir_change(Library& lib, const char* path) {
  return truth(dos(lib, with_name(0x3B, put_name(lib, area::name1, path))));
}

int dir_make(Library& lib, const char* path) {
  return truth(dos(lib, with_name(0x39, put_name(lib, area::name1, path))));
}

int dir_current(Library& lib, char* buf, int drive) {
  pc::FarPtr p = lib.area_at(area::name2);
  lib.m.mem.write8(p, 0);
  pc::Regs r;
  r.ah = 0x47;
  r.dl = uint8_t(drive);
  r.ds = p.seg;
  r.si = p.off;
  r = dos(lib, r);
  if (r.carry()) {
    buf[0] = 0;
    return 0;
  }
  std::string s = lib.m.mem.read_string(p, kDirBufferSize - 1);
  std::copy(s.begin(), s.end(), buf);
  buf[s.size()] = 0;
  return -1;
}

int drive_select(Library& lib, char letter) {
  lib.dos.drive_root[0] = letter;
  if (!dir_change(lib, lib.dos.drive_root)) return 0;
  pc::Regs r;
  r.ah = 0x0E;
  r.dl = uint8_t(letter - 'A');
  dos(lib, r);
  return -1;
}

int drive_current(Library& lib) {
  pc::Regs r;
  r.ah = 0x19;
  return dos(lib, r).al;
}

int drive_probe(Library& lib, int drive) {
  auto verify = [&](uint8_t bios_drive) {
    for (int i = 0; i < kProbeAttempts; ++i) {
      pc::Regs r;
      r.ah = 0x04;
      r.al = 1;  // one sector: track 0, head 0, sector 1
      r.ch = 0;
      r.cl = 1;
      r.dh = 0;
      r.dl = bios_drive;
      pc::FarPtr buf = lib.area_at(area::transfer);
      r.es = buf.seg;
      r.bx = buf.off;
      lib.m.interrupt(0x13, r);
      if (!r.carry()) return true;
    }
    return false;
  };
  if (verify(uint8_t(drive + kHardDiskBias))) return 1;
  if (verify(uint8_t(drive))) return 1;
  return 0;
}

void break_handlers_save(Library& lib) {
  pc::Regs r;
  r.ax = 0x3523;
  r = dos(lib, r);
  lib.dos.saved_int23 = {r.es, r.bx};
  r = pc::Regs{};
  r.ax = 0x3524;
  r = dos(lib, r);
  lib.dos.saved_int24 = {r.es, r.bx};
  lib.dos.break_saved = true;
}

namespace {
void set_vector(Library& lib, uint8_t n, pc::FarPtr p) {
  pc::Regs r;
  r.ah = 0x25;
  r.al = n;
  r.ds = p.seg;
  r.dx = p.off;
  dos(lib, r);
}
}  // namespace

void break_handlers_install(Library& lib) {
  break_handlers_save(lib);
  set_vector(lib, 0x23, lib.area_at(area::break_entry));
  set_vector(lib, 0x24, lib.area_at(area::crit_entry));
}

void break_handlers_restore(Library& lib) {
  if (!lib.dos.break_saved) return;
  set_vector(lib, 0x23, lib.dos.saved_int23);
  set_vector(lib, 0x24, lib.dos.saved_int24);
}

void ctrl_break_handler(Library& lib, pc::Regs&) { abandon(lib); }

const char* critical_error_message(int code) {
  static const char* const kMessages[] = {
      " Write protect error  : ", " Unknown disk error   : ", " Drive not ready      : ",
      " Unknown command      : ", " Data error           : ", " Bad request length   : ",
      " Seek error           : ", " Unknown media type   : ", " Sector not found     : ",
      " Printer out of paper : ", " Write error          : ", " Read error           : ",
      " General failure      : ",
  };
  if (code >= 0 && code < int(std::size(kMessages))) return kMessages[code];
  return " Unspecified error    : ";
}

void critical_error_handler(Library& lib, pc::Regs& r) {
  lib.m.sti();
  int code = r.di & 0xFF;
  lib.dos.critical_code = code;
  uint8_t* saved = lib.dos.critical_row;
  static_assert(sizeof lib.dos.critical_row >= kScreenCols * 2 + 1);
  lib.dos.critical_cursor = cursor_get(lib);
  screen_save_rect(lib, saved, 0, kScreenCols - 1, 0, 24);
  screen_write_field(lib, "", kScreenCols - 1, 0, 24);
  console_goto(lib, 24, 0);
  console_printf(lib, "%s", critical_error_message(code));
  if (code == 1 || code == 5 || code == 7) {
    console_printf(lib, "Hit any key to abort.... ");
    pause_prompt(lib);
    abandon(lib);
  }
  console_printf(lib, "Hit 'A' to abort or 'R' to retry ");
  for (;;) {
    int c = console_getch(lib);
    if (c == 0) {
      console_getch(lib);  // the scan code of an extended key
    }
    c = char_upper(uint8_t(c));
    if (c == 'A') abandon(lib);
    if (c == 'R') break;
    console_putc(lib, 0x07);
  }
  screen_restore_rect(lib, saved, 0, kScreenCols - 1, 0, 24);
  cursor_set(lib, lib.dos.critical_cursor);
  r.al = kCritRetry;
}

}  // namespace kx::common
