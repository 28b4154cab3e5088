#include "runtime/window.h"

#include <algorithm>

#include "runtime/constants.h"

namespace kx::runtime {

WindowRecord clip_to_screen(WindowRecord w) {
  w.left = std::clamp<std::int16_t>(w.left, 0, kScreenColumns - 1);
  w.top = std::clamp<std::int16_t>(w.top, 0, kScreenRows - 1);
  w.cols_m1 = std::clamp<std::int16_t>(w.cols_m1, 0, std::int16_t(kScreenColumns - 1 - w.left));
  w.rows_m1 = std::clamp<std::int16_t>(w.rows_m1, 0, std::int16_t(kScreenRows - 1 - w.top));
  return w;
}

namespace {

std::uint32_t cell_addr(std::uint16_t seg, int row, int col) {
  return pc::FarPtr{seg, std::uint16_t((row * kScreenColumns + col) * 2)}.linear();
}

void scroll_up(pc::Memory& mem, std::uint16_t seg, const WindowRecord& w, std::uint8_t attr) {
  for (int r = w.top; r < w.top + w.rows_m1; ++r)
    for (int c = w.left; c <= w.left + w.cols_m1; ++c)
      mem.write16(cell_addr(seg, r, c), mem.read16(cell_addr(seg, r + 1, c)));
  const int last = w.top + w.rows_m1;
  for (int c = w.left; c <= w.left + w.cols_m1; ++c)
    mem.write16(cell_addr(seg, last, c), std::uint16_t(' ' | (attr << 8)));
}

}  // namespace

void window_write(pc::Memory& mem, std::uint16_t seg, WindowRecord& win, std::string_view text,
                  std::uint8_t attr) {
  const WindowRecord w = clip_to_screen(win);
  const int right = w.left + w.cols_m1, bottom = w.top + w.rows_m1;
  int x = std::clamp<int>(win.cur_x, w.left, right + 1);
  int y = std::clamp<int>(win.cur_y, w.top, bottom);
  auto line_feed = [&] {
    if (y < bottom)
      ++y;
    else
      scroll_up(mem, seg, w, attr);
  };
  for (unsigned char ch : text) {
    switch (ch) {
      case '\r': x = w.left; break;
      case '\n': line_feed(); break;
      case '\a': break;
      default:
        if (x > right) {
          x = w.left;
          line_feed();
        }
        mem.write16(cell_addr(seg, y, x), std::uint16_t(ch | (attr << 8)));
        ++x;
    }
  }
  win.cur_x = std::int16_t(x);
  win.cur_y = std::int16_t(y);
}

std::string window_text(const pc::Memory& mem, std::uint16_t seg, const WindowRecord& win) {
  const WindowRecord w = clip_to_screen(win);
  std::string s;
  s.reserve(std::size_t(w.rows_m1 + 1) * std::size_t(w.cols_m1 + 1));
  for (int r = w.top; r <= w.top + w.rows_m1; ++r)
    for (int c = w.left; c <= w.left + w.cols_m1; ++c) {
      char ch = char(mem.read8(cell_addr(seg, r, c)));
      s.push_back(ch == 0 ? ' ' : ch);
    }
  return s;
}

std::string hex_field(unsigned value, int width) {
  static const char digits[] = "0123456789ABCDEF";
  std::string d;
  do {
    d.insert(d.begin(), digits[value & 15]);
    value >>= 4;
  } while (value);
  if (int(d.size()) < width) d.insert(0, std::size_t(width) - d.size(), ' ');
  return d;
}

}  // namespace kx::runtime
