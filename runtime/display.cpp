// The display window, the menu's selection bar, capture and paint.
#include "runtime/display.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/help_topics.h"
#include "common/library.h"

namespace kx::runtime {

namespace {

using common::Library;
using common::ScreenRect;

bool text_mode_80(int mode) { return mode == 2 || mode == 3 || mode == 7; }

ScreenRect rect_of(const WindowRecord& w) { return {w.rows_m1, w.cols_m1, w.left, w.top}; }

// The window and the border one cell around it, clipped to the screen.
ScreenRect outer_rect(const WindowRecord& w, int style) {
  const int b = style != 0 ? 1 : 0;
  const int left = std::max(0, w.left - b), top = std::max(0, w.top - b);
  const int right = std::min(kScreenColumns - 1, w.left + w.cols_m1 + b);
  const int bottom = std::min(kScreenRows - 1, w.top + w.rows_m1 + b);
  return {std::int16_t(bottom - top), std::int16_t(right - left), std::int16_t(left), std::int16_t(top)};
}

int cells(const ScreenRect& r) { return (r.rows_m1 + 1) * (r.cols_m1 + 1); }

// The library works on the segment that the procedure chose for output and
// capture, with the attribute-plane setting of _SAVATTR.
void use_segment(Library& lib, std::uint16_t seg, std::uint8_t plane) {
  if (!lib.screen.detected) common::video_detect(lib);
  lib.screen.video_seg = seg;
  lib.screen.attr_plane = plane;
}

// Cells of a rectangle into / out of a cell array, through the library's
// byte buffers.
void save_cells(Library& lib, const ScreenRect& r, std::uint16_t* out) {
  std::vector<std::uint8_t> buf(std::size_t(2 * cells(r) + 1));
  common::screen_save_rect(lib, buf.data(), r);
  for (int i = 0; i < cells(r); ++i) out[i] = std::uint16_t(buf[2 * i] | (buf[2 * i + 1] << 8));
}

void restore_cells(Library& lib, const ScreenRect& r, const std::uint16_t* in) {
  std::vector<std::uint8_t> buf(std::size_t(2 * cells(r) + 1));
  for (int i = 0; i < cells(r); ++i) {
    buf[2 * i] = std::uint8_t(in[i]);
    buf[2 * i + 1] = std::uint8_t(in[i] >> 8);
  }
  common::screen_restore_rect(lib, buf.data(), r);
}

std::uint16_t cell_at(Library& lib, int row, int col) {
  return common::screen_get_cell(lib, row * kScreenColumns + col);
}

// Style 6 takes its characters from _BORDER$; the library draws the other
// styles (its style 6 is the fixed initial text).
void draw_border(Library& lib, int style, const WindowRecord& w, std::uint8_t attr, std::string_view chars) {
  if (style < 1 || style > 7) return;
  lib.screen.frame_attr = std::uint16_t(attr << 8);
  const ScreenRect r = rect_of(w);
  if (style != 6) {
    common::screen_frame(lib, style, r);
    return;
  }
  std::uint8_t s[8];
  for (int i = 0; i < 8; ++i) s[i] = i < int(chars.size()) ? std::uint8_t(chars[std::size_t(i)]) : ' ';
  const int left = r.left, top = r.top, right = left + r.cols_m1, bottom = top + r.rows_m1;
  auto put = [&](int row, int col, std::uint8_t c) {
    if (row >= 0 && row < kScreenRows && col >= 0 && col < kScreenColumns)
      common::screen_put_cell(lib, std::uint16_t(c | (attr << 8)), row * kScreenColumns + col);
  };
  put(top - 1, left - 1, s[0]);
  for (int x = left; x <= right; ++x) put(top - 1, x, s[1]);
  put(top - 1, right + 1, s[2]);
  for (int y = top; y <= bottom; ++y) put(y, right + 1, s[3]);
  put(bottom + 1, right + 1, s[4]);
  for (int x = left; x <= right; ++x) put(bottom + 1, x, s[5]);
  put(bottom + 1, left - 1, s[6]);
  for (int y = top; y <= bottom; ++y) put(y, left - 1, s[7]);
}

std::uint8_t bda_mode(pc::Memory& mem) { return mem.read8(pc::bda::at(pc::bda::video_mode)); }

// ---- comma-separated capture ---------------------------------------------------------

bool is_currency(std::uint8_t c) { return c == '$' || (c >= 0x9B && c <= 0x9F); }

// A field that reads as a number, written plainly: sign, digits, point.
bool csv_number(std::string_view t, std::string& out) {
  bool neg = false;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    neg = true;
    t = t.substr(1, t.size() - 2);
  }
  if (!t.empty() && t.back() == '-') {
    neg = !neg;
    t.remove_suffix(1);
  }
  for (int pass = 0; pass < 2 && !t.empty(); ++pass) {
    if (t.front() == '-' || t.front() == '+') {
      if (t.front() == '-') neg = !neg;
      t.remove_prefix(1);
    } else if (is_currency(std::uint8_t(t.front()))) {
      t.remove_prefix(1);
    }
  }
  std::string digits;
  bool any = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      any = true;
      digits.push_back(c);
    } else if (c == '.') {
      digits.push_back(c);
    } else if (c != ',') {
      return false;
    }
  }
  if (!any) return false;
  out = (neg ? "-" : "") + digits;
  return true;
}

