// File, directory and handle services.  Paths are resolved to drive and
// components here (names.h), then handed to the drive backend; host errors
// that DOS would treat as critical go to INT 24 and its answer decides
// between another try and failing the call.
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/dos/dos.h"

namespace pc::dos {

template <class F>
uint16_t Dos::with_retry(int drive, bool write, uint8_t area, F&& op) {
  if (write) ++disk_changes_;
  for (;;) {
    uint16_t r = op();
    if (!is_critical(r)) return r;
    if (critical(drive, uint8_t(r & 0xFF), write, area) == crit::retry) continue;
    return err::fail_on_int24;
  }
}

namespace {
constexpr uint16_t kNotReady = kCritical | crit::not_ready;
}

uint16_t Dos::resolve(std::string_view text, LastPart last, DosPath& out, HostDrive*& drv) {
  uint16_t e = parse_path(text, drive_, [this](int d) { return cwd_parts(d); }, last, out);
  if (e) return e;
  drv = drive(out.drive);
  if (!drv) return err::path_not_found;
  return 0;
}

uint16_t Dos::resolve(FarPtr name, LastPart last, DosPath& out, HostDrive*& drv) {
  std::string s = m_.mem.read_string(name, kMaxPath + 1);
  if (s.size() >= size_t(kMaxPath)) return err::path_not_found;
  return resolve(std::string_view(s), last, out, drv);
}

int Dos::device_of(const DosPath& p) const {
  if (p.parts.empty()) return -1;
  std::string base = p.parts.back().substr(0, p.parts.back().find('.'));
  using K = OpenFile::Kind;
  if (base == "CON") return int(K::con);
  if (base == "AUX" || base == "COM1") return int(K::aux);
  if (base == "PRN" || base == "LPT1") return int(K::prn);
  if (base == "NUL") return int(K::nul);
  return -1;
}

FarPtr Dos::jft() const { return m_.mem.read_far({psp_, psp::jft_ptr}); }
int Dos::jft_size() const { return std::min<int>(m_.mem.read16({psp_, psp::jft_size}), 255); }

int Dos::sft_of(uint16_t handle) const {
  if (handle >= jft_size()) return -1;
  uint8_t s = m_.mem.read8(jft() + handle);
  if (s == kClosedHandle || s >= sft_.size() || sft_[s].refs <= 0) return -1;
  return s;
}

uint16_t Dos::new_handle(int sft, uint16_t& handle) {
  FarPtr t = jft();
  for (int h = 0; h < jft_size(); ++h) {
    if (m_.mem.read8(t + h) == kClosedHandle) {
      m_.mem.write8(t + h, uint8_t(sft));
      ++sft_[size_t(sft)].refs;
      handle = uint16_t(h);
      return 0;
    }
  }
  return err::too_many_open_files;
}

namespace {
// A free system file table slot above the three standard devices, or -1.
template <class V>
int free_slot(const V& sft) {
  for (size_t i = 3; i < sft.size(); ++i)
    if (sft[i].refs <= 0) return int(i);
  return -1;
}
bool jft_has_room(const Memory& mem, FarPtr t, int n) {
  for (int h = 0; h < n; ++h)
    if (mem.read8(t + h) == kClosedHandle) return true;
  return false;
}
}  // namespace

uint16_t Dos::open(FarPtr name, uint8_t mode, uint16_t& handle) {
  std::string s = m_.mem.read_string(name, kMaxPath + 1);
  if (s.size() >= size_t(kMaxPath)) return err::path_not_found;
  return open(std::string_view(s), mode, handle);
}

uint16_t Dos::open(std::string_view name, uint8_t mode, uint16_t& handle) {
  uint8_t access = mode & 7;
  if (access > 2) return err::invalid_access;
  DosPath p;
  HostDrive* drv;
  if (uint16_t e = resolve(name, LastPart::name, p, drv)) return e;
  if (!jft_has_room(m_.mem, jft(), jft_size())) return err::too_many_open_files;
  int slot = free_slot(sft_);
  if (slot < 0) return err::too_many_open_files;
  OpenFile f;
  f.mode = access;
  f.drive = p.drive;
  if (int dev = device_of(p); dev >= 0) {
    f.kind = OpenFile::Kind(dev);
  } else {
    int fd = -1;
    uint16_t e = with_retry(p.drive, false, crit::ah_area_dir, [&]() -> uint16_t {
      if (!drv->ready()) return kNotReady;
      return drv->open_file(p.parts, access, fd);
    });
    if (e) return e;
    f.kind = OpenFile::Kind::file;
    f.fd = fd;
  }
  f.refs = 0;
  sft_[size_t(slot)] = f;
  return new_handle(slot, handle);
}

uint16_t Dos::create(FarPtr name, uint8_t attrs, uint16_t& handle, uint8_t access, bool only_new) {
  std::string s = m_.mem.read_string(name, kMaxPath + 1);
  if (s.size() >= size_t(kMaxPath)) return err::path_not_found;
  return create(std::string_view(s), attrs, handle, access, only_new);
}

uint16_t Dos::create(std::string_view name, uint8_t attrs, uint16_t& handle, uint8_t access, bool only_new) {
  // A host folder keeps the read-only bit and nothing else of the four: a
  // hidden or system file would be made as an ordinary one, so it is
  // refused, as a volume label or a directory is.
  if (attrs & (attr::volume | attr::directory | attr::hidden | attr::system)) return err::access_denied;
  if (access > 2) return err::invalid_access;
  DosPath p;
  HostDrive* drv;
  if (uint16_t e = resolve(name, LastPart::name, p, drv)) return err::as_path_error(e);
  if (!jft_has_room(m_.mem, jft(), jft_size())) return err::too_many_open_files;
  int slot = free_slot(sft_);
  if (slot < 0) return err::too_many_open_files;
  OpenFile f;
  f.mode = access;
  f.drive = p.drive;
  if (int dev = device_of(p); dev >= 0) {
    f.kind = OpenFile::Kind(dev);
  } else {
    // The native programs of the root of C: are files there too.
    if (only_new && p.drive == 2 && p.parts.size() == 1 && catalogue_.find(p.parts[0])) return err::file_exists;
    int fd = -1;
    uint16_t e = with_retry(p.drive, true, crit::ah_area_dir, [&]() -> uint16_t {
      if (!drv->ready()) return kNotReady;
      return drv->create_file(p.parts, fd, attrs & attr::read_only, only_new);
    });
    if (e) return e;
    f.kind = OpenFile::Kind::file;
    f.fd = fd;
  }
  sft_[size_t(slot)] = f;
  return new_handle(slot, handle);
}

uint16_t Dos::close(uint16_t handle) {
  int s = sft_of(handle);
  if (s < 0) return err::invalid_handle;
  m_.mem.write8(jft() + handle, kClosedHandle);
  OpenFile& f = sft_[size_t(s)];
  if (s < 3) return 0;  // the standard devices stay open
  if (--f.refs <= 0) {
    if (f.fd >= 0) ::close(f.fd);
    f = OpenFile{};
  }
  return 0;
}

void Dos::close_all_handles(uint16_t psp) {
  uint16_t saved = psp_;
  psp_ = psp;
  for (int h = 0; h < jft_size(); ++h)
    if (sft_of(uint16_t(h)) >= 0) close(uint16_t(h));
  psp_ = saved;
}

uint16_t Dos::read(uint16_t handle, FarPtr buf, uint16_t count, uint16_t& done) {
  done = 0;
  int s = sft_of(handle);
  if (s < 0) return err::invalid_handle;
  OpenFile& f = sft_[size_t(s)];
  if (f.mode == 1) return err::access_denied;
  using K = OpenFile::Kind;
  switch (f.kind) {
    case K::con: {
      if (f.raw) {
        // Binary mode: the bytes as they are typed, no echo, no editing,
        // no Ctrl-C.
        for (done = 0; done < count; ++done) m_.mem.write8(buf + done, con_read(false, false));
        return 0;
      }
      // Cooked console input: a whole edited line, then its bytes.
      if (con_line_.empty()) {
        con_line_ = read_line(127);
        con_line_ += "\r\n";
        con_out('\n');
      }
      size_t n = std::min<size_t>(count, con_line_.size());
      m_.mem.write_block(buf.linear(), con_line_.data(), n);
      con_line_.erase(0, n);
      done = uint16_t(n);
      return 0;
    }
    case K::file: {
      std::vector<uint8_t> tmp(count);
      ssize_t got = 0;
      uint16_t e = with_retry(f.drive, false, crit::ah_area_data, [&]() -> uint16_t {
        got = ::pread(f.fd, tmp.data(), count, off_t(f.pos));
        if (got >= 0) return 0;
        return errno == EIO ? uint16_t(kCritical | crit::read_fault) : err::access_denied;
      });
      if (e) return e;
      m_.mem.write_block(buf.linear(), tmp.data(), size_t(got));
      f.pos += uint32_t(got);
      done = uint16_t(got);
      return 0;
    }
    default:
      return 0;  // AUX, PRN and NUL have nothing to read
  }
}

uint16_t Dos::write(uint16_t handle, FarPtr buf, uint16_t count, uint16_t& done) {
  done = 0;
  int s = sft_of(handle);
  if (s < 0) return err::invalid_handle;
  OpenFile& f = sft_[size_t(s)];
  if (f.mode == 0) return err::access_denied;
  std::vector<uint8_t> tmp(count);
  m_.mem.read_block(buf.linear(), tmp.data(), count);
  using K = OpenFile::Kind;
  switch (f.kind) {
    case K::con:
      for (uint8_t c : tmp) con_out(c);
      done = count;
      return 0;
    case K::prn:
      // A printer that times out (off line, nothing connected) fails the
      // write at that byte: going on would wait out the time-out for every
      // byte left and still print nothing.
      for (uint8_t c : tmp) {
        if (!prn_out(c)) return err::write_fault;
        ++done;
      }
      return 0;
    case K::file: {
      // Positions are 32 bits: a write that would end past 4 GiB - 1 is
      // refused rather than wrap to the start of the file.
      if (uint64_t(f.pos) + count > 0xFFFFFFFFull) return err::access_denied;
      HostDrive* drv = drive(f.drive);
      struct stat st {};
      const uint64_t size = ::fstat(f.fd, &st) == 0 ? uint64_t(st.st_size) : 0;
      const uint64_t room = drv ? drv->room() : UINT64_MAX;
      // A write of nothing sets the file's length to the position.
      const uint64_t end = count == 0 ? f.pos : uint64_t(f.pos) + count;
      if (end > size && end - size > room) {
        // The drive is full: what fits is written, a short count as on a
        // full disk; a length that would grow the file is not set.
        const uint64_t fits = size + room > f.pos ? size + room - f.pos : 0;
        if (count == 0 || fits == 0) return 0;
        count = uint16_t(fits);
      }
      ssize_t put = 0;
      uint16_t e = with_retry(f.drive, true, crit::ah_area_data, [&]() -> uint16_t {
        if (count == 0) {
          if (::ftruncate(f.fd, off_t(f.pos)) == 0) return 0;
        } else {
          put = ::pwrite(f.fd, tmp.data(), count, off_t(f.pos));
          if (put >= 0) return 0;
          if (errno == ENOSPC) {  // a full disk is a short count, not an error
            put = 0;
            return 0;
          }
        }
        if (errno == EIO) return uint16_t(kCritical | crit::write_fault);
        if (errno == EROFS) return uint16_t(kCritical | crit::write_protect);
        return err::access_denied;
      });
      if (e) return e;
      const uint64_t new_end = count == 0 ? f.pos : uint64_t(f.pos) + uint64_t(put);
      if (drv && (count == 0 || new_end > size)) drv->grew(int64_t(new_end) - int64_t(size));
      f.pos += uint32_t(put);
      f.written = true;
      done = uint16_t(put);
      return 0;
    }
    default:
      done = count;  // AUX and NUL swallow everything
      return 0;
  }
}

uint16_t Dos::seek(uint16_t handle, uint8_t method, int32_t offset, uint32_t& pos) {
  int s = sft_of(handle);
  if (s < 0) return err::invalid_handle;
  if (method > 2) return err::invalid_function;
  OpenFile& f = sft_[size_t(s)];
  if (f.kind != OpenFile::Kind::file) {
    pos = 0;
    return 0;
  }
  uint32_t base = 0;
  if (method == 1) base = f.pos;
  if (method == 2) {
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return err::access_denied;
    base = uint32_t(st.st_size);
  }
  f.pos = base + uint32_t(offset);  // DOS keeps any 32-bit position, even "before" the start
  pos = f.pos;
  return 0;
}

uint16_t Dos::remove(FarPtr name) {
  DosPath p;
  HostDrive* drv;
  if (uint16_t e = resolve(name, LastPart::name, p, drv)) return e;
  if (device_of(p) >= 0) return err::access_denied;
  return with_retry(p.drive, true, crit::ah_area_dir, [&]() -> uint16_t {
    if (!drv->ready()) return kNotReady;
    return drv->remove_file(p.parts);
  });
}

uint16_t Dos::rename(FarPtr from, FarPtr to) {
  DosPath a, b;
  HostDrive *da, *db;
  if (uint16_t e = resolve(from, LastPart::name, a, da)) return e;
  if (uint16_t e = resolve(to, LastPart::name, b, db)) return e == err::file_not_found ? err::access_denied : e;
  if (a.drive != b.drive) return err::not_same_device;
  if (device_of(a) >= 0 || device_of(b) >= 0) return err::access_denied;
  return with_retry(a.drive, true, crit::ah_area_dir, [&]() -> uint16_t {
    if (!da->ready()) return kNotReady;
    return da->rename(a.parts, b.parts);
  });
}

uint16_t Dos::mkdir(FarPtr name) {
  DosPath p;
  HostDrive* drv;
  if (uint16_t e = resolve(name, LastPart::name, p, drv)) return err::as_path_error(e);
  if (p.parts.empty() || device_of(p) >= 0) return err::access_denied;
  return with_retry(p.drive, true, crit::ah_area_dir, [&]() -> uint16_t {
    if (!drv->ready()) return kNotReady;
    return drv->make_dir(p.parts);
  });
}

uint16_t Dos::rmdir(FarPtr name) {
  DosPath p;
  HostDrive* drv;
  if (uint16_t e = resolve(name, LastPart::optional, p, drv)) return err::as_path_error(e);
  if (p.parts.empty()) return err::access_denied;
  const auto& cwd = cwd_[size_t(p.drive)];
  if (cwd.size() >= p.parts.size() && std::equal(p.parts.begin(), p.parts.end(), cwd.begin()))
    return err::current_directory;
  return with_retry(p.drive, true, crit::ah_area_dir, [&]() -> uint16_t {
    if (!drv->ready()) return kNotReady;
    return drv->remove_dir(p.parts);
  });
}

uint16_t Dos::chdir(FarPtr name) {
  DosPath p;
  HostDrive* drv;
  if (uint16_t e = resolve(name, LastPart::optional, p, drv)) return err::as_path_error(e);
  // The current directory must fit what 47 hands back (63 characters and
  // the NUL): a deeper one would come back cut short, naming another place.
  if (p.dir_text().size() >= size_t(kMaxCurDir)) return err::path_not_found;
  uint16_t e = with_retry(p.drive, false, crit::ah_area_dir, [&]() -> uint16_t {
    if (!drv->ready()) return kNotReady;
    return drv->dir_exists(p.parts);
  });
  if (e) return e;
  cwd_[size_t(p.drive)] = p.parts;
  return 0;
}

uint16_t Dos::getcwd(uint8_t drive, FarPtr buf) {
  int d = drive == 0 ? drive_ : drive - 1;
  if (!this->drive(d)) return err::invalid_drive;
  DosPath p{d, cwd_[size_t(d)]};
  std::string s = p.dir_text();
  if (s.size() >= size_t(kMaxCurDir)) s.resize(kMaxCurDir - 1);
  m_.mem.write_string(buf, s);
  return 0;
}

std::vector<DirEntry> Dos::listing(const DosPath& dir, HostDrive& drv, uint16_t& error) {
  std::vector<DirEntry> out;
  error = with_retry(dir.drive, false, crit::ah_area_dir, [&]() -> uint16_t {
    if (!drv.ready()) return kNotReady;
    return drv.list(dir.parts, out);
  });
  if (error) return {};
  // The native programs live in the root of C:.
  if (dir.drive == 2 && dir.parts.empty()) {
    for (const auto& prog : catalogue_.programs()) {
      std::string n = prog.name + "." + prog.extension;
      if (std::any_of(out.begin(), out.end(), [&](const DirEntry& e) { return e.name == n; })) continue;
      DirEntry e;
      e.name = n;
      e.attr = attr::archive;
      e.size = prog.file_size();
      e.date = uint16_t(((cfg_.year - 1980) << 9) | (cfg_.month << 5) | cfg_.day);
      out.push_back(e);
    }
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  }
  return out;
}

const std::vector<DirEntry>* Dos::search_listing(const DosPath& dir, HostDrive& drv, uint16_t& error) {
  SearchListing& c = search_listing_;
  uint64_t stamp = 0;
  const bool stamped = drv.ready() && drv.dir_stamp(dir.parts, stamp);
  if (c.valid && stamped && c.stamp == stamp && c.changes == disk_changes_ && c.dir.drive == dir.drive &&
      c.dir.parts == dir.parts) {
    error = 0;
    return &c.entries;
  }
  c.valid = false;
  c.entries = listing(dir, drv, error);
  if (error) return nullptr;
  c.dir = dir;
  c.stamp = stamp;
  c.changes = disk_changes_;
  c.valid = stamped;
  return &c.entries;
}

// The reserved first 21 bytes of the DTA carry the search: drive, the
// 11-byte pattern, the attributes, the next entry's index and which
// directory (an index into search_dirs_).
uint16_t Dos::find_fill(FarPtr dta, uint16_t dir_id, const std::string& pattern11, uint8_t attrs, uint16_t index) {
  if (dir_id >= search_dirs_.size()) return err::no_more_files;
  const DosPath& dir = search_dirs_[dir_id];
  HostDrive* drv = drive(dir.drive);
  if (!drv) return err::no_more_files;
  uint16_t e;
  const std::vector<DirEntry>* listed = search_listing(dir, *drv, e);
  if (e) return e;
  const std::vector<DirEntry>& entries = *listed;
  Memory& mem = m_.mem;
  // A file deleted or created since the last call moves the entries after
  // it in a listing read again.  Go on after the name
  // handed out last (still at 0x1E), as a directory walk would, so that a
  // find / delete / find next loop sees every file once.
  if (index > 0) {
    std::string last = mem.read_string(dta + 0x1E, 13);
    if (!last.empty() && (index > entries.size() || entries[index - 1].name != last)) {
      auto dot = [](const std::string& n) { return n == "." || n == ".."; };
      size_t i = 0;
      if (last == ".") {
        while (i < entries.size() && entries[i].name == ".") ++i;
      } else {
        while (i < entries.size() && (dot(entries[i].name) || (!dot(last) && entries[i].name <= last))) ++i;
      }
      index = uint16_t(i);
    }
  }
  for (size_t i = index; i < entries.size(); ++i) {
    const DirEntry& d = entries[i];
    // Directories, hidden and system entries only when asked for.
    if ((d.attr & (attr::directory | attr::hidden | attr::system)) & ~attrs) continue;
    std::string name11 = d.name == "." ? ".          " : d.name == ".." ? "..         " : to_fcb(d.name);
    if (d.name == "." || d.name == "..") {
      if (pattern11 != "???????????" && name11 != pattern11) continue;
    } else if (!fcb_match(pattern11, name11)) {
      continue;
    }
    mem.write8(dta, uint8_t(dir.drive + 1));
    mem.write_block(dta + 1, pattern11.data(), 11);
    mem.write8(dta + 12, attrs);
    mem.write16(dta + 13, uint16_t(i + 1));
    mem.write16(dta + 15, dir_id);
    mem.fill(dta + 17, 0, 4);
    mem.write8(dta + 0x15, d.attr);
    mem.write16(dta + 0x16, d.time);
    mem.write16(dta + 0x18, d.date);
    mem.write32((dta + 0x1A).linear(), d.size);
    mem.fill(dta + 0x1E, 0, 13);
    mem.write_string(dta + 0x1E, d.name.substr(0, 12));
    return 0;
  }
  mem.write16(dta + 13, uint16_t(entries.size()));
  return err::no_more_files;
}

uint16_t Dos::find_first(FarPtr pattern, uint8_t attrs) {
  DosPath p;
  HostDrive* drv;
  if (uint16_t e = resolve(pattern, LastPart::pattern, p, drv)) return e;
  if (p.parts.empty()) return err::path_not_found;
  std::string pattern11 = to_fcb(p.parts.back());
  DosPath dir{p.drive, {p.parts.begin(), p.parts.end() - 1}};
  uint16_t e = with_retry(p.drive, false, crit::ah_area_dir, [&]() -> uint16_t {
    if (!drv->ready()) return kNotReady;
    return drv->dir_exists(dir.parts);
  });
  if (e) return e;
  auto same = [&](const DosPath& d) { return d.drive == dir.drive && d.parts == dir.parts; };
  auto it = std::find_if(search_dirs_.begin(), search_dirs_.end(), same);
  uint16_t id;
  if (it != search_dirs_.end()) {
    id = uint16_t(it - search_dirs_.begin());
  } else {
    if (search_dirs_.size() >= 256) search_dirs_.erase(search_dirs_.begin());
    search_dirs_.push_back(dir);
    id = uint16_t(search_dirs_.size() - 1);
  }
  e = find_fill(dta_, id, pattern11, attrs, 0);
  return e == err::no_more_files ? err::file_not_found : e;
}

uint16_t Dos::find_next() {
  Memory& mem = m_.mem;
  std::string pattern11(11, ' ');
  mem.read_block(dta_ + 1, pattern11.data(), 11);
  return find_fill(dta_, mem.read16(dta_ + 15), pattern11, mem.read8(dta_ + 12), mem.read16(dta_ + 13));
}

uint16_t Dos::device_info(uint16_t handle, uint16_t& info) {
  int s = sft_of(handle);
  if (s < 0) return err::invalid_handle;
  const OpenFile& f = sft_[size_t(s)];
  using K = OpenFile::Kind;
  switch (f.kind) {
    case K::con: info = 0x80D3; break;  // device, console input and output, special
    case K::aux: info = 0x80C0; break;
    case K::prn: info = 0xA0C0; break;
    case K::nul: info = 0x80C4; break;
    default: info = uint16_t((f.drive & 0x3F) | (f.written ? 0 : 0x40)); break;
  }
  if (f.kind != K::file && f.raw) info |= 0x20;
  return 0;
}

uint16_t Dos::set_device_info(uint16_t handle, uint16_t info) {
  int s = sft_of(handle);
  if (s < 0) return err::invalid_handle;
  OpenFile& f = sft_[size_t(s)];
  if (f.kind == OpenFile::Kind::file) return err::invalid_function;  // only devices take it
  if (info >> 8) return err::invalid_data;
  f.raw = info & 0x20;
  return 0;
}

uint16_t Dos::input_status(uint16_t handle, uint8_t& status) {
  int s = sft_of(handle);
  if (s < 0) return err::invalid_handle;
  const OpenFile& f = sft_[size_t(s)];
  using K = OpenFile::Kind;
  switch (f.kind) {
    case K::con: status = scan_pending_ || !con_line_.empty() || con_key_ready() ? 0xFF : 0x00; break;
    case K::file: {
      struct stat st {};
      if (::fstat(f.fd, &st) != 0) return err::access_denied;
      status = f.pos < uint64_t(st.st_size) ? 0xFF : 0x00;
      break;
    }
    default: status = 0x00; break;  // nothing comes in from AUX, PRN or NUL
  }
  return 0;
}

uint16_t Dos::output_status(uint16_t handle, uint8_t& status) {
  int s = sft_of(handle);
  if (s < 0) return err::invalid_handle;
  const OpenFile& f = sft_[size_t(s)];
  status = 0xFF;
  if (f.kind == OpenFile::Kind::prn) {
    Regs r;
    r.ah = 0x02;
    r.dx = 0;
    m_.interrupt(0x17, r);
    // Ready: not busy, selected, no error, not timed out.
    status = (r.ah & 0x80) && !(r.ah & 0x29) ? 0xFF : 0x00;
  }
  return 0;
}

uint16_t Dos::removable(uint8_t drive_number, bool& yes) {
  int d = drive_number == 0 ? drive_ : drive_number - 1;
  if (!drive(d)) return err::invalid_drive;
  yes = d < 2;  // A: and B: are the floppy drives
  return 0;
}

uint16_t Dos::get_attributes(FarPtr name, uint8_t& attrs) {
  DosPath p;
  HostDrive* drv;
  if (uint16_t e = resolve(name, LastPart::name, p, drv)) return e;
  if (device_of(p) >= 0) {
    attrs = 0;  // a device name is found in every directory
    return 0;
  }
  uint16_t e = with_retry(p.drive, false, crit::ah_area_dir, [&]() -> uint16_t {
    if (!drv->ready()) return kNotReady;
    return drv->attributes(p.parts, attrs);
  });
  // The native programs live in the root of C:.
  if (e == err::file_not_found && p.drive == 2 && p.parts.size() == 1 && catalogue_.find(p.parts[0])) {
    attrs = attr::archive;
    return 0;
  }
  return e;
}

uint16_t Dos::set_attributes(FarPtr name, uint16_t attrs) {
  // What a host folder cannot keep is refused, not dropped (see create).
  if (attrs & ~uint16_t(attr::read_only | attr::archive)) return err::access_denied;
  DosPath p;
  HostDrive* drv;
  if (uint16_t e = resolve(name, LastPart::name, p, drv)) return e;
  if (device_of(p) >= 0) return err::access_denied;
  uint16_t e = with_retry(p.drive, true, crit::ah_area_dir, [&]() -> uint16_t {
    if (!drv->ready()) return kNotReady;
    return drv->set_read_only(p.parts, attrs & attr::read_only);
  });
  if (e == err::file_not_found && p.drive == 2 && p.parts.size() == 1 && catalogue_.find(p.parts[0]))
    return err::access_denied;
  return e;
}

uint16_t Dos::file_date(uint16_t handle, bool set, uint16_t& time, uint16_t& date) {
  int s = sft_of(handle);
  if (s < 0) return err::invalid_handle;
  const OpenFile& f = sft_[size_t(s)];
  if (f.kind != OpenFile::Kind::file) {
    // A device has no date of its own: it reads as now.
    if (set) return 0;
    int y, mo, d, dow;
    get_date(y, mo, d, dow);
    const uint64_t secs = hundredths_since_midnight() / 100;
    date = uint16_t(((y - 1980) << 9) | (mo << 5) | d);
    time = uint16_t(((secs / 3600) << 11) | ((secs / 60 % 60) << 5) | (secs % 60 / 2));
    return 0;
  }
  if (set) {
    ++disk_changes_;
    return set_file_time(f.fd, time, date);
  }
  return file_time(f.fd, time, date);
}

uint16_t Dos::disk_space(uint8_t drive_number, uint16_t& clusters_free, uint16_t& clusters) {
  const int d = drive_number == 0 ? drive_ : drive_number - 1;
  HostDrive* drv = drive(d);
  if (!drv) return err::invalid_drive;
  uint64_t free_bytes = 0, total = 0;
  uint16_t e = with_retry(d, false, crit::ah_area_dir, [&]() -> uint16_t {
    return drv->space(free_bytes, total) ? 0 : kNotReady;
  });
  if (e) return e;
  clusters_free = uint16_t(std::min<uint64_t>(free_bytes / kClusterBytes, 0xFFFF));
  clusters = uint16_t(std::min<uint64_t>(total / kClusterBytes, 0xFFFF));
  return 0;
}

uint16_t Dos::create_temporary(FarPtr dir_at, uint8_t attrs, uint16_t& handle) {
  std::string dir = m_.mem.read_string(dir_at, kMaxPath + 1);
  if (dir.size() + 13 >= size_t(kMaxPath)) return err::path_not_found;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  // Names from the virtual clock and a count: the same run makes the same
  // names, and a name taken already is passed over.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const uint32_t n = uint32_t(m_.now() >> 8) * 2654435761u + temp_names_++;
    static const char kHex[] = "0123456789ABCDEF";
    std::string name = dir;
    for (int i = 7; i >= 0; --i) name += kHex[(n >> (4 * i)) & 0xF];
    uint16_t e = create(std::string_view(name), attrs, handle, 2, true);
    if (e == err::file_exists) continue;
    if (!e) m_.mem.write_string(dir_at, name);
    return e;
  }
  return err::file_exists;
}

