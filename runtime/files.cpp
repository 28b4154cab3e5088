// Record files: READ, WRITE, CREATE and F_RESET on plain (NUL-terminated,
// delimited, fixed-length) and indexed files.  All file access goes through
// the common library's DOS wrappers on the machine, after waiting until DOS
// is free, so a procedure's file work never collides with the foreground
// program's DOS call.
#include <algorithm>
#include <cstring>

#include "common/library.h"
#include "runtime/events.h"
#include "image/opcodes.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

namespace {

using common::Library;

inline std::uint16_t rd16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

inline constexpr int kModeRead = 0, kModeReadWrite = 2;
inline constexpr int kSeekStart = 0, kSeekEnd = 2;
inline constexpr int kMaxIndexBlocks = 256;  // a 16-bit paragraph counter addresses no more
inline constexpr int kFirstCriticalError = 19, kLastCriticalCode = 12, kFailOnInt24 = 83;

bool seek_to(Library& lib, int handle, std::uint32_t pos, int method = kSeekStart) {
  return common::file_seek(lib, handle, std::uint16_t(pos), std::uint16_t(pos >> 16), method) >= 0;
}

int read_at(Library& lib, int handle, std::uint32_t pos, std::uint8_t* buf, std::size_t n) {
  if (!seek_to(lib, handle, pos)) return -1;
  return common::file_read(lib, handle, buf, std::uint16_t(n));
}

int write_at(Library& lib, int handle, std::uint32_t pos, const std::uint8_t* buf, std::size_t n) {
  if (!seek_to(lib, handle, pos)) return -1;
  return common::file_write(lib, handle, buf, std::uint16_t(n));
}

// The index type from the header after block 0: 2, the older 1, or 0 for a
// plain file.
int index_type(Library& lib, int handle) {
  std::uint8_t h[kHeaderSize] = {};
  if (read_at(lib, handle, kIndexBlock, h, kHeaderSize) != kHeaderSize) return 0;
  if (h[0] != 0x0D || h[1] != 0x00) return 0;
  if (std::memcmp(h + 2, kSignatureType2, 12) == 0) return 2;
  if (std::memcmp(h + 2, kSignatureType1, 12) == 0) return 1;
  return 0;
}

// Index entry of a record number: entries 253-255 of block 0 hold the
// counters and the header covers entries 256-263, so numbers from 253 on
// skip them.
int entry_of(int record) { return record < kReservedRecords ? record : record + kReservedSkip; }

std::uint32_t record_offset(std::uint16_t entry, int blocks) {
  return blocks <= 1 ? std::uint32_t(entry) * 16 + kIndexBlock
                     : std::uint32_t(entry) * 16 - 16 + std::uint32_t(kIndexBlock) * std::uint32_t(blocks);
}

std::uint16_t word_at(const std::uint8_t* block, int entry) {
  return std::uint16_t(block[2 * entry] | (block[2 * entry + 1] << 8));
}
void put_word(std::uint8_t* block, int entry, std::uint16_t v) {
  block[2 * entry] = std::uint8_t(v);
  block[2 * entry + 1] = std::uint8_t(v >> 8);
}

}  // namespace

// Every file operation first waits for a free DOS: through the runtime's
// DOS service, which holds the foreground's DOS calls while the flag is set
// and answers DOS's busy flag.  Without the resident program (no service
// behind the vector) the host says whether DOS is busy.
void Runtime::wait_dos_free() {
  const bool in_task = task_ && pc::Fiber::current() == task_.get();
  const std::uint8_t v = std::uint8_t(base_vector_ + common::vec::runtime_dos);
  const bool service = machine_.has_native(machine_.get_vector(v));
  auto busy = [&](bool hold) {
    if (!service) return host_->dos_busy();
    pc::Regs r;
    r.al = hold ? 1 : 0;
    machine_.interrupt(v, r);
    return r.al != 0;
  };
  while (busy(true) && in_task) {
    // A trigger or the event interval that wakes us meanwhile is kept for
    // the event check after this instruction, not lost.
    const std::int16_t reason = yield(1);
    if (reason != 0) event_pending_ = reason;
  }
  if (service) busy(false);
}

