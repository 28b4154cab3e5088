// A compiled procedure: the code area (byte 0 is the zero END byte) and the
// string area of NUL-terminated constants, plus the .KXC file form.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kx::compiler {

struct ProcedureImage {
  std::vector<uint8_t> code;
  std::vector<uint8_t> strings;
};

// File form: code length, string length (16-bit little-endian), code, strings.
std::vector<uint8_t> kxc_file_bytes(const ProcedureImage& image);
// Reads the file form; nullopt when the lengths promise more than there is.
std::optional<ProcedureImage> parse_kxc_file(const std::vector<uint8_t>& bytes);

}  // namespace kx::compiler
