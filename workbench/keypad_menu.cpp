#include "workbench/keypad_menu.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "workbench/prompt.h"
#include "workbench/workbench.h"

namespace kx::workbench {

namespace {

using namespace kx::common;

// The frame in code page 437: double lines around the nine cells, single
// lines around the message and hint rows.
constexpr char kFrame[kMenuRows][kMenuCols + 1] = {
    "\xC9\xCD\xCD" "7" "\xCD\xCD\xCD\xCD\xCD\xCD\xCB\xCD\xCD\xCD\xCD" "8" "\xCD\xCD\xCD\xCD\xCB\xCD\xCD\xCD\xCD\xCD\xCD" "9" "\xCD\xCD\xBB",
    "\xBA         \xBA         \xBA         \xBA",
    "\xBA         \xBA         \xBA         \xBA",
    "\xBA         \xBA         \xBA         \xBA",
    "\xCC\xCD\xCD\xCD\xCD" "4" "\xCD\xCD\xCD\xCD\xCE\xCD\xCD\xCD\xCD" "5" "\xCD\xCD\xCD\xCD\xCE\xCD\xCD\xCD\xCD" "6" "\xCD\xCD\xCD\xCD\xB9",
    "\xBA         \xBA         \xBA         \xBA",
    "\xBA         \xBA         \xBA         \xBA",
    "\xBA         \xBA         \xBA         \xBA",
    "\xCC\xCD\xCD\xCD\xCD" "1" "\xCD\xCD\xCD\xCD\xCE\xCD\xCD\xCD\xCD" "2" "\xCD\xCD\xCD\xCD\xCE\xCD\xCD\xCD\xCD" "3" "\xCD\xCD\xCD\xCD\xB9",
    "\xBA         \xBA         \xBA         \xBA",
    "\xBA         \xBA         \xBA         \xBA",
    "\xBA         \xBA         \xBA         \xBA",
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCA\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCA\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
    "\xB3                             \xB3",
    "\xB3                             \xB3",
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9",
};
constexpr bool frame_rows_full() {
  for (const auto& row : kFrame)
    for (int c = 0; c < kMenuCols; ++c)
      if (row[c] == 0) return false;
  return true;
}
static_assert(frame_rows_full());

constexpr uint16_t kMenuInverse = 0x7000;
constexpr int kShiftLineColumn = 6;
constexpr int kFastMoveSteps = 6;

// Keypad scan codes 0x47-0x51 to cells; 0 = ignored.
constexpr int kKeypadCells[] = {0x81, 0x82, 0x83, 0, 0x84, 0x85, 0x86, 0, 0x87, 0x88, 0x89};

const char* text_or_empty(const char* s) { return s ? s : ""; }

void write_centred(Library& lib, const char* text, int row, const ScreenRect& w, uint16_t attr) {
  const int len = visible_length(bytes(text));
  const int col = (kMenuCols - 1 - len + 1) / 2;
  const uint16_t saved = lib.screen.current_attr;
  lib.screen.current_attr = attr;
  screen_write_field(lib, text, len > 0 ? len - 1 : 0, w.left + (col < 0 ? 0 : col), w.top + row);
  lib.screen.current_attr = saved;
}

// A cell's lines, each padded to the cell's 9 columns; a longer line is
// written whole (the Run cell's face stands past its ninth column).
void write_cell(Library& lib, const char* text, int col, int row) {
  for (int r = 0; r < 3; ++r) {
    const char* end = std::strstr(text, "\r\n");
    const std::string line = end ? std::string(text, end) : std::string(text);
    const int width = std::max(9, visible_length(bytes(line.c_str())));
    screen_write_field(lib, line.c_str(), width - 1, col, row + r);
    if (!end) {
      for (++r; r < 3; ++r) screen_write_field(lib, "", 8, col, row + r);
      return;
    }
    text = end + 2;
  }
}

void draw(Workbench& wb, const MenuDescription& d) {
  Library& lib = wb.lib;
  const ScreenRect& w = wb.menu.window;
  const uint16_t saved = lib.screen.current_attr;
  lib.screen.current_attr = lib.screen.normal_attr;
  for (int r = 0; r < kMenuRows; ++r) screen_write_field(lib, kFrame[r], kMenuCols - 1, w.left, w.top + r);
  if (d.text[kMenuTitle] && *d.text[kMenuTitle]) write_centred(lib, d.text[kMenuTitle], 0, w, kMenuInverse);
  lib.screen.current_attr = wb.menu.text_attr ? wb.menu.text_attr : lib.screen.normal_attr;
  for (int k = 1; k <= 9; ++k) {
    const int i = (k - 1) / 3, j = (k - 1) % 3;
    write_cell(lib, text_or_empty(d.text[k]), w.left + 1 + 10 * j, w.top + 1 + 4 * i);
  }
  lib.screen.current_attr = lib.screen.normal_attr;
  if (d.text[kMenuMessage] && *d.text[kMenuMessage]) write_centred(lib, d.text[kMenuMessage], 12, w, kMenuInverse);
  screen_write_field(lib, text_or_empty(d.text[kMenuHint1]), 28, w.left + 1, w.top + 13);
  screen_write_field(lib, text_or_empty(d.text[kMenuHint2]), 28, w.left + 1, w.top + 14);
  lib.screen.current_attr = saved;
}

void show(Workbench& wb, const MenuDescription& d) {
  MenuState& s = wb.menu;
  if (s.hidden) return;
  const ScreenRect& w = s.window;
  uint8_t* image = nullptr;
  std::array<uint8_t, kMenuImageBytes> buf{};
  if (!s.redraw && s.last == d.text) {
    wb.m.mem.read_block(wb.at(layout::menu_image), buf.data(), buf.size());
    screen_restore_rect(wb.lib, buf.data(), w);
    return;
  }
  draw(wb, d);
  image = buf.data();
  screen_save_rect(wb.lib, image, w);
  wb.m.mem.write_block(wb.at(layout::menu_image), buf.data(), buf.size());
  s.last = d.text;
  s.redraw = false;
}

void shift_line(Workbench& wb) {
  Library& lib = wb.lib;
  const ScreenRect& w = wb.menu.window;
  const uint16_t sh = lib.m.mem.read16(pc::bda::at(pc::bda::shift_flags));
  struct Field {
    uint16_t bit;
    const char* name;
  };
  static constexpr Field kFields[] = {
      {shift::right_shift, " RS"}, {shift::left_shift, " LS"}, {shift::ctrl, "Ctl"}, {shift::alt, "Alt"}, {shift::num, "Num"}};
  char line[21] = {};
  int n = 0;
  for (const Field& f : kFields) {
    const char* t = (sh & f.bit) ? f.name : "   ";
    std::memcpy(line + n, t, 3);
    line[n + 3] = ' ';
    n += 4;
  }
  const uint16_t saved = lib.screen.current_attr;
  lib.screen.current_attr = kMenuInverse;
  screen_write_field(lib, line, n - 1, w.left + kShiftLineColumn, w.top + 15);
  lib.screen.current_attr = saved;
}

// Moves the menu window by one step (or six while keys wait), keeping it
// on the screen; the screen under the old place comes back from the save
// buffer once the keys stop coming.
void move_menu(Workbench& wb, const MenuDescription& d, uint8_t scan) {
  Library& lib = wb.lib;
  ScreenRect& w = wb.menu.window;
  const ScreenRect before = w;
  int steps = 1;
  for (;;) {
    for (int i = 0; i < steps; ++i) {
      if (scan == kScanUp && w.top > 0) --w.top;
      if (scan == kScanDown && w.top + w.rows_m1 < kScreenRows - 1) ++w.top;
      if (scan == kScanLeft && w.left > 0) --w.left;
      if (scan == kScanRight && w.left + w.cols_m1 < kScreenCols - 1) ++w.left;
    }
    // Two changes of the tick count: room for the typematic repeat.
    const uint32_t t0 = clock_read(lib);
    while (clock_read(lib) - t0 < 2) lib.m.idle();
    const uint16_t k = key_read(lib, 1);
    const uint8_t s = uint8_t(k >> 8);
    if (k == 0 || (k & 0xFF) == 0 || (s != kScanUp && s != kScanDown && s != kScanLeft && s != kScanRight)) break;
    key_read(lib, 0);
    scan = s;
    steps = kFastMoveSteps;
  }
  // Put back the user's screen where the window stood.
  user_screen_restore_rect(wb, before);
  wb.menu.redraw = true;
  show(wb, d);
}

}  // namespace

void keypad_menu_draw(Workbench& wb, const MenuDescription& d) { show(wb, d); }

int keypad_menu(Workbench& wb, const MenuDescription& d, ShiftedCursor shifted) {
  Library& lib = wb.lib;
  for (;;) {
    show(wb, d);
    cursor_set(lib, wb.menu.window.top, wb.menu.window.left);
    while (key_read(lib, 1) == 0) {
      if (!wb.menu.hidden) shift_line(wb);
      lib.m.idle();
    }
    if (!wb.menu.hidden) shift_line(wb);
    const uint16_t key = key_read(lib, 0);
    const uint8_t ch = uint8_t(key), scan = uint8_t(key >> 8);
    if (ch == 0x1B) return kResultEsc;
    if (ch != 0) {
      if (scan == kScanUp || scan == kScanDown || scan == kScanLeft || scan == kScanRight) {
        if (shifted == ShiftedCursor::Return) return ch;
        move_menu(wb, d, scan);
        continue;
      }
      if (scan == kScanKeypad5) {
        no_help_box(wb);
        continue;
      }
      return ch;
    }
    if (scan == kScanKeypad5) {
      no_help_box(wb);
      continue;
    }
    if (scan == kScanCtrlHome) return kResultCtrlHome;
    if (scan >= 0x47 && scan <= 0x51) {
      const int cell = kKeypadCells[scan - 0x47];
      if (cell) return cell;
      continue;
    }
    return scan;
  }
}

}  // namespace kx::workbench
