// INT 21: unpacks the registers of each function, calls the service and
// packs the result the way DOS returns it (carry and AX = error code on
// failure, kept for 59).
#include <array>

#include "pc/dos/dos.h"

namespace pc::dos {

namespace {

void ok(Regs& r) { r.set_carry(false); }

// What 59 adds to an error code: its class, the action a program should
// take and where it happened.
struct ErrorInfo {
  uint16_t code;
  uint8_t error_class, action, locus;
};
namespace cls {
enum : uint8_t { out_of_resource = 1, authorization = 3, hardware = 5, application = 7, not_found = 8,
                 bad_format = 9, media = 11, exists = 12, unknown = 13 };
}
namespace act {
enum : uint8_t { user = 3, abort = 4, immediate_abort = 5, retry_after_user = 7 };
}
namespace loc {
enum : uint8_t { unknown = 1, block_device = 2, memory = 5 };
}
constexpr std::array kErrorInfo = {
    ErrorInfo{err::invalid_function, cls::application, act::abort, loc::unknown},
    ErrorInfo{err::file_not_found, cls::not_found, act::user, loc::block_device},
    ErrorInfo{err::path_not_found, cls::not_found, act::user, loc::block_device},
    ErrorInfo{err::too_many_open_files, cls::out_of_resource, act::abort, loc::unknown},
    ErrorInfo{err::access_denied, cls::authorization, act::user, loc::unknown},
    ErrorInfo{err::invalid_handle, cls::application, act::abort, loc::unknown},
    ErrorInfo{err::arena_trashed, cls::application, act::immediate_abort, loc::memory},
    ErrorInfo{err::insufficient_memory, cls::out_of_resource, act::abort, loc::memory},
    ErrorInfo{err::invalid_block, cls::application, act::abort, loc::memory},
    ErrorInfo{err::bad_environment, cls::application, act::abort, loc::memory},
    ErrorInfo{err::bad_format, cls::bad_format, act::user, loc::unknown},
    ErrorInfo{err::invalid_access, cls::application, act::abort, loc::unknown},
    ErrorInfo{err::invalid_data, cls::bad_format, act::abort, loc::unknown},
    ErrorInfo{err::invalid_drive, cls::not_found, act::user, loc::block_device},
    ErrorInfo{err::current_directory, cls::authorization, act::user, loc::block_device},
    ErrorInfo{err::not_same_device, cls::unknown, act::user, loc::block_device},
    ErrorInfo{err::no_more_files, cls::not_found, act::user, loc::block_device},
    ErrorInfo{err::write_protect, cls::media, act::retry_after_user, loc::block_device},
    ErrorInfo{err::not_ready, cls::hardware, act::retry_after_user, loc::block_device},
    ErrorInfo{err::write_fault, cls::media, act::abort, loc::block_device},
    ErrorInfo{err::read_fault, cls::media, act::abort, loc::block_device},
    ErrorInfo{err::general_failure, cls::unknown, act::abort, loc::block_device},
    ErrorInfo{err::file_exists, cls::exists, act::user, loc::block_device},
    ErrorInfo{err::fail_on_int24, cls::unknown, act::abort, loc::unknown},
};
// The other critical errors (codes 19-31 that have no name here) are media
// errors on the disk.
ErrorInfo error_info(uint16_t code) {
  for (const ErrorInfo& e : kErrorInfo)
    if (e.code == code) return e;
  if (code >= err::write_protect && code <= err::general_failure)
    return {code, cls::media, act::abort, loc::block_device};
  return {code, cls::unknown, act::abort, loc::unknown};
}

}  // namespace

void Dos::int21(Regs& r) {
  // DOS runs with interrupts enabled, so the clock and the keyboard go on
  // while a call waits.
  m_.sti();
  InDosScope busy(*this);
  Memory& mem = m_.mem;
  FarPtr dsdx{r.ds, r.dx};
  auto fail = [this](Regs& regs, uint16_t code) {
    regs.ax = code;
    regs.set_carry(true);
    last_error_ = code;
  };
  auto result = [&fail](Regs& regs, uint16_t e) {
    if (e)
      fail(regs, e);
    else
      ok(regs);
  };
  // A function or subfunction this DOS does not have (sub < 0: none).
  auto unknown = [this](Regs& regs, int sub) {
    m_.unsupported(0x21, regs.ah, sub, regs);
    last_error_ = err::invalid_function;
  };
  switch (r.ah) {
    case 0x00:  // the oldest way to end a program, the same as INT 20
      if (!may_terminate()) { fail(r, err::invalid_function); break; }
      busy.leave();
      terminate(0, term::normal);
    case 0x01: r.al = con_read(true, true); break;
    case 0x02: con_out(r.dl); r.al = r.dl; break;
    // The serial port has nothing attached: input reads as the end of a
    // file, output goes nowhere, as through a handle on AUX.
    case 0x03: r.al = 0x1A; break;
    case 0x04: break;
    // A byte for the printer; a printer that times out loses it (the call
    // has no way to say so).
    case 0x05: prn_out(r.dl); break;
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
    case 0x1B: case 0x1C: {
      // Allocation information of the current drive (1B) or drive DL (1C):
      // the geometry of 36 and, at DS:BX, the media byte.
      uint16_t free_clusters = 0, clusters = 0;
      const uint8_t which = r.ah == 0x1B ? 0 : r.dl;
      if (disk_space(which, free_clusters, clusters)) { r.al = 0xFF; break; }
      const int d = which == 0 ? drive_ : which - 1;
      const FarPtr media{kKernelSeg, kMediaIdOff};
      mem.write8(media, d < 2 ? kMediaFloppy : kMediaFixed);
      r.al = uint8_t(kSectorsPerCluster);
      r.cx = kBytesPerSector;
      r.dx = clusters;
      r.ds = media.seg;
      r.bx = media.off;
      break;
    }
    case 0x25: m_.set_vector(r.al, dsdx); break;
    case 0x29: {
      // Parse a file name into an FCB: AL 0 plain, 1 wildcards, FF bad drive.
      std::array<uint8_t, 12> fcb{};
      const FarPtr text{r.ds, r.si}, block{r.es, r.di};
      mem.read_block(block.linear(), fcb.data(), fcb.size());
      std::string in(kMaxPath, '\0');
      for (size_t i = 0; i < in.size(); ++i) in[i] = char(mem.read8(text + uint16_t(i)));
      FcbName parsed = parse_fcb_name(in, r.al, fcb);
      mem.write_block(block.linear(), parsed.fcb.data(), parsed.fcb.size());
      r.si = uint16_t(r.si + parsed.used);
      const bool bad_drive = parsed.drive && (parsed.drive > 26 || !drive(parsed.drive - 1));
      r.al = bad_drive ? 0xFF : parsed.wildcards ? 0x01 : 0x00;
      break;
    }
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
      const uint64_t cs = hundredths_since_midnight();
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
      set_hundredths_since_midnight(((uint64_t(r.ch) * 60 + r.cl) * 60 + r.dh) * 100 + r.dl);
      r.al = 0;
      break;
    }
    case 0x2E: verify_ = r.al & 1; break;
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
      switch (r.al) {
        case 0x00: r.dl = break_check_; break;
        case 0x01: break_check_ = r.dl & 1; break;
        case 0x02: {
          const bool was = break_check_;
          break_check_ = r.dl & 1;
          r.dl = was;
          break;
        }
        case 0x05: r.dl = 3; break;  // booted from C:
        case 0x06:                   // the true version: no ROM, no high memory
          r.bl = kDosMajor;
          r.bh = kDosMinor;
          r.dx = 0;
          break;
        default: unknown(r, r.al); break;
      }
      break;
    case 0x34: r.es = kKernelSeg; r.bx = kInDosOff; break;
    case 0x35: {
      FarPtr v = m_.get_vector(r.al);
      r.es = v.seg;
      r.bx = v.off;
      break;
    }
    case 0x36: {
      uint16_t free_clusters = 0, clusters = 0;
      if (disk_space(r.dl, free_clusters, clusters)) { r.ax = 0xFFFF; break; }  // no carry: AX says it
      r.ax = kSectorsPerCluster;
      r.cx = kBytesPerSector;
      r.bx = free_clusters;
      r.dx = clusters;
      break;
    }
    case 0x37:
      if (r.al == 0x00) { r.al = 0; r.dl = '/'; }  // the switch character
      else if (r.al == 0x01) r.al = 0;            // set: DOS 5 keeps '/'
      else unknown(r, r.al);
      break;
    case 0x38:
      // Country information: the United States only.  DX = FFFF sets the
      // country instead of reading it.
      if (r.dx == 0xFFFF) {
        const uint16_t want = r.al == 0xFF ? r.bx : r.al;
        result(r, want == kCountryUsa ? 0 : err::file_not_found);
        break;
      }
      if (r.al != 0x00 && !(r.al == 0xFF ? r.bx == kCountryUsa : r.al == kCountryUsa)) {
        fail(r, err::file_not_found);  // DOS's answer for a country it has no table of
        break;
      }
      country_info(dsdx);
      r.bx = kCountryUsa;
      r.ax = kCountryUsa;
      ok(r);
      break;
    case 0x39: result(r, mkdir(dsdx)); break;
    case 0x3A: result(r, rmdir(dsdx)); break;
    case 0x3B: result(r, chdir(dsdx)); break;
    case 0x3C: {
      uint16_t h = 0;
      uint16_t e = create(dsdx, r.cl, h);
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
    case 0x43:
      if (r.al == 0x00) {
        uint8_t a = 0;
        uint16_t e = get_attributes(dsdx, a);
        if (e) { fail(r, e); break; }
        r.cx = a;
        r.ax = a;
        ok(r);
      } else if (r.al == 0x01) {
        result(r, set_attributes(dsdx, r.cx));
      } else {
        unknown(r, r.al);
      }
      break;
    case 0x44: {
      // IOCTL for the console, the other devices and files.
      uint16_t e = 0;
      switch (r.al) {
        case 0x00: {
          uint16_t info = 0;
          e = device_info(r.bx, info);
          if (!e) r.dx = r.ax = info;
          break;
        }
        case 0x01: e = set_device_info(r.bx, r.dx); break;
        case 0x02: case 0x03: case 0x04: case 0x05:
          e = err::invalid_function;  // no driver here takes control strings
          break;
        case 0x06: case 0x07: {
          uint8_t status = 0;
          e = r.al == 0x06 ? input_status(r.bx, status) : output_status(r.bx, status);
          if (!e) r.al = status;
          break;
        }
        case 0x08: {
          bool yes = false;
          e = removable(r.bl, yes);
          if (!e) r.ax = yes ? 0 : 1;
          break;
        }
        case 0x09: {  // a local drive
          bool yes = false;
          e = removable(r.bl, yes);
          if (!e) r.dx = 0;
          break;
        }
        case 0x0A:  // a local handle
          e = sft_of(r.bx) < 0 ? err::invalid_handle : 0;
          if (!e) r.dx = 0;
          break;
        case 0x0B: break;  // sharing retries: nothing is shared
        case 0x0E: case 0x0F: {  // one letter per drive
          bool yes = false;
          e = removable(r.bl, yes);
          if (!e) r.al = 0;
          break;
        }
        default: unknown(r, r.al); return;
      }
      result(r, e);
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
      uint16_t e = arena_.allocate(r.bx, psp_, seg, largest, Arena::Fit(strategy_ & 3));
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
      if (r.al != 0x00 && r.al != 0x03) { fail(r, err::invalid_function); break; }
      std::string name = mem.read_string(dsdx, kMaxPath + 1);
      if (name.size() >= size_t(kMaxPath)) { fail(r, err::path_not_found); break; }
      result(r, r.al == 0x03 ? load_overlay(name, {r.es, r.bx}) : exec(name, {r.es, r.bx}));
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
    case 0x54: r.al = verify_; break;
    case 0x51: case 0x62: r.bx = psp_; break;
    case 0x52: r.es = kKernelSeg; r.bx = kListOfListsOff; break;
    case 0x56: result(r, rename(dsdx, {r.es, r.di})); break;
    case 0x57: {
      if (r.al > 0x01) { unknown(r, r.al); break; }
      uint16_t time = r.cx, date = r.dx;
      uint16_t e = file_date(r.bx, r.al == 0x01, time, date);
      if (e) { fail(r, e); break; }
      r.cx = time;
      r.dx = date;
      ok(r);
      break;
    }
    case 0x5A: case 0x5B: {
      uint16_t h = 0;
      uint16_t e = r.ah == 0x5A ? create_temporary(dsdx, r.cl, h) : create(dsdx, r.cl, h, 2, true);
      if (e) { fail(r, e); break; }
      r.ax = h;
      ok(r);
      break;
    }
    case 0x66:  // code page 437, the only one there is
      if (r.al == 0x01) {
        r.bx = r.dx = kCodePage;
        ok(r);
      } else if (r.al == 0x02) {
        result(r, r.bx == kCodePage ? 0 : err::file_not_found);
      } else {
        unknown(r, r.al);
      }
      break;
    case 0x67: result(r, set_handle_count(r.bx)); break;
    case 0x6C: {
      if (r.al != 0x00) { unknown(r, r.al); break; }
      uint16_t h = 0, taken = 0;
      uint16_t e = open_extended({r.ds, r.si}, r.bx, r.cl, r.dx, h, taken);
      if (e) { fail(r, e); break; }
      r.ax = h;
      r.cx = taken;
      ok(r);
      break;
    }
    case 0x58:
      // The allocation strategy.  There is no upper memory: the "high"
      // strategies (0x40, 0x80) take conventional memory, and the upper
      // memory link stays off.
      switch (r.al) {
        case 0x00: r.ax = strategy_; ok(r); break;
        case 0x01:
          if ((r.bx & 3) == 3 || ((r.bx & ~3) != 0 && (r.bx & ~3) != 0x40 && (r.bx & ~3) != 0x80)) {
            fail(r, err::invalid_function);
            break;
          }
          strategy_ = r.bx;
          ok(r);
          break;
        case 0x02: r.al = 0; ok(r); break;
        case 0x03: result(r, r.bx == 0 ? 0 : err::invalid_function); break;
        default: unknown(r, r.al); break;
      }
      break;
    case 0x59: {
      const ErrorInfo info = error_info(last_error_);
      r.ax = last_error_;
      r.bh = info.error_class;
      r.bl = info.action;
      r.ch = info.locus;
      break;
    }
    case 0x68:  // commit a file: writes go straight to the host already
      result(r, sft_of(r.bx) < 0 ? err::invalid_handle : 0);
      break;
    default: unknown(r, -1); break;
  }
}

}  // namespace pc::dos
