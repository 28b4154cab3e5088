// The window and menu designer's state and the KXL it writes: the window
// line, one string line per window line, the choice lines of a menu.  The
// text generation is a set of functions from the design state to lines, so
// the screens that collect the design and the lines they produce are apart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/library.h"

namespace kx::workbench {

inline constexpr int kWindowTextLines = 25;
inline constexpr int kWindowTextLineBlanks = 78;
inline constexpr int kBorderStyles = 6;                    // 0 = no border, 1-5 the library's frames
inline constexpr int kChoiceTextMax = 19;
inline constexpr int kChoiceEntrySize = kChoiceTextMax + 1;
inline constexpr int kChoiceHintMax = 21;
inline constexpr uint8_t kDesignBorderStyleInit = 2;

// The new design window: 10 rows by 32 columns, top-left at column 14, row 5.
inline constexpr common::ConsoleWindow kDesignWindowInit{{9, 31, 14, 5}, 14, 5};

// The names the colours and borders dialog shows in its sample window.
inline constexpr const char* kBorderStyleNames[kBorderStyles] = {
    "\r\n  No border at all",          "\r\n  Border of spaces",           "\r\n  Single line border",
    "\r\n  Double and single lines", "\r\n  Single and double lines", "\r\n  Double line border",
};

// The texts the designer writes into the program text and the main menu.
inline constexpr char kEndWindowChoices[] = "endwindow choices";
inline constexpr char kEndWindow[] = "endwindow";
inline constexpr char kRemove[] = "remove";
inline constexpr char kChoiceSeparator[] = ";";
inline constexpr char kEndChoice[] = "endchoice";
inline constexpr char kChoiceCell[] = " Design\r\n   a\r\n window";
inline constexpr char kChoiceHintNext[] = "CtrlRight =Select next choice";

// The design attributes and what a menu's choices need while they are
// recorded; all of it is kept between designs.
struct WindowDesign {
  common::ConsoleWindow window = kDesignWindowInit;
  uint8_t text_attr = 0;    // set from the normal attribute at start-up
  uint8_t border_attr = 0;  // set from the highlighted attribute at start-up
  uint8_t border_style = kDesignBorderStyleInit;
  std::array<uint8_t, kWindowTextLines> selected{};
  std::array<std::array<char, kChoiceEntrySize>, kWindowTextLines> choices{};
  int choices_processed = 0;
  int current_choice = -1;  // -1: no menu is being recorded
  // The frame of the window whose text the editor has open: drawn again
  // when one of the editor's dialogs has covered it.
  common::ScreenRect edit_frame{};
  int edit_style = kDesignBorderStyleInit;
  uint8_t edit_border_attr = 0;
  // The main menu's first hint line while a choice is recorded.
  std::array<char, 8 + kChoiceHintMax> hint{};
};

// A new window's text: 25 lines of 78 blanks, each ending in CR LF.
std::string new_window_text();

// "window a b c d col {xTT border S col {xBB": the rectangle in decimal and
// the two attributes in two lower-case hex digits each, without the
// closing braces (the lexer takes the value without them).
std::string window_line(const common::ScreenRect& w, uint8_t text_attr, int border_style, uint8_t border_attr);

// One string line per line of the window text, at most the window's rows
// and up to the text's zero byte: a double quote, the attribute escape of
// the text attribute, the line's characters for the window's width (a
// double quote as {DQuote}, a colour mark copied without taking a column,
// a tab reaching the next multiple of 8, blanks after the line's end),
// 0xFF 0xFF and a double quote.
std::vector<std::string> window_string_lines(std::string_view text, const common::ScreenRect& w, uint8_t text_attr);

// The choice's text from its string line: the characters between the
// opening escape and the closing escape and quote, leading blanks dropped,
// colour marks left out, at most 19.
std::string choice_text(std::string_view string_line);

// "choice line I               ; TEXT".
std::string choice_statement(int line, std::string_view text);
// "Choice:" and at most 21 characters of the text: the main menu's first
// hint line while the choice is recorded.
std::string choice_hint(std::string_view text);

// A window line that holds nothing but blanks, tabs, carriage returns and
// colour marks; it cannot be a choice.
bool window_line_blank(std::string_view line);
// The lines of a window text (each up to, not including, its line feed).
std::vector<std::string> window_text_lines(std::string_view text);

// --- the colours and borders dialog's pictures ---------------------------------
// The palette: for each background two rows (foregrounds 0-7, then 8-15),
// six columns a sample.
inline constexpr common::ScreenRect kPaletteRect{15, 47, 1, 1};
inline constexpr int kPaletteRows = 16;
inline constexpr int kPaletteSampleWidth = 6;
inline constexpr int kPaletteSamples = 8;  // a row
inline constexpr uint8_t kPaletteBackground = 0xB0;
inline constexpr uint8_t kPaletteBackgroundAttr = 0x07;
// The six border samples: 2 rows by 4 columns from column 1, row 21, one
// every 7 columns, in text attribute 0x70 framed in 0x0F.
inline constexpr int kBorderSampleRow = 21;
inline constexpr int kBorderSampleLeft = 1;
inline constexpr int kBorderSampleStep = 7;
inline constexpr uint8_t kBorderSampleText = 0x70;
inline constexpr uint8_t kBorderSampleFrame = 0x0F;
inline constexpr common::ScreenRect kSampleWindowRect{3, 28, 49, 19};

// Where a colour stands in the palette: the palette row (foreground
// intensity and background) and the sample's column offset (6 x the
// foreground's low three bits), the blink bit apart.
struct PalettePosition {
  int row = 0;
  int column = 0;
  bool blink = false;
};

PalettePosition palette_position(uint8_t attr);
// The attribute word of a position: ((row x 8) + column / 6) x 256, with
// the blink bit.
uint16_t palette_attr(const PalettePosition& p);
// A move by rows and samples, wrapping at the palette's edges, that never
// settles on black on black (one row down) or on 0xFF00 (one row up).
PalettePosition palette_move(PalettePosition p, int rows, int samples);

void draw_palette(common::Library& lib);
void draw_border_samples(common::Library& lib);
// The sample window framed in `style` and the design's border attribute,
// the style's name inside in the design's text attribute.
void draw_sample_window(common::Library& lib, const WindowDesign& d, int style);
// A frame in one of the designer's styles (0: none) in attribute `attr`.
void design_frame(common::Library& lib, int style, uint8_t attr, const common::ScreenRect& r);

}  // namespace kx::workbench
