#include "host/renderer.h"

#include <fmt/format.h>

#include <algorithm>

#include "pc/cp437.h"
#include "pc/machine.h"

namespace kx::host {

namespace {

// The CP437 glyphs as UTF-8, made once from the table in pc/.
struct GlyphTable {
  std::string utf8[256];
  GlyphTable() {
    for (int c = 0; c < 256; ++c) pc::append_utf8(utf8[c], pc::cp437_to_unicode(uint8_t(c)));
  }
};
const GlyphTable& glyphs() {
  static const GlyphTable t;
  return t;
}

// PC colour numbers have blue in bit 0 and red in bit 2; ANSI the other way.
constexpr int ansi(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// Status line colours: black on cyan, set apart from any PC screen.
constexpr const char* kStatusSgr = "\x1b[0;30;46m";

}  // namespace

std::string_view cp437_glyph_utf8(uint8_t c) { return glyphs().utf8[c]; }

std::string attribute_sgr(uint8_t attr, bool blink, bool mono) {
  bool b7 = attr & 0x80;
  std::string s = "0";
  if (mono) {
    // The monochrome adapter knows underline, intensity, reverse and hidden.
    int low = attr & 0x77;
    if (low == 0x70) {
      s += (attr & 0x08) ? ";90;47" : ";30;47";
    } else if (low == 0x00) {
      s += ";30;40";
    } else {
      s += (attr & 0x08) ? ";97;40" : ";37;40";
      if ((attr & 0x07) == 1) s += ";4";
    }
    if (b7 && blink) s += ";5";
    return s;
  }
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  if (blink && b7) s += ";5";
  s += fmt::format(";{};{}", ((fg & 8) ? 90 : 30) + ansi(fg & 7), ((!blink && b7) ? 100 : 40) + ansi(bg));
  return s;
}

void ScreenModel::put(int row, int col, std::string_view text, uint8_t attr) {
  if (row < 0 || row >= kScreenRows) return;
  for (char ch : text) {
    if (col < 0 || col >= columns) break;
    at(row, col++) = uint16_t(uint8_t(ch) | (attr << 8));
  }
}

size_t utf8_columns(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (uint8_t(c) & 0xC0) != 0x80;
  return n;
}

namespace {
// The first `columns` characters of a UTF-8 text.
std::string utf8_prefix(std::string_view s, size_t columns) {
  size_t n = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((uint8_t(s[i]) & 0xC0) != 0x80) {
      if (n == columns) break;
      ++n;
    }
  }
  return std::string(s.substr(0, i));
}
}  // namespace

void ScreenModel::put_box(std::string_view title, std::string_view text, std::string_view footer) {
  std::vector<std::string_view> lines;
  size_t width = std::max(title.size(), footer.size()) + 4;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    width = std::max(width, nl - pos);
    pos = nl + 1;
  }
  // Code page 437's double frame, white on blue.
  constexpr uint8_t kAttr = 0x1F, kTl = 0xC9, kTr = 0xBB, kBl = 0xC8, kBr = 0xBC, kH = 0xCD, kV = 0xBA;
  const int inner = int(std::min<size_t>(width + 2, size_t(columns - 2)));
  const int rows = int(std::min<size_t>(lines.size(), size_t(kScreenRows - 2)));
  const int left = (columns - inner - 2) / 2, top = (kScreenRows - rows - 2) / 2;
  auto edge = [&](int row, uint8_t l, uint8_t r, std::string_view label) {
    std::string e = std::string(size_t(inner), char(kH));
    if (!label.empty()) e.replace(2, std::min(label.size(), size_t(inner - 4)), label.substr(0, size_t(inner - 4)));
    put(row, left, std::string(1, char(l)) + e + std::string(1, char(r)), kAttr);
  };
  edge(top, kTl, kTr, title);
  for (int i = 0; i < rows; ++i) {
    std::string body(size_t(inner), ' ');
    body.replace(1, std::min(lines[size_t(i)].size(), size_t(inner - 1)), lines[size_t(i)].substr(0, size_t(inner - 1)));
    put(top + 1 + i, left, std::string(1, char(kV)) + body + std::string(1, char(kV)), kAttr);
  }
  edge(top + rows + 1, kBl, kBr, footer);
  cursor_visible = false;
}

std::string status_text(const StatusInfo& s, int width) {
  // Whole seconds: a finer clock would redraw the line on every tick.
  uint64_t secs = s.cycles / pc::kPitHz;
  std::vector<std::string> fields{fmt::format(" {:02}:{:02}:{:02}", secs / 3600, secs / 60 % 60, secs % 60)};
  if (!s.drive.empty()) fields.push_back("C: " + s.drive);
  std::string modules;
  for (size_t i = 0; i < s.resident.size(); ++i) modules += (i ? " " : "") + s.resident[i];
  fields.push_back(s.resident.empty() ? std::string("no module resident") : modules);
  fields.push_back("keys: " + s.keyboard);
  if (!s.note.empty()) fields.push_back("note: " + s.note);

  const std::string right = (s.notice.empty() ? std::string(kStatusHint) : "Ctrl-] " + s.notice) + " ";
  const size_t w = size_t(std::max(width, 0));
  const size_t rw = utf8_columns(right);
  if (rw >= w) return utf8_prefix(right, w);
  // At least two blanks between the parts; whole fields give way from the end.
  const size_t room = w - rw;
  std::string left;
  for (const auto& f : fields) {
    std::string next = left.empty() ? f : left + " | " + f;
    if (utf8_columns(next) + 2 > room) break;
    left = std::move(next);
  }
  if (left.empty()) left = utf8_prefix(fields[0], room >= 2 ? room - 2 : 0);
  return left + std::string(room - utf8_columns(left), ' ') + right;
}

