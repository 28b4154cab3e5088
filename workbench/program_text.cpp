#include "workbench/program_text.h"

#include "workbench/prompt.h"
#include "workbench/recorder.h"
#include "workbench/workbench.h"

namespace kx::workbench {

using namespace kx::common;

uint16_t text_length(const Workbench& wb) { return wb.m.mem.read16(wb.at(layout::text_length)); }

void set_text_length(Workbench& wb, uint16_t n) { wb.m.mem.write16(wb.at(layout::text_length), n); }

std::string text_contents(const Workbench& wb) {
  const uint16_t n = std::min(text_length(wb), kTextCapacity);
  std::string s(n, '\0');
  wb.m.mem.read_block(wb.at(layout::text), s.data(), n);
  return s;
}

void text_clear(Workbench& wb) {
  set_text_length(wb, 0);
  wb.m.mem.write8(wb.at(layout::text), 0);
  wb.editor.insertion = {};
  wb.program_edit.current_line = -1;
}

void buffer_full(Workbench& wb) {
  Library& lib = wb.lib;
  // From a periodic wake in the background the user's screen is showing.
  if (wb.rec.recording == kRecordingOn && wb.shell) wb.shell->save_user_screen();
  wb.rec.teach = TeachMode::Off;
  wb.rec.hit_flag = 0;
  wb.rec.recording = kRecordingOff;
  while (key_read(lib, 1) != 0) {
    key_read(lib, 0);
    error_beep(wb);
  }
  screen_clear(lib);
  console_goto(lib, 10, 0);
  console_printf(lib, "%s", kBufferFullText);
  for (;;) {
    const uint16_t k = key_read(lib, 0);
    if ((k & 0xFF) == 0x1B) break;
  }
  wb.menu.redraw = true;
  abandon(lib);
}

namespace {

// Stores one character; nothing when the text is full.
void store(Workbench& wb, uint8_t c) {
  pc::Memory& mem = wb.m.mem;
  InsertionState& ins = wb.editor.insertion;
  if (ins.on) {  // into the gap emit_line opened
    mem.write8(wb.at(uint16_t(layout::text + ins.exit_point)), c);
    ++ins.exit_point;
  } else {
    const uint16_t n = text_length(wb);
    if (n >= kTextLimit) return;
    mem.write8(wb.at(uint16_t(layout::text + n)), c);
    mem.write8(wb.at(uint16_t(layout::text + n + 1)), 0);
    set_text_length(wb, uint16_t(n + 1));
    if (n + 1 >= kTextLimit) buffer_full(wb);
  }
}

}  // namespace

void emit_line(Workbench& wb, std::string_view line) {
  const int indent = kIndentStep * (wb.rec.whenever_open + wb.rec.choice_nesting);
  InsertionState& ins = wb.editor.insertion;
  wb.text.modified = true;
  if (ins.on) {
    // Open a gap at the exit point for the whole line.
    const uint16_t n = text_length(wb);
    const std::size_t need = std::size_t(indent) + line.size() + 2;
    if (n + need > kTextLimit) buffer_full(wb);
    if (ins.exit_point > n) ins.exit_point = n;
    pc::Memory& mem = wb.m.mem;
    for (uint16_t i = n + 1; i-- > ins.exit_point;)  // the zero byte moves too
      mem.write8(wb.at(uint16_t(layout::text + i + need)), mem.read8(wb.at(uint16_t(layout::text + i))));
    set_text_length(wb, uint16_t(n + need));
    // The editor comes back one line further down.
    ++wb.program_edit.current_line;
    ++wb.program_edit.top_line;
  }
  for (int i = 0; i < indent; ++i) store(wb, ' ');
  for (char c : line) store(wb, uint8_t(c));
  store(wb, '\r');
  store(wb, '\n');
}

}  // namespace kx::workbench
