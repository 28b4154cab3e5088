// Block marks and the block commands, Goto line, search and replace.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "workbench/editor/editor_impl.h"

namespace kx::workbench::editor_detail {

namespace {
void write_all(common::Library& lib, const uint8_t* s) {
  for (; *s; ++s) common::console_putc(lib, *s);
}
void write_all(common::Library& lib, const char* s) { write_all(lib, common::bytes(s)); }

void echo_rubout(common::Library& lib) { write_all(lib, "\b \b"); }
void bell(common::Library& lib) { common::console_putc(lib, 0x07); }

constexpr int kOptionsRoom = 20;
constexpr int kConfirmCol = 69, kConfirmAnswerCol = 74, kConfirmWidth = 11;
}  // namespace

// --- marks -----------------------------------------------------------------

void Editor::complete_update() { complete = block_valid(); }

bool Editor::block_valid() const {
  return start_mark.address && end_mark.address && end_mark.address > start_mark.address &&
         start_mark.address >= text && end_mark.address <= end;
}

void Editor::set_mark(BlockMark& m) {
  hidden = false;
  if (at_text_end() && length() < capacity) {
    const uint8_t blank = ' ';
    insert_bytes(end, &blank, 1);
  }
  uint16_t a = cursor_address();
  if (m.address == a)
    m = {};
  else
    m = {uint16_t(cur_line), a, at(a)};
  complete_update();
  redraw_pending = true;
}

// --- delete, move, copy ------------------------------------------------------

void Editor::block_delete_bytes() {
  int row = cur_line - top;
  int sl = line_of(start_mark.address), el = line_of(end_mark.address);
  delete_bytes(start_mark.address, end_mark.address - start_mark.address);
  if (sl <= cur_line) cur_line = cur_line < el ? sl : cur_line - (el - sl);
  hidden = false;
  start_mark.address = 0;
  end_mark.address = 0;
  complete_update();
  top = std::max(cur_line - row, 0);
  clamp_cursor();
  redraw();
  modified = true;
}

void Editor::block_delete() {
  if (!block_valid()) {
    message("< Block Not Set >", true);
    return;
  }
  block_delete_bytes();
}

void Editor::block_copy(bool move) {
  if (!block_valid()) {
    message("< Invalid Operation >", true);
    return;
  }
  uint16_t from = start_mark.address, to = end_mark.address;
  int size = to - from;
  uint16_t at_cursor = cursor_address();
  // A block moved into itself would go nowhere: refused like a block that
  // is not there.
  if (move && at_cursor > from && at_cursor < to) {
    message("< Invalid Operation >", true);
    return;
  }
  if (size >= kEditBlockBuffer) {
    message("< Block to BIG >", true);
    return;
  }
  if ((!move && int(length()) + size >= int(capacity)) || (move && length() >= capacity)) {
    message("< BUFFER Full >", true);
    return;
  }
  std::array<uint8_t, kEditBlockBuffer> buffer{};
  for (int i = 0; i < size; ++i) buffer[size_t(i)] = at(uint32_t(from) + i);
  int row = cur_line - top;
  int span = line_of(to) - line_of(from);
  uint16_t p = at_cursor;
  if (move) {
    delete_bytes(from, size);
    start_mark.address = end_mark.address = 0;
    if (p >= to) p = uint16_t(p - size);
  }
  if (!insert_bytes(p, buffer.data(), size)) {
    // Only a move can get here, when the text was over the capacity on
    // entry; the block goes back where it was.
    insert_bytes(from, buffer.data(), size);
    message("< BUFFER Full >", true);
    return;
  }
  cur_line = line_of(p);
  column = p - line_start(cur_line);
  start_mark = {uint16_t(cur_line), p, at(p)};
  end_mark = {uint16_t(cur_line + span), uint16_t(p + size), at(uint32_t(p) + size)};
  complete_update();
  top = std::max(cur_line - row, 0);
  clamp_cursor();
  redraw();
  hidden = false;
  modified = true;
}

// --- Goto line -----------------------------------------------------------------

void Editor::goto_line() {
  dialog_open();
  write_all(lib, "\r\n \t\t\tGoto which line ? \t");
  uint32_t number = 0;
  bool cancelled = false;
  for (;;) {
    int k = common::console_getch(lib);
    if (k == 0) {
      common::console_getch(lib);
      continue;
    }
    if (k == kCR) break;
    if (k == kEsc) {
      cancelled = true;
      break;
    }
    if (k >= '0' && k <= '9') {
      if (number * 10 + uint32_t(k - '0') > 0xFFFF) {
        bell(lib);
        continue;
      }
      common::console_putc(lib, k);
      number = number * 10 + uint32_t(k - '0');
    } else if (k == 0x08 && number != 0) {
      echo_rubout(lib);
      number /= 10;
    }
  }
  dialog_close();
  if (cancelled) return;
  show_line(number ? int(number) - 1 : 0);
}

// --- search and replace ----------------------------------------------------------

bool Editor::read_string(std::array<uint8_t, kEditSearchMax + 1>& out) {
  int n = 0;
  for (;;) {
    int k = common::console_getch(lib);
    if (k == 0) {
      common::console_getch(lib);
      continue;
    }
    if (k == kEsc) {
      out[0] = 0;
      return false;
    }
    if (k == kCR) {
      out[size_t(n)] = 0;
      return true;
    }
    if (k == 0x08) {
      if (n > 0) {
        --n;
        echo_rubout(lib);
      }
      continue;
    }
    if (n >= kEditSearchMax) {
      bell(lib);
      continue;
    }
    out[size_t(n++)] = uint8_t(k);
    common::console_putc(lib, k);
  }
}

bool Editor::read_options(bool replace) {
  keep.confirm = true;
  keep.repeat_count = 0;
  keep.entire_file = false;
  search_from = cursor_address();
  std::array<uint8_t, 161> row{};
  save_row(kMessageRow, row);
  static const uint8_t kBlank[] = "";
  write_attr_field(kBlank, common::kScreenCols, 0, kMessageRow, lib.screen.current_attr);
  if (replace) common::screen_write_field(lib, common::bytes(" \xFF\x0F N \xFF\xFF No confirm "), 17, 0, kMessageRow);
  common::screen_write_field(lib, common::bytes(" \xFF\x0F U \xFF\xFF Ignore Case "), 20, 20, kMessageRow);
  common::screen_write_field(lib, common::bytes(" \xFF\x0F 1-99 \xFF\xFF Repeat count"), 22, 40, kMessageRow);
  if (replace) common::screen_write_field(lib, common::bytes(" \xFF\x0F G \xFF\xFF Entire file "), 17, 62, kMessageRow);
  write_all(lib, "\r\n \t\tOptions ? \t");
  std::array<uint8_t, kOptionsRoom + 1> opts{};
  int n = 0;
  auto keep_char = [&](uint8_t c) {
    if (n >= kOptionsRoom) {
      bell(lib);
      return;
    }
    opts[size_t(n++)] = c;
    common::console_putc(lib, c);
  };
  for (;;) {
    int k = common::console_getch(lib);
    if (k == 0) {
      common::console_getch(lib);
      bell(lib);
      continue;
    }
    if (k == kCR) break;
    if (k >= '0' && k <= '9') {
      keep_char(uint8_t(k));
    } else if (k == 'N' || k == 'n') {
      if (replace) keep_char('N');
    } else if (k == 'G' || k == 'g' || k == 'W' || k == 'w') {
      if (replace) keep_char('G');
    } else if (std::strchr("UuIiCc", k)) {
      message("< Ignore Case Not yet implemented >", false);
    } else if (k == 0x08) {
      if (n > 0) {
        --n;
        echo_rubout(lib);
      }
    } else if (k == kEsc) {
      restore_row(kMessageRow, row);
      return false;
    } else {
      bell(lib);
    }
  }
  bool in_digits = false;
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) {
    uint8_t c = opts[size_t(i)];
    if (c >= '0' && c <= '9') {
      value = in_digits ? std::min<uint32_t>(value * 10 + (c - '0'), 0xFFFF) : uint32_t(c - '0');
      in_digits = true;
      keep.repeat_count = uint16_t(value);
      continue;
    }
    in_digits = false;
    if (c == 'N') keep.confirm = false;
    if (c == 'G') {
      keep.entire_file = true;
      search_from = text;
    }
  }
  if (keep.repeat_count == 0) keep.repeat_count = 1;
  restore_row(kMessageRow, row);
  return true;
}