std::string Renderer::enter() { return "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J"; }


void Renderer::resize(int columns, int rows) {
  term_cols_ = columns;
  term_rows_ = rows;
  full_ = true;
}

void Renderer::move_to(std::string& out, int row, int col) {
  if (row == host_row_ && col == host_col_) return;
  fmt::format_to(std::back_inserter(out), "\x1b[{};{}H", row + 1, col + 1);
  host_row_ = row;
  host_col_ = col;
}

std::string Renderer::frame(const ScreenModel& m, std::string_view status) {
  std::string out;
  auto hide_cursor = [&] {
    if (host_cursor_on_) out += "\x1b[?25l";
    host_cursor_on_ = false;
  };
  auto clear = [&] {
    out += "\x1b[0m\x1b[2J";
    sgr_attr_ = -1;
    host_row_ = host_col_ = -1;
  };

  if (term_cols_ < m.columns || term_rows_ < kScreenRows) {
    if (shown_ != Shown::TooSmall || full_) {
      hide_cursor();
      clear();
      const std::string lines[] = {
          fmt::format("The PC's screen needs at least {} x {};", m.columns, kScreenRows),
          fmt::format("this terminal is {} x {}.", term_cols_, term_rows_),
          "Enlarge it, or press Ctrl-] q to quit.",
      };
      for (int i = 0; i < 3 && i < term_rows_; ++i) {
        move_to(out, i, 0);
        out += lines[i].substr(0, size_t(std::max(term_cols_, 1)));
      }
      host_row_ = host_col_ = -1;
      shown_ = Shown::TooSmall;
      full_ = false;
    }
    return out;
  }

  bool full = full_ || shown_ != (m.text ? Shown::Text : Shown::Graphics) || m.text != last_.text || m.mode != last_.mode ||
              m.mono != last_.mono || m.blink != last_.blink || m.columns != last_.columns;
  bool status_room = term_rows_ > kScreenRows;

  if (!m.text) {
    if (full) {
      hide_cursor();
      clear();
      move_to(out, 0, 0);
      out += fmt::format("Video mode {:02X}h is a graphics mode; the terminal shows text modes only.", m.mode)
                 .substr(0, size_t(term_cols_));
      host_row_ = host_col_ = -1;
      last_status_.clear();
      shown_ = Shown::Graphics;
      last_ = m;
      full_ = false;
    }
  } else {
    if (full) clear();
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < m.columns; ++c) {
        uint16_t cell = m.at(r, c);
        if (!full && cell == last_.at(r, c)) continue;
        move_to(out, r, c);
        uint8_t attr = uint8_t(cell >> 8);
        if (sgr_attr_ != attr) {
          out += "\x1b[";
          out += attribute_sgr(attr, m.blink, m.mono);
          out += 'm';
          sgr_attr_ = attr;
        }
        out += cp437_glyph_utf8(uint8_t(cell));
        // With autowrap off the cursor stays put in the last column.
        host_col_ = (c + 1 < term_cols_) ? c + 1 : -1;
      }
    }
    if (full) last_status_.clear();
    shown_ = Shown::Text;
  }

  if (status_room && (full || status != last_status_)) {
    move_to(out, kScreenRows, 0);
    out += kStatusSgr;
    sgr_attr_ = -1;
    // The whole width of the terminal; the text is UTF-8.
    const int width = term_cols_;
    std::string line = utf8_prefix(status, size_t(width));
    line.append(size_t(width) - utf8_columns(line), ' ');
    out += line;
    out += "\x1b[0m";
    host_col_ = (width < term_cols_) ? width : -1;
    last_status_ = std::string(status);
  }

  if (m.text) {
    bool cursor_ok = m.cursor_visible && m.cursor_row >= 0 && m.cursor_row < kScreenRows &&
                     m.cursor_col >= 0 && m.cursor_col < m.columns;
    if (cursor_ok) {
      // DECSCUSR: 1 a blinking block, 3 a blinking underline, as the PC's cursor blinks.
      const int shape = m.cursor_block ? 1 : 3;
      if (shape != host_cursor_shape_) {
        out += fmt::format("\x1b[{} q", shape);
        host_cursor_shape_ = shape;
      }
      move_to(out, m.cursor_row, m.cursor_col);
      if (!host_cursor_on_) out += "\x1b[?25h";
      host_cursor_on_ = true;
    } else {
      hide_cursor();
    }
    last_ = m;
    full_ = false;
  }
  return out;
}

}  // namespace kx::host