std::string to_csv(const std::vector<std::string>& rows) {
  const std::size_t width = rows.empty() ? 0 : rows[0].size();
  std::vector<bool> used(width, false);
  for (const auto& r : rows)
    for (std::size_t x = 0; x < width; ++x) used[x] = used[x] || r[x] != ' ';
  std::vector<std::pair<std::size_t, std::size_t>> columns;  // [from, to)
  for (std::size_t x = 0; x < width;) {
    if (!used[x]) {
      ++x;
      continue;
    }
    std::size_t e = x;
    while (e < width && used[e]) ++e;
    columns.emplace_back(x, e);
    x = e;
  }
  std::string out;
  for (const auto& r : rows) {
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      std::string_view t = std::string_view(r).substr(columns[i].first, columns[i].second - columns[i].first);
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      if (i) line.push_back(',');
      std::string num;
      if (csv_number(t, num)) {
        line += num;
      } else {
        line.push_back('"');
        if (t.empty()) line.push_back(' ');
        for (char c : t) line.push_back(c == '"' ? '\'' : c);
        line.push_back('"');
      }
    }
    out += line + "\r\n";
    if (out.size() >= kCsvBuffer) break;
  }
  if (out.size() > kCsvBuffer) out.resize(kCsvBuffer);
  return out;
}

}  // namespace

// ---- the display window ----------------------------------------------------------------

void Display::reset(std::uint16_t no_snow) {
  // A procedure stopped while its window held the cursor gives it back; a
  // window that made us leave a graphics mode gives the screen back.
  pause();
  if (switched_from_ >= 0) close(0);
  virt_.fill(std::uint16_t(' ' | (kVirtualFillAttribute << 8)));
  shown_ = active_ = false;
  switched_from_ = -1;
  border_style_ = 0;
  choice_count_ = 0;
  common::console_set_window(lib_, nullptr);
  lib_.screen.no_snow = no_snow;
  common::video_detect(lib_);
}

void Display::clear(const WindowRecord& w, std::uint16_t segment, std::uint8_t attr) {
  use_segment(lib_, segment, 0);
  const std::uint16_t cell = std::uint16_t(' ' | (attr << 8));
  std::vector<std::uint16_t> blank(std::size_t(cells(rect_of(w))), cell);
  restore_cells(lib_, rect_of(w), blank.data());
}

void Display::forget_window(std::uint8_t fill_attr, int border_style) {
  // A window that holds the cursor gives it back before it is forgotten.
  pause();
  virt_.fill(std::uint16_t(' ' | (fill_attr << 8)));
  shown_ = active_ = false;
  border_style_ = std::clamp(border_style, 0, 7);
}

void Display::open(WindowRecord& w, const Look& look) {
  Library& lib = lib_;
  w = clip_to_screen(w);
  // A cursor outside the window (a new window inherits the old one's) starts
  // at the window's top-left corner.
  if (w.cur_x < w.left || w.cur_x > w.left + w.cols_m1 + 1 || w.cur_y < w.top || w.cur_y > w.top + w.rows_m1)
    w.cur_x = w.left, w.cur_y = w.top;
  use_segment(lib, look.segment, 0);
  if (!active_) saved_cursor_ = common::cursor_get(lib);
  console_ = common::ConsoleWindow{rect_of(w), w.cur_x, w.cur_y};
  common::console_set_window(lib, &console_);
  if (!shown_) {
    const int mode = bda_mode(mem_);
    if (text_mode_80(mode)) {
      saved_ = outer_rect(w, border_style_);
    } else {
      // Anything but 80-column text: keep the whole screen and the mode,
      // and show the window in mode 3.
      saved_ = ScreenRect{24, 79, 0, 0};
      switched_from_ = mode;
      cursor_shape_ = mem_.read16(pc::bda::at(pc::bda::cursor_shape));
    }
    common::screen_save_rect(lib, save_.data(), saved_);
    if (switched_from_ >= 0) {
      common::bios_video(lib, 0x0003);
      common::video_detect(lib);
      use_segment(lib, lib.screen.video_seg, 0);
    }
    restore_cells(lib, rect_of(w), virt_.data());
    draw_border(lib, border_style_, w, look.border_attr, look.border_chars);
    shown_ = true;
  }
  lib.screen.current_attr = std::uint16_t(look.text_attr << 8);
  common::console_goto(lib, w.cur_y, w.cur_x);
  active_ = true;
}

