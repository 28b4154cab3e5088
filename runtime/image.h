// The compiled procedure file (.KXC) and the in-memory procedure image.
//
// File form: code length Lc (word), string length Ls (word), Lc code bytes,
// Ls string bytes, all little-endian.  Bytes after them are ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kx::runtime {

struct ProcedureImage {
  std::vector<std::uint8_t> code;     // byte 0 is END; first instruction at offset 1
  std::vector<std::uint8_t> strings;  // NUL-terminated constants, addressed by offset
};

enum class KxcStatus { Ok, Corrupt };

struct KxcResult {
  KxcStatus status = KxcStatus::Corrupt;
  std::uint16_t code_length = 0;    // the header words as read (also when corrupt)
  std::uint16_t string_length = 0;
  ProcedureImage image;
};

// Reads a .KXC file held in memory.  Any field that comes up short makes the
// file corrupt; nothing else is checked here (the run request checks the fit).
KxcResult parse_kxc(std::span<const std::uint8_t> file);

// The file form of an image: the inverse of parse_kxc.
std::vector<std::uint8_t> write_kxc(const ProcedureImage& image);

}  // namespace kx::runtime
