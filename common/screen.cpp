#include "common/screen.h"

#include "common/library.h"

namespace kx::common {

namespace {

// --- access routines --------------------------------------------------------
// Every access to the text page goes through these four.  The synchronised
// form waits for the start of a retrace so the access cannot cause snow on a
// colour adapter; each status read costs virtual time, so the wait always
// ends even in fast time.

void wait_status(Library& lib, uint8_t mask, bool until_set) {
  lib.m.in_until(lib.screen.status_port, mask, until_set, kRetraceMaxPolls);
}

template <class Access>
auto synced(Library& lib, Access access) {
  wait_status(lib, kStatusRetrace, false);  // let a retrace in progress end
  bool was_on = lib.m.interrupts_enabled();
  lib.m.cli();
  wait_status(lib, kStatusRetrace, true);  // catch the start of the next one
  auto v = access();
  if (was_on) lib.m.sti();
  return v;
}

pc::FarPtr cell_ptr(const Library& lib, int byte_off) { return {lib.screen.video_seg, uint16_t(byte_off)}; }

void write_cell(Library& lib, int off, uint16_t v) {
  if (lib.screen.synced)
    synced(lib, [&] {
      lib.m.mem.write16(cell_ptr(lib, off), v);
      return 0;
    });
  else
    lib.m.mem.write16(cell_ptr(lib, off), v);
}

uint16_t read_cell(Library& lib, int off) {
  if (lib.screen.synced) return synced(lib, [&] { return lib.m.mem.read16(cell_ptr(lib, off)); });
  return lib.m.mem.read16(cell_ptr(lib, off));
}

void write_char(Library& lib, int off, uint8_t v) {
  if (lib.screen.synced)
    synced(lib, [&] {
      lib.m.mem.write8(cell_ptr(lib, off), v);
      return 0;
    });
  else
    lib.m.mem.write8(cell_ptr(lib, off), v);
}

uint8_t read_char(Library& lib, int off) {
  if (lib.screen.synced) return synced(lib, [&] { return lib.m.mem.read8(cell_ptr(lib, off)); });
  return lib.m.mem.read8(cell_ptr(lib, off));
}

// The preparation every screen operation starts with: detection on first
// use, then the character-plane setting brought to 0 or 1.  Only a
// character-only operation keeps a 1; any cell operation leaves 0 behind,
// so the plane has to be chosen again before the next character operation.
// Returns the byte offset the operation adds for the attribute plane.
int prepare(Library& lib, bool char_op) {
  if (!lib.screen.detected) video_detect(lib);
  lib.screen.attr_plane = char_op ? uint16_t(lib.screen.attr_plane & 1) : 0;
  return lib.screen.attr_plane;
}

int rect_offset(int left, int top) { return (top * kScreenCols + left) * 2; }

}  // namespace

int video_detect(Library& lib) {
  ScreenState& s = lib.screen;
  s.colour = 0;
  s.video_seg = kMonoSegment;
  s.index_port = kMonoCrtc;
  s.cursor_bottom = kMonoCursorBottom;
  s.synced = false;
  pc::Regs r;
  r.ah = 0x0F;
  lib.m.interrupt(0x10, r);
  uint8_t mode = r.al;
  s.page = r.bh;
  if (mode != kMonoMode) {
    s.video_seg = kColourSegment;
    s.index_port = kColourCrtc;
    s.cursor_bottom = kColourCursorBottom;
    s.colour = -1;
    s.synced = s.no_snow == 0;
  }
  s.status_port = uint16_t(s.index_port + kStatusOffset);
  s.video_seg = uint16_t(s.video_seg + s.page * kPageParagraphs);
  s.attr_plane &= 1;
  s.detected = true;
  return mode;
}

void screen_fill(Library& lib, uint16_t cell) {
  prepare(lib, false);
  bool colour = lib.screen.colour != 0;
  if (colour) {
    // Blank the display for the bulk store instead of synchronising 2000
    // times: start at a vertical retrace so the switch-off is not seen.
    wait_status(lib, kStatusVertical, true);
    lib.m.out(kModeControlPort, kModeControlVideoOff);
  }
  for (int i = 0; i < kScreenCells; ++i) lib.m.mem.write16(cell_ptr(lib, i * 2), cell);
  if (colour) lib.m.out(kModeControlPort, lib.m.mem.read8(pc::bda::at(pc::bda::mode_control)));
}

void screen_clear(Library& lib) { screen_fill(lib, kBlankCell); }

void screen_bulk_begin(Library& lib) {
  prepare(lib, false);
  ScreenState& s = lib.screen;
  if (!s.synced || s.bulk) return;
  wait_status(lib, kStatusVertical, true);
  lib.m.out(kModeControlPort, kModeControlVideoOff);
  s.synced = false;
  s.bulk = true;
}

void screen_bulk_end(Library& lib) {
  ScreenState& s = lib.screen;
  if (!s.bulk) return;
  lib.m.out(kModeControlPort, lib.m.mem.read8(pc::bda::at(pc::bda::mode_control)));
  s.synced = true;
  s.bulk = false;
}

void screen_put_cell(Library& lib, uint16_t cell, int index) {
  prepare(lib, false);
  if (index < 0 || index >= kScreenCells) return;
  write_cell(lib, index * 2, cell);
}

uint16_t screen_get_cell(Library& lib, int index) {
  prepare(lib, false);
  if (index < 0 || index >= kScreenCells) return 0;
  return read_cell(lib, index * 2);
}

uint8_t* screen_save_rect(Library& lib, uint8_t* buf, int rows_m1, int cols_m1, int left, int top) {
  int off = rect_offset(left, top) + prepare(lib, false);
  for (int y = 0; y <= rows_m1; ++y, off += kRowBytes) {
    for (int x = 0; x <= cols_m1; ++x) {
      uint16_t v = read_cell(lib, off + 2 * x);
      *buf++ = uint8_t(v);
      *buf++ = uint8_t(v >> 8);
    }
  }
  *buf = 0;
  return buf;
}

uint8_t* screen_save_rect(Library& lib, uint8_t* buf, const ScreenRect& r) {
  return screen_save_rect(lib, buf, r.rows_m1, r.cols_m1, r.left, r.top);
}

uint8_t* screen_save_rect_chars(Library& lib, uint8_t* buf, int rows_m1, int cols_m1, int left, int top) {
  int off = rect_offset(left, top) + prepare(lib, true);
  for (int y = 0; y <= rows_m1; ++y, off += kRowBytes) {
    for (int x = 0; x <= cols_m1; ++x) {
      uint8_t c = read_char(lib, off + 2 * x);
      *buf++ = c ? c : ' ';
    }
  }
  *buf = 0;
  return buf;
}

const uint8_t* screen_restore_rect(Library& lib, const uint8_t* buf, int rows_m1, int cols_m1, int left, int top) {
  int off = rect_offset(left, top) + prepare(lib, false);
  for (int y = 0; y <= rows_m1; ++y, off += kRowBytes) {
    for (int x = 0; x <= cols_m1; ++x) {
      uint16_t v = uint16_t(buf[0] | (buf[1] << 8));
      buf += 2;
      write_cell(lib, off + 2 * x, v);
    }
  }
  return buf;
}

const uint8_t* screen_restore_rect(Library& lib, const uint8_t* buf, const ScreenRect& r) {
  return screen_restore_rect(lib, buf, r.rows_m1, r.cols_m1, r.left, r.top);
}

const uint8_t* screen_restore_rect_chars(Library& lib, const uint8_t* buf, int rows_m1, int cols_m1, int left,
                                         int top) {
  int off = rect_offset(left, top) + prepare(lib, true);
  for (int y = 0; y <= rows_m1; ++y, off += kRowBytes)
    for (int x = 0; x <= cols_m1; ++x) write_char(lib, off + 2 * x, *buf++);
  return buf;
}

void screen_invert_rect(Library& lib, int rows_m1, int cols_m1, int left, int top) {
  prepare(lib, false);
  int off = rect_offset(left, top);
  for (int y = 0; y <= rows_m1; ++y, off += kRowBytes)
    for (int x = 0; x <= cols_m1; ++x) write_cell(lib, off + 2 * x, read_cell(lib, off + 2 * x) ^ kInvertMask);
}

const uint8_t* screen_write_field(Library& lib, const uint8_t* text, int width_m1, int col, int row) {
  prepare(lib, false);
  uint8_t current = uint8_t(lib.screen.current_attr >> 8);
  uint8_t a = current;
  int k = 0;
  int room = width_m1 + 1;
  int base = (row * kScreenCols + col) * 2;
  auto put = [&](uint8_t c) {
    write_cell(lib, base + 2 * k, uint16_t(c | (a << 8)));
    ++k;
    --room;
  };
  for (;;) {
    uint8_t c = *text++;
    if (c == 0 || c == '\r') {
      while (room > 0) put(' ');
      return text;
    }
    if (c == kAttrEscape) {
      uint8_t b = *text;
      if (b == 0) continue;  // a cut-off escape: the terminator ends the field
      ++text;
      a = (b == kAttrEscape) ? current : b;
      continue;
    }
    if (c == '\t') {
      int stop = (k / lib.screen.tab_width + 1) * lib.screen.tab_width;
      while (k < stop) {
        if (room <= 0) return text;
        put(' ');
      }
      continue;
    }
    if (room <= 0) return text;
    put(c);
  }
}

const char* screen_write_field(Library& lib, const char* text, int width_m1, int col, int row) {
  return reinterpret_cast<const char*>(
      screen_write_field(lib, reinterpret_cast<const uint8_t*>(text), width_m1, col, row));
}

void screen_write_text(Library& lib, const uint8_t* text, const ScreenRect& r) {
  static const uint8_t kEmpty[1] = {0};
  const uint8_t* line = text;
  for (int y = 0; y <= r.rows_m1; ++y) {
    const uint8_t* p = screen_write_field(lib, line, r.cols_m1, r.left, r.top + y);
    if (line == kEmpty) continue;
    const uint8_t* q = p - 1;
    while (*q != 0 && *q != '\n') ++q;
    line = (*q == '\n') ? q + 1 : kEmpty;
  }
}

void screen_write_text(Library& lib, const char* text, const ScreenRect& r) {
  screen_write_text(lib, reinterpret_cast<const uint8_t*>(text), r);
}

namespace {
// top-left, top, top-right, right, bottom-right, bottom, bottom-left, left
constexpr uint8_t kFrameStyles[7][8] = {
    {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
    {0xDA, 0xC4, 0xBF, 0xB3, 0xD9, 0xC4, 0xC0, 0xB3},
    {0xD6, 0xC4, 0xB7, 0xBA, 0xBD, 0xC4, 0xD3, 0xBA},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xBE, 0xCD, 0xD4, 0xB3},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBC, 0xCD, 0xC8, 0xBA},
    {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
    {' ', ' ', ' ', ' ', ' ', 0xB1, 0xB1, 0xB1},
};
constexpr int kShadowStyle = 7;
}  // namespace

uint16_t screen_frame(Library& lib, int style, const ScreenRect& rect) {
  if (style < 1 || style > 7) return 0;
  const uint8_t* s = kFrameStyles[style - 1];
  uint16_t attr = lib.screen.frame_attr;
  if ((attr & 0xFF00) == 0) attr = uint16_t(attr << 8);
  int left = rect.left, top = rect.top;
  int r = left + rect.cols_m1;
  int b = top + rect.rows_m1;
  // Edges of a rectangle that reaches past the screen are cut per cell, so
  // a cell past column 79 never lands at the start of the next row.
  auto put = [&](int row, int col, uint8_t c) {
    if (row < 0 || row >= kScreenRows || col < 0 || col >= kScreenCols) return;
    screen_put_cell(lib, uint16_t(c | attr), row * kScreenCols + col);
  };
  bool shadow = style == kShadowStyle;
  if (top - 1 >= 0) {
    if (left - 1 >= 0) put(top - 1, left - 1, s[0]);
    for (int x = left; x <= r; ++x) put(top - 1, x, s[1]);
    if (r + 1 < kScreenCols) put(top - 1, r + 1, s[2]);
  }
  if (r + 1 < kScreenCols) {
    for (int y = top; y <= b; ++y) put(y, r + 1, s[3]);
    if (b + 1 < kScreenRows) put(b + 1, r + 1, s[4]);
  }
  if (b + 1 < kScreenRows) {
    int x = r;
    if (shadow) put(b + 1, x--, ' ');
    for (; x >= left; --x) put(b + 1, x, s[5]);
    if (left - 1 >= 0) put(b + 1, left - 1, s[6]);
  }
  if (left - 1 >= 0) {
    int stop = shadow ? top + 1 : top;
    for (int y = b; y >= stop; --y) put(y, left - 1, s[7]);
    if (shadow && top <= b) put(top, left - 1, ' ');
  }
  return attr;
}

// --- console ----------------------------------------------------------------

ConsoleWindow& console_window(Library& lib) {
  return lib.screen.window ? *lib.screen.window : lib.screen.full_window;
}

void console_set_window(Library& lib, ConsoleWindow* w) { lib.screen.window = w; }

namespace detail {

bool printer_put(Library& lib, uint8_t c) {
  pc::Regs r;
  r.ah = 0;
  r.al = c;
  r.dx = 0;
  lib.m.interrupt(0x17, r);
  return (r.ah & 0x01) == 0;
}

void console_emit(Library& lib, uint8_t c) {
  prepare(lib, false);
  ConsoleWindow& w = console_window(lib);
  const ScreenRect& rc = w.rect;
  lib.screen.cursor_cell = uint16_t(w.row * kScreenCols + w.col);
  int right = rc.left + rc.cols_m1;
  int bottom = rc.top + rc.rows_m1;
  switch (c) {
    case '\r':
      w.col = rc.left;
      break;
    case '\n':
      ++w.row;
      if (w.row > bottom) {
        if (rc.rows_m1 > 0) console_scroll_up(lib, rc.top, bottom, rc.left, right, 1);
        w.row = int16_t(bottom);
      }
      if (w.row < rc.top) w.row = rc.top;
      break;
    case '\b':
      --w.col;
      if (w.col < rc.left) {
        w.col = int16_t(right);
        if (w.row > rc.top) --w.row;
      }
      break;
    case 0x07:
      bios_video(lib, 0x0E07, lib.screen.page << 8);
      break;
    case '\t': {
      for (;;) {
        int before = w.col;
        int before_row = w.row;
        console_emit(lib, ' ');
        bool moved = w.row == before_row && w.col > before;
        if (!moved || w.col % kTabWidth == 0) break;
      }
      break;
    }
    default: {
      uint16_t attr = lib.screen.current_attr;
      uint8_t ch = c;
      if (c == 0xFF) {
        ch = '~';
        attr ^= kBlinkBit;
      }
      if (w.col > right) {
        if (!lib.screen.wrap) break;
        console_emit(lib, '\n');
        console_emit(lib, '\r');
      }
      lib.screen.cursor_cell = uint16_t(w.row * kScreenCols + w.col);
      write_cell(lib, lib.screen.cursor_cell * 2, uint16_t(ch | (attr & 0xFF00)));
      ++w.col;
      ++lib.screen.cursor_cell;
      break;
    }
  }
}

}  // namespace detail

int console_putc(Library& lib, int c) {
  if (lib.screen.printer_echo && !detail::printer_put(lib, uint8_t(c))) {
    lib.screen.printer_echo = 0;
    console_putc(lib, 0x07);
  }
  detail::console_emit(lib, uint8_t(c));
  ConsoleWindow& w = console_window(lib);
  console_goto(lib, w.row, w.col);
  return c;
}

void console_goto(Library& lib, int row, int col) {
  ConsoleWindow& w = console_window(lib);
  w.row = int16_t(row);
  w.col = int16_t(col);
  lib.screen.cursor_cell = uint16_t(row * kScreenCols + col);
  cursor_set(lib, row, col);
}

namespace {
void scroll(Library& lib, uint8_t fn, int top, int bottom, int left, int right, int lines) {
  pc::Regs r;
  r.ah = fn;
  r.al = uint8_t(lines);
  r.bh = uint8_t(lib.screen.current_attr >> 8);
  r.ch = uint8_t(top);
  r.cl = uint8_t(left);
  r.dh = uint8_t(bottom);
  r.dl = uint8_t(right);
  lib.m.interrupt(0x10, r);
}
}  // namespace

void console_scroll_up(Library& lib, int top, int bottom, int left, int right, int lines) {
  scroll(lib, 0x06, top, bottom, left, right, lines);
}

void console_scroll_down(Library& lib, int top, int bottom, int left, int right, int lines) {
  scroll(lib, 0x07, top, bottom, left, right, lines);
}

void cursor_set(Library& lib, int row, int col) {
  prepare(lib, false);
  uint16_t addr = uint16_t(row * kScreenCols + col + lib.screen.page * kPageCursorStep);
  uint16_t port = lib.screen.index_port;
  lib.m.out(port, kCrtcCursorHigh);
  lib.m.out(port + 1, uint8_t(addr >> 8));
  lib.m.out(port, kCrtcCursorLow);
  lib.m.out(port + 1, uint8_t(addr));
}

void cursor_set(Library& lib, uint16_t row_col) { cursor_set(lib, row_col >> 8, row_col & 0xFF); }

uint16_t cursor_get(Library& lib) {
  prepare(lib, false);
  uint16_t port = lib.screen.index_port;
  lib.m.out(port, kCrtcCursorHigh);
  uint16_t hi = lib.m.in(port + 1);
  lib.m.out(port, kCrtcCursorLow);
  uint16_t lo = lib.m.in(port + 1);
  uint16_t addr = uint16_t(((hi << 8) | lo) & 0x3FFF);
  // Counted from the active page, so that cursor_get answers what
  // cursor_set was given on any page.
  uint16_t page_start = uint16_t(lib.screen.page * kPageCursorStep);
  if (addr >= page_start) addr = uint16_t(addr - page_start);
  return uint16_t(((addr / kScreenCols) << 8) | (addr % kScreenCols));
}

uint16_t bios_video(Library& lib, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  pc::Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  lib.m.interrupt(0x10, r);
  return (ax >> 8) == 0x03 ? r.dx : r.ax;
}

}  // namespace kx::common
