#include "pc/dos/host_drive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <unordered_set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "pc/dos/constants.h"
#include "pc/dos/names.h"

namespace pc::dos {

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Host failures of an operation on an existing object.
uint16_t map_errno(int e, bool writing) {
  switch (e) {
    case ENOENT: return err::file_not_found;
    case ENOTDIR: case ENAMETOOLONG: return err::path_not_found;
    case EMFILE: case ENFILE: return err::too_many_open_files;
    case EROFS: return kCritical | crit::write_protect;
    case EIO: return kCritical | (writing ? crit::write_fault : crit::read_fault);
    default: return err::access_denied;  // EACCES, EPERM, ELOOP, EISDIR, EEXIST, ...
  }
}

// The host names that DOS can see: valid 8.3 once upper-cased.
bool dos_visible(const char* host) {
  std::string_view h(host);
  if (h == "." || h == "..") return false;
  return valid_name(upper(h));
}

// What DOS sees of a host entry: a directory, or an archived file that is
// read-only when its owner may not write it.
uint8_t entry_attributes(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return attr::directory;
  return uint8_t(attr::archive | (st.st_mode & S_IWUSR ? 0 : attr::read_only));
}

}  // namespace

void dos_time(long epoch_seconds, uint16_t& time, uint16_t& date) {
  time_t t = epoch_seconds;
  struct tm tm {};
  localtime_r(&t, &tm);
  int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
  date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

long epoch_of_dos_time(uint16_t time, uint16_t date) {
  struct tm tm {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;
  return long(mktime(&tm));
}

uint16_t file_time(int fd, uint16_t& time, uint16_t& date) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return map_errno(errno, false);
  dos_time(long(st.st_mtime), time, date);
  return 0;
}

uint16_t set_file_time(int fd, uint16_t time, uint16_t date) {
  struct timespec ts[2] {};
  ts[0].tv_nsec = UTIME_OMIT;  // the access time stays
  ts[1].tv_sec = time_t(epoch_of_dos_time(time, date));
  if (::futimens(fd, ts) != 0) return map_errno(errno, true);
  return 0;
}

HostDrive::HostDrive(std::string root, bool create) : root_(std::move(root)) {
  if (root_.empty()) return;
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
  }
  root_fd_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

HostDrive::~HostDrive() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

bool HostDrive::find(int dfd, const std::string& name, std::string& host, char& kind) {
  int dup = ::openat(dfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return false;
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return false;
  }
  // An exact (upper-case) host name wins over one that differs in case.
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    if (!dos_visible(e->d_name)) continue;
    if (upper(e->d_name) != name) continue;
    if (!found || e->d_name == name) {
      host = e->d_name;
      found = true;
      if (host == name) break;
    }
  }
  ::closedir(d);
  if (!found) return false;
  struct stat st {};
  if (::fstatat(dfd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : 'o';
  return true;
}

HostDrive::Located::~Located() {
  if (dir >= 0) ::close(dir);
}

uint16_t HostDrive::locate(const Parts& path, uint16_t if_root, Located& at) {
  if (path.empty()) return if_root;
  uint16_t e;
  at.dir = open_dir(path, 1, e);
  if (at.dir < 0) return e;
  at.found = find(at.dir, path.back(), at.host, at.kind);
  return 0;
}

int HostDrive::open_dir(const Parts& parts, size_t drop, uint16_t& error) {
  error = 0;
  Fd cur(::openat(root_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (cur.fd < 0) {
    error = map_errno(errno, false);
    return -1;
  }
  size_t n = parts.size() >= drop ? parts.size() - drop : 0;
  for (size_t i = 0; i < n; ++i) {
    std::string host;
    char kind = 0;
    if (!find(cur.fd, parts[i], host, kind) || kind != 'd') {
      error = err::path_not_found;
      return -1;
    }
    int next = ::openat(cur.fd, host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      error = errno == EIO ? uint16_t(kCritical | crit::read_fault) : err::path_not_found;
      return -1;
    }
    ::close(cur.fd);
    cur.fd = next;
  }
  return cur.release();
}

uint16_t HostDrive::open_file(const Parts& path, int access, int& fd) {
  Located at;
  if (uint16_t e = locate(path, err::access_denied, at)) return e;  // the root is no file
  if (!at.found) return err::file_not_found;
  if (at.kind != 'f') return err::access_denied;
  if (access != 0) {
    // A read-only file opens for reading only, whoever runs the host.
    struct stat st {};
    if (::fstatat(at.dir, at.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !(st.st_mode & S_IWUSR))
      return err::access_denied;
  }
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  int f = ::openat(at.dir, at.host.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (f < 0) return map_errno(errno, access != 0);
  fd = f;
  return 0;
}

namespace {
// Sizes of the regular files below directory `dfd`, links not followed.
uint64_t tree_size(int dfd, int depth) {
  if (depth > 64) return 0;
  int dup = ::openat(dfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return 0;
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return 0;
  }
  uint64_t total = 0;
  while (dirent* ent = ::readdir(d)) {
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      total += uint64_t(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
      int sub = ::openat(dfd, ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        total += tree_size(sub, depth + 1);
        ::close(sub);
      }
    }
  }
  ::closedir(d);
  return total;
}
}  // namespace

uint64_t HostDrive::used() {
  if (!counted_ && root_fd_ >= 0) {
    used_ = tree_size(root_fd_, 0);
    counted_ = true;
  }
  return used_;
}

uint64_t HostDrive::room() {
  if (limit_ == 0) return UINT64_MAX;
  const uint64_t u = used();
  return u >= limit_ ? 0 : limit_ - u;
}

void HostDrive::grew(int64_t delta) {
  if (!counted_) return;  // counted afresh when first needed
  used_ = delta < 0 && uint64_t(-delta) > used_ ? 0 : uint64_t(int64_t(used_) + delta);
}

uint16_t HostDrive::create_file(const Parts& path, int& fd, bool read_only, bool only_new) {
  Located at;
  if (uint16_t e = locate(path, err::path_not_found, at)) return e;
  int64_t old_size = 0;
  if (at.found) {
    if (at.kind != 'f') return err::access_denied;
    if (only_new) return err::file_exists;
    struct stat st {};
    if (::fstatat(at.dir, at.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !(st.st_mode & S_IWUSR))
      return err::access_denied;  // a read-only file is not truncated
    old_size = int64_t(st.st_size);
  } else {
    at.host = path.back();  // created files get the upper-case name
  }
  const int excl = only_new ? O_EXCL : 0;
  int f = ::openat(at.dir, at.host.c_str(), O_RDWR | O_CREAT | O_TRUNC | excl | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (f < 0 && errno == EEXIST && only_new) return err::file_exists;
  if (f < 0) return map_errno(errno, true);
  if (read_only && ::fchmod(f, 0444) != 0) {
    const int e = errno;
    ::close(f);
    return map_errno(e, true);
  }
  grew(-old_size);
  fd = f;
  return 0;
}

uint16_t HostDrive::remove_file(const Parts& path) {
  Located at;
  if (uint16_t e = locate(path, err::access_denied, at)) return e;
  if (!at.found) return err::file_not_found;
  if (at.kind != 'f') return err::access_denied;
  struct stat st {};
  if (::fstatat(at.dir, at.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !(st.st_mode & S_IWUSR))
    return err::access_denied;  // read-only files are not deleted
  if (::unlinkat(at.dir, at.host.c_str(), 0) != 0) return map_errno(errno, true);
  grew(-int64_t(st.st_size));
  return 0;
}

uint16_t HostDrive::rename(const Parts& from, const Parts& to) {
  if (to.empty()) return err::access_denied;
  Located src, dst;
  if (uint16_t e = locate(from, err::access_denied, src)) return e;
  if (!src.found) return err::file_not_found;
  if (src.kind == 'o') return err::access_denied;
  if (uint16_t e = locate(to, err::access_denied, dst)) return e;
  if (dst.found) return err::access_denied;  // target exists
  if (src.kind == 'd') {
    // A directory keeps its parent.
    Parts a(from.begin(), from.end() - 1), b(to.begin(), to.end() - 1);
    if (a != b) return err::access_denied;
  }
  if (::renameat(src.dir, src.host.c_str(), dst.dir, to.back().c_str()) != 0) return map_errno(errno, true);
  return 0;
}

uint16_t HostDrive::make_dir(const Parts& path) {
  Located at;
  if (uint16_t e = locate(path, err::access_denied, at)) return e;
  if (at.found) return err::access_denied;
  if (::mkdirat(at.dir, path.back().c_str(), 0755) != 0) return map_errno(errno, true);
  return 0;
}

uint16_t HostDrive::remove_dir(const Parts& path) {
  Located at;
  if (uint16_t e = locate(path, err::access_denied, at)) return e;
  if (!at.found || at.kind != 'd') return err::path_not_found;
  if (::unlinkat(at.dir, at.host.c_str(), AT_REMOVEDIR) != 0)
    return errno == EIO ? uint16_t(kCritical | crit::write_fault) : err::access_denied;
  return 0;
}

uint16_t HostDrive::dir_exists(const Parts& path) {
  uint16_t e;
  Fd dir(open_dir(path, 0, e));
  return dir.fd < 0 ? err::as_path_error(e) : 0;
}

bool HostDrive::dir_stamp(const Parts& dirparts, uint64_t& stamp) {
  uint16_t e;
  Fd dir(open_dir(dirparts, 0, e));
  struct stat st {};
  if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0) return false;
  uint64_t h = 1469598103934665603ull;
  for (uint64_t v : {uint64_t(st.st_ino), uint64_t(st.st_dev), uint64_t(st.st_size), uint64_t(st.st_mtim.tv_sec),
                     uint64_t(st.st_mtim.tv_nsec), uint64_t(st.st_ctim.tv_sec), uint64_t(st.st_ctim.tv_nsec)})
    h = (h ^ v) * 1099511628211ull;
  stamp = h;
  return true;
}

uint16_t HostDrive::file_exists(const Parts& path) {
  Located at;
  if (uint16_t e = locate(path, err::file_not_found, at)) return e;
  if (!at.found) return err::file_not_found;
  return at.kind == 'f' ? 0 : err::access_denied;
}

uint16_t HostDrive::attributes(const Parts& path, uint8_t& attr) {
  Located at;
  if (uint16_t e = locate(path, err::path_not_found, at)) return e;  // the root has no entry
  if (!at.found || at.kind == 'o') return err::file_not_found;
  struct stat st {};
  if (::fstatat(at.dir, at.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return map_errno(errno, false);
  attr = entry_attributes(st);
  return 0;
}

uint16_t HostDrive::set_read_only(const Parts& path, bool read_only) {
  Located at;
  if (uint16_t e = locate(path, err::path_not_found, at)) return e;
  if (!at.found || at.kind == 'o') return err::file_not_found;
  if (at.kind != 'f') return read_only ? err::access_denied : 0;  // a directory has no read-only bit here
  struct stat st {};
  if (::fstatat(at.dir, at.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return map_errno(errno, false);
  mode_t mode = st.st_mode & 07777;
  mode = read_only ? mode_t(mode & ~mode_t(0222)) : mode_t(mode | S_IWUSR);
  // The entry was checked to be a regular file, not a link, just above.
  if (::fchmodat(at.dir, at.host.c_str(), mode, 0) != 0) return map_errno(errno, true);
  return 0;
}

bool HostDrive::space(uint64_t& free_bytes, uint64_t& total) {
  free_bytes = total = 0;
  if (root_fd_ < 0) return false;
  struct statvfs sv {};
  if (::fstatvfs(root_fd_, &sv) == 0) {
    free_bytes = uint64_t(sv.f_bavail) * sv.f_frsize;
    total = uint64_t(sv.f_blocks) * sv.f_frsize;
  }
  // The drive's limit bounds both.
  free_bytes = std::min(free_bytes, room());
  if (limit_) total = std::min(total, limit_);
  return true;
}

uint16_t HostDrive::list(const Parts& dirparts, std::vector<DirEntry>& out) {
  out.clear();
  uint16_t e;
  Fd dir(open_dir(dirparts, 0, e));
  if (dir.fd < 0) return err::as_path_error(e);
  int dup = ::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return map_errno(errno, false);
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return err::path_not_found;
  }
  std::vector<DirEntry> entries;
  std::unordered_set<std::string> seen;
  while (dirent* ent = ::readdir(d)) {
    if (!dos_visible(ent->d_name)) continue;
    struct stat st {};
    if (::fstatat(dir.fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;  // links and devices stay unseen
    DirEntry de;
    de.name = upper(ent->d_name);
    if (!seen.insert(de.name).second) continue;  // two host names differing in case: DOS sees one
    de.attr = entry_attributes(st);
    de.size = S_ISREG(st.st_mode) ? uint32_t(std::min<off_t>(st.st_size, 0xFFFFFFFF)) : 0;
    dos_time(long(st.st_mtime), de.time, de.date);
    entries.push_back(std::move(de));
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  if (!dirparts.empty()) {
    struct stat st {};
    DirEntry dot{".", attr::directory, 0, 0, 0};
    if (::fstat(dir.fd, &st) == 0) dos_time(long(st.st_mtime), dot.time, dot.date);
    DirEntry dotdot = dot;
    dotdot.name = "..";
    out.push_back(dot);
    out.push_back(dotdot);
  }
  out.insert(out.end(), entries.begin(), entries.end());
  return 0;
}

}  // namespace pc::dos
