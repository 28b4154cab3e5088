// The main menu: its description, the loop that shows it after every
// action, and the dispatch table from menu results to actions with their
// help contexts.
#pragma once

namespace kx::workbench {

struct Workbench;

// Texts of the main menu that other screens change: the designer's cell
// while a menu's choices are recorded, and the hint lines.
struct MainMenuTexts {
  const char* design_cell = nullptr;  // null: "Design a window or a menu"
  const char* hint1 = nullptr;        // null: the usual hints
  const char* hint2 = nullptr;
};

namespace help {
inline constexpr int main_menu = 1;
inline constexpr int teach_keys = 2;
inline constexpr int whenever = 3;
inline constexpr int wait = 8;
inline constexpr int capture = 13;
inline constexpr int design = 19;
inline constexpr int files_options = 25;
inline constexpr int run = 30;
inline constexpr int edit = 32;
}  // namespace help

inline constexpr int kCtrlHomeToRemove = 3;

// The Run cell: a blinking face above the label while the text is as
// loaded or saved.  Files & Options shows it too.
const char* run_cell(const Workbench& wb);
// The editor on the program text, as the main menu's Edit cell runs it.
void edit_program(Workbench& wb);

// The display's attributes: yellow and light cyan on blue in colour,
// normal and inverse video on a monochrome screen.
void set_attributes(Workbench& wb);
// Runs the main menu until the workbench is removed.
void main_menu_loop(Workbench& wb);
// One pass: the menu, one key, one action (the loop's checkpoint around it).
void main_menu_pass(Workbench& wb);

}  // namespace kx::workbench
