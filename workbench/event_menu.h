// The Wait, Whenever and Capture menus: the event chosen in a keypad menu
// (a window over the user's screen, seconds, a time of day, a key
// combination, or a capture with its mode and data file) and the KXL lines
// generated for it.
#pragma once

#include <string>

namespace kx::workbench {

struct Workbench;

enum class EventKind { Wait = 0, Whenever = 1, Capture = 2 };

// What was chosen: 0 abandoned (Esc), 1 seconds, 2 time of day, 3 window,
// 4 capture window, 5 keys.
int event_menu(Workbench& wb, EventKind kind, bool intro);

inline constexpr char kInvalidNumber[] =
    "\n\r\x07\x07          Please enter a valid decimal number \n\r          Hit a key, and try again";
inline constexpr char kWaitIntro[] =
    " Now select the event you want to WAIT for before the window is\r\n removed from the screen. ";

// The window text written into a "contains" string: at most the window's
// width of characters from `chars`, with braces, quotes, Ctrl+Z, zero bytes
// and 0xFF escaped or blanked, trimmed; blanks when nothing is left.
std::string window_text_literal(const std::string& chars, int width);

}  // namespace kx::workbench
