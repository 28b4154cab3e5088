#include "workbench/designer/designer.h"

#include <fmt/format.h>

namespace kx::workbench {

namespace {
constexpr uint8_t kEscape = common::kAttrEscape;
constexpr char kDQuote[] = "{DQuote}";

std::string hex2(uint8_t v) {
  static const char kHex[] = "0123456789abcdef";
  return {kHex[v >> 4], kHex[v & 15]};
}
}  // namespace

std::string new_window_text() {
  std::string line(kWindowTextLineBlanks, ' ');
  line += "\r\n";
  std::string t;
  t.reserve(line.size() * kWindowTextLines);
  for (int i = 0; i < kWindowTextLines; ++i) t += line;
  return t;
}

std::string window_line(const common::ScreenRect& w, uint8_t text_attr, int border_style, uint8_t border_attr) {
  std::string s = "window";
  for (int v : {int(w.rows_m1), int(w.cols_m1), int(w.left), int(w.top)}) s += fmt::format(" {}", v);
  s += " col {x" + hex2(text_attr);
  s += " border " + std::to_string(border_style);
  s += " col {x" + hex2(border_attr);
  return s;
}

std::vector<std::string> window_string_lines(std::string_view text, const common::ScreenRect& w, uint8_t text_attr) {
  std::vector<std::string> lines;
  const int width = w.cols_m1 + 1;
  size_t i = 0;
  for (int row = 0; row <= w.rows_m1 && i < text.size() && text[i] != 0; ++row) {
    std::string s = "\"";
    s += char(kEscape);
    s += char(text_attr);
    int col = 0;
    while (col < width) {
      uint8_t c = i < text.size() ? uint8_t(text[i]) : 0;
      if (c == '\r' || c == '\n' || c == 0) {
        s.append(size_t(width - col), ' ');
        break;
      }
      ++i;
      if (c == '"') {
        s += kDQuote;
        ++col;
      } else if (c == kEscape) {
        s += char(c);
        if (i < text.size() && text[i] != 0) s += text[i++];
      } else if (c == '\t') {
        s += char(c);
        col = (col / common::kTabWidth + 1) * common::kTabWidth;
      } else {
        s += char(c);
        ++col;
      }
    }
    // The rest of the line, up to and with its line feed, is not shown.
    while (i < text.size() && text[i] != 0 && text[i] != '\n') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    s += char(kEscape);
    s += char(kEscape);
    s += '"';
    lines.push_back(std::move(s));
  }
  return lines;
}

std::string choice_text(std::string_view line) {
  // The string's content: after the quote and the escape, before the
  // closing escape and quote.
  size_t from = 3, to = line.size() >= 3 ? line.size() - 3 : 0;
  std::string out;
  size_t i = from;
  while (i < to && line[i] == ' ') ++i;
  while (i < to && out.size() < size_t(kChoiceTextMax)) {
    if (uint8_t(line[i]) == kEscape) {
      i += 2;
      continue;
    }
    out += line[i++];
  }
  return out;
}

std::string choice_statement(int line, std::string_view text) {
  return "choice line " + std::to_string(line) + "               ; " + std::string(text);
}

std::string choice_hint(std::string_view text) { return "Choice:" + std::string(text.substr(0, kChoiceHintMax)); }

bool window_line_blank(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    uint8_t c = uint8_t(line[i]);
    if (c == kEscape) {
      ++i;
      continue;
    }
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

std::vector<std::string> window_text_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size() && text[i] != 0) {
    size_t start = i;
    while (i < text.size() && text[i] != 0 && text[i] != '\n') ++i;
    lines.emplace_back(text.substr(start, i - start));
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

}  // namespace kx::workbench