void Display::pause() {
  if (!active_) return;
  Library& lib = lib_;
  const ScreenRect inner = console_.rect;
  save_cells(lib, inner, virt_.data());
  if (switched_from_ < 0) save_cells(lib, saved_, drawn_.data());
  common::cursor_set(lib, saved_cursor_);
  common::console_set_window(lib, nullptr);
  active_ = false;
}

bool Display::close(std::uint16_t flags) {
  Library& lib = lib_;
  pause();
  if (switched_from_ >= 0) {
    common::bios_video(lib, std::uint16_t(switched_from_ & 0x7F));
    common::bios_video(lib, 0x0100, 0, cursor_shape_);
    common::video_detect(lib);
    common::screen_restore_rect(lib, save_.data(), ScreenRect{24, 79, 0, 0});
    switched_from_ = -1;
    shown_ = false;
    return true;
  }
  if (!shown_ || (flags & 0x11)) return false;
  shown_ = false;
  if (flags & 0x02) return true;  // the foreground program repaints
  if (flags & 0x08) {
    common::screen_restore_rect(lib, save_.data(), saved_);
    return true;
  }
  // The foreground may have scrolled since: look for the window's rows at
  // its own place, then further up, then further down.
  const ScreenRect r = saved_;
  const int width = r.cols_m1 + 1, height = r.rows_m1 + 1;
  auto row_matches = [&](int top, int y) {
    for (int x = 0; x < width; ++x)
      if (cell_at(lib, top + y, r.left + x) != drawn_[std::size_t(y * width + x)]) return false;
    return true;
  };
  auto found_at = [&](int top) {
    for (int y = 0; y < height; ++y)
      if (row_matches(top, y)) return true;
    return false;
  };
  int at = -1;
  for (int top = r.top; top >= 0 && at < 0; --top)
    if (found_at(top)) at = top;
  for (int top = r.top + 1; top + height <= kScreenRows && at < 0; ++top)
    if (found_at(top)) at = top;
  if (at < 0) return false;
  ScreenRect moved = r;
  moved.top = std::int16_t(at);
  if (!(flags & 0x04)) {
    common::screen_restore_rect(lib, save_.data(), moved);
    return true;
  }
  // Only the cells that still show what the window showed.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::size_t i = std::size_t(y * width + x);
      const int index = (at + y) * kScreenColumns + r.left + x;
      if (common::screen_get_cell(lib, index) == drawn_[i])
        common::screen_put_cell(lib, std::uint16_t(save_[2 * i] | (save_[2 * i + 1] << 8)), index);
    }
  return true;
}

void Display::remove() {
  pause();
  const bool was_shown = shown_;
  if (!close(0)) shown_ = was_shown;
}

// ---- MENU and ENDCHOICE ------------------------------------------------------------------

void Display::begin_menu(int border_style, std::uint8_t attr) {
  pause();  // a window holding the cursor gives it back first
  border_style_ = std::clamp(border_style, 0, 7);
  virt_.fill(std::uint16_t(' ' | (attr << 8)));
  shown_ = active_ = false;
  choice_count_ = 0;
}

void Display::draw_menu_border(const WindowRecord& w, std::uint8_t attr, std::string_view chars) {
  draw_border(lib_, border_style_, w, attr, chars);
}

