#include "workbench/design_screen.h"

#include <array>
#include <string>

#include "workbench/designer_menus.h"
#include "workbench/keypad_menu.h"
#include "workbench/prompt.h"
#include "workbench/workbench.h"

namespace kx::workbench {

using namespace kx::common;

namespace {

constexpr int kFastSteps = 6;

constexpr char kFinish[] = " Finish\r\n defining\r\n window";
constexpr char kFinishDesign[] = " Finish\r\n window\r\n design";
constexpr char kColours[] = " Choose\r\n colors &\r\n borders";
constexpr char kEditText[] = "Edit text\r\n in this\r\n window";
constexpr char kToggle[] = " Toggle\r\n  this\r\n  menu";

// The window's text taken from the user's screen: row by row, each row
// followed by CR LF; for Wait and Whenever only the first row.
void fill_from_screen(Workbench& wb, const ScreenRect& w, bool all_rows) {
  pc::Memory& mem = wb.m.mem;
  uint16_t at = layout::window_text;
  const uint16_t end = uint16_t(layout::window_text + kWindowTextBytes - 1);
  for (int r = 0; r <= w.rows_m1 && at + 2 < end; ++r) {
    if (r == 0 || all_rows)
      for (int c = 0; c <= w.cols_m1 && at + 2 < end; ++c) {
        const int idx = (w.top + r) * kScreenCols + w.left + c;
        uint8_t ch = mem.read8(wb.at(uint16_t(layout::screen_save + 2 * idx)));
        mem.write8(wb.at(at++), ch ? ch : ' ');
      }
    mem.write8(wb.at(at++), '\r');
    mem.write8(wb.at(at++), '\n');
  }
  mem.write8(wb.at(at), 0);
}

void draw_window(Workbench& wb, const ScreenRect& w) {
  Library& lib = wb.lib;
  const uint16_t saved = lib.screen.current_attr, frame = lib.screen.frame_attr;
  lib.screen.frame_attr = kScreenTextBorder;
  screen_frame(lib, kScreenTextBorderStyle, w);
  lib.screen.current_attr = kScreenTextAttr;
  std::array<uint8_t, kWindowTextBytes> text{};
  wb.m.mem.read_block(wb.at(layout::window_text), text.data(), kWindowTextBytes - 1);
  screen_write_text(lib, text.data(), w);
  lib.screen.current_attr = saved;
  lib.screen.frame_attr = frame;
}

void move(ScreenRect& w, uint8_t scan, bool shrink) {
  if (scan == kScanUp) {
    if (w.top > 0) --w.top;
    else if (shrink && w.rows_m1 > 0) --w.rows_m1;
  } else if (scan == kScanDown) {
    if (w.top + w.rows_m1 < kScreenRows - 1) ++w.top;
    else if (shrink && w.rows_m1 > 0) ++w.top, --w.rows_m1;
  } else if (scan == kScanLeft) {
    if (w.left > 0) --w.left;
    else if (shrink && w.cols_m1 > 0) --w.cols_m1;
  } else if (scan == kScanRight) {
    if (w.left + w.cols_m1 < kScreenCols - 1) ++w.left;
    else if (shrink && w.cols_m1 > 0) ++w.left, --w.cols_m1;
  }
}

void reshape(ScreenRect& w, uint8_t scan) {
  if (scan == kScanDown && w.top + w.rows_m1 < kScreenRows - 1) ++w.rows_m1;
  if (scan == kScanUp && w.rows_m1 > 0) --w.rows_m1;
  if (scan == kScanRight && w.left + w.cols_m1 < kScreenCols - 1) ++w.cols_m1;
  if (scan == kScanLeft && w.cols_m1 > 0) --w.cols_m1;
}

uint8_t cell_scan(int r) {
  switch (r) {
    case kResultCell + 2: return kScanUp;
    case kResultCell + 4: return kScanLeft;
    case kResultCell + 6: return kScanRight;
    case kResultCell + 8: return kScanDown;
    default: return 0;
  }
}

uint8_t digit_scan(int r) {
  switch (r) {
    case '8': return kScanUp;
    case '4': return kScanLeft;
    case '6': return kScanRight;
    case '2': return kScanDown;
    default: return 0;
  }
}

}  // namespace

int design_screen(Workbench& wb, ScreenRect& w, int mode, const char* title) {
  Library& lib = wb.lib;
  DesignState& ds = wb.design;
  const bool capture = (mode & 7) == kDesignCapture;
  // A new window starts blank and is drawn in the design's colours and
  // border; a screen-text window shows what is on the screen under it.
  const bool fresh = (mode & 7) == kDesignNewWindow;
  if (fresh) {
    const std::string blank = new_window_text();
    wb.m.mem.write_block(wb.at(layout::window_text), blank.data(), blank.size());
    wb.m.mem.write8(wb.at(uint16_t(layout::window_text + blank.size())), 0);
  }
  wb.menu.redraw = true;
  ds.mode = (mode & 7) | kDesignMenuOnTop;
  ds.shrink = false;
  std::string t(title);
  if (t.size() > 29) t.resize(29);
  MenuDescription d;
  d.text = {t.c_str(), fresh ? kColours : "", kCellUp, fresh ? kFinishDesign : kFinish, kCellLeft, kCellHelp, kCellRight,
            capture ? "" : kEditText, kCellDown, kToggle, " Hit Esc to cancel WINDOW", "Cursor keys move window", "Shift-cursors change shape"};
  int result = 0;
  user_screen_restore_rect(wb, kWholeScreen);
  ScreenRect drawn = w;
  while (result == 0) {
    // Only where the window and its frame stood, and the menu's place
    // when it leaves the top: whole-screen writes are slow on a colour
    // adapter that is written between retraces.
    user_screen_restore_rect(wb, ScreenRect{int16_t(drawn.rows_m1 + 2), int16_t(drawn.cols_m1 + 2),
                                            int16_t(drawn.left - 1), int16_t(drawn.top - 1)});
    if ((ds.mode & (kDesignMenuOnTop | kDesignWindowOnTop)) != kDesignMenuOnTop)
      user_screen_restore_rect(wb, wb.menu.window);
    drawn = w;
    // Once edited, a screen-text window keeps its text.
    if (!fresh && !(ds.mode & kDesignEdited)) fill_from_screen(wb, w, capture);
    const int sharing = ds.mode & (kDesignMenuOnTop | kDesignWindowOnTop);
    if (sharing == kDesignWindowOnTop) {
      wb.menu.redraw = true;
      keypad_menu_draw(wb, d);
    }
    if (fresh)
      draw_design_window(wb);
    else
      draw_window(wb, w);
    // The menu on top is drawn again after every change; without either
    // bit it stays off the screen until a key comes.
    if (sharing != kDesignWindowOnTop) wb.menu.redraw = true;
    // With the window on top the menu is already drawn underneath: the key
    // is read without putting the menu's image back over the window.
    wb.menu.hidden = sharing != kDesignMenuOnTop;
    const int r = keypad_menu(wb, d, ShiftedCursor::Return);
    wb.menu.hidden = false;
    if (r == kResultEsc) {
      result = kResultEsc;
    } else if (r == kDesignFinish) {
      result = kDesignFinish;
    } else if (uint8_t s = cell_scan(r)) {
      // Asked without letting time pass: a test of the BIOS buffer would idle
      // until the next key came and count it as waiting.
      int steps = key_waiting(lib) ? kFastSteps : 1;
      for (int i = 0; i < steps; ++i) move(w, s, ds.shrink);
    } else if (uint8_t s2 = digit_scan(r)) {
      reshape(w, s2);
    } else if (r == kResultCell + 9) {
      ds.mode += kDesignMenuOnTop;
      if ((ds.mode & (kDesignMenuOnTop | kDesignWindowOnTop)) == (kDesignMenuOnTop | kDesignWindowOnTop))
        ds.mode &= ~(kDesignMenuOnTop | kDesignWindowOnTop);
      wb.menu.redraw = true;
    } else if (r == kResultCtrlHome) {
      ds.shrink = !ds.shrink;
    } else if (r == kResultCell + 7 && !capture) {
      edit_window_text(wb, w, fresh);
      ds.mode |= kDesignEdited;
      wb.menu.redraw = true;
    } else if (r == kResultCell + 1 && fresh) {
      const uint16_t context = lib.keys.help_context;
      lib.keys.help_context = help::colors;
      colors_and_borders(wb);
      lib.keys.help_context = context;
      wb.menu.redraw = true;
    } else {
      // Colours and borders belong to new windows, the editor to every
      // window but a capture's.
      error_beep(wb);
    }
  }
  if (result == kDesignFinish && !fresh) {
    // The window's cells as they stand on the user's screen, characters
    // and attributes.
    draw_window(wb, w);
    std::array<uint8_t, 2 * kScreenCells + 1> cells{};
    screen_save_rect(lib, cells.data(), w);
    const std::size_t n = std::size_t(2 * (w.rows_m1 + 1) * (w.cols_m1 + 1));
    wb.m.mem.write_block(wb.at(layout::window_text), cells.data(), std::min(n, std::size_t(kWindowTextBytes - 1)));
  }
  user_screen_restore_rect(wb, ScreenRect{int16_t(w.rows_m1 + 2), int16_t(w.cols_m1 + 2), int16_t(w.left - 1),
                                          int16_t(w.top - 1)});
  user_screen_restore_rect(wb, wb.menu.window);
  ds.shrink = false;
  ds.mode = kDesignIdle;
  lib.screen.current_attr = lib.screen.normal_attr;
  wb.menu.redraw = true;
  return result;
}

}  // namespace kx::workbench