bool Runtime::critical_guarded(const std::function<void()>& work) {
  // Everything the guard changes comes back however the work ends (an
  // abandoned dialogue, or a task unwound from inside it).
  struct Scope {
    Runtime& rt;
    Library& lib;
    // The dialogue's checkpoint is ours for the duration; whatever was set
    // before is in force again afterwards.
    common::CheckpointRecord outer;
    bool dialogue, keys;
    Scope(Runtime& r, Library& l)
        : rt(r), lib(l), outer(l.checkpoint), dialogue(r.svc_->dialogue), keys(r.sched_.dialogue_keys) {
      // The dialogue reads the user's keys: no trigger may take them.
      rt.svc_->dialogue = rt.sched_.dialogue_keys = true;
      lib.dos.critical_code = -1;
      common::break_handlers_install(lib);
    }
    ~Scope() {
      common::break_handlers_restore(lib);
      rt.svc_->dialogue = dialogue;
      rt.sched_.dialogue_keys = keys;
      const std::uint64_t next_id = lib.checkpoint.next_id;
      lib.checkpoint = outer;
      lib.checkpoint.next_id = next_id;
    }
  };
  Library& lib = *lib_;
  bool abandoned = false;
  {
    Scope scope(*this, lib);
    common::checkpoint_set(lib, [&](int returns) {
      if (returns) {
        abandoned = true;
        return;
      }
      work();
    });
  }
  if (abandoned && lib.dos.critical_code >= 0) {
    // The foreground program gets its bottom line and cursor back.
    common::screen_restore_rect(lib, lib.dos.critical_row, 0, common::kScreenCols - 1, 0, 24);
    common::cursor_set(lib, lib.dos.critical_cursor);
  }
  return !abandoned;
}

// DOS's extended error codes follow the critical-error codes from 19 on
// (write protect 19, drive not ready 21, ...); Ctrl-Break abandons with
// "fail on INT 24" (83).
std::int16_t Runtime::critical_file_error() const {
  const int code = lib_->dos.critical_code;
  return std::int16_t(code >= 0 ? kFirstCriticalError + std::min(code, kLastCriticalCode) : kFailOnInt24);
}

std::string Runtime::full_path(std::string_view name) const {
  const bool absolute = (!name.empty() && name[0] == '\\') || (name.size() > 1 && name[1] == ':');
  std::string p = absolute ? std::string(name) : path_ + std::string(name);
  if (p.size() > kDoPathMax) p.resize(kDoPathMax);
  return p;
}

namespace {
// A device name (CON, PRN, AUX, NUL, ...) as a record file: WRITE sends
// the record to the device through DOS as a plain record (PRN prints it,
// CON shows it), without first reading the "file" to see whether it is
// indexed -- on CON that read held the procedure until the user typed a
// line, and ate it.  READ of a device and CREATE of one are refused with
// _FILE_ER = 5 (access denied): a device holds no records to read back.
constexpr int kDeviceRecordFile = 5;

int open_record_file(Library& lib, const std::string& name, bool for_writing, bool& device) {
  int h = common::file_open(lib, name.c_str(), for_writing ? kModeReadWrite : kModeRead);
  if (h < 0 && for_writing) h = common::file_create(lib, name.c_str());
  device = h >= 0 && common::file_is_device(lib, h);
  if (device && !for_writing) {
    common::file_close(lib, h);
    return -kDeviceRecordFile;
  }
  return h;
}

void close_file(Library& lib, RecordFile& f) {
  if (f.handle) common::file_close(lib, f.handle);
  f.handle = 0;
}
}  // namespace

void Runtime::services_reset() {
  Library& lib = *lib_;
  close_file(lib, svc_->rd);
  close_file(lib, svc_->wr);
  svc_->rd = RecordFile{};
  svc_->wr = RecordFile{};
  common::sound_stop(lib);
  svc_->beep_pos = 0;
  svc_->beep_pc = kNone;
}

