// The editing commands beyond typing: deleting characters, words and lines,
// undeleting, new line, clearing, special-character entry, colour marks and
// the help screen.
#include <algorithm>
#include <cstring>
#include <string>

#include "compiler/keynames.h"
#include "workbench/editor/editor_impl.h"

namespace kx::workbench::editor_detail {

namespace {
void write_all(common::Library& lib, const char* s) {
  for (; *s; ++s) common::console_putc(lib, uint8_t(*s));
}

// Reads one key whole: the character, or 0 and then the scan code.
int read_whole_key(common::Library& lib, uint8_t* scan_out = nullptr) {
  int k = common::console_getch(lib);
  uint8_t s = lib.keys.last_scan;
  if (k == 0) s = uint8_t(common::console_getch(lib));
  if (scan_out) *scan_out = s;
  return k;
}

const char* const kHelpRows[common::kScreenRows] = {
    "                                Edit Help ",
    "                Command                               Command",
    "   Primary                  Secondary     Primary                  Secondary",
    "      F1   Delete line         ^Y            \x18     Paper down         ^X",
    "      F2   Undelete line                     \x19     Paper up           ^W",
    "      F3   Delete word right   ^T            \x1B     Cursor left        ^S",
    "      F4   Enter special characters          \x1A     Cursor right       ^D",
    "      F5   Move block          ^KV          Home   Cursor left end    ^QS",
    "      F6   Copy block          ^KC          End    Cursor right end   ^QD",
    "      F7   Start block         ^KB          PgUp   Page up            ^R",
    "      F8   End block           ^KK          PgDn   Page down          ^C",
    "      F9   Mark exit point               Ctrl PgUp Top of text        ^QR",
    "     F10   Exit                ^KD       Ctrl PgDn End of text        ^QC",
    "   Sft-F1  Delete block        ^KY          Ins    Insert ON/OFF      ^V",
    "   Sft-F2  Clear out Edit buffer            Del    Delete char right",
    "   Sft-F3  Go to Specific line             BackSp  Delete char left   ^G",
    "   Sft-F4  Redo search(replace)^L          Ctrl \x1B  Move word left     ^A",
    "   Sft-F5  Search              ^QF         Ctrl \x1A  Move word right    ^F",
    "   Sft-F6  Search/replace      ^QA       Ctrl Home Top of screen      ^QE",
    "   Sft-F7  Box move/copy                 Ctrl End  Bottom of screen   ^QX",
    "   Sft-F8",
    "   Sft-F9  Insert Colour change",
    "   Sft-F10 Insert New line      ^N",
    "",
    "                          (Hit any key to return)",
};
}  // namespace

void Editor::delete_right() {
  if (at_text_end() || length() == 0) return;
  int len = line_length(cur_line);
  uint16_t a = cursor_address();
  if (column >= len) {
    if (len + line_length(cur_line + 1) >= kEditMaxLine) {
      message("< Line TOO LONG >", true);
      return;
    }
    delete_bytes(a, 2);
  } else {
    int m = mark_start(cur_line, column);
    if (m >= 0)
      delete_bytes(uint16_t(line_start(cur_line) + m), 2);  // a mark goes as a whole
    else
      delete_bytes(a, 1);
  }
  modified = true;
  redraw_pending = true;
}

void Editor::delete_left() {
  if (cursor_address() <= text) return;
  int line = cur_line, col = column;
  char_left();
  if (cur_line == line && column == col) return;  // nothing to the left on this line
  column = normalise(cur_line, column);
  delete_right();
}

void Editor::delete_line() {
  int len = line_length(cur_line);
  uint16_t a = line_start(cur_line);
  bool has_crlf = uint32_t(a) + len + 2 <= end && at(uint32_t(a) + len) == kCR && at(uint32_t(a) + len + 1) == kLF;
  int n = has_crlf ? len + 2 : len;
  // The undelete buffer holds one line of the longest length typing makes;
  // a longer line (loaded, or joined by Delete word right) is deleted
  // without being kept, rather than kept in part.
  if (n + 1 <= int(keep.undelete.size())) {
    for (int i = 0; i < n; ++i) keep.undelete[size_t(i)] = at(uint32_t(a) + i);
    keep.undelete[size_t(n)] = 0;
    keep.undelete_length = uint16_t(n);
  } else {
    keep.undelete[0] = 0;
    keep.undelete_length = 0;
  }
  column = 0;
  delete_bytes(a, n);
  modified = true;
  redraw_pending = true;
}

void Editor::undelete_line() {
  if (int(length()) + keep.undelete_length >= int(capacity)) {
    message("< BUFFER FULL >", true);
    return;
  }
  if (keep.undelete_length == 0) return;
  column = 0;
  if (!insert_bytes(line_start(cur_line), keep.undelete.data(), keep.undelete_length)) {
    message("< BUFFER FULL >", true);
    return;
  }
  modified = true;
  redraw_pending = true;
}

void Editor::delete_word_right() {
  int line = cur_line, col = column, t = top;
  uint16_t from = cursor_address();
  word_right();
  int m = mark_start(cur_line, column);
  if (m >= 0 && m != column) column = m + 2;  // never end inside a mark
  uint16_t to = cursor_address();
  cur_line = line;
  column = col;
  top = t;
  if (to > from) {
    delete_bytes(from, to - from);
    redraw_pending = true;
  }
}

void Editor::new_line() {
  // Back to the end of the first part, only when the break went in (a
  // refusal has pushed back the key that removed its message).
  if (insert_char(kCR)) push_back(ctrl('S'));
}

void Editor::clear_text() {
  dialog_open();
  write_all(lib, program ? "               This will Erase the Current Procedure"
                         : "               This will Clear the window");
  write_all(lib, "\r\n\r\n                  Are You Sure ? (Y/N) ");
  int k = read_whole_key(lib);
  if (k == 'Y' || k == 'y') {
    host.recorder_reset();
    if (program) {
      // Never past the end of the segment, whatever the capacity says.
      const uint32_t room = std::min<uint32_t>(capacity, 0xFFFFu - text);
      for (uint32_t i = 0; i < room; ++i) put(uint32_t(text) + i, 0);
      std::string fresh(host.program_header());
      fresh += "\r\n\r\n";
      size_t n = std::min<size_t>(fresh.size(), room ? room - 1 : 0);
      for (size_t i = 0; i < n; ++i) put(uint32_t(text) + uint32_t(i), uint8_t(fresh[i]));
      put(uint32_t(text) + uint32_t(n), 0);
      if (host.program_name) put(host.program_name, 0);
      status_template();
    } else {
      uint32_t n = 0;
      const uint32_t room = std::min<uint32_t>(capacity, 0xFFFEu - text);
      for (int r = 0; r <= win.rows_m1 && n + 2 <= room; ++r, n += 2) {
        put(uint32_t(text) + n, kCR);
        put(uint32_t(text) + n + 1, kLF);
      }
      put(uint32_t(text) + n, 0);
    }
    build_line_table();
    // The marks stay, but never point past the new text.
    for (BlockMark* m : {&start_mark, &end_mark})
      if (m->address > end) *m = {};
    complete_update();
    if (program) {
      end_of_text();
    } else {
      top = 0;
      top_of_screen();
    }
  }
  dialog_close();
  modified = true;
}

void Editor::special_characters() {
  if (!special_mode) {
    save_row(kMessageRow, special_row);
    static const uint8_t kPrompt[] =
        "\xFF\x70     Please enter Special characters hit \xFF\x0F <Space> \xFF\x70 to finish";
    write_attr_field(kPrompt, common::kScreenCols, 0, kMessageRow, lib.screen.current_attr);
    special_mode = true;
  }
  uint8_t s = 0;
  int k = read_whole_key(lib, &s);
  if (k == ' ') {
    special_mode = false;
    restore_row(kMessageRow, special_row);
    return;
  }
  std::string name = compiler::write_typed_key(k == 0 ? kMark : uint8_t(k), s);
  bool refused = false;
  if (line_length(cur_line) + int(name.size()) > kEditMaxLine) {
    message("< Line TOO LONG >", true);
    refused = true;
  } else if (!insert_bytes(cursor_address(), reinterpret_cast<const uint8_t*>(name.data()), int(name.size()))) {
    message("< BUFFER FULL >", true);
    refused = true;
  } else {
    column += int(name.size());
    modified = true;
  }
  if (refused) read_whole_key(lib);  // the key that removed the message is dropped
  push_extended(scan::F4);
}

void Editor::colour_mark() {
  common::screen_save_rect(lib, screen_buffer.data(), common::kScreenRows - 1, common::kScreenCols - 1, 0, 0);
  uint16_t keep_attr = lib.screen.current_attr;
  if (column >= 2 && mark_start(cur_line, column - 2) == column - 2) column -= 2;
  uint32_t a = line_start(cur_line);
  uint8_t text_a = uint8_t(d.text_attr >> 8);
  uint8_t current = text_a;
  for (int i = 0; i < column;) {
    if (at(a + i) == kMark) {
      uint8_t b = at(a + i + 1);
      current = b == kMark ? text_a : b;
      i += 2;
    } else {
      ++i;
    }
  }
  uint8_t chosen = host.choose_colour(current);
  // An attribute byte 0 would end the zero-terminated text: it is not stored.
  if (chosen != current && chosen != 0) {
    if (mark_start(cur_line, column) == column) {
      put(a + column + 1, chosen);
      modified = true;
    } else {
      uint8_t mark[2] = {kMark, chosen};
      if (!insert_bytes(cursor_address(), mark, 2)) {
        common::screen_restore_rect(lib, screen_buffer.data(), common::kScreenRows - 1, common::kScreenCols - 1, 0,
                                    0);
        message("< BUFFER FULL >", true);
      } else {
        column += 2;
        last_was_mark = false;
      }
    }
  }
  common::screen_restore_rect(lib, screen_buffer.data(), common::kScreenRows - 1, common::kScreenCols - 1, 0, 0);
  lib.screen.current_attr = keep_attr;
  redraw_pending = true;
}

void Editor::colour_prompt() {
  int original = column;
  int m = mark_start(cur_line, column);
  if (m < 0) return;
  column = m;
  common::cursor_set(lib, win.top + cur_line - top,
                     std::min(win.left + display_width(cur_line, m) - hoffset, common::kScreenCols - 1));
  std::array<uint8_t, 161> row{};
  save_row(kMessageRow, row);
  static const uint8_t kChange[] = "\xFF\x70  \xFF\x0F Shft F9 \xFF\x70 To change colour";
  static const uint8_t kDelete[] = "\xFF\x70  \xFF\x0F Del \xFF\x70 to Delete colour change";
  write_attr_field(kChange, 40, 0, kMessageRow, lib.screen.current_attr);
  write_attr_field(kDelete, 40, 40, kMessageRow, lib.screen.current_attr);
  int k = common::console_getch(lib);
  if (k == 0) {
    uint8_t s = uint8_t(common::console_getch(lib));
    if (s == scan::Right) {
    } else if (s == scan::Left) {
      if (m > 0) column = m - 1;
      else char_left();
    } else if (s == scan::Del) {
      delete_bytes(uint16_t(line_start(cur_line) + m), 2);
      redraw_pending = true;
    } else if (s == scan::ShiftF9) {
      restore_row(kMessageRow, row);
      colour_mark();
      return;
    } else {
      // Back where it was, but never onto the attribute byte.
      column = original == m + 1 ? m : original;
      push_extended(s);
    }
  } else if (k == ctrl('D')) {
  } else if (k == ctrl('S')) {
    if (m > 0) column = m - 1;
    else char_left();
  } else if (k == ctrl('G')) {
    delete_bytes(uint16_t(line_start(cur_line) + m), 2);
    redraw_pending = true;
  } else {
    push_back(k);
    column = m + 2;  // what is typed goes after the mark
  }
  restore_row(kMessageRow, row);
}

void Editor::help_screen() {
  common::screen_save_rect(lib, screen_buffer.data(), common::kScreenRows - 1, common::kScreenCols - 1, 0, 0);
  common::cursor_set(lib, kStatusRow, 0);
  for (int r = 0; r < common::kScreenRows; ++r)
    write_attr_field(common::bytes(kHelpRows[r]), common::kScreenCols, 0, r, d.text_attr);
  read_whole_key(lib);
  common::screen_restore_rect(lib, screen_buffer.data(), common::kScreenRows - 1, common::kScreenCols - 1, 0, 0);
}

}  // namespace kx::workbench::editor_detail
