// Text screen and windows: the 80 x 25 text page reached directly in video
// memory, rectangles, fields, frames and a terminal-like console window.
// Everything goes through the machine (video memory, CRTC and status ports,
// BIOS video and printer services), so it works the same inside a resident
// module as in a test.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace kx::common {

class Library;

// Geometry and fixed values of the text page.
inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCells = kScreenCols * kScreenRows;
inline constexpr int kRowBytes = kScreenCols * 2;
inline constexpr int kTabWidth = 8;
inline constexpr uint16_t kBlankCell = 0x0720;
inline constexpr uint16_t kInvertMask = 0x7700;

inline constexpr uint16_t kMonoSegment = 0xB000;
inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint16_t kPageParagraphs = 0x100;  // 4096 bytes a page
inline constexpr uint16_t kPageCursorStep = 0x800;  // CRTC address units a page
inline constexpr uint16_t kMonoCrtc = 0x3B4;
inline constexpr uint16_t kColourCrtc = 0x3D4;
inline constexpr uint16_t kStatusOffset = 6;  // status port = index port + 6
inline constexpr uint16_t kModeControlPort = 0x3D8;
inline constexpr uint8_t kModeControlVideoOff = 0x01;  // 80-column text, display off
inline constexpr uint8_t kStatusRetrace = 0x01;
inline constexpr uint8_t kStatusVertical = 0x08;
inline constexpr uint8_t kMonoCursorBottom = 12;
inline constexpr uint8_t kColourCursorBottom = 6;
inline constexpr uint8_t kMonoMode = 7;
inline constexpr uint8_t kCrtcCursorStart = 0x0A;
inline constexpr uint8_t kCrtcCursorEnd = 0x0B;
inline constexpr uint8_t kCrtcCursorHigh = 0x0E;
inline constexpr uint8_t kCrtcCursorLow = 0x0F;
// A retrace comes about every 16 ms; a status port that never changes (no
// adapter behind it) must not hang the caller, so every wait gives up after
// this many reads, far more than any real frame takes.
inline constexpr int kRetraceMaxPolls = 100000;

inline constexpr uint16_t kAttrCurrentInit = 0x0F00;
inline constexpr uint16_t kAttrNormalInit = 0x0F00;
inline constexpr uint16_t kAttrHighlightInit = 0x7000;
inline constexpr uint16_t kBlinkBit = 0x8000;
inline constexpr uint8_t kAttrEscape = 0xFF;  // in texts: 0xFF attr, 0xFF 0xFF = back

// The sixteen colour names, two letters each, colours 0-15.
inline constexpr char kColourNames[] = "bkblgncyrdmgyewhBKBLGNCYRDMGYEWH";

struct ScreenRect {
  int16_t rows_m1 = 0;
  int16_t cols_m1 = 0;
  int16_t left = 0;
  int16_t top = 0;
};

// A rectangle plus its console cursor in absolute screen coordinates.
struct ConsoleWindow {
  ScreenRect rect;
  int16_t col = 0;
  int16_t row = 0;
};

inline constexpr ConsoleWindow kFullScreenWindow{{24, 79, 0, 0}, 0, 24};

struct ScreenState {
  // adapter state, filled by video_detect
  bool detected = false;
  bool synced = false;  // retrace-synchronised access routines in use
  bool bulk = false;    // display blanked by screen_bulk_begin
  uint16_t video_seg = kMonoSegment;
  uint16_t index_port = kMonoCrtc;
  uint16_t status_port = kMonoCrtc + kStatusOffset;
  uint8_t cursor_bottom = kMonoCursorBottom;
  int16_t colour = 0;
  uint8_t page = 0;
  int tab_width = kTabWidth;
  // settings
  uint16_t no_snow = 0;
  uint16_t attr_plane = 0;
  uint16_t wrap = 1;
  uint16_t printer_echo = 0;
  // attribute words
  uint16_t current_attr = kAttrCurrentInit;
  uint16_t normal_attr = kAttrNormalInit;
  uint16_t highlight_attr = kAttrHighlightInit;
  uint16_t frame_attr = kAttrCurrentInit;
  // console
  ConsoleWindow full_window = kFullScreenWindow;
  ConsoleWindow* window = nullptr;  // null = full_window
  uint16_t cursor_cell = 24 * kScreenCols;
};

// --- screen operations ------------------------------------------------------
int video_detect(Library& lib);
void screen_fill(Library& lib, uint16_t cell);
// Many cells at once: where access has to be synchronised, the display is
// switched off from the next vertical retrace until screen_bulk_end and the
// cells in between go in without waiting for a retrace each (as
// screen_fill does).  Elsewhere both do nothing.
void screen_bulk_begin(Library& lib);
void screen_bulk_end(Library& lib);
void screen_clear(Library& lib);
void screen_put_cell(Library& lib, uint16_t cell, int index);
uint16_t screen_get_cell(Library& lib, int index);
// Buffers belong to the caller: a cell save of r x c needs 2rc + 1 bytes, a
// character save rc + 1.
uint8_t* screen_save_rect(Library& lib, uint8_t* buf, const ScreenRect& r);
uint8_t* screen_save_rect(Library& lib, uint8_t* buf, int rows_m1, int cols_m1, int left, int top);
uint8_t* screen_save_rect_chars(Library& lib, uint8_t* buf, int rows_m1, int cols_m1, int left, int top);
const uint8_t* screen_restore_rect(Library& lib, const uint8_t* buf, const ScreenRect& r);
const uint8_t* screen_restore_rect(Library& lib, const uint8_t* buf, int rows_m1, int cols_m1, int left, int top);
const uint8_t* screen_restore_rect_chars(Library& lib, const uint8_t* buf, int rows_m1, int cols_m1, int left,
                                         int top);
void screen_invert_rect(Library& lib, int rows_m1, int cols_m1, int left, int top);
const uint8_t* screen_write_field(Library& lib, const uint8_t* text, int width_m1, int col, int row);
const char* screen_write_field(Library& lib, const char* text, int width_m1, int col, int row);
void screen_write_text(Library& lib, const uint8_t* text, const ScreenRect& r);
void screen_write_text(Library& lib, const char* text, const ScreenRect& r);
uint16_t screen_frame(Library& lib, int style, const ScreenRect& r);

// --- console operations -----------------------------------------------------
int console_putc(Library& lib, int c);
void console_goto(Library& lib, int row, int col);
void console_scroll_up(Library& lib, int top, int bottom, int left, int right, int lines);
void console_scroll_down(Library& lib, int top, int bottom, int left, int right, int lines);
uint16_t cursor_get(Library& lib);
void cursor_set(Library& lib, int row, int col);
void cursor_set(Library& lib, uint16_t row_col);
uint16_t bios_video(Library& lib, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);

// The console window output goes to; never null.
ConsoleWindow& console_window(Library& lib);
// Points the console at another window (null = the full screen window).
void console_set_window(Library& lib, ConsoleWindow* w);

namespace detail {
// Console character handling without printer echo and without moving the
// hardware cursor (the formatter's string conversion uses it).
void console_emit(Library& lib, uint8_t c);
// Sends one byte to the first printer; false on time-out.
bool printer_put(Library& lib, uint8_t c);
}  // namespace detail

}  // namespace kx::common
