// INT 21: unpacks the registers of each function, calls the service and
// packs the result the way DOS returns it (carry and AX = error code on
// failure).
#include <sys/statvfs.h>

#include "pc/dos/dos.h"

namespace pc::dos {

namespace {
void fail(Regs& r, uint16_t code) {
  r.ax = code;
  r.set_carry(true);
}
void ok(Regs& r) { r.set_carry(false); }
void result(Regs& r, uint16_t e) {
  if (e)
    fail(r, e);
  else
    ok(r);
}
}  // namespace

void Dos::int21(Regs& r) {
  // DOS runs with interrupts enabled, so the clock and the keyboard go on
  // while a call waits.
  m_.sti();
  InDosScope busy(*this);
  Memory& mem = m_.mem;
  FarPtr dsdx{r.ds, r.dx};
  switch (r.ah) {
    case 0x01: r.al = con_read(true, true); break;
    case 0x02: con_out(r.dl); r.al = r.dl; break;
    case 0x06:
      if (r.dl == 0xFF) r.al = con_direct(r);
      else { con_out(r.dl); r.al = r.dl; }
      break;
    case 0x07: r.al = con_read(false, false); break;
    case 0x08: r.al = con_read(false, true); break;
    case 0x09: {
      for (uint16_t i = 0; i < 0xFFFF; ++i) {
        uint8_t c = mem.read8(dsdx + i);
        if (c == '$') break;
        con_out(c);
      }
      r.al = '$';
      break;
    }
    case 0x0A: line_input(dsdx); break;
    case 0x0B: {
      if (break_pending_) { raise_break(); }
      if (scan_pending_) { r.al = 0xFF; break; }
      if (con_key_ready()) {
        Regs k;
        k.ah = 0x01;
        m_.interrupt(0x16, k);
        if (k.al == 0x03) {  // a waiting Ctrl-C is taken here
          k.ah = 0x00;
          m_.interrupt(0x16, k);
          raise_break();
          r.al = 0x00;
          break;
        }
        r.al = 0xFF;
      } else {
        r.al = 0x00;  // the BIOS test has idled already
      }
      break;
    }
    case 0x0C: {
      // Flush the type-ahead, then the input function in AL.
      scan_pending_ = false;
      con_line_.clear();
      while (con_key_ready()) {
        Regs k;
        k.ah = 0x00;
        m_.interrupt(0x16, k);
      }
      uint8_t fn = r.al;
      if (fn == 0x01 || fn == 0x06 || fn == 0x07 || fn == 0x08 || fn == 0x0A) {
        r.ah = fn;
        busy.leave();
        int21(r);
        busy.reenter();
        r.ah = 0x0C;
      } else {
        r.al = 0;
      }
      break;
    }
    case 0x0D: break;  // writes go straight to the host: nothing is buffered
    case 0x0E:
      if (r.dl < 26 && drives_[r.dl]) drive_ = r.dl;
      r.al = kLastDrive;
      break;
    case 0x19: r.al = uint8_t(drive_); break;
    case 0x1A: dta_ = dsdx; break;
    case 0x25: m_.set_vector(r.al, dsdx); break;
    case 0x2A: {
      int y, mo, d, dow;
      get_date(y, mo, d, dow);
      r.cx = uint16_t(y);
      r.dh = uint8_t(mo);
      r.dl = uint8_t(d);
      r.al = uint8_t(dow);
      break;
    }
    case 0x2B: r.al = set_date(r.cx, r.dh, r.dl) ? 0x00 : 0xFF; break;
    case 0x2C: {
      uint64_t ticks = mem.read32(bda::at(bda::tick_count).linear());
      uint64_t cs = ticks * 65536 * 100 / kPitHz;  // hundredths since midnight
      r.ch = uint8_t(cs / 360000 % 24);
      r.cl = uint8_t(cs / 6000 % 60);
      r.dh = uint8_t(cs / 100 % 60);
      r.dl = uint8_t(cs % 100);
      break;
    }
    case 0x2D: {
      // Set time: the BIOS tick count since midnight, which 0x2C reads back.
      if (r.ch > 23 || r.cl > 59 || r.dh > 59 || r.dl > 99) {
        r.al = 0xFF;
        break;
      }
      const uint64_t cs = ((uint64_t(r.ch) * 60 + r.cl) * 60 + r.dh) * 100 + r.dl;
      mem.write32(bda::at(bda::tick_count).linear(), uint32_t(cs * kPitHz / (65536 * 100)));
      r.al = 0;
      break;
    }
    case 0x2F: r.es = dta_.seg; r.bx = dta_.off; break;
    case 0x30:
      r.al = kDosMajor;
      r.ah = kDosMinor;
      r.bh = 0xFF;
      r.bl = 0;
      r.cx = 0;
      break;
    case 0x31: {
      if (!may_stay_resident()) { fail(r, err::invalid_function); break; }
      uint16_t paras = r.dx;
      uint8_t code = r.al;
      busy.leave();  // staying resident leaves DOS for good
      stay_resident(paras, code);
      busy.reenter();
      break;
    }
    case 0x33:
      if (r.al == 0x00) r.dl = 0;
      else if (r.al == 0x05) r.dl = 3;  // booted from C:
      break;
    case 0x34: r.es = kKernelSeg; r.bx = kInDosOff; break;
    case 0x35: {
      FarPtr v = m_.get_vector(r.al);
      r.es = v.seg;
      r.bx = v.off;
      break;
    }
    case 0x36: {
      int d = r.dl == 0 ? drive_ : r.dl - 1;
      HostDrive* drv = drive(d);
      if (!drv) { r.ax = 0xFFFF; break; }
      if (!drv->ready()) {
        if (critical(d, crit::not_ready, false, crit::ah_area_dir) == crit::retry && drv->ready()) {}
        if (!drv->ready()) { r.ax = 0xFFFF; break; }
      }
      struct statvfs sv {};
      uint64_t free_bytes = 0, total = 0;
      if (::statvfs(drv->root().c_str(), &sv) == 0) {
        free_bytes = uint64_t(sv.f_bavail) * sv.f_frsize;
        total = uint64_t(sv.f_blocks) * sv.f_frsize;
      }
      // The drive's limit bounds both.
      free_bytes = std::min(free_bytes, drv->room());
      if (drv->limit()) total = std::min(total, drv->limit());
      // 32 KiB clusters of 64 sectors, within what 16 bits can count.
      r.ax = 64;
      r.cx = 512;
      r.bx = uint16_t(std::min<uint64_t>(free_bytes / 32768, 0xFFFF));
      r.dx = uint16_t(std::min<uint64_t>(total / 32768, 0xFFFF));
      break;
    }
    case 0x39: result(r, mkdir(dsdx)); break;
    case 0x3A: result(r, rmdir(dsdx)); break;
    case 0x3B: result(r, chdir(dsdx)); break;
    case 0x3C: {
      if (r.cx & (attr::volume | attr::directory)) { fail(r, err::access_denied); break; }
      uint16_t h = 0;
      uint16_t e = create(dsdx, h);
      if (e) { fail(r, e); break; }
      r.ax = h;
      ok(r);
      break;
    }
    case 0x3D: {
      uint16_t h = 0;
      uint16_t e = open(dsdx, r.al, h);
      if (e) { fail(r, e); break; }
      r.ax = h;
      ok(r);
      break;
    }
    case 0x3E: result(r, close(r.bx)); break;
    case 0x3F: case 0x40: {
      uint16_t done = 0;
      uint16_t e = r.ah == 0x3F ? read(r.bx, dsdx, r.cx, done) : write(r.bx, dsdx, r.cx, done);
      if (e) { fail(r, e); break; }
      r.ax = done;
      ok(r);
      break;
    }
    case 0x41: result(r, remove(dsdx)); break;
    case 0x42: {
      uint32_t pos = 0;
      uint16_t e = seek(r.bx, r.al, int32_t((uint32_t(r.cx) << 16) | r.dx), pos);
      if (e) { fail(r, e); break; }
      r.dx = uint16_t(pos >> 16);
      r.ax = uint16_t(pos);
      ok(r);
      break;
    }
    case 0x44: {
      if (r.al == 0x00) {
        uint16_t info = 0;
        uint16_t e = device_info(r.bx, info);
        if (e) { fail(r, e); break; }
        r.dx = info;
        r.ax = info;
        ok(r);
      } else if (r.al == 0x01) {
        result(r, sft_of(r.bx) < 0 ? err::invalid_handle : 0);
      } else {
        fail(r, err::invalid_function);
      }
      break;
    }
    case 0x45: case 0x46: {
      int s = sft_of(r.bx);
      if (s < 0) { fail(r, err::invalid_handle); break; }
      if (r.ah == 0x45) {
        uint16_t h = 0;
        uint16_t e = new_handle(s, h);
        if (e) { fail(r, e); break; }
        r.ax = h;
      } else {
        if (r.cx >= jft_size()) { fail(r, err::invalid_handle); break; }
        if (r.cx == r.bx) { ok(r); break; }  // closing it first would lose the file
        if (sft_of(r.cx) >= 0) close(r.cx);
        mem.write8(jft() + r.cx, uint8_t(s));
        ++sft_[size_t(s)].refs;
      }
      ok(r);
      break;
    }
    case 0x47: result(r, getcwd(r.dl, {r.ds, r.si})); break;
    case 0x48: {
      uint16_t seg = 0, largest = 0;
      uint16_t e = arena_.allocate(r.bx, psp_, seg, largest);
      if (e) { fail(r, e); r.bx = largest; break; }
      r.ax = seg;
      ok(r);
      break;
    }
    case 0x49: result(r, arena_.release(r.es)); break;
    case 0x4A: {
      uint16_t largest = 0;
      uint16_t e = arena_.resize(r.es, r.bx, largest);
      if (e) { fail(r, e); if (e == err::insufficient_memory) r.bx = largest; break; }
      if (r.es == psp_) mem.write16({psp_, psp::mem_top}, uint16_t(psp_ + r.bx));
      ok(r);
      break;
    }
    case 0x4B: {
      if (r.al != 0x00) { fail(r, err::invalid_function); break; }
      std::string name = mem.read_string(dsdx, kMaxPath + 1);
      if (name.size() >= size_t(kMaxPath)) { fail(r, err::path_not_found); break; }
      result(r, exec(name, {r.es, r.bx}));
      break;
    }
    case 0x4C:
      if (!may_terminate()) { fail(r, err::invalid_function); break; }
      busy.leave();
      terminate(r.al, term::normal);
    case 0x4D:
      r.ax = return_code_;
      return_code_ = 0;  // DOS hands the code out once
      break;
    case 0x4E: result(r, find_first(dsdx, uint8_t(r.cx))); break;
    case 0x4F: result(r, find_next()); break;
    case 0x50: psp_ = r.bx; break;
    case 0x51: case 0x62: r.bx = psp_; break;
    case 0x52: r.es = kKernelSeg; r.bx = kListOfListsOff; break;
    case 0x56: result(r, rename(dsdx, {r.es, r.di})); break;
    default:
      r.al = 0;  // unknown functions return AL = 0, as DOS does
      break;
  }
}

}  // namespace pc::dos
