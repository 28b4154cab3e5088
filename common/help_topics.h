// The help context numbers: the topic of the help file that belongs to each
// screen.  A module sets KeyboardState::help_context to one of these while
// the screen is up; keypad 5 then shows that topic.  help/KXHELP.TXT has a
// topic for every number here (a test holds the two together), so a screen
// that gets a context of its own adds it to this list first.  The file has
// more pages than these (the window screens of Wait, Whenever and Capture,
// the editor's blocks and searches, KXL): they are reached through links.
#pragma once

#include <cstdint>

namespace kx::common::help_topic {

inline constexpr uint16_t index = 0;  // also what a stray key in the viewer shows

// The workbench.
inline constexpr uint16_t main_menu = 1;
inline constexpr uint16_t teach_keys = 2;
inline constexpr uint16_t whenever = 3;
inline constexpr uint16_t whenever_keys = 4;
inline constexpr uint16_t whenever_seconds = 6;
inline constexpr uint16_t whenever_time = 7;
inline constexpr uint16_t wait = 8;
inline constexpr uint16_t wait_keys = 9;
inline constexpr uint16_t wait_seconds = 11;
inline constexpr uint16_t wait_time = 12;
inline constexpr uint16_t capture = 13;
inline constexpr uint16_t capture_file = 15;
inline constexpr uint16_t designer = 19;
inline constexpr uint16_t designer_text = 20;
inline constexpr uint16_t designer_colours = 21;
inline constexpr uint16_t designer_menu_question = 22;
inline constexpr uint16_t designer_choice_lines = 24;
inline constexpr uint16_t files_options = 25;
inline constexpr uint16_t load_program = 26;
inline constexpr uint16_t append_program = 27;
inline constexpr uint16_t change_directory = 28;
inline constexpr uint16_t save_program = 29;
inline constexpr uint16_t run = 30;
inline constexpr uint16_t listing_options = 31;
inline constexpr uint16_t edit = 32;

// The runtime: its file menu and what a running procedure puts up.
inline constexpr uint16_t runtime_file_menu = 40;
inline constexpr uint16_t procedure_menu = 41;
inline constexpr uint16_t procedure_input = 42;

// The loader.
inline constexpr uint16_t inkit = 45;

inline constexpr uint16_t kAll[] = {
    index,           main_menu,        teach_keys,       whenever,         whenever_keys,
    whenever_seconds, whenever_time,   wait,             wait_keys,        wait_seconds,
    wait_time,       capture,          capture_file,     designer,         designer_text,
    designer_colours, designer_menu_question, designer_choice_lines, files_options, load_program,
    append_program,  change_directory, save_program,     run,              listing_options,
    edit,            runtime_file_menu, procedure_menu,  procedure_input,  inkit,
};

}  // namespace kx::common::help_topic