// READ / WRITE: op k1..k5, w record, w file, w variable, w option, w value;
// index operands in that order.
Pc Runtime::op_record(Pc pc, const std::uint8_t* ip, std::uint8_t op) {
  const bool reading = op == op_byte(Opcode::READ);
  std::uint32_t cur = pc + 16;
  std::string s1, s2, s3;
  const std::int16_t record = eval_number(ip[1], rd16(ip + 6), cur);
  const std::string name = full_path(eval_string(ip[2], rd16(ip + 8), cur, s1));
  const std::uint8_t kv = ip[3];
  bool system = false;
  int var = -1;
  std::string value;
  if (reading) {
    if (kv & kind::variable)
      var = (kv & kind::numeric) ? resolve_number_var(kv, rd16(ip + 10), cur, system)
                                 : resolve_string_var(kv, rd16(ip + 10), cur);
    else if (kv & kind::indexed)
      eval_index(cur);
  } else {
    value = (kv & kind::numeric) ? number_to_text(eval_number(kv, rd16(ip + 10), cur))
                                 : std::string(eval_string(kv, rd16(ip + 10), cur, s2));
  }
  const std::int16_t option = std::int16_t(rd16(ip + 12));
  std::string delimiter;
  std::size_t fixed = 0;
  const std::uint8_t k5 = ip[5];
  if (option == -1) {
    if (k5 & kind::numeric)
      delimiter.assign(1, char(eval_number(k5, rd16(ip + 14), cur)));
    else
      delimiter = std::string(eval_string(k5, rd16(ip + 14), cur, s3));
  } else if (option != 0) {
    fixed = std::size_t(std::clamp<int>(eval_number(k5, rd16(ip + 14), cur), 0, int(kMaxFixedLength)));
  } else if (k5 & kind::indexed) {
    eval_index(cur);
  }

  wait_dos_free();
  Library& lib = *lib_;
  Services& s = *svc_;
  auto fail = [&](int code) {
    if (code) set_number(sv::FILE_ER, std::int16_t(code));
    if (event_pending_ <= 0) event_pending_ = -1;  // a trigger met while waiting stays first
  };
  auto close_both = [&] {
    close_file(lib, s.rd);
    close_file(lib, s.wr);
  };
  auto assign = [&](std::string_view rec) {
    if (var < 0) return;
    if (kv & kind::numeric) {
      const std::size_t skip = std::min(rec.find_first_not_of(' '), rec.size());
      store_number(1, var, system, text_to_number(rec.substr(skip)).value);
    } else {
      store_string(1, var, rec);
    }
  };

  const bool done = critical_guarded([&] {
    if (reading) {
      if (name != s.rd.name) {
        close_both();
        s.rd = RecordFile{};
        s.rd.name = name;
      }
      if (!s.rd.handle) {
        bool device = false;
        const int h = open_record_file(lib, name, false, device);
        if (h < 0) {
          assign({});
          fail(-h);
          return;
        }
        s.rd.handle = std::uint16_t(h);
        s.rd.type = index_type(lib, h);
      }
      set_number(sv::EOF_, 0);
      set_number(sv::FILE_ER, 0);
      std::vector<std::uint8_t> buf(kRecordBuffer);
      const int h = s.rd.handle;
      if (s.rd.type == 0) {
        const std::size_t want = fixed ? std::min(fixed, kRecordBuffer) : kRecordBuffer;
        const int got = read_at(lib, h, s.rd.pos, buf.data(), want);
        if (got < 0) {
          assign({});
          fail(-got);
          return;
        }
        if (got == 0) {
          set_number(sv::EOF_, 1);
          assign({});
          fail(0);
          return;
        }
        std::string_view all(reinterpret_cast<const char*>(buf.data()), std::size_t(got));
        std::string_view rec = all;
        std::size_t used = all.size();
        // A fixed record longer than the buffer is cut, but the position
        // steps over all of it so that the next record is read whole.
        if (fixed && used == want) used = fixed;
        if (!fixed) {
          const std::string_view end = delimiter.empty() ? std::string_view("\0", 1) : std::string_view(delimiter);
          const std::size_t at = all.find(end);
          if (at != std::string_view::npos) {
            rec = all.substr(0, at);
            used = at + end.size();
          }
        }
        s.rd.pos += std::uint32_t(used);
        assign(rec);
        return;
      }
      // Indexed: the record through its entry.
      const int number_wanted = record < 0 ? int(s.rd.pos) : record;
      std::uint8_t block0[kIndexBlock];
      int blocks = 0;
      if (read_at(lib, h, 0, block0, kIndexBlock) == kIndexBlock) blocks = word_at(block0, 253);
      if (s.rd.type == 1) blocks = 1;
      const int entry = entry_of(number_wanted);
      std::uint8_t e[2] = {0xFF, 0xFF};
      if (entry < blocks * kIndexEntries && (s.rd.type != 1 || number_wanted < kReservedRecords))
        read_at(lib, h, std::uint32_t(entry) * 2, e, 2);
      const std::uint16_t at = std::uint16_t(e[0] | (e[1] << 8));
      if (at == kNoRecord) {
        set_number(sv::EOF_, 1);
        assign({});
        fail(0);
        return;
      }
      std::uint8_t lw[2] = {0, 0};
      const std::uint32_t off = record_offset(at, blocks);
      int got = read_at(lib, h, off, lw, 2);
      std::size_t len = std::size_t(lw[0] | (lw[1] << 8));
      if (len == 0) len = 1;
      len = std::min(len, kRecordBuffer);
      if (got == 2) got = common::file_read(lib, h, buf.data(), std::uint16_t(len));
      if (got < 0) {
        assign({});
        fail(-got);
        return;
      }
      s.rd.pos = std::uint32_t(number_wanted + 1);
      assign(std::string_view(reinterpret_cast<const char*>(buf.data()), std::size_t(got)));
      return;
    }

    // WRITE.  The read file is closed but keeps its name and position, so a
    // procedure that copies records from one file to another reads on from
    // where it was when it reopens it.
    if (name != s.wr.name) {
      close_both();
      s.wr = RecordFile{};
      s.wr.name = name;
    }
    if (!s.wr.handle) {
      bool device = false;
      const int h = open_record_file(lib, name, true, device);
      if (h < 0) {
        fail(-h);
        return;
      }
      s.wr.handle = std::uint16_t(h);
      s.wr.device = device;
      s.wr.type = device ? 0 : index_type(lib, h);
    }
    const int h = s.wr.handle;
    auto write_failed = [&](int code) {
      close_both();
      fail(code > 0 ? code : 0x1D);  // a short write counts as a write fault
    };
    if (s.wr.type == 0) {
      std::string bytes = value;
      if (fixed)
        bytes.resize(fixed, '\0');
      else
        bytes += delimiter.empty() ? std::string(1, '\0') : delimiter;
      if (!s.wr.device && !seek_to(lib, h, 0, kSeekEnd)) return write_failed(0x19);
      const int put = common::file_write(lib, h, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         std::uint16_t(bytes.size()));
      if (put != int(bytes.size())) write_failed(put < 0 ? -put : 0);
      return;
    }
    // Indexed: the next record number gets the next free paragraph.
    std::uint8_t block0[kIndexBlock];
    if (read_at(lib, h, 0, block0, kIndexBlock) != kIndexBlock) return write_failed(0x1E);
    const int blocks = s.wr.type == 1 ? 1 : std::max<int>(1, word_at(block0, 253));
    const int count = word_at(block0, 254);
    const std::uint16_t free = word_at(block0, 255);
    const int entry = entry_of(count);
    if (entry >= blocks * kIndexEntries || (s.wr.type == 1 && count >= kReservedRecords)) {
      close_both();
      fail(kFileErrIndexFull);
      return;
    }
    const std::size_t len = std::min(value.size(), kMaxStringLength);
    // Paragraphs the record takes; the padding fills exactly these, so the
    // next record starts where the free counter says.
    const std::size_t paragraphs = (len + 2) / 16 + 1;
    std::vector<std::uint8_t> rec(paragraphs * 16, 0);
    rec[0] = std::uint8_t(len);
    rec[1] = std::uint8_t(len >> 8);
    if (len) std::memcpy(rec.data() + 2, value.data(), len);
    // The free counter is a 16-bit paragraph number and 0xFFFF means "no
    // record": a record that would carry it past that would wrap round onto
    // the index, so the file counts as full.
    if (std::uint32_t(free) + paragraphs > kNoRecord) {
      close_both();
      fail(kFileErrIndexFull);
      return;
    }
    const std::uint32_t off = record_offset(free, blocks);
    if (write_at(lib, h, off, rec.data(), rec.size()) != int(rec.size())) return write_failed(0);
    put_word(block0, 254, std::uint16_t(count + 1));
    put_word(block0, 255, std::uint16_t(free + paragraphs));
    if (entry < kIndexEntries) {
      put_word(block0, entry, free);
    } else {
      std::uint8_t e[2] = {std::uint8_t(free), std::uint8_t(free >> 8)};
      if (write_at(lib, h, std::uint32_t(entry) * 2, e, 2) != 2) return write_failed(0);
    }
    if (write_at(lib, h, 0, block0, kIndexBlock) != kIndexBlock) write_failed(0);
  });
  if (!done) {
    // The user abandoned a critical error: the operation failed like any
    // other file error, and both files are let go.
    const std::int16_t code = critical_file_error();
    critical_guarded(close_both);
    s.rd.handle = s.wr.handle = 0;
    if (reading) assign({});
    fail(code);
  }
  return cur;
}

