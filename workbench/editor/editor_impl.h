// The editor's working state for one edit, shared by the files of the
// editor: the core (layout, movement, typing, drawing), the block, search
// and Goto commands and the editing commands.  Nothing outside the editor
// includes this.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "workbench/editor/editor.h"

namespace kx::workbench::editor_detail {

inline constexpr uint8_t kCR = 0x0D;
inline constexpr uint8_t kLF = 0x0A;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kMark = 0xFF;  // colour mark: 0xFF, attribute
inline constexpr int kMessageRow = 23;
inline constexpr int kStatusRow = 24;
inline constexpr int kPromptInsideTop = 19;
inline constexpr int kDesiredLineEnd = kEditMaxLine;  // desired column after End
inline constexpr uint8_t kMessageAttr = 0xF0;
inline constexpr uint16_t kBlockStartToggle = 0x8000;  // blink
inline constexpr uint16_t kBlockBodyToggle = 0x0800;   // intensity
inline constexpr size_t kScreenBuffer = common::kScreenCells * 2 + 1;  // the whole screen, saved

// Scan codes of the extended keys the editor knows.
namespace scan {
inline constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41, F8 = 0x42,
                         F9 = 0x43, F10 = 0x44;
inline constexpr uint8_t ShiftF1 = 0x54, ShiftF2 = 0x55, ShiftF3 = 0x56, ShiftF4 = 0x57, ShiftF5 = 0x58,
                         ShiftF6 = 0x59, ShiftF7 = 0x5A, ShiftF8 = 0x5B, ShiftF9 = 0x5C, ShiftF10 = 0x5D;
inline constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Keypad5 = 0x4C, Right = 0x4D, End = 0x4F,
                         Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;
inline constexpr uint8_t CtrlLeft = 0x73, CtrlRight = 0x74, CtrlEnd = 0x75, CtrlPgDn = 0x76, CtrlHome = 0x77,
                         CtrlPgUp = 0x84;
}  // namespace scan

inline constexpr uint8_t ctrl(char letter) { return uint8_t(letter - '@'); }

class Editor;

// Looks at the editor before every pass of its main loop (after every
// command) and once more on leaving: how the fuzz target and the tests
// check that no key sequence breaks the text.
class PassProbe {
 public:
  virtual ~PassProbe() = default;
  virtual void pass(const Editor& e) = 0;
};

// edit_text with a probe (null = none).
uint16_t edit_text_probed(common::Library& lib, uint16_t ds, EditDescriptor& d, EditorHost& host, PassProbe* probe);

struct BlockMark {
  uint16_t line = 0;
  uint16_t address = 0;  // 0 = not set
  uint8_t character = 0;
};

class Editor {
 public:
  Editor(common::Library& lib, uint16_t ds, EditDescriptor& d, EditorHost& host);
  uint16_t run();

  // --- text access (offsets in the data segment) ---
  uint8_t at(uint32_t a) const { return mem.read8(pc::FarPtr{ds, uint16_t(a)}); }
  void put(uint32_t a, uint8_t v) { mem.write8(pc::FarPtr{ds, uint16_t(a)}, v); }
  uint16_t length() const { return uint16_t(end - text); }
  int line_count() const { return int(lines.size()) - 1; }  // entries that start a line
  uint16_t line_start(int i) const { return lines[size_t(i)]; }
  int line_length(int i) const { return int(lines[size_t(i) + 1]) - int(lines[size_t(i)]) - 2; }
  // Bytes after the last CR LF (a text cut at its capacity ends so): no
  // line of their own, the cursor never goes there, but they are drawn on
  // the row below the last line (line_length(last_line + 1) of them).
  bool has_tail() const { return int(lines.size()) > last_line + 2 && lines[size_t(last_line) + 1] < end; }
  uint16_t cursor_address() const { return uint16_t(line_start(cur_line) + column); }
  bool at_text_end() const { return cursor_address() >= end; }
  int line_of(uint16_t address) const;

  void build_line_table();
  // Every change of the text goes through these two; they refuse what
  // would pass the capacity or leave the text.
  bool insert_bytes(uint16_t at, const uint8_t* bytes, int n);
  void delete_bytes(uint16_t at, int n);

