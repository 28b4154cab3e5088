// The host program's terminal: libvterm parses what the program writes and
// keeps the screen; every damaged cell goes out as a code page 437
// character and a text attribute, the cursor as a position and whether it
// shows.  Keys go in as TerminalKey and come out, with libvterm's replies to
// the program's queries, as bytes for the pty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <vterm.h>

#include "host/hostpty/keys.h"

namespace kx::hostpty {

// What the bridge draws into.
struct TextSink {
  std::function<void(int row, int col, uint8_t ch, uint8_t attr)> cell;
  std::function<void(int row, int col, bool visible)> cursor;
  // Copies a block of `rows` x `cols` cells from (src_row, src_col) to
  // (row, col); the two may overlap.  How a scroll arrives, instead of every
  // cell of the screen drawn again.
  std::function<void(int row, int col, int src_row, int src_col, int rows, int cols)> move;
  // The program rang the bell (BEL).
  std::function<void()> bell;
};

// The PC's 16 colours in CGA order (0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 their bright forms).
uint8_t nearest_text_colour(uint8_t r, uint8_t g, uint8_t b);
// The CP437 byte shown for a Unicode character: the character itself where
// the code page has it, otherwise kSubstitute.
inline constexpr uint8_t kSubstitute = 0xFE;  // ■: a visible "cannot show this"
uint8_t cp437_for(char32_t u);

class TerminalScreen {
 public:
  // `blink` is the PC's attribute bit 7 meaning blink (the BIOS default)
  // rather than a bright background.
  TerminalScreen(int rows, int cols, bool blink, TextSink sink);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void feed(std::string_view bytes);
  // Sends every cell damaged since the last flush, and the cursor if it
  // moved or changed visibility.
  void flush();
  // Draws every cell (the start, before the program has written anything).
  void repaint();
  void key(const TerminalKey& k);
  // Bytes for the program: typed keys, answers to its queries.
  std::string take_output();

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // The attribute of a cell as the PC shows it.
  uint8_t attribute(const VTermScreenCell& c) const;

 private:
  static int on_damage(VTermRect r, void* self);
  static int on_moverect(VTermRect dest, VTermRect src, void* self);
  static int on_bell(void* self);
  static int on_movecursor(VTermPos pos, VTermPos old, int visible, void* self);
  static int on_settermprop(VTermProp prop, VTermValue* val, void* self);
  static void on_output(const char* s, size_t len, void* self);
  static const VTermScreenCallbacks kCallbacks;
  uint8_t colour(const VTermColor& c, bool foreground) const;
  void draw(int row, int col);
  void send_cursor();

  int rows_, cols_;
  bool blink_;
  TextSink sink_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string out_;
  int cursor_row_ = 0, cursor_col_ = 0;
  bool cursor_visible_ = true, cursor_dirty_ = true;
};

}  // namespace kx::hostpty
