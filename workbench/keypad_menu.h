// The keypad menu: nine cells arranged like the numeric keypad in a framed
// window of 16 rows by 31 columns that the user can move with the shifted
// cursor keys.  Every menu of the workbench is one of these.
#pragma once

#include <array>
#include <cstdint>

#include "common/screen.h"

namespace kx::workbench {

struct Workbench;

inline constexpr int kMenuRows = 16;
inline constexpr int kMenuCols = 31;
inline constexpr uint16_t kMenuImageBytes = 2 * kMenuRows * kMenuCols + 1;
inline constexpr common::ScreenRect kMenuWindowInit{kMenuRows - 1, kMenuCols - 1, 49, 0};

// Indices of a menu description: 0 title, 1-9 the cells in keypad order
// (1 = key 7 top left ... 9 = key 3), 10 message line, 11 and 12 hints.
inline constexpr int kMenuTitle = 0;
inline constexpr int kMenuMessage = 10;
inline constexpr int kMenuHint1 = 11;
inline constexpr int kMenuHint2 = 12;
inline constexpr int kMenuTexts = 13;

// Cell texts several menus share: the centre cell and the four arrows.
inline constexpr char kCellHelp[] = "\r\n  HELP";
inline constexpr char kCellUp[] = "    \x1E\r\n    \xB3";
inline constexpr char kCellLeft[] = "\r\n  \x11--";
inline constexpr char kCellRight[] = "\r\n   --\x10";
inline constexpr char kCellDown[] = "\r\n    \xB3\r\n    \x1F";

struct MenuDescription {
  std::array<const char*, kMenuTexts> text{};
};

// Results besides ordinary characters and extended keys' scan codes.
inline constexpr int kResultEsc = 0x1B;
inline constexpr int kResultCell = 0x80;  // 0x81-0x89: cells 1-9
inline constexpr int kResultCtrlHome = 0x8A;
inline constexpr uint8_t kScanCtrlHome = 0x77;
inline constexpr uint8_t kScanCtrlRight = 0x74;
inline constexpr uint8_t kScanUp = 0x48, kScanDown = 0x50, kScanLeft = 0x4B, kScanRight = 0x4D;

struct MenuState {
  common::ScreenRect window = kMenuWindowInit;
  // Draw from scratch instead of writing back the saved image.
  bool redraw = true;
  std::array<const char*, kMenuTexts> last{};
  // The attribute the cell texts are written in (event menus use the
  // highlighted one).
  uint16_t text_attr = 0;
  // Keys are read without the menu on the screen (the design screen's
  // third way of sharing the screen with its window).
  bool hidden = false;
};

// How the shifted cursor keys are used: moving the menu window, or handed
// back as digits (the design screen reshapes its window with them).
enum class ShiftedCursor { MoveMenu, Return };

// Shows the menu and reads one choice: 0x1B Esc, 0x81-0x89 a cell, 0x8A
// Ctrl+Home, another extended key's scan code, or an ordinary character.
int keypad_menu(Workbench& wb, const MenuDescription& d, ShiftedCursor shifted = ShiftedCursor::MoveMenu);
// Draws the menu in its window without reading a key.
void keypad_menu_draw(Workbench& wb, const MenuDescription& d);

}  // namespace kx::workbench