  // --- columns ---
  int display_width(int line, int n) const;
  int normalise(int line, int n) const;
  int column_from_desired(int line) const;
  bool on_mark(int line, int col) const;  // either byte of a colour mark
  int mark_start(int line, int col) const;

  // --- cursor ---
  void clamp_cursor();
  void refresh_position();
  void place_cursor();
  void cursor_shape(int which);  // 0 insert, 1 overwrite, 2 leaving
  void char_left();
  void char_right();
  void line_up();
  void line_down();
  void page_up();
  void page_down();
  void top_of_text();
  void end_of_text();
  void start_of_line();
  void end_of_line();
  void top_of_screen();
  void bottom_of_screen();
  void word_left();
  void word_right();
  void show_line(int target);

  // --- screen ---
  int page_rows() const;  // page size + 1: rows of text shown
  void draw_line(int line, int row);
  void blank_row(int row);
  void redraw();
  void status_template();
  void status_update();
  void message(const char* text, bool refresh);
  void write_attr_field(const uint8_t* text, int width, int col, int row, uint16_t attr);
  void save_row(int row, std::array<uint8_t, 161>& buf);
  void restore_row(int row, const std::array<uint8_t, 161>& buf);
  void dialog_open();
  void dialog_close();
  bool key_waiting() const;
  void discard_keys();

  // --- keys and typing ---
  int read_key();  // a byte; 0 followed by the scan code in pending_scan
  int dispatch();
  bool control_key(uint8_t c);  // false: the byte is stored
  void extended_key(uint8_t s);
  void prefix_key(uint8_t prefix);
  void push_back(int c) { common::console_ungetch(lib, c); }
  void push_extended(uint8_t s);
  void store(uint8_t c);
  bool insert_char(uint8_t c);  // false when nothing went in
  void word_wrap();
  void leave_with(int how);

  // --- editing commands ---
  void delete_right();
  void delete_left();
  void delete_line();
  void undelete_line();
  void delete_word_right();
  void new_line();
  void clear_text();
  void special_characters();
  void colour_mark();
  void colour_prompt();
  void help_screen();

  // --- blocks, search, Goto ---
  void set_mark(BlockMark& m);
  void complete_update();
  bool block_valid() const;
  void block_delete();
  void block_delete_bytes();
  void block_copy(bool move);
  void goto_line();
  void search(bool replace, bool fresh);
  bool read_string(std::array<uint8_t, kEditSearchMax + 1>& out);
  bool read_options(bool replace);
  int find(uint16_t from) const;

  // Empty when the text, the line table, the cursor and the block marks
  // agree with each other; otherwise what is wrong.
  std::string invariant_failure() const;

  PassProbe* probe = nullptr;
  common::Library& lib;
  pc::Memory& mem;
  uint16_t ds;
  EditDescriptor& d;
  EditorHost& host;
  EditorMemory& keep;

  common::ScreenRect win;
  bool program;  // mode 0
  uint16_t text = 0;
  uint16_t end = 0;
  uint16_t capacity = 0;
  std::vector<uint16_t> lines;  // line starts; sized for the largest text a segment holds
  std::vector<uint8_t> scratch;  // a copy of the text while it is moved or scanned
  int last_line = 0;

  int cur_line = 0;
  int column = 0;
  int top = 0;
  bool insert = false;
  bool shown_insert = false;
  bool modified = false;
  bool moved = false;
  bool redraw_pending = false;
  bool pending_extended = false;
  bool special_mode = false;
  bool last_was_mark = false;
  bool leaving = false;
  int hoffset = 0;
  int display_col = 0;
  int screen_col = 0;
  int desired = 0;
  int page_size = 0;
  int last_visible = 0;
  uint8_t pending_scan = 0;

  uint16_t block_start_attr = 0, block_end_attr = 0;
  BlockMark start_mark, end_mark;
  bool hidden = false, complete = false;
  bool block_visible = false;

  std::array<uint8_t, 81> status{};
  int free_percent = 99;
  uint16_t saved_attr = 0;
  std::array<uint8_t, 161> saved_status_row{};
  std::array<uint8_t, 161> special_row{};  // row 23 under the special-character prompt
  uint16_t search_from = 0;
  std::array<uint8_t, kScreenBuffer> screen_buffer{};
};

}  // namespace kx::workbench::editor_detail