uint16_t Dos::open_extended(FarPtr name_at, uint16_t mode, uint8_t attrs, uint16_t action, uint16_t& handle,
                            uint16_t& taken) {
  const uint8_t if_exists = action & 0x0F, if_missing = (action >> 4) & 0x0F;
  if ((action & 0xFF00) || if_exists > 2 || if_missing > 1) return err::invalid_function;
  const uint8_t access = mode & 7;
  if (access > 2) return err::invalid_access;
  std::string name = m_.mem.read_string(name_at, kMaxPath + 1);
  if (name.size() >= size_t(kMaxPath)) return err::path_not_found;
  DosPath p;
  HostDrive* drv;
  if (uint16_t e = resolve(std::string_view(name), LastPart::name, p, drv)) return e;
  bool exists = device_of(p) >= 0 || (p.drive == 2 && p.parts.size() == 1 && catalogue_.find(p.parts[0]));
  if (!exists) {
    uint16_t e = with_retry(p.drive, false, crit::ah_area_dir, [&]() -> uint16_t {
      if (!drv->ready()) return kNotReady;
      return drv->file_exists(p.parts);
    });
    if (e && e != err::file_not_found) return e;
    exists = e == 0;
  }
  if (exists) {
    if (if_exists == 0) return err::file_exists;
    taken = if_exists == 1 ? 1 : 3;
    return if_exists == 1 ? open(std::string_view(name), uint8_t(mode), handle)
                          : create(std::string_view(name), attrs, handle, access);
  }
  if (if_missing == 0) return err::file_not_found;
  taken = 2;
  return create(std::string_view(name), attrs, handle, access, true);
}

uint16_t Dos::set_handle_count(uint16_t count) {
  const int now = jft_size();
  if (count <= now) return 0;  // a table is never made smaller than it is
  if (count > 255) return err::too_many_open_files;
  uint16_t seg = 0, largest = 0;
  if (uint16_t e = arena_.allocate(uint16_t((count + 15) / 16), psp_, seg, largest)) return e;
  const FarPtr old = jft(), table{seg, 0};
  for (int h = 0; h < count; ++h) m_.mem.write8(table + h, h < now ? m_.mem.read8(old + h) : kClosedHandle);
  if (old.seg != psp_) arena_.release(old.seg);  // a table of an earlier 67
  m_.mem.write_far({psp_, psp::jft_ptr}, table);
  m_.mem.write16({psp_, psp::jft_size}, count);
  return 0;
}

}  // namespace pc::dos
