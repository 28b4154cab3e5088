// The runtime's window records and the little console writer that the
// interpreter's own messages (trace lines, the overflow and opcode notes)
// use.  Drawing of procedure windows proper belongs to the screen services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/memory.h"

namespace kx::runtime {

// A console window: rectangle plus absolute cursor, all signed words.
struct WindowRecord {
  std::int16_t rows_m1 = 0;   // rows minus one
  std::int16_t cols_m1 = 0;   // columns minus one
  std::int16_t left = 0;
  std::int16_t top = 0;
  std::int16_t cur_x = 0;     // absolute column
  std::int16_t cur_y = 0;     // absolute row
};

constexpr WindowRecord full_screen_window() { return {24, 79, 0, 0, 0, 0}; }

// Clips a record so that every cell it names lies on the 80 x 25 screen.
WindowRecord clip_to_screen(WindowRecord w);

// Writes text into window w of the text page at video_seg, terminal style:
// CR to the left edge, LF down one row (scrolling the window at its bottom),
// BEL ignored (no sound here), wrap at the right edge.  Moves w's cursor.
void window_write(pc::Memory& mem, std::uint16_t video_seg, WindowRecord& w, std::string_view text,
                  std::uint8_t attr);

// The characters of the window's cells, row after row, without separators;
// NUL bytes read as spaces so that a search never stops early.
std::string window_text(const pc::Memory& mem, std::uint16_t video_seg, const WindowRecord& w);

// The formatter's hexadecimal conversion: upper-case digits, blank-padded
// to width.
std::string hex_field(unsigned value, int width);

}  // namespace kx::runtime
