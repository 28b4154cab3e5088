// KXL source files as the workbench loads them into its program text:
// LF or CR LF lines become CR LF, "{kXX}" colour marks become the attribute
// escape 0xFF XX, Ctrl-Z (or the end of the file) ends the text.
#pragma once

#include <string>
#include <string_view>

namespace kx::compiler {

struct LoadedSource {
  std::string text;     // the program text, without its terminating zero
  bool complete = true; // false: the file did not fit into the program text
};

// Where the decoder takes a file's bytes from, one at a time, so that a
// reader going through a small file buffer never holds the whole file.
class SourceBytes {
 public:
  virtual ~SourceBytes() = default;
  // The next byte, or -1 at the end of the file.
  virtual int next() = 0;
  // The byte next() would give, without taking it.
  virtual int peek() = 0;
};

// Converts a file's bytes into program text; `room` is the space left.
LoadedSource load_kxl_source(SourceBytes& in, size_t room = 16000);
LoadedSource load_kxl_source(std::string_view file_bytes, size_t room = 16000);

}  // namespace kx::compiler
