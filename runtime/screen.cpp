// Screen services: the display window (open, pause, close with the
// _DISP_ON rules), DISPLAY, ACCEPT, MENU with CHOICE and ENDCHOICE, REMOVE,
// and capture and paint through a window.  Every screen access goes through
// the common library's screen layer, so retrace synchronisation and the
// attribute plane apply exactly as they do for the other modules.
#include <algorithm>
#include <cstring>

#include "common/help_topics.h"
#include "common/library.h"
#include "runtime/events.h"
#include "image/opcodes.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

namespace {

using common::Library;
using common::ScreenRect;

inline std::uint16_t rd16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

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

// ACCEPT's decoding of escapes in a typed line.
std::string decode_line(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if ((c == '\\' || c == '^') && i + 1 < in.size()) {
      const char n = in[++i];
      const char u = char(common::char_upper(std::uint8_t(n)));
      if (c == '\\') {
        switch (u) {
          case 'R': out.push_back('\r'); break;
          case 'B': out.push_back('\b'); break;
          case 'E': out.push_back('\x1B'); break;
          case 'N': out.push_back('\n'); break;
          default: out.push_back(n);
        }
      } else if (n == '^') {
        out.push_back('^');
      } else if ((u >= 'A' && u <= 'Z') || u == '[' || u == '\\' || u == ']' || u == '_') {
        out.push_back(char(u - 64));
      } else {
        out.push_back(u);
      }
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// Menu strings keep runs of spaces as a blank and the run's length.
std::string expand_spaces(std::string_view s) {
  if (s.size() > kMenuExpandMax) return std::string(s);
  std::string out;
  for (std::size_t i = 0; i < s.size() && out.size() < kMenuExpandLimit; ++i) {
    if (s[i] == ' ' && i + 1 < s.size() && std::uint8_t(s[i + 1]) >= 2 && std::uint8_t(s[i + 1]) <= 31) {
      out.append(std::uint8_t(s[++i]), ' ');
      continue;
    }
    out.push_back(s[i]);
  }
  if (out.size() > kMenuExpandLimit) out.resize(kMenuExpandLimit);
  return out;
}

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

bool Runtime::display_shown() const { return svc_->disp.shown; }
bool Runtime::in_dialogue() const { return svc_->dialogue; }

void Runtime::screen_reset() {
  DisplayWindow& d = svc_->disp;
  Library& lib = *lib_;
  // A procedure stopped while its window held the cursor gives it back; a
  // window that made us leave a graphics mode gives the screen back.
  display_pause();
  if (d.switched_from >= 0) display_close(0);
  d.virt.fill(std::uint16_t(' ' | (kVirtualFillAttribute << 8)));
  d.shown = d.active = d.border_drawn = false;
  d.switched_from = -1;
  d.border_style = 0;
  d.border_attr = kVirtualFillAttribute;
  svc_->choice_count = 0;
  svc_->dialogue = sched_.dialogue_keys = false;
  common::console_set_window(lib, nullptr);
  lib.screen.no_snow = std::uint16_t(own_.snow);
  common::video_detect(lib);
}

void Runtime::window_redefined(int n) {
  if (n == kWindows - 1) {
    // Window 20 is drawn at once: its rectangle cleared in _DISPCOL on the
    // output segment.
    Library& lib = *lib_;
    const WindowRecord& w = windows_[std::size_t(n)];
    use_segment(lib, std::uint16_t(number(sv::DI_SCRN)), 0);
    const std::uint16_t cell = std::uint16_t(' ' | (std::uint8_t(number(sv::DISPCOL)) << 8));
    std::vector<std::uint16_t> blank(std::size_t(cells(rect_of(w))), cell);
    restore_cells(lib, rect_of(w), blank.data());
  }
  if (n != current_window()) return;
  // A window that holds the cursor gives it back before it is forgotten.
  display_pause();
  DisplayWindow& d = svc_->disp;
  d.virt.fill(std::uint16_t(' ' | (std::uint8_t(number(sv::DISPCOL)) << 8)));
  d.shown = d.active = false;
  d.border_style = std::clamp<int>(number(sv::BORDER), 0, 7);
}

void Runtime::display_open(int window) {
  DisplayWindow& d = svc_->disp;
  Library& lib = *lib_;
  const int n = window < 0 ? current_window() : window;
  WindowRecord& w = windows_[std::size_t(n)];
  w = clip_to_screen(w);
  // A cursor outside the window (a new window inherits the old one's) starts
  // at the window's top-left corner.
  if (w.cur_x < w.left || w.cur_x > w.left + w.cols_m1 + 1 || w.cur_y < w.top || w.cur_y > w.top + w.rows_m1)
    w.cur_x = w.left, w.cur_y = w.top;
  use_segment(lib, std::uint16_t(number(sv::DI_SCRN)), 0);
  if (!d.active) d.saved_cursor = common::cursor_get(lib);
  d.console = common::ConsoleWindow{rect_of(w), w.cur_x, w.cur_y};
  common::console_set_window(lib, &d.console);
  if (!d.shown) {
    const int mode = bda_mode(mem_);
    if (text_mode_80(mode)) {
      d.saved = outer_rect(w, d.border_style);
    } else {
      // Anything but 80-column text: keep the whole screen and the mode,
      // and show the window in mode 3.
      d.saved = ScreenRect{24, 79, 0, 0};
      d.switched_from = mode;
      d.cursor_shape = mem_.read16(pc::bda::at(pc::bda::cursor_shape));
    }
    common::screen_save_rect(lib, d.save.data(), d.saved);
    if (d.switched_from >= 0) {
      common::bios_video(lib, 0x0003);
      common::video_detect(lib);
      use_segment(lib, lib.screen.video_seg, 0);
    }
    restore_cells(lib, rect_of(w), d.virt.data());
    draw_border(lib, d.border_style, w, std::uint8_t(number(sv::BORDCOL)), border_);
    d.border_drawn = d.border_style != 0;
    d.shown = true;
  }
  lib.screen.current_attr = std::uint16_t(std::uint8_t(number(sv::DISPCOL)) << 8);
  common::console_goto(lib, w.cur_y, w.cur_x);
  d.active = true;
}

void Runtime::display_pause() {
  DisplayWindow& d = svc_->disp;
  if (!d.active) return;
  Library& lib = *lib_;
  const ScreenRect inner = d.console.rect;
  save_cells(lib, inner, d.virt.data());
  if (d.switched_from < 0) save_cells(lib, d.saved, d.drawn.data());
  common::cursor_set(lib, d.saved_cursor);
  common::console_set_window(lib, nullptr);
  d.active = false;
}

bool Runtime::display_close(std::uint16_t flags) {
  DisplayWindow& d = svc_->disp;
  Library& lib = *lib_;
  display_pause();
  if (d.switched_from >= 0) {
    common::bios_video(lib, std::uint16_t(d.switched_from & 0x7F));
    common::bios_video(lib, 0x0100, 0, d.cursor_shape);
    common::video_detect(lib);
    common::screen_restore_rect(lib, d.save.data(), ScreenRect{24, 79, 0, 0});
    d.switched_from = -1;
    d.shown = false;
    return true;
  }
  if (!d.shown || (flags & 0x11)) return false;
  d.shown = false;
  if (flags & 0x02) return true;  // the foreground program repaints
  if (flags & 0x08) {
    common::screen_restore_rect(lib, d.save.data(), d.saved);
    return true;
  }
  // The foreground may have scrolled since: look for the window's rows at
  // its own place, then further up, then further down.
  const ScreenRect r = d.saved;
  const int width = r.cols_m1 + 1, height = r.rows_m1 + 1;
  auto row_matches = [&](int top, int y) {
    for (int x = 0; x < width; ++x)
      if (cell_at(lib, top + y, r.left + x) != d.drawn[std::size_t(y * width + x)]) return false;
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
    common::screen_restore_rect(lib, d.save.data(), moved);
    return true;
  }
  // Only the cells that still show what the window showed.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::size_t i = std::size_t(y * width + x);
      const int index = (at + y) * kScreenColumns + r.left + x;
      if (common::screen_get_cell(lib, index) == d.drawn[i])
        common::screen_put_cell(lib, std::uint16_t(d.save[2 * i] | (d.save[2 * i + 1] << 8)), index);
    }
  return true;
}

// ---- DISPLAY and ACCEPT ------------------------------------------------------------------

Pc Runtime::op_display(Pc pc, const std::uint8_t* ip) {
  const std::uint8_t k = ip[1] & 0x0F;
  std::uint32_t cur = pc + 4;
  std::string scratch, text;
  std::int16_t v = 0;
  const bool numeric = k & kind::numeric;
  if (numeric)
    v = eval_number(k, rd16(ip + 2), cur);
  else
    text = std::string(eval_string(k, rd16(ip + 2), cur, scratch));
  display_open();
  Library& lib = *lib_;
  const common::FormatSettings keep = lib.format;
  lib.format.number_base = std::uint16_t(own_.base);
  lib.format.default_width = std::uint16_t(own_.width);
  if (numeric)
    common::console_printf(lib, "%g", int(v));
  else
    common::console_printf(lib, "%s", text.c_str());
  lib.format = keep;
  WindowRecord& w = windows_[std::size_t(current_window())];
  w.cur_x = svc_->disp.console.col;
  w.cur_y = svc_->disp.console.row;
  common::cursor_set(lib, w.cur_y, w.cur_x);
  return cur;
}

Pc Runtime::op_accept(Pc pc, const std::uint8_t* ip, std::uint8_t op) {
  const bool with_length = op == op_byte(Opcode::ACCEPT_LENGTH) || op == op_byte(Opcode::ACCEPT_HIDDEN_LENGTH);
  const bool hidden = op == op_byte(Opcode::ACCEPT_HIDDEN) || op == op_byte(Opcode::ACCEPT_HIDDEN_LENGTH);
  const std::uint8_t k = ip[1] & 0x0F;
  std::uint32_t cur = pc + (with_length ? 8 : 4);
  const bool target = k & kind::variable;
  const bool numeric = k & kind::numeric;
  bool system = false;
  int n = 0;
  if (target)
    n = numeric ? resolve_number_var(k, rd16(ip + 2), cur, system) : resolve_string_var(k, rd16(ip + 2), cur);
  else if (k & kind::indexed)
    eval_index(cur);
  int limit = int(kAcceptLimit);
  if (with_length) {
    const int l = eval_number(ip[4], rd16(ip + 6), cur);
    if (l != 0) limit = std::clamp(l, -int(kMaxStringLength), int(kMaxStringLength));
  }
  display_open();
  Library& lib = *lib_;
  lib.keys.password_echo = hidden;
  lib.keys.caret_mode = own_.acc_fla != 0;
  svc_->dialogue = sched_.dialogue_keys = true;
  const std::uint16_t help_context = lib.keys.help_context;
  lib.keys.help_context = common::help_topic::procedure_input;
  std::vector<std::uint8_t> buf(std::size_t(std::abs(limit)) + 1);
  for (;;) {
    common::console_printf(lib, "%s", prompt_.c_str());
    const int got = common::console_read_line(lib, buf.data(), std::int16_t(limit));
    if (got <= 0) break;
    const std::string_view line(reinterpret_cast<const char*>(buf.data()), std::size_t(got));
    if (numeric) {
      const std::size_t skip = std::min(line.find_first_not_of(' '), line.size());
      const TextNumber t = text_to_number(line.substr(skip));
      if (t.used == 0) continue;  // no number: ask again
      if (target) store_number(1, n, system, t.value);
    } else if (target) {
      store_string(1, n, own_.acc_fla ? std::string_view(decode_line(line)) : line);
    }
    break;
  }
  svc_->dialogue = sched_.dialogue_keys = false;
  lib.keys.help_context = help_context;
  lib.keys.password_echo = false;
  lib.keys.caret_mode = false;
  WindowRecord& w = windows_[std::size_t(current_window())];
  w.cur_x = svc_->disp.console.col;
  w.cur_y = svc_->disp.console.row;
  return cur;
}

// ---- MENU, CHOICE, ENDCHOICE, REMOVE ---------------------------------------------------

Pc Runtime::op_menu(Pc pc, const std::uint8_t* ip) {
  std::uint32_t cur = pc + 22;
  std::int16_t v[7];
  for (int i = 0; i < 7; ++i) v[i] = eval_number(ip[1 + i], rd16(ip + 8 + 2 * i), cur);
  WindowRecord w;
  w.rows_m1 = std::clamp<std::int16_t>(v[0], 0, 24);
  w.cols_m1 = std::clamp<std::int16_t>(v[1], 0, 79);
  w.left = std::max<std::int16_t>(v[2], 0);
  w.top = std::max<std::int16_t>(v[3], 0);
  w = clip_to_screen(w);
  w.cur_x = w.left;
  w.cur_y = w.top;
  windows_[0] = w;
  const std::uint8_t attr = std::uint8_t(v[4]);
  DisplayWindow& d = svc_->disp;
  display_pause();  // a window holding the cursor gives it back first
  d.border_style = std::clamp<int>(v[5], 0, 7);
  set_number(sv::BORDCOL, v[6]);
  d.virt.fill(std::uint16_t(' ' | (attr << 8)));
  d.shown = d.active = false;
  display_open(0);
  Library& lib = *lib_;
  lib.screen.current_attr = std::uint16_t(attr << 8);
  common::ConsoleWindow& cw = d.console;
  const int bottom = w.top + w.rows_m1;
  bool first_line = true;
  // Items: value word, kind byte (0x80: starts a line), index operand.
  for (int guard = 0; guard < 4096; ++guard) {
    const std::uint16_t word = code_word(cur);
    const std::uint8_t k = code_byte(cur + 2);
    cur += 3;
    if (k == 0xFF || cur > code_len_) break;
    if (k & 0x80) {
      // Line i of the text is row i of the window.
      if (!first_line && cw.row < bottom) ++cw.row;
      cw.col = w.left;
      first_line = false;
    }
    const std::uint8_t kk = k & 0x0F;
    if (kk & kind::numeric) {
      common::console_printf(lib, "%g", int(eval_number(kk, word, cur)));
    } else {
      std::string scratch;
      const std::string text = expand_spaces(eval_string(kk, word, cur, scratch));
      common::console_printf(lib, "%s", text.c_str());
    }
  }
  // The text may have run over the border's cells: draw it last.
  draw_border(lib, d.border_style, w, std::uint8_t(v[6]), border_);
  cw.col = w.left;
  cw.row = w.top;
  windows_[0].cur_x = w.left;
  windows_[0].cur_y = w.top;
  common::console_goto(lib, w.top, w.left);
  svc_->choice_count = 0;
  return cur;
}

Pc Runtime::op_choice(Pc pc, const std::uint8_t* ip) {
  std::uint32_t cur = pc + 6;
  const std::int16_t line = eval_number(ip[1] & 0x0F, rd16(ip + 2), cur);
  if (svc_->choice_count < kMaxChoices)
    svc_->choices[std::size_t(svc_->choice_count++)] = Choice{line, std::uint16_t(cur)};
  return rd16(ip + 4);
}

Pc Runtime::op_endchoice(Pc pc, const std::uint8_t* ip) {
  const std::uint8_t remove = ip[1];
  Library& lib = *lib_;
  display_pause();
  const int count = svc_->choice_count;
  const WindowRecord w = clip_to_screen(windows_[0]);
  const common::KeyMode mode = lib.keys.mode;
  const std::uint16_t cursor = common::cursor_get(lib);
  common::key_mode_set(lib, common::KeyMode::Bios);
  use_segment(lib, std::uint16_t(number(sv::DI_SCRN)), 0);

  const std::uint8_t bar_attr = own_.bar_col ? std::uint8_t(own_.bar_col) : kDefaultBarAttribute;
  // The low byte gives the width (less one) also when the value asks for
  // marks only, so that a marking bar can be narrower than the menu.
  const bool marks_only = own_.bar_w >= 255;
  const int bar_w = own_.bar_w < 0 ? w.cols_m1 : (own_.bar_w & 0xFF) % kScreenColumns;
  const int bar_x = own_.bar_x < 0 ? w.left : std::min<int>(own_.bar_x, kScreenColumns - 1);
  const int bar_end = std::min(bar_x + bar_w, kScreenColumns - 1);

  int chosen = -1;
  bool stopped = false;
  if (count > 0) {
    int i = own_.firstch >= 0 && own_.firstch < count ? own_.firstch : 0;
    svc_->dialogue = sched_.dialogue_keys = true;
    const std::uint16_t help_context = lib.keys.help_context;
    lib.keys.help_context = common::help_topic::procedure_menu;
    for (;;) {
      const int line = std::clamp<int>(svc_->choices[std::size_t(i)].line, 0, w.rows_m1);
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
      while (stop_state_ == 0 && common::key_read(lib, 1) == 0) {
      }
      if (stop_state_ == 0) key = common::key_read(lib, 0);
      for (int x = bar_x; x <= bar_end; ++x)
        common::screen_put_cell(lib, under[std::size_t(x)], row * kScreenColumns + x);
      if (stop_state_ != 0) {
        stopped = true;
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
    svc_->dialogue = sched_.dialogue_keys = false;
  }
  common::cursor_set(lib, cursor);
  common::key_mode_set(lib, mode);
  if (stopped) {
    end_reason_ = EndReason::Stop;
    return kNone;
  }
  if (remove) display_close(8);
  return chosen >= 0 ? Pc(svc_->choices[std::size_t(chosen)].body) : pc + 4;
}

Pc Runtime::op_remove(Pc pc) {
  DisplayWindow& d = svc_->disp;
  display_pause();
  const bool was_shown = d.shown;
  if (!display_close(0)) d.shown = was_shown;
  return pc + 2;
}

// ---- capture and paint -------------------------------------------------------------------

std::string Runtime::capture_window(int window) {
  if (window < 0 || window >= kWindows) window = 0;
  Library& lib = *lib_;
  WindowRecord w = clip_to_screen(windows_[std::size_t(window)]);
  const std::int16_t sav = number(sv::SAVATTR);
  if (!(sav & 0x01)) w.rows_m1 = 0;
  use_segment(lib, std::uint16_t(number(sv::DI_SCRN)), attr_plane_);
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

void Runtime::paint_window(int window, std::string_view text) {
  if (window < 0 || window >= kWindows) window = 0;
  Library& lib = *lib_;
  WindowRecord w = clip_to_screen(windows_[std::size_t(window)]);
  const std::int16_t sav = number(sv::SAVATTR);
  if (!(sav & 0x01)) w.rows_m1 = 0;
  const bool pairs = sav & 0x02;
  use_segment(lib, std::uint16_t(number(sv::DI_SCRN)), attr_plane_);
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
