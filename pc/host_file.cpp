#include "pc/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace pc {

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

std::string os_error() { return std::strerror(errno); }

}  // namespace

bool read_host_file(const std::string& path, std::string& out, std::string& error) {
  out.clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (f.fd < 0) {
    error = os_error();
    return false;
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) {
    error = os_error();
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "is a directory";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "is not a regular file";
    return false;
  }
  if (std::uint64_t(st.st_size) > kMaxHostFileRead) {
    error = "is too large";
    return false;
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = os_error();
      return false;
    }
    if (out.size() + std::size_t(n) > kMaxHostFileRead) {
      error = "is too large";
      return false;
    }
    out.append(buf, std::size_t(n));
  }
  return true;
}

HostFileWriter::~HostFileWriter() { discard(); }

void HostFileWriter::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlinkat(dir_fd_, tmp_.c_str(), 0);
  }
  if (dir_fd_ >= 0) ::close(dir_fd_);
  fd_ = dir_fd_ = -1;
}

bool HostFileWriter::open(const std::string& path, std::string& error) {
  discard();
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".")
                          : slash == 0             ? std::string("/")
                                                   : path.substr(0, slash);
  base_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base_.empty() || base_ == "." || base_ == "..") {
    error = "is a directory";
    return false;
  }
  dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) {
    error = os_error();
    return false;
  }
  struct stat st {};
  if (::fstatat(dir_fd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    error = "is a directory";
    discard();
    return false;
  }
  // A name of our own beside the target: O_EXCL | O_NOFOLLOW, so a file or
  // link someone placed under that name is never opened.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const unsigned n = counter.fetch_add(1) * 2654435761u ^ unsigned(::getpid()) ^ unsigned(std::time(nullptr));
    tmp_ = "." + base_ + ".kx" + std::to_string(n % 1000000);
    fd_ = ::openat(dir_fd_, tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error = os_error();
    discard();
    return false;
  }
  return true;
}

bool HostFileWriter::write(std::string_view bytes, std::string& error) {
  if (fd_ < 0) {
    error = "not open";
    return false;
  }
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = os_error();
      discard();
      return false;
    }
    at += std::size_t(n);
  }
  return true;
}

bool HostFileWriter::commit(std::string& error) {
  if (fd_ < 0) {
    error = "not open";
    return false;
  }
  // The data is on the disk before the name points at it, so a crash leaves
  // the old file or the new one, never an empty one.
  if (::fsync(fd_) != 0 || ::renameat(dir_fd_, tmp_.c_str(), dir_fd_, base_.c_str()) != 0) {
    error = os_error();
    discard();
    return false;
  }
  ::close(fd_);
  fd_ = -1;
  discard();
  return true;
}

bool write_host_file(const std::string& path, std::string_view bytes, std::string& error) {
  HostFileWriter w;
  return w.open(path, error) && w.write(bytes, error) && w.commit(error);
}

}  // namespace pc
