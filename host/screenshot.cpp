#include "host/screenshot.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "pc/cp437.h"
#include "pc/host_file.h"

namespace kx::host {

const char* const kDefaultConsoleFont = KX_CONSOLE_FONT;

namespace {

bool read_gz(const std::string& path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files too
  if (!f) return false;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = n == 0;
  gzclose(f);
  return ok;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

// One UTF-8 sequence of a PSF 2 Unicode table.
char32_t utf8_at(const std::vector<uint8_t>& d, size_t& i) {
  uint8_t b = d[i++];
  int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t u = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 0; k < extra && i < d.size(); ++k) u = (u << 6) | (d[i++] & 0x3F);
  return u;
}

}  // namespace

bool ConsoleFont::load(const std::string& path, std::string& error) {
  std::vector<uint8_t> d;
  if (!read_gz(path, d)) {
    error = "cannot read the console font " + path;
    return false;
  }
  size_t glyph_bytes = 0, count = 0, header = 0, width = 8, height = 0;
  bool has_table = false, psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {  // PSF 1
    count = (d[2] & 1) ? 512 : 256;
    has_table = (d[2] & 6) != 0;
    height = glyph_bytes = d[3];
    header = 4;
  } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {  // PSF 2
    psf2 = true;
    header = le32(d, 8);
    has_table = le32(d, 12) & 1;
    count = le32(d, 16);
    glyph_bytes = le32(d, 20);
    height = le32(d, 24);
    width = le32(d, 28);
  } else {
    error = path + " is not a PSF console font";
    return false;
  }
  if (width != size_t(kWidth) || height != size_t(kHeight) || glyph_bytes != size_t(kHeight) || !has_table ||
      d.size() < header + count * glyph_bytes) {
    error = path + ": an 8 x 16 font with a Unicode table is needed";
    return false;
  }
  // The Unicode table: for each glyph its code points, ended by 0xFFFF
  // (PSF 1, 16-bit words) or 0xFF (PSF 2, UTF-8); sequences after 0xFFFE /
  // 0xFE are combinations, which a single character never needs.
  std::map<char32_t, size_t> by_unicode;
  size_t i = header + count * glyph_bytes;
  for (size_t g = 0; g < count && i < d.size();) {
    if (psf2) {
      if (d[i] == 0xFF) {
        ++g;
        ++i;
        continue;
      }
      if (d[i] == 0xFE) {
        while (i < d.size() && d[i] != 0xFF) ++i;
        continue;
      }
      by_unicode.emplace(utf8_at(d, i), g);
    } else {
      if (i + 1 >= d.size()) break;
      char32_t u = char32_t(d[i] | d[i + 1] << 8);
      i += 2;
      if (u == 0xFFFF) {
        ++g;
      } else if (u == 0xFFFE) {
        while (i + 1 < d.size() && (d[i] | d[i + 1] << 8) != 0xFFFF) i += 2;
      } else {
        by_unicode.emplace(u, g);
      }
    }
  }
  for (int c = 0; c < 256; ++c) {
    // Code 0 and 255 show as blanks; the font may list them under a space.
    char32_t u = pc::cp437_to_unicode(uint8_t(c));
    auto it = by_unicode.find(u);
    if (it == by_unicode.end() && (c == 0 || c == 0xFF)) it = by_unicode.find(U' ');
    if (it == by_unicode.end()) {
      error = path + fmt_missing(c);
      return false;
    }
    std::memcpy(glyphs_[size_t(c)].data(), &d[header + it->second * glyph_bytes], kHeight);
  }
  return true;
}

std::string ConsoleFont::fmt_missing(int c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, ": no glyph for code page 437 character %02X", c);
  return buf;
}

const ConsoleFont* ConsoleFont::standard(std::string& error) {
  static std::once_flag once;
  static std::unique_ptr<ConsoleFont> font;
  static std::string load_error;
  std::call_once(once, [] {
    const char* env = std::getenv("KX_CONSOLE_FONT");
    auto f = std::make_unique<ConsoleFont>();
    if (f->load(env && *env ? env : kDefaultConsoleFont, load_error)) font = std::move(f);
  });
  if (!font) error = load_error;
  return font.get();
}

std::array<uint8_t, 3> pc_colour(int n) {
  // Each of red, green and blue at two thirds, the intensity bit adding a
  // third to all three; colour 6 is brown (green at a third).
  static constexpr uint8_t kLow = 0xAA, kHigh = 0x55;
  const bool i = n & 8;
  uint8_t r = (n & 4) ? kLow : 0, g = (n & 2) ? kLow : 0, b = (n & 1) ? kLow : 0;
  if (n == 6) g = kHigh;
  if (i) r = uint8_t(r + kHigh), g = uint8_t(g + kHigh), b = uint8_t(b + kHigh);
  return {r, g, b};
}

