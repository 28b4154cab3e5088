// The program text: the KXL text the recorder writes and the editor edits,
// in the workbench's data segment right after the mailbox's length word.
// emit_line appends one line (or inserts it at the editor's exit point);
// a text that reaches its limit runs the buffer-full procedure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "workbench/editor/editor.h"

namespace kx::workbench {

struct Workbench;

inline constexpr uint16_t kTextCapacity = 16021;
inline constexpr uint16_t kTextLimit = kTextCapacity - 21;  // 16,000
static_assert(kTextLimit == kProgramCapacity);
inline constexpr int kIndentStep = 4;

// The insertion state itself is the editor's (editor.h): F9 there puts
// the exit point where recorded lines go in.
struct ProgramText {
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

// Emitted as one line at start-up, so that an empty line follows it.
inline constexpr char kProgramHeader[] =
    ";\r\n; VELMARKOS kx\xFD - Tutrix program\r\n;\r\nwhenever '<Alt F10>' hit stop\r\n_DELAY = 4\r\nGOTO "
    "START_HERE\r\nSTART_HERE:\r\n";

inline constexpr char kBufferFullText[] = "Tutrix kx\xFD -  buffer FULL.  Hit ESC to continue\x07\x07";

}  // namespace kx::workbench
