// The prompt box that all of the workbench's questions share (3 rows by 70
// columns inside a frame at the bottom of the screen), the "no help" box,
// and the error beep.
#pragma once

#include <cstdint>

#include "common/screen.h"

namespace kx::workbench {

struct Workbench;

inline constexpr common::ScreenRect kPromptInside{2, 69, 6, 20};
// The box with its frame: 5 rows by 72 columns.
inline constexpr uint16_t kPromptSaveBytes = 2 * 5 * 72 + 1;
inline constexpr uint16_t kPromptFrameAttr = 0x0F00;

inline constexpr char kNoHelpText[] =
    " Sorry - no help is available. You should exit back to the DOS prompt\r\n and type KXHELP<enter>. This will "
    "load the kx\xFD help system and enable\r\n you to use the 'keypad 5' key for help at any point.";

// An open box: its console window and what it replaced.
struct PromptBox {
  common::ConsoleWindow window{kPromptInside, kPromptInside.left, kPromptInside.top};
  common::ConsoleWindow* previous = nullptr;
  uint16_t attr = 0;
};

// Two tones, 3 ticks each, timer divisors 560 and 1,120.
void error_beep(Workbench& wb);

// Saves the screen under the box, clears and frames it and writes `text`
// into it; the console writes into the box until prompt_close.
void prompt_open(Workbench& wb, const char* text);
void prompt_close(Workbench& wb);
// The box drawn (not saved under) with its inside from row `inside_top`,
// the console pointed into it: the editor's dialogs.
void prompt_box_at(Workbench& wb, int inside_top);
// The prompt with a line of input after its text: the length, -1 for Esc.
// buf must hold limit + 1 bytes.
int prompt_read_line(Workbench& wb, const char* text, uint8_t* buf, int limit);
// Waits until a key is pressed without taking it from the buffer.
void wait_key_kept(Workbench& wb);
// Reads and returns one key word (the help key handled as in the menus).
uint16_t wait_key_taken(Workbench& wb);
// Discards every key still waiting.
void discard_keys(Workbench& wb);

inline constexpr common::ScreenRect kWholeScreen{common::kScreenRows - 1, common::kScreenCols - 1, 0, 0};

// Puts the interrupted program's cells back inside `r` (clipped to the
// screen) from the screen save buffer.
void user_screen_restore_rect(Workbench& wb, common::ScreenRect r);

// The box shown for keypad 5 while the help viewer is not resident.
void no_help_box(Workbench& wb);

}  // namespace kx::workbench
