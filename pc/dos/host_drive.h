// A DOS drive backed by a host folder.  Every lookup walks the path one
// component at a time from a directory descriptor of the drive's root with
// O_NOFOLLOW, matching names case-insensitively, so a path can never leave
// the folder: symbolic links are never followed, ".." never reaches the
// host (names are resolved before they get here), and host names that are
// not valid 8.3 names are invisible.
//
// A drive without a folder is an empty floppy drive: it exists, but every
// access to it is a "drive not ready" critical error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc::dos {

// Results: 0, a DOS error code, or kCritical | an INT 24 error code when DOS
// would ask the critical-error handler.
inline constexpr uint16_t kCritical = 0x1000;
constexpr bool is_critical(uint16_t r) { return (r & kCritical) != 0; }

struct DirEntry {
  std::string name;  // "NAME.EXT", upper case
  uint8_t attr = 0;
  uint32_t size = 0;
  uint16_t time = 0, date = 0;  // packed DOS format
};

class HostDrive {
 public:
  // An empty `root` makes a drive with no disk in it.
  explicit HostDrive(std::string root = {}, bool create = false);
  ~HostDrive();
  HostDrive(const HostDrive&) = delete;
  HostDrive& operator=(const HostDrive&) = delete;

  bool ready() const { return root_fd_ >= 0; }
  const std::string& root() const { return root_; }

  using Parts = std::vector<std::string>;
  // File operations hand back a host descriptor the caller owns.
  uint16_t open_file(const Parts& path, int access, int& fd);  // access 0 read, 1 write, 2 both
  // A read-only file is made so on the host; the descriptor handed back
  // still writes.  `only_new` refuses an existing file (file_exists).
  uint16_t create_file(const Parts& path, int& fd, bool read_only = false, bool only_new = false);
  uint16_t remove_file(const Parts& path);
  uint16_t rename(const Parts& from, const Parts& to);
  uint16_t make_dir(const Parts& path);
  uint16_t remove_dir(const Parts& path);
  uint16_t dir_exists(const Parts& path);  // 0 or 3
  // Directory listing in name order, "." and ".." first below the root.
  uint16_t list(const Parts& dir, std::vector<DirEntry>& out);
  // Room for the files of the drive; 0: no limit.  Growth past it is a full
  // disk to DOS (short writes, and the free space it reports).
  void set_limit(uint64_t bytes) { limit_ = bytes; }
  uint64_t limit() const { return limit_; }
  // Bytes the files may still grow by (everything without a limit).
  uint64_t room();
  // The files' total size changed by `delta` bytes (writes through handles
  // DOS holds; create and remove count themselves).
  void grew(int64_t delta);

  // A value that changes whenever entries are added to or taken from the
  // directory on the host (its inode and modification and change times);
  // false when the directory cannot be opened.
  bool dir_stamp(const Parts& dir, uint64_t& stamp);
  // 0 when `path` names an existing regular file.
  uint16_t file_exists(const Parts& path);
  // The DOS attributes of a file or directory.
  uint16_t attributes(const Parts& path, uint8_t& attr);
  // Makes a file read-only or writable; a directory takes only "writable".
  uint16_t set_read_only(const Parts& path, bool read_only);
  // Free and total bytes of the disk, both within the drive's limit; false
  // when no disk is in the drive.
  bool space(uint64_t& free_bytes, uint64_t& total);

 private:
  // The directory that holds `path`'s last component, open, and that
  // component looked up in it: the start of every operation on one entry.
  struct Located {
    int dir = -1;  // closed with the object
    std::string host;
    char kind = 0;
    bool found = false;
    Located() = default;
    Located(const Located&) = delete;
    Located& operator=(const Located&) = delete;
    ~Located();
  };
  // 0, `if_root` for an empty path (the root has no entry of its own), or
  // the error of a directory on the way.
  uint16_t locate(const Parts& path, uint16_t if_root, Located& at);
  // Opens the directory `parts[0..n)` (n = parts.size() - drop); -1 and an
  // error code if a component is missing, not a directory or a link.
  int open_dir(const Parts& parts, size_t drop, uint16_t& error);
  // Finds the host name of DOS name `name` in directory `dfd`.  Returns
  // false when absent; `kind` gets 'f' file, 'd' directory, 'o' other
  // (links, devices: never used).
  bool find(int dfd, const std::string& name, std::string& host, char& kind);

  // Total size of the drive's regular files, counted on first use.
  uint64_t used();

  std::string root_;
  int root_fd_ = -1;
  uint64_t limit_ = 0;
  bool counted_ = false;
  uint64_t used_ = 0;
};

// Packed DOS date and time of a host time stamp (local time).
void dos_time(long epoch_seconds, uint16_t& time, uint16_t& date);
// The host time stamp of a packed DOS date and time (local time); fields out
// of range carry over as the calendar does.
long epoch_of_dos_time(uint16_t time, uint16_t date);
// The packed modification time of an open host file, and setting it.
uint16_t file_time(int fd, uint16_t& time, uint16_t& date);
uint16_t set_file_time(int fd, uint16_t time, uint16_t date);

}  // namespace pc::dos
