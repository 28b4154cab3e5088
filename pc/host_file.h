// Whole-file reads and writes of host files on behalf of the command line
// (sources, images, key scripts, compiled output, recordings).
//
// Reads take regular files only: a directory, a FIFO or a device is refused
// with a message instead of blocking or reading nothing.  Writes never go
// through the file in place: the bytes go to a fresh temporary file in the
// same folder, which is then renamed over the name.  A kill in the middle
// leaves the old file whole, and a symbolic link planted at the name is
// replaced, never followed, so nothing outside the folder is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pc {

// Larger inputs are refused (no input of kx comes near it).
inline constexpr std::size_t kMaxHostFileRead = 64u << 20;

// The whole of regular file `path` into `out`.  False with a message
// ("is a directory", "is not a regular file", the system's error text).
bool read_host_file(const std::string& path, std::string& out, std::string& error);

// A file written in pieces: open() makes the temporary file, write() adds
// to it, commit() puts it in place under the name.  Dropped without a
// commit (or after a failure), the temporary file is removed and the old
// file stays as it was.
class HostFileWriter {
 public:
  HostFileWriter() = default;
  ~HostFileWriter();
  HostFileWriter(const HostFileWriter&) = delete;
  HostFileWriter& operator=(const HostFileWriter&) = delete;

  bool open(const std::string& path, std::string& error);
  bool write(std::string_view bytes, std::string& error);
  bool commit(std::string& error);
  // Removes the temporary file; the name keeps what it held.
  void discard();

 private:
  int dir_fd_ = -1;
  int fd_ = -1;
  std::string base_, tmp_;
};

// Replaces (or creates) `path` with `bytes` through a temporary file and a
// rename.  False with a message when it cannot; the old file is untouched
// then and no temporary file is left behind.
bool write_host_file(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace pc
