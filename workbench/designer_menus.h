// The window and menu designer's screens: designing a window or menu over
// the user's screen (main menu key 6), the colours and borders dialog, the
// choice of a menu's choice lines and the guided recording of each choice.
// The KXL they produce comes from designer/.
#pragma once

#include "common/help_topics.h"
#include "workbench/designer/designer.h"

namespace kx::workbench {

struct Workbench;

namespace help {
inline constexpr int design_edit = common::help_topic::designer_text;
inline constexpr int colors = common::help_topic::designer_colours;
inline constexpr int is_menu = common::help_topic::designer_menu_question;
inline constexpr int choice_lines = common::help_topic::designer_choice_lines;
}  // namespace help

inline constexpr char kDesignTitle[] = " Design window or menu ";
inline constexpr char kIsMenuPrompt[] = "\r\n   Do you want this window to be a menu ? (Y/N) ";

// The design attributes' first values: the text in the normal attribute,
// the border in the highlighted one.
void design_attributes_init(Workbench& wb);
// Current choice line c, -1 at the top level; 0 when abandoned.
int design_window_or_menu(Workbench& wb, int c);
void colors_and_borders(Workbench& wb);
void select_choice_lines(Workbench& wb);
void start_choice(Workbench& wb, int line);
// Ctrl+Right at the main menu.
void next_choice_line(Workbench& wb);
// "Edit text in this window": the editor on the window text in place over
// the user's screen, in W (one row of it for a screen-text window).
void edit_window_text(Workbench& wb, const common::ScreenRect& w, bool new_window);
// After one of the editor's dialogs over a window's text: the user's
// screen back and the window's frame drawn again.
void edit_dialog_closed(Workbench& wb);
// The editor's Shift+F9: the palette framed over the screen and the colour
// choice for a text colour from `current`; the colour chosen (`current`
// after Esc).  The caller saves and restores the screen.
uint8_t choose_text_colour(Workbench& wb, uint8_t current);
// The design window drawn over the screen: its frame in the design border
// style and attribute, the window text inside in the design text attribute.
void draw_design_window(Workbench& wb);

}  // namespace kx::workbench
