#include "common/picker.h"

#include <algorithm>
#include <cstring>

#include "common/library.h"

namespace kx::common {

namespace {

bool is_pick_key(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\\';
}

void prompt_line(Library& lib) {
  screen_write_field(lib, "", kScreenCols - 1, 0, 24);
  console_goto(lib, 24, 0);
}

// Applies a switch argument ("-L", "/p", ...).
void apply_switch(Library& lib, const char* arg) {
  PickerState& p = lib.picker;
  switch (char_upper(uint8_t(arg[1]))) {
    case 'L': ++p.option_l; break;
    case 'P': ++p.option_p; break;
    case 'D': ++p.option_d; break;
    default:
      prompt_line(lib);
      console_printf(lib, "'%c' is not a recognised switch", int(uint8_t(arg[1])));
      break;
  }
}

bool is_switch(const char* s) { return s[0] == '-' || s[0] == '/'; }

// dir + "\" (unless dir is empty or ends in "\") + tail, cut to the name
// buffer.
void with_directory(char* out, const char* dir, const char* tail) {
  out[0] = 0;
  text_copy_bounded(bytes(out), bytes(dir), kNameBufferSize + 1);
  size_t n = std::strlen(out);
  if (n > 0 && out[n - 1] != '\\') text_append_bounded(bytes(out), bytes("\\"), kNameBufferSize + 1);
  text_append_bounded(bytes(out), bytes(tail), kNameBufferSize + 1);
}

// --- the picker's grid ------------------------------------------------------

struct Grid {
  Library& lib;
  const PickerWindow& w;
  NameTable& names;
  int count = 0;
  int cols = 1;
  int lines = 0;  // grid rows
  int current = 0;
  int first_shown = 0;
  int last_shown = -1;
  uint8_t upper_saved[kIndicatorSavedCells * 2 + 1] = {};
  uint8_t lower_saved[kIndicatorSavedCells * 2 + 1] = {};

  int grid_top() const { return w.top + 2; }
  int grid_bottom() const { return w.top + w.rows - 2; }
  int last() const { return count - 1; }
  int row_of(int i) const { return grid_top() + (i - first_shown) / cols; }
  int col_of(int i) const { return w.left + kPickerColumnWidth * ((i - first_shown) % cols); }

  void write_entry(int i, int row, int col) {
    char cell[kPickerColumnWidth + 1];
    int n = 0;
    const NameEntry& e = names[size_t(i)];
    for (int k = 0; k < kNameEntrySize && n < kPickerColumnWidth; ++k) {
      uint8_t c = e[size_t(k)];
      if (c == '.') break;
      cell[n++] = c ? char(c) : ' ';
    }
    while (n < kPickerColumnWidth) cell[n++] = ' ';
    cell[n] = 0;
    screen_write_field(lib, cell, kPickerColumnWidth - 1, col, row);
  }

  // Writes the grid row of entries starting at `from` on screen row `row`.
  void write_row(int from, int row) {
    for (int k = 0; k < cols && from + k <= last(); ++k) write_entry(from + k, row, w.left + kPickerColumnWidth * k);
  }

  void indicators() {
    if (last_shown < last()) {
      console_goto(lib, w.top + w.rows - 1, w.left);
      console_printf(lib, "More %c", 0x19);
    } else {
      screen_restore_rect(lib, lower_saved, 0, kIndicatorSavedCells - 1, w.left, w.top + w.rows - 1);
    }
    if (first_shown > 0) {
      console_goto(lib, w.top + 1, w.left);
      console_printf(lib, "More %c", 0x18);
    } else {
      screen_restore_rect(lib, upper_saved, 0, kIndicatorSavedCells - 1, w.left, w.top + 1);
    }
  }

  void draw_first() {
    first_shown = 0;
    last_shown = -1;
    for (int line = 0; line < lines && last_shown < last(); ++line) {
      write_row(line * cols, grid_top() + line);
      last_shown = std::min(line * cols + cols - 1, last());
    }
    indicators();
  }

  void scroll_forward() {
    first_shown += cols;
    console_scroll_up(lib, grid_top(), grid_bottom(), w.left, w.left + w.width - 1, 1);
    if (last_shown < last()) {
      write_row(last_shown + 1, grid_bottom());
      last_shown = std::min(last_shown + cols, last());
    }
    indicators();
  }

