// The design screen: a window placed and sized over the user's screen with
// a keypad menu beside it.  This workbench builds its screen-text mode,
// with which the Wait, Whenever and Capture menus mark a region of the
// screen; the window's cells are left in the window text buffer.
#pragma once

#include <cstdint>

#include "common/screen.h"

namespace kx::workbench {

struct Workbench;

// Mode word bits: the low three bits the mode, then how the menu shares
// the screen with the window, then "the text was edited".
inline constexpr int kDesignNewWindow = 1;
inline constexpr int kDesignScreenText = 2;
inline constexpr int kDesignCapture = 4;
inline constexpr int kDesignMenuOnTop = 8;
inline constexpr int kDesignWindowOnTop = 16;
inline constexpr int kDesignEdited = 32;
inline constexpr int kDesignIdle = 16;  // the word outside the design screen

inline constexpr int kDesignFinish = 0x83;

// A screen-text window is drawn in these, whatever the design's own are.
inline constexpr uint16_t kScreenTextAttr = 0x7000;
inline constexpr uint16_t kScreenTextBorder = 0x0F00;
inline constexpr int kScreenTextBorderStyle = 2;

struct DesignState {
  int mode = kDesignIdle;
  bool shrink = false;
};

// Returns kDesignFinish or 0x1B (Esc).  `title` is the menu's title.
int design_screen(Workbench& wb, common::ScreenRect& w, int mode, const char* title);

}  // namespace kx::workbench
