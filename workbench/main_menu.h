// The main menu: its description, the loop that shows it after every
// action, and the dispatch table from menu results to actions with their
// help contexts.
#pragma once

#include "common/help_topics.h"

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
inline constexpr int main_menu = common::help_topic::main_menu;
inline constexpr int teach_keys = common::help_topic::teach_keys;
inline constexpr int whenever = common::help_topic::whenever;
inline constexpr int wait = common::help_topic::wait;
inline constexpr int capture = common::help_topic::capture;
inline constexpr int design = common::help_topic::designer;
inline constexpr int files_options = common::help_topic::files_options;
inline constexpr int run = common::help_topic::run;
inline constexpr int edit = common::help_topic::edit;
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
