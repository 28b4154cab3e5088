// The display window: the current procedure window as it is shown on the
// screen (opened at the first output, paused before every wait, closed by
// the _DISP_ON rules), the menu's choices and its selection bar, and
// capture and paint through a window.  Every screen access goes through the
// common library's screen layer, so retrace synchronisation and the
// attribute plane apply exactly as they do for the other modules.
//
// What the procedure's system variables say (segments, colours, border
// characters, the bar) comes in with each call; the window records stay the
// interpreter's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/screen.h"
#include "pc/memory.h"
#include "runtime/constants.h"
#include "runtime/window.h"

namespace kx::common {
class Library;
}

namespace kx::runtime {

inline constexpr int kScreenCells = 2000;
inline constexpr int kMaxChoices = 25;
inline constexpr std::size_t kCsvBuffer = 2000;
inline constexpr std::uint8_t kVirtualFillAttribute = 0x0F;
inline constexpr std::uint8_t kDefaultBarAttribute = 0xF0;
inline constexpr int kBadKeyNote = 5, kBadKeyTicks = 10;

class Display {
 public:
  Display(common::Library& lib, pc::Memory& mem) : lib_(lib), mem_(mem) {}

  // How the window is drawn: the output segment (_DI_SCRN), the text colour
  // (_DISPCOL), the border colour (_BORDCOL) and style 6's characters
  // (_BORDER$).
  struct Look {
    std::uint16_t segment = 0;
    std::uint8_t text_attr = 0;
    std::uint8_t border_attr = 0;
    std::string_view border_chars;
  };

  // Shows window w (clipped, its cursor brought inside) and points the
  // library's console at it.
  void open(WindowRecord& w, const Look& look);
  // Before every wait, typing and menu selection: the window's cells and
  // the cursor are kept, the console is let go.
  void pause();
  // After waits, SUSPEND and STOP (flags = _DISP_ON), ENDCHOICE (8), REMOVE
  // (0).  False when nothing was restored.
  bool close(std::uint16_t flags);
  // REMOVE: closed, or still shown when nothing could be restored.
  void remove();
  bool shown() const { return shown_; }
  // The console of the open window (its cursor moves as text is written).
  common::ConsoleWindow& console() { return console_; }
  // Reset of the runtime: a window that made us leave a graphics mode gives
  // the screen back; no_snow is _SNOW.
  void reset(std::uint16_t no_snow);
  // The current window was defined anew: its cells are blank in fill_attr
  // and it gets the border style.
  void forget_window(std::uint8_t fill_attr, int border_style);
  // Clears w's rectangle at once (window 20).
  void clear(const WindowRecord& w, std::uint16_t segment, std::uint8_t attr);

  // ---- MENU, CHOICE, ENDCHOICE ----------------------------------------------------
  // A menu's window starts blank in attr with the given border style.
  void begin_menu(int border_style, std::uint8_t attr);
  // The menu's text may have run over the border's cells: drawn last.
  void draw_menu_border(const WindowRecord& w, std::uint8_t attr, std::string_view chars);
  struct Choice {
    std::int16_t line = 0;
    std::uint16_t body = 0;
  };
  void add_choice(Choice c) {
    if (choice_count_ < kMaxChoices) choices_[std::size_t(choice_count_++)] = c;
  }
  int choice_count() const { return choice_count_; }
  const Choice& choice(int i) const { return choices_[std::size_t(i)]; }
  // The selection bar: colour (0: the default), width less one (-1: the
  // window's; 255 and more: only marks the characters), column (-1: the
  // window's).
  struct Bar {
    std::int16_t colour = 0, width = -1, column = -1;
  };
  // Moves the bar over the choices of window w from choice `first` until
  // Enter (the choice), Esc (-1) or a stop (stop_state no longer 0: -2).
  int select(const WindowRecord& w, std::uint16_t segment, const Bar& bar, int first,
             const std::uint8_t& stop_state);

  // ---- capture and paint -------------------------------------------------------------
  // _SAVATTR: 1 all rows (else the first), 2 character/attribute pairs,
  // 0x10 comma-separated values.  plane: the attribute plane.
  std::string capture(WindowRecord w, std::uint16_t segment, std::uint8_t plane, std::int16_t savattr);
  void paint(WindowRecord w, std::uint16_t segment, std::uint8_t plane, std::int16_t savattr,
             std::string_view text);

 private:
  common::Library& lib_;
  pc::Memory& mem_;
  std::array<std::uint16_t, kScreenCells> virt_{};  // the window's cells while not shown
  std::array<std::uint8_t, 2 * kScreenCells + 1> save_{};  // what lay under it (or the whole screen)
  std::array<std::uint16_t, kScreenCells> drawn_{};  // the window with its border as last seen
  common::ScreenRect saved_{};  // rectangle of save_/drawn_: the window and its border, clipped
  common::ConsoleWindow console_{};
  bool shown_ = false, active_ = false;
  int switched_from_ = -1;      // video mode the runtime switched away from, -1 none
  std::uint16_t cursor_shape_ = 0;
  std::uint16_t saved_cursor_ = 0;  // hardware cursor before output (row << 8 | column)
  int border_style_ = 0;
  std::array<Choice, kMaxChoices> choices_{};
  int choice_count_ = 0;
};

}  // namespace kx::runtime