// CREATE: op f (file kind low, index kind high), w file, w index blocks.
Pc Runtime::op_create(Pc pc, const std::uint8_t* ip) {
  std::uint32_t cur = pc + 6;
  std::string scratch;
  const std::string name = full_path(eval_string(ip[1] & 0x0F, rd16(ip + 2), cur, scratch));
  int blocks = eval_number(ip[1] >> 4, rd16(ip + 4), cur);
  wait_dos_free();
  Library& lib = *lib_;
  Services& s = *svc_;
  auto fail = [&](int code) {
    set_number(sv::FILE_ER, std::int16_t(code));
    if (event_pending_ <= 0) event_pending_ = -1;  // a trigger met while waiting stays first
  };
  int h = -1;
  const bool done = critical_guarded([&] {
    // Emptying a file we hold open would leave stale positions behind; the
    // read file keeps its place when it is another file.
    if (name == s.rd.name || name == s.wr.name) {
      close_file(lib, s.rd);
      close_file(lib, s.wr);
      if (name == s.rd.name) s.rd.pos = 0;
    }
    h = common::file_create(lib, name.c_str());
    if (h >= 0 && common::file_is_device(lib, h)) {
      common::file_close(lib, h);
      h = -kDeviceRecordFile;
    }
    if (h < 0) return fail(-h);
    if (blocks != 0) {
      blocks = blocks < 0 ? 1 : std::min(blocks, kMaxIndexBlocks);
      std::uint8_t block[kIndexBlock];
      std::memset(block, 0xFF, sizeof block);
      put_word(block, 253, std::uint16_t(blocks));
      put_word(block, 254, 0);
      put_word(block, 255, 1);
      bool ok = common::file_write(lib, h, block, kIndexBlock) == kIndexBlock;
      std::memset(block, 0xFF, sizeof block);
      for (int i = 1; i < blocks && ok; ++i) ok = common::file_write(lib, h, block, kIndexBlock) == kIndexBlock;
      std::uint8_t header[kHeaderSize] = {0x0D, 0x00};
      std::memcpy(header + 2, kSignatureType2, 12);
      ok = ok && write_at(lib, h, kIndexBlock, header, kHeaderSize) == kHeaderSize;
      if (!ok) fail(0x1D);
    }
    common::file_close(lib, h);
    h = -1;
  });
  if (!done) {
    const std::int16_t code = critical_file_error();
    if (h >= 0) critical_guarded([&] { common::file_close(lib, h); });
    s.rd.handle = s.wr.handle = 0;
    fail(code);
  }
  return cur;
}

Pc Runtime::op_f_reset(Pc pc, const std::uint8_t* ip) {
  std::uint32_t cur = pc + 4;
  std::string scratch;
  const std::string name = full_path(eval_string(ip[1] & 0x0F, rd16(ip + 2), cur, scratch));
  Services& s = *svc_;
  if (name == s.rd.name || name == s.wr.name) {
    wait_dos_free();
    critical_guarded([&] {
      close_file(*lib_, s.rd);
      close_file(*lib_, s.wr);
    });
    s.rd.handle = s.wr.handle = 0;
    if (name == s.rd.name) s.rd = RecordFile{};
    if (name == s.wr.name) s.wr = RecordFile{};
  }
  set_number(sv::EOF_, 0);
  set_number(sv::FILE_ER, 0);
  if (event_pending_ <= 0) event_pending_ = -1;  // a trigger met while waiting stays first
  return cur;
}

}  // namespace kx::runtime
