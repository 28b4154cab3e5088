// `--printer FILE`: what LPT1 receives, appended to a host file.  The file
// is opened the way the drive folders are reached: the last component is
// never followed if it is a symbolic link, and only a regular file (created
// when missing) is accepted, so the option cannot be turned into a write to
// a device or through a link someone left in its place.
#pragma once

#include <string>

namespace pc {
class Pc;
class Printer;
}

namespace kx::host {

class PrinterFile {
 public:
  PrinterFile() = default;
  ~PrinterFile();
  PrinterFile(const PrinterFile&) = delete;
  PrinterFile& operator=(const PrinterFile&) = delete;

  // Opens (creates) `path` for appending; false with the reason.
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return fd_ >= 0; }
  // Puts the printer on line with this file behind it.
  void connect(pc::Pc& pc);
  void put(unsigned char b);
  // Writes what is buffered; false with the reason when the write failed.
  bool flush(std::string& error);

 private:
  int fd_ = -1;
  pc::Printer* printer_ = nullptr;
  std::string path_;
  std::string buffer_;
  std::string failed_;  // the first write error, reported by flush
};

}  // namespace kx::host
