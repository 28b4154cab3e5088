#include "host/printer_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/pc.h"

namespace kx::host {

namespace {
// Bytes held before they go to the file; a line or page end goes at once,
// so someone following the file sees whole lines.
constexpr size_t kBufferLimit = 4096;
}  // namespace

PrinterFile::~PrinterFile() {
  std::string ignored;
  flush(ignored);
  if (fd_ >= 0) ::close(fd_);
}

bool PrinterFile::open(const std::string& path, std::string& error) {
  // Non-blocking only for the open itself: a FIFO in its place must not
  // stall the start (it is refused below).
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    error = fmt::format("--printer {}: {}", path, errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = fmt::format("--printer {}: not a regular file", path);
    return false;
  }
  ::fcntl(fd, F_SETFL, O_APPEND);
  fd_ = fd;
  path_ = path;
  return true;
}

void PrinterFile::connect(pc::Pc& pc) {
  printer_ = &pc.lpt1;
  pc.lpt1.sink = [this](uint8_t b) { put(b); };
  pc.lpt1.set_online(true);
}

void PrinterFile::put(unsigned char b) {
  buffer_.push_back(char(b));
  if (b == '\n' || b == '\f' || buffer_.size() >= kBufferLimit) {
    std::string ignored;
    // A file that cannot take more is a printer that went off line: the
    // software sees time-outs instead of losing output silently.
    if (!flush(ignored) && printer_) printer_->set_online(false);
  }
}

bool PrinterFile::flush(std::string& error) {
  const char* p = buffer_.data();
  size_t left = buffer_.size();
  while (fd_ >= 0 && left > 0 && failed_.empty()) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = fmt::format("--printer {}: {}", path_, std::strerror(n < 0 ? errno : EIO));
      break;
    }
    p += n;
    left -= size_t(n);
  }
  buffer_.clear();
  if (failed_.empty()) return true;
  error = failed_;
  return false;
}

}  // namespace kx::host
