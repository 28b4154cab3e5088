// The terminal view of the PC's screen: a snapshot of the active text page
// (the model) in, one ANSI byte string per frame out.
//
// Only cells that changed since the last frame are written; a frame that
// changes nothing is the empty string, so an idle PC costs the terminal
// nothing.  Glyphs are the CP437 picture set as Unicode (0x01-0x1F as the
// faces, suits and arrows, 0x7F as the house, 0xFF as a no-break space):
// control bytes never reach the terminal.  Colours are the 16 text colours
// in the PC's order, with blink or, when the mode-control register turns
// blink off, bright backgrounds.  The host cursor stands where the PC's
// CRTC puts it, hidden when the PC hides it, and takes its shape (a
// blinking underline or block, DECSCUSR) until the terminal is left.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::host {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct ScreenModel {
  // Character in the low byte, attribute in the high byte, row by row.
  std::array<uint16_t, kScreenRows * kScreenColumns> cells{};
  int columns = kScreenColumns;   // 40 in modes 0 and 1
  bool text = true;               // false: a graphics mode, not drawn
  uint8_t mode = 3;               // BIOS video mode, for the notice
  bool mono = false;              // mode 7: underline / intensity attributes
  bool blink = true;              // attribute bit 7 blinks (else bright background)
  bool cursor_visible = true;
  bool cursor_block = false;      // the cursor's scan lines fill half the cell or more
  int cursor_first = 6, cursor_last = 7;  // the cursor's scan lines (CRTC start and end)
  int cell_lines = 8;             // scan lines of a character cell: 8 colour, 14 monochrome
  int cursor_row = 0;
  int cursor_col = 0;

  uint16_t& at(int row, int col) { return cells[size_t(row * kScreenColumns + col)]; }
  uint16_t at(int row, int col) const { return cells[size_t(row * kScreenColumns + col)]; }
  // Writes text with one attribute from (row, col), clipped at the row's end.
  void put(int row, int col, std::string_view text, uint8_t attr);
  // A framed box in the middle of the screen over what it shows: `title`
  // in the top edge, the lines of `text` (ASCII), `footer` in the bottom
  // edge.  The PC's cursor is hidden under it.
  void put_box(std::string_view title, std::string_view text, std::string_view footer);
};

// What the status line below the screen shows.
struct StatusInfo {
  uint64_t cycles = 0;                 // virtual time
  std::vector<std::string> resident;   // names of the resident programs
  std::string keyboard;                // "kitty", "legacy", plus prefix state
  std::string note;                    // last speaker note, e.g. "440 Hz"
  std::string notice;                  // the last prefix command, briefly
  std::string drive;                   // the host folder behind C:
};
// The hint a newcomer needs first: how to leave and where the keys are.
inline constexpr const char kStatusHint[] = "Ctrl-] q quit \u00b7 Ctrl-] ? keys";
// The status line for a terminal `width` columns wide: the fields on the
// left separated by " | ", the notice of the last prefix command (or the
// hint) on the right.  What does not fit is cut from the left part; the
// right part stays.  UTF-8; never wider than `width` characters.
std::string status_text(const StatusInfo& s, int width = kScreenColumns);
// Characters (code points) in a UTF-8 text.
size_t utf8_columns(std::string_view s);

// The glyph a CP437 byte is shown as, UTF-8 encoded.
std::string_view cp437_glyph_utf8(uint8_t c);

// SGR parameters for a PC attribute (without CSI and 'm').
std::string attribute_sgr(uint8_t attr, bool blink, bool mono);

class Renderer {
 public:
  // Alternate screen, autowrap off (the last column must not scroll), host
  // cursor hidden, screen cleared.
  static std::string enter();
  // The way back: colours reset, autowrap and cursor on, main screen.
  // A plain array too, for signal handlers.
  static constexpr const char kLeave[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l\x1b[0 q";
  static std::string leave() { return kLeave; }

  // The terminal's size changed (or is first known): everything is drawn again.
  void resize(int columns, int rows);
  void invalidate() { full_ = true; }
  int term_columns() const { return term_cols_; }
  int term_rows() const { return term_rows_; }

  // The bytes that bring the terminal from the last frame to this one.
  std::string frame(const ScreenModel& m, std::string_view status);

 private:
  enum class Shown { Nothing, Text, Graphics, TooSmall };
  void move_to(std::string& out, int row, int col);

  int term_cols_ = kScreenColumns;
  int term_rows_ = kScreenRows + 1;
  bool full_ = true;
  Shown shown_ = Shown::Nothing;
  ScreenModel last_{};
  std::string last_status_;
  int host_row_ = -1, host_col_ = -1;
  int sgr_attr_ = -1;  // attribute the terminal's SGR state stands at, -1 unknown
  bool host_cursor_on_ = false;
  int host_cursor_shape_ = -1;  // DECSCUSR value last sent, -1 none yet
};

}  // namespace kx::host