// The first place at or after `from` where the search string stands whole:
// a match never starts on a colour mark's attribute byte and never ends
// between the two bytes of a mark, so replacing it cannot split one.
int Editor::find(uint16_t from) const {
  int n = int(std::strlen(reinterpret_cast<const char*>(keep.search.data())));
  if (n == 0) return -1;
  uint32_t i = std::max(from, text);
  // Start the walk at a line start so the pairing of marks is known.
  uint32_t walk = line_start(line_of(uint16_t(i)));
  while (walk < i) walk += at(walk) == kMark ? 2 : 1;
  for (i = walk; i + uint32_t(n) <= end; i += at(i) == kMark ? 2 : 1) {
    bool same = true;
    for (int k = 0; k < n && same; ++k) same = at(i + uint32_t(k)) == keep.search[size_t(k)];
    if (!same) continue;
    uint32_t j = i;
    while (j < i + uint32_t(n)) j += at(j) == kMark ? 2 : 1;
    if (j == i + uint32_t(n)) return int(i);
  }
  return -1;
}

void Editor::search(bool replace, bool fresh) {
  lib.screen.current_attr = lib.screen.highlight_attr;
  if (fresh) {
    dialog_open();
    if (!replace) write_all(lib, "\r\n");
    write_all(lib, " \t\tWhat to search for ? \t");
    if (!read_string(keep.search)) {
      dialog_close();
      return;
    }
    keep.replace = replace;
    if (replace) {
      write_all(lib, "\r\n \t\t     replace with ? \t");
      if (!read_string(keep.replacement)) {
        dialog_close();
        return;
      }
    }
    if (!read_options(replace)) {
      dialog_close();
      return;
    }
    dialog_close();
    lib.screen.current_attr = lib.screen.highlight_attr;
  } else {
    search_from = cursor_address();
  }
  const uint16_t kept_repeat = keep.repeat_count;
  const bool kept_confirm = keep.confirm, kept_entire = keep.entire_file;
  const int slen = int(std::strlen(reinterpret_cast<const char*>(keep.search.data())));
  const int rlen = int(std::strlen(reinterpret_cast<const char*>(keep.replacement.data())));
  int matches = 0;
  while (slen > 0) {
    int p = find(search_from);
    if (p < 0) {
      if (matches == 0) {
        show_line(cur_line);
        dialog_open();
        write_all(lib, "\r\n \tString ");
        write_all(lib, keep.search.data());
        write_all(lib, " Not FOUND  \a  Hit <Esc> to continue");
        for (;;) {
          int k = common::console_getch(lib);
          if (k == kEsc) break;
          if (k == 0) common::console_getch(lib);
        }
        dialog_close();
        lib.screen.current_attr = lib.screen.highlight_attr;
      } else {
        end_of_text();
      }
      keep.repeat_count = 0;
      keep.entire_file = false;
      break;
    }
    cur_line = line_of(uint16_t(p));
    column = p - line_start(cur_line);
    top = std::max(cur_line - win.rows_m1 / 2, 0);
    clamp_cursor();
    bool shown = !keep.replace || keep.confirm;
    if (shown) redraw();
    uint16_t next = uint16_t(p + slen);
    if (keep.replace) {
      bool replace_it = true;
      if (keep.confirm) {
        refresh_position();
        place_cursor();
        common::screen_write_field(lib, common::bytes("\xFF\x0FY/N\xFF\xFF"), kConfirmWidth - 1, kConfirmCol, 0);
        int k = common::console_getch(lib);
        if (k == 0) common::console_getch(lib);
        uint16_t cell = uint16_t((k ? k : ' ') | (lib.screen.current_attr & 0xFF00));
        common::screen_put_cell(lib, cell, kConfirmAnswerCol);
        replace_it = k == 'Y' || k == 'y';
      }
      if (replace_it) {
        if (int(length()) - slen + rlen > int(capacity)) {
          message("< BUFFER FULL >", true);
          keep.repeat_count = 0;
          keep.entire_file = false;
          break;
        }
        delete_bytes(uint16_t(p), slen);
        insert_bytes(uint16_t(p), keep.replacement.data(), rlen);
        modified = true;
        next = uint16_t(p + rlen);
      }
    }
    cur_line = line_of(next);
    column = next - line_start(cur_line);
    clamp_cursor();
    ++matches;
    search_from = cursor_address();
    if (keep.repeat_count > 0) --keep.repeat_count;
    if (!(keep.entire_file || keep.repeat_count > 0)) break;
  }
  redraw_pending = true;
  keep.repeat_count = kept_repeat;
  keep.confirm = kept_confirm;
  keep.entire_file = kept_entire;
  lib.screen.current_attr = d.text_attr;
}

}  // namespace kx::workbench::editor_detail
