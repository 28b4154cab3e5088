// The substitute PC's address space: 1 MiB plus the 64 KiB - 16 bytes that
// segment FFFF reaches above it (A20 is always on here), addressed as
// segment:offset.  Everything the resident programs share lives in here at
// its real address; nothing outside this array is visible to them.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pc {

inline constexpr uint32_t kMemorySize = 0x110000;
// The adapters' memory (both text pages and graphics): writes in here are
// counted, so a reader can tell that the screen has not changed.
inline constexpr uint32_t kVideoMemoryStart = 0xA0000;
inline constexpr uint32_t kVideoMemoryEnd = 0xC0000;
// Where no memory is fitted, between the adapters and the firmware: it
// reads as the open bus does (all ones).
inline constexpr uint32_t kNoMemoryStart = 0xC0000;
inline constexpr uint32_t kNoMemoryEnd = 0xF0000;

struct FarPtr {
  uint16_t seg = 0;
  uint16_t off = 0;

  constexpr uint32_t linear() const { return (uint32_t(seg) << 4) + off; }
  constexpr bool is_null() const { return seg == 0 && off == 0; }
  // Offset arithmetic wraps inside the segment, as on the real CPU.
  constexpr FarPtr operator+(int delta) const { return {seg, uint16_t(off + delta)}; }
  constexpr FarPtr operator-(int delta) const { return {seg, uint16_t(off - delta)}; }
  constexpr bool operator==(const FarPtr&) const = default;
  // Packed as the vector table stores it: offset in the low word.
  constexpr uint32_t packed() const { return (uint32_t(seg) << 16) | off; }
  static constexpr FarPtr unpack(uint32_t v) { return {uint16_t(v >> 16), uint16_t(v)}; }
};

class Memory {
 public:
  Memory() { clear(); }
  void clear() {
    bytes_.fill(0);
    ++video_writes_;
  }

  // Moves on with every write into [kVideoMemoryStart, kVideoMemoryEnd)
  // (writes through data() excepted): two equal readings mean that nothing
  // there has been written in between.
  uint64_t video_generation() const { return video_writes_; }

  // Linear access.  Every linear address a FarPtr can form is below
  // kMemorySize; a linear address from elsewhere wraps rather than escapes.
  uint8_t read8(uint32_t lin) const { return bytes_[wrap(lin)]; }
  void write8(uint32_t lin, uint8_t v) {
    lin = wrap(lin);
    count_video(lin, 1);
    bytes_[lin] = v;
  }
  // Words and double words in little-endian order; the common case of one
  // stretch inside the space takes the bytes in one go.
  uint16_t read16(uint32_t lin) const {
    if (lin < kMemorySize - 1) return load<uint16_t>(lin);
    return uint16_t(read8(lin) | (read8(lin + 1) << 8));
  }
  void write16(uint32_t lin, uint16_t v) {
    if (lin < kMemorySize - 1) return store<uint16_t>(lin, v);
    write8(lin, uint8_t(v));
    write8(lin + 1, uint8_t(v >> 8));
  }
  uint32_t read32(uint32_t lin) const {
    if (lin < kMemorySize - 3) return load<uint32_t>(lin);
    return read16(lin) | (uint32_t(read16(lin + 2)) << 16);
  }
  void write32(uint32_t lin, uint32_t v) {
    if (lin < kMemorySize - 3) return store<uint32_t>(lin, v);
    write16(lin, uint16_t(v));
    write16(lin + 2, uint16_t(v >> 16));
  }

  // Segment:offset access.  Word access at offset FFFF wraps to offset 0 of
  // the same segment, as the 8086 does.  Any other stretch of one segment
  // lies inside the space (its last byte is at most FFFF:FFFF, below
  // kMemorySize), so it is taken in one go without a bounds check.
  uint8_t read8(FarPtr p) const { return bytes_[p.linear()]; }
  void write8(FarPtr p, uint8_t v) { store<uint8_t>(p.linear(), v); }
  uint16_t read16(FarPtr p) const {
    if (p.off != 0xFFFF) return load<uint16_t>(p.linear());
    return uint16_t(read8(p) | (read8(p + 1) << 8));
  }
  void write16(FarPtr p, uint16_t v) {
    if (p.off != 0xFFFF) return store<uint16_t>(p.linear(), v);
    write8(p, uint8_t(v));
    write8(p + 1, uint8_t(v >> 8));
  }
  FarPtr read_far(FarPtr p) const {
    if (p.off <= 0xFFFC) return FarPtr::unpack(load<uint32_t>(p.linear()));  // the offset in the low word
    return {read16(p + 2), read16(p)};
  }
  void write_far(FarPtr p, FarPtr v) {
    if (p.off <= 0xFFFC) return store<uint32_t>(p.linear(), v.packed());
    write16(p, v.off);
    write16(p + 2, v.seg);
  }

