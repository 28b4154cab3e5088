// The program text: the KXL text the recorder writes and the editor edits,
// in the workbench's data segment right after the mailbox's length word.
// emit_line appends one line (or inserts it at the editor's exit point);
// a text that reaches its limit runs the buffer-full procedure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::workbench {

struct Workbench;

inline constexpr uint16_t kTextCapacity = 16021;
inline constexpr uint16_t kTextLimit = kTextCapacity - 21;  // 16,000
inline constexpr int kIndentStep = 4;

// Where the recorder inserts while the editor left its exit point inside
// the text (the editor moves `point` and `line` on as lines go in).
struct InsertionState {
  bool active = false;
  uint16_t point = 0;  // offset into the text
  uint16_t line = 0;   // the exit point's line count
};

struct ProgramText {
  InsertionState insertion;
  bool modified = false;
};

uint16_t text_length(const Workbench& wb);
void set_text_length(Workbench& wb, uint16_t n);
// The whole text as bytes (for the compiler and for tests).
std::string text_contents(const Workbench& wb);
// Empties the text.
void text_clear(Workbench& wb);

// One line: 4 blanks per open block, the text, CR LF.
void emit_line(Workbench& wb, std::string_view line);
// The buffer-full screen; returns to the checkpoint.
[[noreturn]] void buffer_full(Workbench& wb);

inline constexpr char kBufferFullText[] = "Tutrix kx\xFD -  buffer FULL.  Hit ESC to continue\x07\x07";

}  // namespace kx::workbench
