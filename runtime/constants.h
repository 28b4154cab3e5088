// Fixed sizes of the procedure runtime.  The image format and the resident
// data layout depend on them; they are not tuning knobs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kx::runtime {

// Image area: code, string constants, parameter copies, string heap.
inline constexpr std::size_t kImageAreaSize = 16501;
inline constexpr std::size_t kMaxParameters = 10;        // pointers in a run request's list
inline constexpr std::size_t kParamTableSize = 11;       // copies' pointers, last one zero
inline constexpr std::size_t kProcedureArgs = 9;         // parameters 1..9 go to string variables

// Variables.
inline constexpr int kSystemSlots = 80;                  // numbers -1 .. -80
inline constexpr int kUserNumbers = 200;                 // numbers 0 .. 199
inline constexpr int kNumericSlots = kSystemSlots + kUserNumbers;  // 280
inline constexpr int kNumericSpill = kNumericSlots;      // extra slot for out-of-table numbers
inline constexpr int kStringVars = 203;                  // 0 .. 201 plus the spill entry
inline constexpr int kStringSpill = 202;
inline constexpr int kKeyListChars = 200;                // PERMIT/PREVENT character list
inline constexpr int kKeyListScans = 201;                // PERMIT/PREVENT scan-code list

// One string operation handles at most this many bytes (work buffers of 4,002).
inline constexpr std::size_t kMaxStringLength = 4001;

// What one interpreted instruction costs in virtual time, in PIT cycles
// (about 3.4 microseconds, an instruction of a fast machine of the time).
// The loop hands the cost to the machine every kChargeBatch instructions, so
// a procedure that computes without waiting lets time pass, ticks fall due
// and a run limit ends it, at the price of one call per batch.
inline constexpr std::uint64_t kInstructionCycles = 4;
inline constexpr std::uint32_t kChargeBatch = 256;

// Control flow.
inline constexpr int kReturnStackSize = 200;
inline constexpr int kEventFrameSize = 5;
inline constexpr int kMaxDepthForAction = 190;
inline constexpr std::size_t kCarryOverSize = 8000;
inline constexpr std::size_t kDoWorkArea = 4000;
inline constexpr std::size_t kDoPathMax = 80;

// Event tables (filled by the event engine).
inline constexpr int kKeyTriggers = 64;
inline constexpr int kConditionRecords = 32;
inline constexpr int kTimers = 16;
inline constexpr int kKeyEventQueue = 80;

// Screen.
inline constexpr int kWindows = 21;                      // windows 0 .. 20
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kTraceStripLeft = 68;               // strip window: 25 rows x 12 columns
inline constexpr int kTraceStripColumns = 12;
inline constexpr std::uint8_t kResetAttribute = 0x70;
inline constexpr std::uint8_t kOverflowAttribute = 0xF0;

// Length limits of system string variables.
inline constexpr std::size_t kPathMax = 66;
inline constexpr std::size_t kPromptMax = 78;
inline constexpr std::size_t kBorderMax = 8;
// Register strings (AX$ .. DI$): each keeps its value in a buffer of the
// runtime's data segment, so that its address can be handed to an INT.
inline constexpr std::size_t kRegStringSize = 256;
inline constexpr int kRegStrings = 6;

// Layout of the runtime's data block in emulated memory (offsets within
// its segment).  Everything a procedure can reach by address lives here.
namespace layout {
inline constexpr std::uint16_t length_cells = 0x0000;   // two words: a .KXC header
inline constexpr std::uint16_t param_table = 0x0004;    // 11 words
inline constexpr std::uint16_t reg_strings = 0x0020;    // 6 x 256 bytes
inline constexpr std::uint16_t image_area = 0x0620;     // 16,501 bytes
inline constexpr std::uint32_t image_end = image_area + kImageAreaSize;
// The common library's area (its native entries and DOS transfer buffer)
// when the runtime makes its own library.
inline constexpr std::uint32_t library_area = (image_end + 15) & ~15u;
inline constexpr std::uint32_t library_area_size = 0x400;
inline constexpr std::uint32_t block_size = library_area + library_area_size;  // whole paragraphs
}  // namespace layout
static_assert(layout::param_table + 2 * kParamTableSize <= layout::reg_strings);
static_assert(layout::reg_strings + kRegStringSize * kRegStrings <= layout::image_area);
static_assert(layout::block_size <= 0x10000, "the data block must fit one segment");