int Display::select(const WindowRecord& w, std::uint16_t segment, const Bar& bar, int first,
                    const std::uint8_t& stop_state) {
  Library& lib = lib_;
  const int count = choice_count_;
  use_segment(lib, segment, 0);
  if (count == 0) return -1;
  const std::uint8_t bar_attr = bar.colour ? std::uint8_t(bar.colour) : kDefaultBarAttribute;
  // The low byte gives the width (less one) also when the value asks for
  // marks only, so that a marking bar can be narrower than the menu.
  const bool marks_only = bar.width >= 255;
  const int bar_w = bar.width < 0 ? w.cols_m1 : (bar.width & 0xFF) % kScreenColumns;
  const int bar_x = bar.column < 0 ? w.left : std::min<int>(bar.column, kScreenColumns - 1);
  const int bar_end = std::min(bar_x + bar_w, kScreenColumns - 1);

  int chosen = -1;
  int i = first >= 0 && first < count ? first : 0;
  const std::uint16_t help_context = lib.keys.help_context;
  lib.keys.help_context = common::help_topic::procedure_menu;
  for (;;) {
    const int line = std::clamp<int>(choices_[std::size_t(i)].line, 0, w.rows_m1);
    const int row = w.top + line;
    std::array<std::uint16_t, kScreenColumns> under{};
    for (int x = bar_x; x <= bar_end; ++x) {
      const std::uint16_t c = cell_at(lib, row, x);
      under[std::size_t(x)] = c;
      if (!marks_only || (c & 0xFF) != ' ')
        common::screen_put_cell(lib, std::uint16_t((c & 0xFF) | (bar_attr << 8)), row * kScreenColumns + x);
    }
    common::cursor_set(lib, row, std::min(bar_end + 1, kScreenColumns - 1));
    std::uint16_t key = 0;
    while (stop_state == 0 && common::key_read(lib, 1) == 0) {
    }
    if (stop_state == 0) key = common::key_read(lib, 0);
    for (int x = bar_x; x <= bar_end; ++x)
      common::screen_put_cell(lib, under[std::size_t(x)], row * kScreenColumns + x);
    if (stop_state != 0) {
      chosen = -2;
      break;
    }
    const std::uint8_t ch = std::uint8_t(key), scan = std::uint8_t(key >> 8);
    if (ch == '\r') {
      chosen = i;
      break;
    }
    if (ch == 0x1B) break;
    if (ch == 0 && (scan == 0x48 || scan == 0x4B)) {
      i = i == 0 ? count - 1 : i - 1;
    } else if (ch == 0 && (scan == 0x50 || scan == 0x4D)) {
      i = i == count - 1 ? 0 : i + 1;
    } else {
      common::sound(lib, kBadKeyNote, kBadKeyTicks);
    }
  }
  lib.keys.help_context = help_context;
  return chosen;
}

// ---- capture and paint -------------------------------------------------------------------

std::string Display::capture(WindowRecord w, std::uint16_t segment, std::uint8_t plane, std::int16_t sav) {
  Library& lib = lib_;
  w = clip_to_screen(w);
  if (!(sav & 0x01)) w.rows_m1 = 0;
  use_segment(lib, segment, plane);
  const ScreenRect r = rect_of(w);
  if (sav & 0x10) {
    std::vector<std::uint8_t> buf(std::size_t(cells(r)) + 1);
    common::screen_save_rect_chars(lib, buf.data(), r.rows_m1, r.cols_m1, r.left, r.top);
    std::vector<std::string> rows;
    for (int y = 0; y <= r.rows_m1; ++y)
      rows.emplace_back(reinterpret_cast<const char*>(buf.data()) + y * (r.cols_m1 + 1), std::size_t(r.cols_m1 + 1));
    return to_csv(rows);
  }
  std::string text;
  if (sav & 0x02) {
    std::vector<std::uint8_t> buf(std::size_t(2 * cells(r)) + 1);
    common::screen_save_rect(lib, buf.data(), r);
    text.assign(reinterpret_cast<const char*>(buf.data()), std::size_t(2 * cells(r)));
  } else {
    std::vector<std::uint8_t> buf(std::size_t(cells(r)) + 1);
    common::screen_save_rect_chars(lib, buf.data(), r.rows_m1, r.cols_m1, r.left, r.top);
    text.assign(reinterpret_cast<const char*>(buf.data()), std::size_t(cells(r)));
  }
  for (char& c : text)
    if (c == 0) c = ' ';
  return text;
}

void Display::paint(WindowRecord w, std::uint16_t segment, std::uint8_t plane, std::int16_t sav,
                    std::string_view text) {
  Library& lib = lib_;
  w = clip_to_screen(w);
  if (!(sav & 0x01)) w.rows_m1 = 0;
  const bool pairs = sav & 0x02;
  use_segment(lib, segment, plane);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t left = text.size();
  const int width = w.cols_m1 + 1;
  for (int row = w.top; row <= w.top + w.rows_m1 && left > 0; ++row) {
    if (pairs) {
      const int n = int(std::min<std::size_t>(left / 2, std::size_t(width)));
      if (n > 0) common::screen_restore_rect(lib, p, 0, n - 1, w.left, row);
      p += 2 * n;
      left -= std::size_t(2 * n);
      if (n < width && left == 1) {
        lib.screen.attr_plane = 0;
        common::screen_restore_rect_chars(lib, p, 0, 0, w.left + n, row);
        left = 0;
      }
    } else {
      const int n = int(std::min<std::size_t>(left, std::size_t(width)));
      common::screen_restore_rect_chars(lib, p, 0, n - 1, w.left, row);
      p += n;
      left -= std::size_t(n);
    }
  }
}

}  // namespace kx::runtime
