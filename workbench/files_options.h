// Files & Options: the workbench's only contact with the disk.  A keypad
// menu to load, append and save the program text, change the directory,
// set the listing switches, and to reach the attention-key definition, the
// editor and Run again.  The file work itself is in files/.
#pragma once

#include "common/help_topics.h"
#include "workbench/files/files.h"

namespace kx::workbench {

struct Workbench;

// The menu moves here for the visit and back afterwards.
inline constexpr int kFilesMenuLeft = 25;
inline constexpr int kFilesMenuTop = 0;
inline constexpr int kCurrentDirectoryRow = 16;
inline constexpr int kCurrentFileRow = 18;

namespace help {
inline constexpr int load_new = common::help_topic::load_program;
inline constexpr int append = common::help_topic::append_program;
inline constexpr int change_directory = common::help_topic::change_directory;
inline constexpr int save = common::help_topic::save_program;
inline constexpr int listing_options = common::help_topic::listing_options;
}  // namespace help

// The file operations' view of this workbench's program text.
Files files_of(Workbench& wb);

// From the main menu (key 2) while DOS was idle at the pop-up.
void files_and_options(Workbench& wb);
// The List, Print and Debug switches of the next compilation.
void listing_options(Workbench& wb);

}  // namespace kx::workbench