  void scroll_back() {
    int row_start = first_shown + ((last_shown - first_shown) / cols) * cols;
    last_shown = row_start - 1;
    console_scroll_down(lib, grid_top(), grid_bottom(), w.left, w.left + w.width - 1, 1);
    first_shown -= cols;
    write_row(first_shown, grid_top());
    indicators();
  }

  void highlight(int i) {
    screen_invert_rect(lib, 0, kHighlightCells - 1, col_of(i), row_of(i));
    console_goto(lib, row_of(i), col_of(i));
  }

  void move_to(int next) {
    highlight(current);  // inverting again removes it
    current = next;
    while (current > last_shown) scroll_forward();
    while (current < first_shown) scroll_back();
    highlight(current);
  }
};

}  // namespace

void add_default_extension(char* name, const char* ext) {
  int n = int(std::strlen(name));
  int i = n - 1;
  while (i >= 0 && (name[i] == ' ' || name[i] == '\t')) --i;
  for (; i > 0; --i) {
    if (name[i] == '\\') break;
    if (name[i] == '.') return;
  }
  // The name's first character never counts as its extension's dot.
  text_append_bounded(bytes(name), bytes(ext), kNameBufferSize + 1);
}

int sort_names(NameTable& table) {
  NameTable sorted{};
  int n = 0;
  for (const NameEntry& e : table)
    if (e[0] != 0) sorted[size_t(n++)] = e;
  int end = n - 1;
  while (end > 0) {
    int last_swap = 0;
    for (int i = 0; i < end; ++i) {
      if (text_compare(true, sorted[size_t(i)].data(), sorted[size_t(i + 1)].data()) > 0) {
        std::swap(sorted[size_t(i)], sorted[size_t(i + 1)]);
        last_swap = i;
      }
    }
    end = last_swap;
  }
  table = sorted;
  return -1;
}

int pick_file(Library& lib, const char* pattern, const PickerWindow* window, const char* type_text) {
  if (!window || window->width < kPickerMinWidth) return kPickNoWindow;
  const PickerWindow& w = *window;
  NameTable names{};
  dta_set(lib, lib.area_at(area::dta));
  if (w.width >= kPickerTitleMinWidth) {
    console_goto(lib, w.top, w.left);
    console_printf(lib, "%s files in directory ", type_text);
    char dir[kDirBufferSize];
    const char* shown = lib.picker.directory;
    if (!shown[0]) {
      dir_current(lib, dir, 0);
      shown = dir;
    }
    uint16_t attr = lib.screen.current_attr;
    lib.screen.current_attr = lib.screen.highlight_attr;
    console_printf(lib, "%s", shown);
    lib.screen.current_attr = attr;
  }
  console_goto(lib, w.top + 2, w.left);
  uint8_t under[kPickerSavedCells * 2 + 1];
  screen_save_rect(lib, under, 0, kPickerSavedCells - 1, w.left, w.top + 2);
  if (find_first(lib, pattern) != 0) {
    dta_restore(lib);
    console_printf(lib, "\r\n\nNo %s files found", type_text);
    return kPickNoFiles;
  }
  int count = 0;
  pc::FarPtr dta_name = lib.area_at(area::dta) + kDtaNameOffset;
  for (;;) {
    // Past the table's end further names are read but not kept.
    if (count < kNameTableSize) {
      NameEntry& e = names[size_t(count++)];
      for (int k = 0; k < kNameEntrySize - 1; ++k) e[size_t(k)] = lib.m.mem.read8(dta_name + k);
      e[kNameEntrySize - 1] = 0;
    }
    if (key_waiting(lib)) {
      int c = console_getch(lib);
      console_ungetch(lib, c);
      if (is_pick_key(c)) {
        dta_restore(lib);
        console_goto(lib, w.top + 2, w.left);
        console_printf(lib, "..Interrupted...");
        return c;
      }
    }
    if (find_next(lib) != 0) break;
  }
  dta_restore(lib);
  screen_restore_rect(lib, under, 0, kPickerSavedCells - 1, w.left, w.top + 2);

  Grid g{lib, w, names};
  g.count = count;
  g.cols = w.width / kPickerColumnWidth;
  g.lines = w.rows - 3;
  if (g.lines < 1) g.lines = 1;
  screen_save_rect(lib, g.lower_saved, 0, kIndicatorSavedCells - 1, w.left, w.top + w.rows - 1);
  screen_save_rect(lib, g.upper_saved, 0, kIndicatorSavedCells - 1, w.left, w.top + 1);
  sort_names(names);
  g.draw_first();
  prompt_line(lib);
  console_printf(lib, "%s", "Use cursor keys to select a file, or type the name. Then hit \x11\xC4\xD9 <Enter> ");
  g.highlight(0);

  for (;;) {
    int c = console_getch(lib);
    if (c == '\r') {
      const NameEntry& e = names[size_t(g.current)];
      int n = 0;
      while (n < kNameEntrySize && e[size_t(n)] && e[size_t(n)] != '.') {
        lib.picker.name[n] = char(e[size_t(n)]);
        ++n;
      }
      lib.picker.name[n] = 0;
      return kPickChosen;
    }
    if (is_pick_key(c) || c == 0x1B) {
      g.highlight(g.current);
      console_ungetch(lib, c);
      return c;
    }
    int next = g.current;
    if (c == ' ') {
      next = std::min(g.current + 1, g.last());
    } else if (c == 0) {
      switch (console_getch(lib)) {
        case 0x47: next = 0; break;                                   // Home
        case 0x4F: next = g.last(); break;                            // End
        case 0x4B: next = std::max(g.current - 1, 0); break;          // Left
        case 0x4D: next = std::min(g.current + 1, g.last()); break;   // Right
        case 0x48: if (g.current - g.cols >= 0) next = g.current - g.cols; break;  // Up
        case 0x50: next = std::min(g.current + g.cols, g.last()); break;           // Down
        default: break;
      }
    } else {
      continue;
    }
    g.move_to(next);
  }
}

int open_input_files(Library& lib, int argc, const char* const* argv, const char* ext) {
  PickerState& p = lib.picker;
  p.handles.fill(-1);
  for (int i = 1; i < argc; ++i) {
    int pos = i - 1;
    const char* arg = argv[i];
    if (is_switch(arg)) {
      apply_switch(lib, arg);
      continue;
    }
    text_copy_bounded(bytes(p.name), bytes(arg), kNameBufferSize + 1);
    if (pos <= 1) add_default_extension(p.name, ext);
    int h = file_open(lib, p.name, 0);
    if (pos < kHandleTableSize) p.handles[size_t(pos)] = h < 0 ? -1 : h;
    if (h < 0 && p.report) {
      prompt_line(lib);
      console_printf(lib, "%cCan't find a file called '%s'", 7, p.name);
      pause_prompt(lib);
    }
  }
  if (p.handles[0] >= 0) {
    // Position 0 was opened under the name left in the buffer only when it
    // was the last argument; build it again.
    text_copy_bounded(bytes(p.opened), bytes(argv[1]), kNameBufferSize + 1);
    add_default_extension(p.opened, ext);
    return p.handles[0];
  }

  for (;;) {
    char pattern[kNameBufferSize + 1];
    char star[kNameBufferSize + 1] = "*";
    text_append_bounded(bytes(star), bytes(ext), kNameBufferSize + 1);
    with_directory(pattern, p.directory, star);
    int r = pick_file(lib, pattern, p.window, ext);
    if (r == kPickNoWindow) return -1;
    if (r == 0x1B) {
      console_getch(lib);
      return -1;
    }
    if (r != kPickChosen) {
      prompt_line(lib);
      console_printf(lib, "Specify input file name (Hit Esc to abandon):");
      uint8_t saved_abort = lib.keys.input_abort;
      lib.keys.input_abort = 0;
      int n = console_read_line(lib, bytes(p.name), kNameBufferSize);
      lib.keys.input_abort = saved_abort;
      if (n < 0) return -1;
    }
    if (is_switch(p.name)) {
      apply_switch(lib, p.name);
      continue;
    }
    char full[kNameBufferSize + 1];
    if (p.name[0] == '\\' || (p.name[0] && p.name[1] == ':'))
      text_copy_bounded(bytes(full), bytes(p.name), kNameBufferSize + 1);
    else
      with_directory(full, p.directory, p.name);
    add_default_extension(full, ext);
    int h = file_open(lib, full, 0);
    if (h >= 0) {
      p.handles[0] = h;
      text_copy_bounded(bytes(p.opened), bytes(full), kNameBufferSize + 1);
      return h;
    }
    prompt_line(lib);
    console_printf(lib, "%cCan't find '%s'", 7, full);
    pause_prompt(lib);
  }
}

}  // namespace kx::common
