// Files & Options: the workbench's only contact with the disk.  A keypad
// menu to load, append and save the program text, change the directory,
// set the listing switches, and to reach the attention-key definition, the
// editor and Run again.  The file work itself is in files/.
#pragma once

#include "workbench/files/files.h"

namespace kx::workbench {

struct Workbench;

// The menu moves here for the visit and back afterwards.
inline constexpr int kFilesMenuLeft = 25;
inline constexpr int kFilesMenuTop = 0;
inline constexpr int kCurrentDirectoryRow = 16;
inline constexpr int kCurrentFileRow = 18;

namespace help {
inline constexpr int load_new = 26;
inline constexpr int append = 27;
inline constexpr int change_directory = 28;
inline constexpr int save = 29;
inline constexpr int listing_options = 31;
}  // namespace help

// The file operations' view of this workbench's program text.
Files files_of(Workbench& wb);

// From the main menu (key 2) while DOS was idle at the pop-up.
void files_and_options(Workbench& wb);
// The List, Print and Debug switches of the next compilation.
void listing_options(Workbench& wb);

}  // namespace kx::workbench