  // Blocks in linear order starting at p (as a real-mode string move with
  // a normalised pointer would see them).
  void read_block(FarPtr p, void* dst, size_t n) const { read_block(p.linear(), dst, n); }
  void write_block(FarPtr p, const void* src, size_t n) { write_block(p.linear(), src, n); }
  void fill(FarPtr p, uint8_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) write8(p.linear() + uint32_t(i), v);
  }
  void read_block(uint32_t lin, void* dst, size_t n) const {
    if (n == 0) return;  // callers may pass a null buffer with no bytes
    auto* d = static_cast<uint8_t*>(dst);
    if (lin < kMemorySize && n <= kMemorySize - lin) {
      std::memcpy(d, &bytes_[lin], n);
      return;
    }
    for (size_t i = 0; i < n; ++i) d[i] = read8(lin + uint32_t(i));
  }
  void write_block(uint32_t lin, const void* src, size_t n) {
    if (n == 0) return;
    auto* s = static_cast<const uint8_t*>(src);
    if (lin < kMemorySize && n <= kMemorySize - lin) {
      count_video(lin, uint32_t(n));
      std::memcpy(&bytes_[lin], s, n);
      return;
    }
    for (size_t i = 0; i < n; ++i) write8(lin + uint32_t(i), s[i]);
  }

  // NUL-terminated strings.  read_string stops at the NUL or after max bytes.
  std::string read_string(FarPtr p, size_t max = 0xFFFF) const {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
      uint8_t c = read8(p + int(i));
      if (c == 0) break;
      s.push_back(char(c));
    }
    return s;
  }
  // Writes s and a terminating NUL.
  void write_string(FarPtr p, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) write8(p + int(i), uint8_t(s[i]));
    write8(p + int(s.size()), 0);
  }

  // Raw access for a program's own data segment; writes through it are
  // not seen by video_generation().
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  static constexpr uint32_t wrap(uint32_t lin) { return lin < kMemorySize ? lin : lin % kMemorySize; }
  // sizeof(T) bytes at lin, inside the space, as one little-endian value
  // (one load or store on a little-endian host).
  template <typename T>
  T load(uint32_t lin) const {
    if constexpr (std::endian::native == std::endian::little) {
      T v;
      std::memcpy(&v, &bytes_[lin], sizeof v);
      return v;
    } else {
      T v = 0;
      for (size_t i = 0; i < sizeof(T); ++i) v = T(v | (T(bytes_[lin + i]) << (8 * i)));
      return v;
    }
  }
  template <typename T>
  void store(uint32_t lin, T v) {
    count_video(lin, uint32_t(sizeof v));
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&bytes_[lin], &v, sizeof v);
    } else {
      for (size_t i = 0; i < sizeof(T); ++i) bytes_[lin + i] = uint8_t(v >> (8 * i));
    }
  }
  // n bytes from lin (inside the space) are written.
  void count_video(uint32_t lin, uint32_t n) {
    if (lin < kVideoMemoryEnd && lin + n > kVideoMemoryStart) ++video_writes_;
  }
  std::array<uint8_t, kMemorySize> bytes_;
  uint64_t video_writes_ = 0;
};

// The BIOS data area at 0040:0000, offsets as the PC BIOS keeps them.
namespace bda {
inline constexpr uint16_t kSegment = 0x0040;
inline constexpr uint16_t com_ports = 0x0000;      // 4 words
inline constexpr uint16_t lpt_ports = 0x0008;      // 3 words
inline constexpr uint16_t equipment = 0x0010;      // word
inline constexpr uint16_t memory_kb = 0x0013;      // word
inline constexpr uint16_t shift_flags = 0x0017;    // byte: shift state
inline constexpr uint16_t shift_flags2 = 0x0018;   // byte: held-key state
inline constexpr uint16_t alt_keypad = 0x0019;     // byte: Alt + keypad accumulator
inline constexpr uint16_t kbd_head = 0x001A;       // word: offset into 0040
inline constexpr uint16_t kbd_tail = 0x001C;       // word: offset into 0040
inline constexpr uint16_t kbd_buffer = 0x001E;     // 16 words
inline constexpr uint16_t kbd_buffer_end = 0x003E;
inline constexpr uint16_t video_mode = 0x0049;     // byte
inline constexpr uint16_t video_columns = 0x004A;  // word
inline constexpr uint16_t video_page_size = 0x004C;
inline constexpr uint16_t video_page_start = 0x004E;
inline constexpr uint16_t cursor_pos = 0x0050;     // 8 words, one per page: col low, row high
inline constexpr uint16_t cursor_shape = 0x0060;   // word: end line low, start line high
inline constexpr uint16_t active_page = 0x0062;    // byte
inline constexpr uint16_t crtc_port = 0x0063;      // word: 0x3D4 or 0x3B4
inline constexpr uint16_t mode_control = 0x0065;   // byte: copy of port 0x3D8
inline constexpr uint16_t palette = 0x0066;        // byte
inline constexpr uint16_t tick_count = 0x006C;     // dword
inline constexpr uint16_t midnight_flag = 0x0070;  // byte
inline constexpr uint16_t break_flag = 0x0071;     // byte: bit 7 set by Ctrl+Break
inline constexpr uint16_t warm_boot = 0x0072;      // word: warm_restart or not
inline constexpr uint16_t warm_restart = 0x1234;   // the warm-boot flag's value for a warm restart
inline constexpr uint16_t printer_timeout = 0x0078;  // 3 bytes
inline constexpr uint16_t kbd_buf_start = 0x0080;  // word
inline constexpr uint16_t kbd_buf_limit = 0x0082;  // word
inline constexpr uint16_t video_rows = 0x0084;     // byte: rows - 1
inline constexpr uint16_t kbd_flags3 = 0x0096;     // byte
inline constexpr uint16_t kbd_flags4 = 0x0097;     // byte: LED state

constexpr FarPtr at(uint16_t off) { return {kSegment, off}; }
}  // namespace bda

}  // namespace pc
