// The editor's core: entering and leaving, the text and line model, columns
// and colour marks, cursor movement, typing, drawing, the status line,
// messages and the key dispatcher.
#include "workbench/editor/editor.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "workbench/editor/editor_impl.h"

namespace kx::workbench {

namespace ed = editor_detail;

uint16_t edit_text(common::Library& lib, uint16_t data_segment, EditDescriptor& d, EditorHost& host) {
  return ed::edit_text_probed(lib, data_segment, d, host, nullptr);
}

namespace editor_detail {

uint16_t edit_text_probed(common::Library& lib, uint16_t ds, EditDescriptor& d, EditorHost& host, PassProbe* probe) {
  Editor e(lib, ds, d, host);
  e.probe = probe;
  return e.run();
}

std::string Editor::invariant_failure() const {
  for (uint32_t a = text; a < end; ++a)
    if (at(a) == 0) return "a zero byte inside the text at " + std::to_string(a - text);
  if (at(end) != 0) return "no zero byte at the end";
  if (length() > capacity) return "length " + std::to_string(length()) + " over the capacity";
  // The line table, worked out afresh.
  std::vector<uint16_t> want{text};
  int want_last = 0;
  uint32_t a = text;
  bool cut_mark = false;
  while (a < end) {
    if (at(a) == kMark) {
      if (a + 1 >= end) cut_mark = true;
      a += 2;
    } else if (at(a) == kCR && a + 1 < end && at(a + 1) == kLF) {
      a += 2;
      want.push_back(uint16_t(a));
      want_last = int(want.size()) - 2;
    } else {
      ++a;
    }
  }
  want.push_back(uint16_t(end + 2));
  if (want != lines) return "the line table does not match the text";
  if (want_last != last_line) return "the last line index does not match the text";
  // Only a 0xFF typed just now may stand without its attribute byte.
  if (cut_mark && !last_was_mark) return "a colour mark cut off by the end of the text";
  if (cur_line < 0 || cur_line > last_line) return "the cursor's line is outside the text";
  if (column < 0 || column > line_length(cur_line)) return "the cursor's column is outside its line";
  if (top < 0 || top > cur_line) return "the top line is below the cursor";
  for (const BlockMark* m : {&start_mark, &end_mark})
    if (m->address && (m->address < text || m->address > end)) return "a block mark outside the text";
  return {};
}

using common::bytes;

namespace {
// Cursor shapes (start and end scan line): insert, overwrite, leaving.
constexpr uint8_t kShapeMono[3][2] = {{0, 10}, {5, 10}, {1, 12}};
constexpr uint8_t kShapeColour[3][2] = {{0, 7}, {4, 7}, {1, 6}};
constexpr int kStatusNameCol = 13, kStatusNameWidth = 13;
constexpr int kStatusLineCol = 27, kStatusColCol = 32, kStatusInsCol = 37, kStatusFreeCol = 41;
constexpr int kStatusHintCol = 61;
constexpr int kPrefixCol = 51;

bool is_delimiter(uint8_t c) {
  return c == kCR || c == kLF || c == ' ' || c == kTab || c == '\'' || c == '.' || c == 0;
}
}  // namespace

Editor::Editor(common::Library& l, uint16_t segment, EditDescriptor& desc, EditorHost& h)
    : lib(l), mem(l.m.mem), ds(segment), d(desc), host(h), keep(h.memory) {
  pc::FarPtr w{ds, d.window};
  win.rows_m1 = int16_t(mem.read16(w));
  win.cols_m1 = int16_t(mem.read16(w + 2));
  win.left = int16_t(mem.read16(w + 4));
  win.top = int16_t(mem.read16(w + 6));
  // A rectangle that does not fit the screen is brought inside it, so
  // nothing is drawn outside the text page.
  win.left = int16_t(std::clamp<int>(win.left, 0, common::kScreenCols - 1));
  win.top = int16_t(std::clamp<int>(win.top, 0, common::kScreenRows - 1));
  win.cols_m1 = int16_t(std::clamp<int>(win.cols_m1, 0, common::kScreenCols - 1 - win.left));
  win.rows_m1 = int16_t(std::clamp<int>(win.rows_m1, 0, common::kScreenRows - 1 - win.top));
  program = d.mode == 0;
  text = d.text;
  capacity = d.capacity;
  page_size = program ? std::max(win.rows_m1 - 2, 2) : int(win.rows_m1);
  // Every line takes at least its CR LF, so this many entries hold the line
  // starts of any text the segment can hold: no text overruns the table.
  lines.reserve(0x8000 + 2);
  scratch.resize(0x10000);
}

// --- text and line table --------------------------------------------------

void Editor::build_line_table() {
  // The text is scanned in one copy of the rest of the segment; the
  // segment ends at 0xFFFF even without a zero byte.
  const uint32_t limit = 0xFFFF;
  const uint32_t span = limit - text;
  mem.read_block(pc::FarPtr{ds, text}, scratch.data(), span);
  const uint8_t* t = scratch.data();
  lines.clear();
  lines.push_back(text);
  last_line = 0;
  uint32_t i = 0;
  while (i < span) {
    uint8_t c = t[i];
    if (c == 0) break;
    if (c == kMark) {
      if (i + 1 >= span || t[i + 1] == 0) {
        ++i;
        break;
      }
      i += 2;
      continue;
    }
    if (c == kCR && i + 1 < span && t[i + 1] == kLF) {
      i += 2;
      lines.push_back(uint16_t(text + i));
      last_line = int(lines.size()) - 2;
      continue;
    }
    ++i;
  }
  end = uint16_t(std::min<uint32_t>(text + i, limit));
  lines.push_back(uint16_t(end + 2));
}

int Editor::line_of(uint16_t address) const {
  auto it = std::upper_bound(lines.begin(), lines.end() - 1, address);
  int i = int(it - lines.begin()) - 1;
  return std::clamp(i, 0, last_line);
}

bool Editor::insert_bytes(uint16_t pos, const uint8_t* src, int n) {
  if (n <= 0) return true;
  if (int(length()) + n > int(capacity) || uint32_t(end) + n >= 0xFFFF) return false;
  if (pos > end) pos = end;
  const size_t tail = size_t(end - pos) + 1;  // with the zero byte
  mem.read_block(pc::FarPtr{ds, pos}, scratch.data(), tail);
  mem.write_block(pc::FarPtr{ds, uint16_t(pos + n)}, scratch.data(), tail);
  mem.write_block(pc::FarPtr{ds, pos}, src, size_t(n));
  for (BlockMark* m : {&start_mark, &end_mark})
    if (m->address && m->address >= pos) m->address = uint16_t(m->address + n);
  build_line_table();
  modified = true;
  return true;
}

void Editor::delete_bytes(uint16_t pos, int n) {
  if (pos >= end || n <= 0) return;
  n = std::min(n, int(end - pos));
  const size_t tail = size_t(end - pos - n) + 1;  // with the zero byte
  mem.read_block(pc::FarPtr{ds, uint16_t(pos + n)}, scratch.data(), tail);
  mem.write_block(pc::FarPtr{ds, pos}, scratch.data(), tail);
  for (BlockMark* m : {&start_mark, &end_mark}) {
    if (!m->address) continue;
    if (m->address >= pos + n)
      m->address = uint16_t(m->address - n);
    else if (m->address > pos)
      m->address = pos;
  }
  build_line_table();
  modified = true;
}

// --- columns and colour marks ---------------------------------------------

int Editor::display_width(int line, int n) const {
  uint32_t a = line_start(line);
  int w = 0;
  for (int i = 0; i < n;) {
    uint8_t c = at(a + i);
    if (c == 0 || c == kCR) break;
    if (c == kMark) {
      if (at(a + i + 1) == 0) break;
      i += 2;
      continue;
    }
    w = (c == kTab) ? (w / common::kTabWidth + 1) * common::kTabWidth : w + 1;
    ++i;
  }
  return w;
}

int Editor::mark_start(int line, int col) const {
  uint32_t a = line_start(line);
  int len = line_length(line);
  for (int i = 0; i < len && i <= col;) {
    if (at(a + i) == kMark) {
      if (col == i || col == i + 1) return i;
      i += 2;
    } else {
      ++i;
    }
  }
  return -1;
}

bool Editor::on_mark(int line, int col) const { return mark_start(line, col) >= 0; }

int Editor::normalise(int line, int n) const {
  uint32_t a = line_start(line);
  int len = line_length(line);
  n = std::clamp(n, 0, len);
  int i = 0;
  while (i < n) i += at(a + i) == kMark ? 2 : 1;
  if (i < len && at(a + i) == kMark) i += 2;  // stopped on a mark: step over it
  if (i == n + 1) i -= 3;                     // n was an attribute byte: before the mark
  i = std::clamp(i, 0, len);
  // Whatever the walk did, the cursor never rests on an attribute byte:
  // typing there would split the mark.
  int m = mark_start(line, i);
  if (m >= 0 && m != i) i = m;
  return i;
}

int Editor::column_from_desired(int line) const {
  int len = line_length(line);
  int best = 0;
  for (int k = 0; k <= len; ++k)
    if (display_width(line, k) <= desired) best = k;
  return best;
}

// --- cursor ----------------------------------------------------------------

void Editor::clamp_cursor() {
  if (!program) cur_line = std::min(cur_line, page_size);
  cur_line = std::clamp(cur_line, 0, last_line);
  column = std::clamp(column, 0, line_length(cur_line));
  if (top > cur_line) top = cur_line;
  if (cur_line > top + page_size) top = cur_line - page_size;
  // On the last line the bytes after it come into the window too.
  if (program && cur_line == last_line && has_tail() && cur_line + 1 > top + page_size)
    top = cur_line + 1 - page_size;
  top = std::max(top, 0);
}

void Editor::refresh_position() {
  clamp_cursor();
  column = normalise(cur_line, column);
  display_col = display_width(cur_line, column);
  if (program) {
    int h = std::max(0, display_col - win.cols_m1);
    if (h != hoffset) {
      hoffset = h;
      redraw();
    }
  }
  screen_col = display_col - hoffset;
  if (moved) {
    desired = screen_col + hoffset;
    moved = false;
  }
}

void Editor::place_cursor() {
  int col = std::min(win.left + screen_col, common::kScreenCols - 1);
  common::cursor_set(lib, win.top + cur_line - top, col);
}

void Editor::cursor_shape(int which) {
  const auto& shape = lib.screen.colour ? kShapeColour[which] : kShapeMono[which];
  uint16_t port = lib.screen.index_port;
  lib.m.out(port, common::kCrtcCursorStart);
  lib.m.out(uint16_t(port + 1), shape[0]);
  lib.m.out(port, common::kCrtcCursorEnd);
  lib.m.out(uint16_t(port + 1), shape[1]);
}

void Editor::char_left() {
  int dc = display_width(cur_line, column);
  if (dc == 0) {
    if (cur_line > 0) {
      line_up();
      end_of_line();
    }
    return;
  }
  --column;
}

void Editor::char_right() {
  int len = line_length(cur_line);
  int sc = display_width(cur_line, column) - hoffset;
  bool beyond = !program && sc > win.cols_m1;
  if (column >= len || beyond) {
    if (cur_line < last_line && !(beyond && !program && cur_line >= page_size)) {
      ++cur_line;
      column = 0;
      desired = 0;
      if (cur_line > top + page_size) {
        ++top;
        redraw_pending = true;
      }
      if (hoffset) {
        hoffset = 0;
        redraw_pending = true;
      }
    }
    return;
  }
  ++column;
}

void Editor::line_up() {
  moved = false;
  if (cur_line <= 0) return;
  --cur_line;
  column = column_from_desired(cur_line);
  if (cur_line < top) {
    top = cur_line;
    redraw();
  }
}

void Editor::line_down() {
  moved = false;
  if (!program && cur_line >= page_size) return;
  if (cur_line >= last_line) return;
  ++cur_line;
  column = column_from_desired(cur_line);
  if (cur_line > top + page_size) {
    if (top + 1 < last_line || (page_size == 0 && top + 1 == last_line)) ++top;
    redraw();
  }
}

void Editor::page_up() {
  if (!program) return top_of_screen();
  moved = false;
  cur_line = std::max(cur_line - page_size, 0);
  top = std::max(top - page_size, 0);
  column = column_from_desired(cur_line);
  redraw();
}

void Editor::page_down() {
  if (!program) return bottom_of_screen();
  moved = false;
  cur_line = std::min(cur_line + page_size, last_line);
  column = column_from_desired(cur_line);
  if (top + page_size < last_line) {
    top += page_size;
    redraw();
  }
}

void Editor::top_of_text() {
  if (!program) return top_of_screen();
  cur_line = 0;
  top = 0;
  start_of_line();
  redraw();
}

void Editor::end_of_text() {
  if (!program) return bottom_of_screen();
  cur_line = last_line;
  top = std::max(last_line - win.rows_m1 + 2, 0);
  start_of_line();
  redraw();
}

void Editor::start_of_line() {
  column = 0;
  desired = 0;
  moved = false;
  if (hoffset) {
    hoffset = 0;
    redraw();
  }
}

void Editor::end_of_line() {
  moved = false;
  int len = line_length(cur_line);
  column = len;
  if (program) {
    desired = kDesiredLineEnd;
    return;
  }
  int width = win.cols_m1 + 1;
  desired = width;
  if (display_width(cur_line, len) > width) {
    for (int k = 0; k <= len; ++k)
      if (display_width(cur_line, k) >= width) {
        column = k;
        break;
      }
  }
}

void Editor::top_of_screen() {
  cur_line = top;
  start_of_line();
}

void Editor::bottom_of_screen() {
  cur_line = std::min(top + page_size, last_line);
  start_of_line();
}

void Editor::word_left() {
  if (column == 0) {
    if (cur_line > 0) char_left();
    return;
  }
  uint32_t a = line_start(cur_line);
  if (column >= 2 && at(a + column - 2) == kMark) column -= 2;
  char_left();
  a = line_start(cur_line);
  while (column > 0 && is_delimiter(at(a + column))) --column;
  if (!is_delimiter(at(a + column)))
    while (column > 0 && !is_delimiter(at(a + column - 1)) && !on_mark(cur_line, column - 1)) --column;
}

void Editor::word_right() {
  if (at_text_end()) return;
  uint32_t a = line_start(cur_line);
  int len = line_length(cur_line);
  if (column < len && at(a + column) == kMark) column = std::min(column + 2, len);
  if (column >= len) {
    char_right();
    return;
  }
  if (!is_delimiter(at(a + column)))
    while (column < len && !is_delimiter(at(a + column))) column += at(a + column) == kMark ? 2 : 1;
  else
    ++column;
  while (column < len && is_delimiter(at(a + column))) ++column;
  column = std::min(column, len);
  if (!program && display_width(cur_line, column) > win.cols_m1) end_of_line();
}

void Editor::show_line(int target) {
  cur_line = std::clamp(target, 0, last_line);
  top = std::max(cur_line - win.rows_m1 / 2, 0);
  clamp_cursor();
  redraw();
}

// --- screen ----------------------------------------------------------------

int Editor::page_rows() const { return page_size + 1; }

void Editor::write_attr_field(const uint8_t* s, int width, int col, int row, uint16_t attr) {
  uint16_t keep_attr = lib.screen.current_attr;
  lib.screen.current_attr = attr;
  common::screen_write_field(lib, s, width - 1, col, row);
  lib.screen.current_attr = keep_attr;
}

void Editor::save_row(int row, std::array<uint8_t, 161>& buf) {
  common::screen_save_rect(lib, buf.data(), 0, common::kScreenCols - 1, 0, row);
}

void Editor::restore_row(int row, const std::array<uint8_t, 161>& buf) {
  common::screen_restore_rect(lib, buf.data(), 0, common::kScreenCols - 1, 0, row);
}

void Editor::blank_row(int row) {
  uint16_t cell = uint16_t(' ' | (d.text_attr & 0xFF00));
  for (int x = 0; x <= win.cols_m1; ++x) common::screen_put_cell(lib, cell, row * common::kScreenCols + win.left + x);
}

void Editor::draw_line(int line, int row) {
  const int width = win.cols_m1 + 1;
  const uint8_t text_a = uint8_t(d.text_attr >> 8);
  uint8_t a_now = text_a;
  int base = row * common::kScreenCols + win.left;
  int k = 0;     // cells drawn
  int col = 0;   // display column, counting the skipped ones
  auto emit = [&](uint8_t ch, uint16_t addr) {
    if (col++ < hoffset || k >= width) return;
    uint8_t attr = a_now;
    if (block_visible) {
      if (complete) {
        if (addr >= start_mark.address && addr < end_mark.address) attr = uint8_t(block_end_attr >> 8);
      } else if (start_mark.address && addr == start_mark.address) {
        attr = uint8_t(block_start_attr >> 8);
      } else if (end_mark.address && addr == end_mark.address) {
        attr = uint8_t(block_end_attr >> 8);
      }
    }
    common::screen_put_cell(lib, uint16_t(ch | (attr << 8)), base + k++);
  };
  if (line <= last_line || (line == last_line + 1 && has_tail())) {
    uint32_t a = line_start(line);
    uint32_t stop = uint32_t(line_start(line)) + uint32_t(std::max(line_length(line), 0));
    while (a < stop && k < width) {
      uint8_t c = at(a);
      if (c == 0 || c == kCR) break;
      if (c == kMark) {
        uint8_t b = at(a + 1);
        if (b == 0) break;
        a_now = b == kMark ? text_a : b;
        a += 2;
        continue;
      }
      if (c == kTab) {
        int next = (col / common::kTabWidth + 1) * common::kTabWidth;
        while (col < next && k < width) emit(' ', uint16_t(a));
      } else {
        emit(c, uint16_t(a));
      }
      ++a;
    }
  }
  uint16_t blank = uint16_t(' ' | (a_now << 8));
  while (k < width) common::screen_put_cell(lib, blank, base + k++);
}

void Editor::redraw() {
  // The column is left as it is: the next pass of the main loop normalises
  // it, after looking whether the cursor came onto a colour mark.
  clamp_cursor();
  last_visible = std::min(top + page_size, last_line);
  block_visible = !hidden && (start_mark.address || end_mark.address);
  if (key_waiting()) {
    redraw_pending = true;
    return;
  }
  redraw_pending = false;
  // A whole window of retrace-synchronised cells would take several timer
  // ticks; blanked for the moment it takes, it costs at most one frame.
  struct Bulk {
    common::Library& lib;
    explicit Bulk(common::Library& l) : lib(l) { common::screen_bulk_begin(lib); }
    ~Bulk() { common::screen_bulk_end(lib); }
  } bulk(lib);
  auto row_of = [&](int line) { return win.top + line - top; };
  draw_line(cur_line, row_of(cur_line));
  for (int k = 1; cur_line - k >= top || cur_line + k <= last_visible; ++k) {
    if (cur_line - k >= top) draw_line(cur_line - k, row_of(cur_line - k));
    if (cur_line + k <= last_visible) draw_line(cur_line + k, row_of(cur_line + k));
    if (key_waiting()) {
      redraw_pending = true;
      return;
    }
  }
  for (int line = last_visible + 1; line <= top + page_size; ++line) {
    if (line == last_line + 1 && has_tail()) draw_line(line, row_of(line));
    else blank_row(row_of(line));
    if (key_waiting()) {
      redraw_pending = true;
      return;
    }
  }
}

void Editor::status_template() {
  status.fill(' ');
  status[80] = 0;
  auto put_text = [&](int col, const char* s) {
    for (int i = 0; s[i]; ++i) status[size_t(col + i)] = uint8_t(s[i]);
  };
  put_text(0, "TUTRIX kx\xFD");
  if (host.program_name) {
    for (int i = 0; i < kStatusNameWidth; ++i) {
      uint8_t c = at(uint32_t(host.program_name) + i);
      if (c == 0) break;
      status[size_t(kStatusNameCol + i)] = (c == kMark || c == kTab || c == kCR) ? ' ' : c;
    }
  }
  put_text(kStatusLineCol, "L");
  put_text(kStatusColCol, "C");
  if (program) put_text(kStatusFreeCol + 2, "% Free");
  put_text(kStatusHintCol, " F10=Exit  K5=help");
}

void Editor::status_update() {
  auto number = [&](int col, int v) {
    for (int i = 0; i < 4; ++i) status[size_t(col + i)] = ' ';
    char buf[8];
    int n = std::snprintf(buf, sizeof buf, "%d", v);
    for (int i = 0; i < n && i < 4; ++i) status[size_t(col + i)] = uint8_t(buf[i]);
  };
  number(kStatusLineCol + 1, cur_line + 1);
  number(kStatusColCol + 1, display_col + 1);
  std::memcpy(&status[kStatusInsCol], insert ? "INS" : "OVR", 3);
  if (program) {
    if (!key_waiting()) {
      int unit = (int(capacity) + 50) / 100;
      int p = 100 - int(length()) / std::max(unit, 1);
      if (p > 85) --p;
      free_percent = std::clamp(p, 0, 99);
    }
    status[kStatusFreeCol] = free_percent < 10 ? ' ' : uint8_t('0' + free_percent / 10);
    status[kStatusFreeCol + 1] = uint8_t('0' + free_percent % 10);
  }
  // The window-text editor keeps a window that reaches the status row (or
  // its border there) whole: those cells go back after the line is written.
  std::array<uint8_t, 161> under{};
  bool keep_under = !program && win.top + win.rows_m1 >= kMessageRow;
  if (keep_under) common::screen_save_rect(lib, under.data(), 0, win.cols_m1, win.left, kStatusRow);
  write_attr_field(status.data(), common::kScreenCols, 0, kStatusRow, lib.screen.highlight_attr);
  if (keep_under) common::screen_restore_rect(lib, under.data(), 0, win.cols_m1, win.left, kStatusRow);
}

bool Editor::key_waiting() const { return common::key_waiting(lib); }

void Editor::discard_keys() {
  while (key_waiting()) common::console_getch(lib);
}

void Editor::message(const char* s, bool refresh) {
  std::array<uint8_t, 161> row{};
  save_row(kMessageRow, row);
  common::console_putc(lib, 0x07);
  discard_keys();
  if (refresh) {
    refresh_position();
    place_cursor();
    redraw();
  }
  std::array<uint8_t, 81> line{};
  line.fill(' ');
  line[80] = 0;
  int n = int(std::strlen(s));
  int start = std::max(40 - (n + 1) / 2, 0);
  for (int i = 0; i < n && start + i < 80; ++i) line[size_t(start + i)] = uint8_t(s[i]);
  write_attr_field(line.data(), common::kScreenCols, 0, kMessageRow, uint16_t(kMessageAttr << 8));
  int k = common::console_getch(lib);
  push_back(k);
  restore_row(kMessageRow, row);
  lib.screen.current_attr = d.text_attr;
}

void Editor::dialog_open() {
  lib.screen.current_attr = lib.screen.highlight_attr;
  host.prompt_box_open(kPromptInsideTop);
}

void Editor::dialog_close() {
  common::console_set_window(lib, nullptr);
  lib.screen.current_attr = d.text_attr;
  if (!program) host.dialog_closed();
  redraw_pending = true;
}

// --- keys --------------------------------------------------------------------

int Editor::read_key() {
  if (pending_extended) {
    pending_extended = false;
    return 0;
  }
  return common::console_getch(lib);
}

void Editor::push_extended(uint8_t s) {
  pending_extended = true;
  push_back(s);
}

int Editor::dispatch() {
  moved = true;
  int k = read_key();
  if (k == 0) {
    extended_key(uint8_t(common::console_getch(lib)));
    return 0;
  }
  if (k == kEsc) return kEsc;
  if (k >= 1 && k <= 0x1A) return control_key(uint8_t(k)) ? 0 : k;
  return k;
}

bool Editor::control_key(uint8_t c) {
  switch (c) {
    case ctrl('A'): word_left(); return true;
    case ctrl('C'): page_down(); return true;
    case ctrl('D'): char_right(); return true;
    case ctrl('E'):
    case ctrl('W'): line_up(); return true;
    case ctrl('F'): word_right(); return true;
    case ctrl('G'): delete_right(); return true;
    case ctrl('H'): delete_left(); return true;
    case ctrl('K'):
    case ctrl('Q'): prefix_key(c); return true;
    case ctrl('L'): search(keep.replace, false); return true;
    case ctrl('N'): new_line(); return true;
    case ctrl('R'): page_up(); return true;
    case ctrl('S'): char_left(); return true;
    case ctrl('T'): delete_word_right(); return true;
    case ctrl('V'): insert = !insert; return true;
    case ctrl('X'):
    case ctrl('Z'): line_down(); return true;
    case ctrl('Y'): delete_line(); return true;
    case ctrl('B'):
    case ctrl('I'):
    case ctrl('J'):
    case ctrl('M'):
    case ctrl('O'):
    case ctrl('P'):
    case ctrl('U'): return false;
    default: return true;
  }
}

void Editor::prefix_key(uint8_t prefix) {
  uint8_t shown[] = "^K        ";
  shown[1] = uint8_t(prefix + '@');
  write_attr_field(shown, 10, kPrefixCol, kStatusRow, lib.screen.highlight_attr);
  int k = common::console_getch(lib);
  if (k == 0) {
    common::console_getch(lib);
    common::console_putc(lib, 0x07);
    return;
  }
  int letter = (k >= 1 && k <= 0x1A) ? k + '@' : std::toupper(k);
  if (prefix == ctrl('K')) {
    switch (letter) {
      case 'B': set_mark(start_mark); return;
      case 'K': set_mark(end_mark); return;
      case 'V': block_copy(true); return;
      case 'C': block_copy(false); return;
      case 'D': push_back(kEsc); return;
      case 'Y': block_delete(); return;
      case 'H':
        hidden = !hidden;
        redraw_pending = true;
        return;
      default: break;
    }
  } else {
    switch (letter) {
      case 'F': search(false, true); return;
      case 'A': search(true, true); return;
      case 'S': start_of_line(); return;
      case 'D': end_of_line(); return;
      case 'R': top_of_text(); return;
      case 'C': end_of_text(); return;
      case 'E': top_of_screen(); return;
      case 'X': bottom_of_screen(); return;
      default: break;
    }
  }
  common::console_putc(lib, 0x07);
}

void Editor::extended_key(uint8_t s) {
  switch (s) {
    case scan::F1: delete_line(); break;
    case scan::F2: undelete_line(); break;
    case scan::F3: delete_word_right(); break;
    case scan::F4: special_characters(); break;
    case scan::F5: block_copy(true); break;
    case scan::F6: block_copy(false); break;
    case scan::F7: set_mark(start_mark); break;
    case scan::F8: set_mark(end_mark); break;
    case scan::F9: leave_with(1); break;
    case scan::F10: leave_with(2); break;
    case scan::ShiftF1: block_delete(); break;
    case scan::ShiftF2: clear_text(); break;
    case scan::ShiftF3: goto_line(); break;
    case scan::ShiftF4: search(keep.replace, false); break;
    case scan::ShiftF5: search(false, true); break;
    case scan::ShiftF6: search(true, true); break;
    case scan::ShiftF9: colour_mark(); break;
    case scan::ShiftF10: new_line(); break;
    case scan::Up: line_up(); break;
    case scan::Down: line_down(); break;
    case scan::Left: char_left(); break;
    case scan::Right: char_right(); break;
    case scan::Home: start_of_line(); break;
    case scan::End: end_of_line(); break;
    case scan::PgUp: page_up(); break;
    case scan::PgDn: page_down(); break;
    case scan::CtrlPgUp: top_of_text(); break;
    case scan::CtrlPgDn: end_of_text(); break;
    case scan::CtrlHome: top_of_screen(); break;
    case scan::CtrlEnd: bottom_of_screen(); break;
    case scan::CtrlLeft: word_left(); break;
    case scan::CtrlRight: word_right(); break;
    case scan::Ins: insert = !insert; break;
    case scan::Del: delete_right(); break;
    case scan::Keypad5: help_screen(); break;
    default: break;  // Shift+F7, Shift+F8 and every other extended key
  }
}

// how: 1 = F9 (mark the exit point), 2 = F10 (insertion mode off)
void Editor::leave_with(int how) {
  if (how == 1 && program) {
    host.insertion.on = true;
    host.insertion.exit_point = uint16_t(line_start(cur_line) - text);
  } else if (how == 2) {
    host.insertion.on = false;
  }
  push_back(kEsc);
}

// --- typing ------------------------------------------------------------------

bool Editor::insert_char(uint8_t c) {
  if (length() >= capacity) {
    message("< BUFFER FULL >", true);
    return false;
  }
  if (c == kCR && !last_was_mark) {
    if (!program && cur_line >= page_size) return false;
    static const uint8_t kCrLf[2] = {kCR, kLF};
    if (!insert_bytes(cursor_address(), kCrLf, 2)) {
      message("< BUFFER FULL >", true);
      return false;
    }
    column = 0;
    desired = 0;
    line_down();
    redraw_pending = true;
  } else {
    if (!insert_bytes(cursor_address(), &c, 1)) return false;
    ++column;
  }
  last_was_mark = c == kMark;
  modified = true;
  return true;
}

void Editor::store(uint8_t c) {
  modified = true;
  int stored_col = screen_col;
  if (insert) {
    insert_char(c);
  } else if (c == kCR) {
    line_down();
    start_of_line();
  } else if (column >= line_length(cur_line) || c == kMark || on_mark(cur_line, column)) {
    // A mark is never overwritten by halves, and a typed 0xFF starts one:
    // both go in before the byte under the cursor.
    insert_char(c);
  } else {
    put(cursor_address(), c);
    last_was_mark = false;
    ++column;
  }
  if (!program && c != kCR && win.cols_m1 > 5 && stored_col >= win.cols_m1) word_wrap();
}

void Editor::word_wrap() {
  refresh_position();
  common::cursor_set(lib, win.top + cur_line - top, std::min(win.left + screen_col, common::kScreenCols - 1));
  draw_line(cur_line, win.top + cur_line - top);
  int k = common::console_getch(lib);
  if (k == 0 || k == kCR) {
    push_back(k);
    return;
  }
  if (k < 0x21) {
    insert_char(kCR);
  } else {
    word_left();
    if (column == 0) {
      end_of_line();
      column = line_length(cur_line);
      insert_char(kCR);
    } else {
      insert_char(kCR);
      uint32_t a = line_start(cur_line);
      int len = line_length(cur_line);
      while (column < len && at(a + column) != ' ' && at(a + column) != kTab) ++column;
    }
  }
  push_back(k);
  redraw_pending = true;
}

// --- the edit ----------------------------------------------------------------

uint16_t Editor::run() {
  saved_attr = lib.screen.current_attr;
  lib.screen.current_attr = d.text_attr;
  common::video_detect(lib);
  block_start_attr = uint16_t(d.text_attr ^ kBlockStartToggle);
  block_end_attr = uint16_t(d.text_attr ^ kBlockBodyToggle);
  save_row(kStatusRow, saved_status_row);
  if (program) {
    std::array<uint8_t, 81> blank{};
    blank.fill(' ');
    blank[80] = 0;
    write_attr_field(blank.data(), common::kScreenCols, 0, kMessageRow, d.text_attr);
  }
  insert = program;
  shown_insert = insert;
  cursor_shape(insert ? 0 : 1);
  status_template();
  build_line_table();

  if (d.current_line == -1) {
    bool ends_empty = length() >= 4 && at(uint32_t(end) - 4) == kCR;
    if (!ends_empty && length() + 2 < capacity) {
      static const uint8_t kCrLf[2] = {kCR, kLF};
      insert_bytes(end, kCrLf, 2);
      modified = false;  // the appended line end alone is no change of the user's
    }
    moved = true;
    top = 0;
    end_of_text();
    keep.undelete_length = 0;
    keep.undelete[0] = 0;
  } else {
    cur_line = d.current_line;
    column = d.current_column;
    top = d.top_line;
    moved = true;  // the desired column starts at the cursor
    clamp_cursor();
    redraw();
  }

  for (;;) {
    if (program && on_mark(cur_line, column)) colour_prompt();
    refresh_position();
    if (probe) probe->pass(*this);
    place_cursor();
    if (insert != shown_insert) {
      shown_insert = insert;
      cursor_shape(insert ? 0 : 1);
    }
    status_update();
    if (!redraw_pending) draw_line(cur_line, win.top + cur_line - top);

    int c = dispatch();
    if (c == kEsc) break;
    if (c != 0) {
      if (!program && cur_line >= win.rows_m1 && screen_col > win.cols_m1) {
        message("< No room left in Window >", true);
      } else if (line_length(cur_line) < kEditMaxLine || c == kCR) {
        store(uint8_t(c));
      } else if (std::isalnum(c)) {
        message("< Line TOO LONG >", true);
      }
    }
    if (!key_waiting() && redraw_pending) redraw();
  }

  clamp_cursor();
  if (probe) probe->pass(*this);
  cursor_shape(2);
  start_mark = {};
  end_mark = {};
  d.top_text = line_start(top);
  d.current_line = int16_t(cur_line);
  d.current_column = uint16_t(column);
  d.top_line = uint16_t(top);
  restore_row(kStatusRow, saved_status_row);
  lib.screen.current_attr = saved_attr;
  return modified ? 1 : 0;
}

}  // namespace editor_detail
}  // namespace kx::workbench