Image draw_screen(const ScreenModel& m, const ConsoleFont& font) {
  Image img;
  const int scale = m.columns == 40 ? 2 : 1;
  img.width = kScreenColumns * ConsoleFont::kWidth;
  img.height = kScreenRows * ConsoleFont::kHeight;
  img.rgb.assign(size_t(img.width) * size_t(img.height) * 3, 0);
  if (!m.text) return img;
  auto plot = [&](int x, int y, const std::array<uint8_t, 3>& c) {
    uint8_t* p = &img.rgb[(size_t(y) * size_t(img.width) + size_t(x)) * 3];
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
  };
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < m.columns; ++col) {
      const uint16_t cell = m.at(row, col);
      const uint8_t ch = uint8_t(cell), attr = uint8_t(cell >> 8);
      int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      if (!m.blink && (attr & 0x80)) bg |= 8;  // blink off: bright backgrounds
      bool underline = false;
      if (m.mono) {
        // The monochrome adapter: reverse, hidden, underline, intensity.
        const int low = attr & 0x77;
        bg = low == 0x70 ? 7 : 0;
        fg = low == 0x70 ? 0 : low == 0 ? 0 : (attr & 0x08) ? 15 : 7;
        underline = (attr & 0x07) == 1;
      }
      const auto& rows = font.glyph(ch);
      const auto fc = pc_colour(fg), bc = pc_colour(bg);
      for (int y = 0; y < ConsoleFont::kHeight; ++y) {
        uint8_t bits = rows[size_t(y)];
        if (underline && y == ConsoleFont::kHeight - 1) bits = 0xFF;
        for (int x = 0; x < ConsoleFont::kWidth * scale; ++x) {
          const bool on = bits & (0x80 >> (x / scale));
          plot(col * ConsoleFont::kWidth * scale + x, row * ConsoleFont::kHeight + y, on ? fc : bc);
        }
      }
    }
  }
  if (m.cursor_visible && m.cursor_row >= 0 && m.cursor_row < kScreenRows && m.cursor_col >= 0 &&
      m.cursor_col < m.columns && m.cursor_first <= m.cursor_last && m.cell_lines > 0) {
    // The cursor's scan lines, scaled from the adapter's cell to 16 rows,
    // in the colour of the character under it.
    const int first = std::min(m.cursor_first, m.cell_lines - 1), last = std::min(m.cursor_last, m.cell_lines - 1);
    const int y0 = first * ConsoleFont::kHeight / m.cell_lines;
    const int y1 = (last + 1) * ConsoleFont::kHeight / m.cell_lines;
    const auto c = pc_colour(m.mono ? 7 : (m.at(m.cursor_row, m.cursor_col) >> 8) & 0x0F);
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < ConsoleFont::kWidth * scale; ++x)
        plot(m.cursor_col * ConsoleFont::kWidth * scale + x, m.cursor_row * ConsoleFont::kHeight + y, c);
  }
  return img;
}

bool write_png(const Image& img, const std::string& path, std::string& error) {
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  pi.width = png_uint_32(img.width);
  pi.height = png_uint_32(img.height);
  pi.format = PNG_FORMAT_RGB;
  // Encoded in memory, then written like every other file kx writes: a
  // temporary file beside the name, renamed over it.
  png_alloc_size_t size = 0;
  std::vector<uint8_t> bytes;
  bool ok = png_image_write_to_memory(&pi, nullptr, &size, 0, img.rgb.data(), img.width * 3, nullptr) != 0;
  if (ok) {
    bytes.resize(size);
    ok = png_image_write_to_memory(&pi, bytes.data(), &size, 0, img.rgb.data(), img.width * 3, nullptr) != 0;
  }
  if (!ok) {
    error = "cannot write " + path + ": " + pi.message;
    png_image_free(&pi);
    return false;
  }
  std::string why;
  if (!pc::write_host_file(path, {reinterpret_cast<const char*>(bytes.data()), size}, why)) {
    error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

bool read_png(const std::string& path, Image& img, std::string& error) {
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&pi, path.c_str())) {
    error = "cannot read " + path + ": " + pi.message;
    return false;
  }
  pi.format = PNG_FORMAT_RGB;
  img.width = int(pi.width);
  img.height = int(pi.height);
  img.rgb.assign(PNG_IMAGE_SIZE(pi), 0);
  if (!png_image_finish_read(&pi, nullptr, img.rgb.data(), 0, nullptr)) {
    error = "cannot read " + path + ": " + pi.message;
    png_image_free(&pi);
    return false;
  }
  return true;
}

bool save_screenshot(const ScreenModel& m, const std::string& path, std::string& error) {
  const ConsoleFont* font = ConsoleFont::standard(error);
  return font && write_png(draw_screen(m, *font), path, error);
}

}  // namespace kx::host
