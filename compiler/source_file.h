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

// Converts a file's bytes into program text; `room` is the space left.
LoadedSource load_kxl_source(std::string_view file_bytes, size_t room = 16000);

}  // namespace kx::compiler
