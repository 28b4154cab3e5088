// The workbench's full-screen text editor.  It edits a zero-terminated text
// in place in the caller's data segment (the program text, or the text of a
// window being designed), keeps a table of line starts, draws colour marks
// in colour and shows a status line.  All of it works on the machine's
// memory, screen and keyboard through the library, so it behaves the same
// inside the resident workbench as on a test board.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/library.h"

namespace kx::workbench {

// Fixed sizes of the editor.
inline constexpr int kEditMaxLine = 131;          // bytes a line may hold (a colour mark counts 2)
inline constexpr int kEditSearchMax = 20;         // characters of a search string or replacement
inline constexpr int kEditBlockBuffer = 2000;     // a block to move or copy must be smaller
inline constexpr uint16_t kProgramCapacity = 16000;
inline constexpr uint16_t kWindowTextCapacity = 4000;

// Filled by the caller and updated in place.  "Addresses" are offsets in
// the caller's data segment; every field is 16 bits wide, as the workbench
// keeps them.
struct EditDescriptor {
  uint16_t text = 0;            // the zero-terminated text
  uint16_t window = 0;          // a ScreenRect: rows - 1, columns - 1, left, top (signed words)
  uint16_t top_text = 0;        // out: first byte of the top line on return
  uint16_t text_attr = 0;       // attribute word the text is drawn in
  uint16_t mode = 0;            // 0 = program editor, otherwise the window-text editor
  uint16_t capacity = 0;        // largest text length allowed, in bytes
  int16_t current_line = 0;     // 0-based; -1 on entry = start at the end of the text
  uint16_t current_column = 0;  // byte offset of the cursor within its line
  uint16_t top_line = 0;        // line shown in the edit window's first row
};

// The recorder's insertion state.  The editor reads it and changes it on
// leaving: F9 in the program editor turns it on with the exit point at the
// start of the cursor's line, F10 turns it off, Esc leaves it alone.
struct InsertionState {
  bool on = false;
  uint16_t exit_point = 0;  // offset from the start of the text where recorded lines go in
};

// What outlives one edit (it lives as long as the workbench): the last
// deleted line and the last search.
struct EditorMemory {
  std::array<uint8_t, kEditMaxLine + 3> undelete{};  // a line, its CR LF, a zero byte
  uint16_t undelete_length = 0;
  std::array<uint8_t, kEditSearchMax + 1> search{};
  std::array<uint8_t, kEditSearchMax + 1> replacement{};
  bool replace = false;
  bool confirm = true;
  bool entire_file = false;
  uint16_t repeat_count = 1;
};

// The workbench around the editor.  The editor owns none of this: the
// prompt box, the user's screen behind a design window and the colour
// choice belong to the workbench.
class EditorHost {
 public:
  virtual ~EditorHost() = default;

  InsertionState insertion;
  EditorMemory memory;
  uint16_t program_name = 0;  // data-segment offset of the program name; 0 = none

  // The program header the recorder starts every program with; Clear
  // writes it, followed by an empty line, into the emptied program text.
  virtual std::string_view program_header() const = 0;
  // Clear confirmed: the recorder starts over.
  virtual void recorder_reset() = 0;
  // Draws the prompt box, cleared and framed, with its inside starting at
  // screen row `inside_top`, and makes the inside the console window.
  virtual void prompt_box_open(int inside_top) = 0;
  // Window-text editor, after a dialog: puts the user's screen back and
  // draws the design window's border again.
  virtual void dialog_closed() = 0;
  // Shift+F9: lets the user choose a text colour, starting from `current`;
  // answers the attribute chosen.  The editor saves and restores the screen.
  virtual uint8_t choose_colour(uint8_t current) = 0;
};

// Runs the editor on `d` until the user leaves it.  `data_segment` is the
// segment the descriptor's addresses are offsets in.  Answers the modified
// flag: non-zero when the text was changed.
uint16_t edit_text(common::Library& lib, uint16_t data_segment, EditDescriptor& d, EditorHost& host);

}  // namespace kx::workbench
