// The procedure image and its file form, the compiled procedure file
// (.KXC): the one type and the one reader and writer that the compiler,
// the runtime, the loader's callers and the tools share.
//
// File form: code length Lc (word), string length Ls (word), Lc code bytes,
// Ls string bytes, all little-endian.  Bytes after them are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kx::image {

struct ProcedureImage {
  std::vector<std::uint8_t> code;     // byte 0 is END; first instruction at offset 1
  std::vector<std::uint8_t> strings;  // NUL-terminated constants, addressed by offset
};

// The most either area can hold: its length is one word in the file.
inline constexpr std::size_t kMaxAreaSize = 0xFFFF;

// The file's head: the two area lengths, code first.
inline constexpr std::size_t kKxcHeaderSize = 4;
struct KxcHeader {
  std::uint16_t code_length;
  std::uint16_t string_length;
};
constexpr KxcHeader kxc_header(const std::uint8_t (&head)[kKxcHeaderSize]) {
  return {std::uint16_t(head[0] | (head[1] << 8)), std::uint16_t(head[2] | (head[3] << 8))};
}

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

// The file form of an image: the inverse of parse_kxc.  An area longer than
// kMaxAreaSize is cut to it, so that the lengths in the file always describe
// the bytes that follow.
std::vector<std::uint8_t> write_kxc(const ProcedureImage& image);

}  // namespace kx::image