// Where a pointer into the string heap goes when the heap removes the
// `removed` bytes (a value and its NUL) at ptr: past it, down with what it
// points at; at it, to the variable's new value on top; 0xFFFF (end of a
// table) and everything below stay.
constexpr std::uint16_t heap_moved_pointer(std::uint16_t p, std::uint16_t ptr, std::uint16_t removed,
                                           std::uint16_t top) {
  return p == ptr ? top : (p > ptr && p != 0xFFFF) ? std::uint16_t(p - removed) : p;
}

// heap_moved_pointer over a table of pointers, kMovedBlock at a time (count
// a multiple of it): the string entries are fixed at every replaced value,
// so a whole block goes in a few vector instructions instead of a select
// per entry.
inline constexpr std::size_t kMovedBlock = 8;
inline void heap_moved_pointers(std::uint16_t* p, std::size_t count, std::uint16_t ptr, std::uint16_t removed,
                                std::uint16_t top) {
  using Block = std::uint16_t __attribute__((vector_size(2 * kMovedBlock)));
  const Block at = Block{} + ptr, down = Block{} + removed, to = Block{} + top, end = Block{} + 0xFFFF;
  for (std::size_t i = 0; i < count; i += kMovedBlock) {
    Block b;
    std::memcpy(&b, p + i, sizeof b);
    const Block same = Block(b == at), past = Block(b > at) & Block(b != end);
    b = ((b - (down & past)) & ~same) | (to & same);
    std::memcpy(p + i, &b, sizeof b);
  }
}

// memmove for the short moves of the string heap (a value, the values
// above a replaced one): up to 32 bytes by a load of its first and its last
// bytes (overlapping), both before any store, so any overlap is safe; a
// longer one by memmove.  The library's call costs more than such a move.
inline void move_bytes(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  const auto ends = [&]<class W>(W) {
    W a, b;
    std::memcpy(&a, s, sizeof a);
    std::memcpy(&b, s + n - sizeof b, sizeof b);
    std::memcpy(d, &a, sizeof a);
    std::memcpy(d + n - sizeof b, &b, sizeof b);
  };
  using Half = unsigned char __attribute__((vector_size(16)));
  if (n >= 16) {
    if (n > 32) {
      std::memmove(d, s, n);
      return;
    }
    ends(Half{});
  } else if (n >= 8) {
    ends(std::uint64_t{});
  } else if (n >= 4) {
    ends(std::uint32_t{});
  } else if (n >= 2) {
    ends(std::uint16_t{});
  } else if (n == 1) {
    *d = *s;
  }
}

// strnlen for the short texts procedures mostly keep: their first sixteen
// bytes eight at a time, without a call (the library's strnlen takes a while
// to start on a short text); longer ones by strnlen.
inline std::size_t text_length(const char* p, std::size_t max) {
  static_assert(std::endian::native == std::endian::little, "the first NUL is the lowest zero byte");
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  std::size_t n = 0;
  for (; n < 16 && n + 8 <= max; n += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + n, sizeof w);
    // Below the first zero byte no bit is set; at it, its high bit.
    if (const std::uint64_t z = (w - kOnes) & ~w & kHighs; z != 0) return n + std::size_t(std::countr_zero(z) / 8);
  }
  return n + strnlen(p + n, max - n);
}

// The NUL-ended text at offset ptr of the data block (data: its host view),
// as string values and the tables' texts are stored: empty outside the
// image area, cut at the area's end.
inline std::string_view image_text(const std::uint8_t* data, std::uint16_t ptr) {
  if (ptr < layout::image_area || ptr >= layout::image_end) return {};
  const char* p = reinterpret_cast<const char*>(data + ptr);
  return std::string_view(p, text_length(p, layout::image_end - ptr));
}

inline constexpr const char* kVersionText = "2.12(US)";

}  // namespace kx::runtime
