// Pictures of the PC's text screen: the screen model drawn the way the
// colour adapter shows it, with an 8 x 16 code page 437 console font, and
// written as a PNG file.
//
// The glyphs come from a PSF console font (the one a Debian package ships
// at kDefaultConsoleFont), each code page 437 character looked up through
// the font's Unicode table.  The 16 text colours are the adapter's; a
// blinking character is drawn steadily; the cursor is drawn over its cell
// in the scan lines the CRTC gives it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/renderer.h"

namespace kx::host {

extern const char* const kDefaultConsoleFont;

class ConsoleFont {
 public:
  static constexpr int kWidth = 8, kHeight = 16;

  // Reads a PSF 1 or 2 font, gzip-compressed or not, 8 pixels wide and 16
  // high with a Unicode table.  False with the reason when it is not one,
  // or when a code page 437 character has no glyph in it.
  bool load(const std::string& path, std::string& error);
  // The font at KX_CONSOLE_FONT when that is set, else kDefaultConsoleFont;
  // loaded once.  Null with the reason when it cannot be loaded.
  static const ConsoleFont* standard(std::string& error);

  // The 16 rows of a code page 437 character, bit 7 the leftmost pixel.
  const std::array<uint8_t, kHeight>& glyph(uint8_t cp437) const { return glyphs_[cp437]; }

 private:
  static std::string fmt_missing(int c);
  std::array<std::array<uint8_t, kHeight>, 256> glyphs_{};
};

// An RGB picture, row by row, 3 bytes a pixel.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::array<uint8_t, 3> at(int x, int y) const {
    size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// The adapter's 16 colours as RGB.
std::array<uint8_t, 3> pc_colour(int n);

// The screen at 8 x 16 pixels a cell: 640 x 400 (40-column modes: each
// cell twice as wide).  A graphics mode gives a black picture.
Image draw_screen(const ScreenModel& m, const ConsoleFont& font);

bool write_png(const Image& img, const std::string& path, std::string& error);
// For tests and tools: reads an 8-bit RGB or RGBA PNG back.
bool read_png(const std::string& path, Image& img, std::string& error);

// The whole way: the model drawn with the standard font into `path`.
bool save_screenshot(const ScreenModel& m, const std::string& path, std::string& error);

}  // namespace kx::host
