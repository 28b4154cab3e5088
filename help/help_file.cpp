#include "help/help_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/format.h"

namespace kx::help {

namespace {

constexpr size_t kNone = size_t(-1);

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The next header line at or after `from`, which is the start of a line.
// An attribute escape (0xFF and the byte after it) is never a line break
// nor a line's first byte.
size_t next_header(const uint8_t* buf, size_t len, size_t from) {
  bool line_start = true;
  for (size_t p = from; p < len;) {
    const uint8_t c = buf[p];
    if (line_start && c == kHeaderMark) return p;
    if (c == common::kAttrEscape) {
      p += 2;
      line_start = false;
      continue;
    }
    line_start = c == '\n';
    ++p;
  }
  return kNone;
}

// One header line, from its '!' at `at`: the work copy (up to its CR or LF,
// without the '!'), the '!' and the CR zeroed in the buffer, and where the
// next line begins.
struct HeaderLine {
  uint8_t work[kWorkLineSize] = {};
  size_t body = 0;  // buffer offset of the byte after the '!'
  size_t end = 0;   // buffer offset of the byte that ended the line
  size_t next = 0;  // buffer offset of the next line's first byte
};

void take_header(uint8_t* buf, size_t len, size_t at, HeaderLine& h) {
  buf[at] = 0;  // ends the text before the header line
  h.body = at + 1;
  size_t p = h.body;
  while (p < len && buf[p] != '\r' && buf[p] != '\n') p += buf[p] == common::kAttrEscape ? 2 : 1;
  if (p > len) p = len;
  h.end = p;
  const size_t n = std::min(p - h.body, kWorkLineSize - 1);
  std::memcpy(h.work, buf + h.body, n);
  h.work[n] = 0;
  // The line's end becomes the terminator of the last word on it (a CR,
  // or the line feed of a file without CRs).
  size_t next = p;
  if (next < len) {
    const bool cr = buf[next] == '\r';
    buf[next++] = 0;
    if (cr && next < len && buf[next] == '\n') ++next;
  }
  h.next = next;
}

void print_to(const HelpPrint& print, const char* format, auto... values) {
  if (!print) return;
  char text[96];
  const int n = std::snprintf(text, sizeof text, format, values...);
  if (n > 0) print(std::string_view(text, std::min(size_t(n), sizeof text - 1)));
}

void option_line(HelpLayout& layout, const uint8_t* line, const HelpPrint& print) {
  const uint8_t* p = line;
  while (is_blank(*p)) ++p;
  const uint8_t letter = *p;
  switch (letter) {
    case 'O': {
      char c = 0;
      int16_t v[4] = {layout.link_window.rows_m1, layout.link_window.cols_m1, layout.link_window.left,
                      layout.link_window.top};
      const int got = common::text_scan(p, "%c %d %d %d %d", {common::ScanArg(&c, 1), &v[0], &v[1], &v[2], &v[3]});
      if (got < 4) return;  // the letter and fewer than three numbers
      // With three numbers the fourth (the top row) keeps its last value.
      layout.link_window = {v[0], v[1], v[2], v[3]};
      print_to(print, " window %c :- %d %d %d %d\r\n", letter, v[0], v[1], v[2], v[3]);
      return;
    }
    case 'M': {
      // The letter, one separating character, then the word.
      if (p[1] == 0) return;
      const uint8_t* w = p + 2;
      char word[kFooterMax + 1] = {};
      size_t n = 0;
      while (n < kFooterMax && w[n] != 0 && w[n] != ' ') {
        word[n] = w[n] == '@' ? ' ' : char(w[n]);
        ++n;
      }
      if (n == 0) return;
      std::memcpy(layout.footer, word, n + 1);
      return;
    }
    case 'C': return;
    default: print_to(print, "\r\nUnknown option %c", letter); return;
  }
}

uint8_t attribute_field(const char* f) {
  const uint8_t a = uint8_t(f[0]);
  return a == common::kAttrEscape ? uint8_t(f[1]) : a;
}

// Title and keyword of a topic line, found in the buffer after the topic
// number and cut off there; the title's '@'s become blanks.
void locate_names(uint8_t* buf, const HeaderLine& h, Topic& t) {
  size_t p = h.body;
  const size_t end = h.end;
  auto skip_blanks = [&] {
    while (p < end && is_blank(buf[p])) ++p;
  };
  auto skip_word = [&] {
    while (p < end && !is_blank(buf[p]) && buf[p] != 0) ++p;
  };
  skip_blanks();
  skip_word();  // the number
  skip_blanks();
  t.title = uint16_t(p);
  skip_word();
  for (size_t q = t.title; q < p; ++q)
    if (buf[q] == '@') buf[q] = ' ';
  const size_t title_end = p;
  skip_blanks();
  t.keyword = uint16_t(p);
  skip_word();
  if (p < end) buf[p] = 0;
  if (title_end < end) buf[title_end] = 0;
}

}  // namespace

HelpLayout::HelpLayout() { std::memcpy(footer, kDefaultFooter, sizeof kDefaultFooter); }

size_t help_compact(uint8_t* buf, size_t n, const std::function<void()>& dot) {
  size_t out = 0;
  size_t i = 0;
  size_t next_dot = kDotEvery;
  auto at = [&](size_t k) { return uint8_t(buf[k] & 0x7F); };
  for (bool ended = false; i < n && !ended;) {
    const uint8_t c = at(i++);
    if (c == 0 || c == kEndOfText) {
      ended = true;
    } else if (c != '{') {
      buf[out++] = c;
    } else if (i < n) {  // a brace at the very end is dropped
      const uint8_t kind = at(i);
      const bool attr = kind == 'K' || kind == 'k';
      if (!attr && kind != 'X' && kind != 'x') {
        // Any other character after the brace stays, the brace goes; a
        // terminator still ends the text.
        if (kind == 0 || kind == kEndOfText) {
          ended = true;
        } else {
          buf[out++] = kind;
          ++i;
        }
      } else {
        ++i;
        int value = 0;
        for (int digits = 0; digits < 2 && i < n; ++digits) {
          const int v = hex_value(at(i));
          if (v < 0) break;
          value = value * 16 + v;
          ++i;
        }
        if (i < n && (at(i) == '}' || at(i) == ' ')) ++i;
        // The escape took at least two bytes, so the copy never overtakes
        // the bytes still to be read.
        if (attr) buf[out++] = common::kAttrEscape;
        buf[out++] = uint8_t(value);
      }
    }
    for (; i >= next_dot; next_dot += kDotEvery)
      if (dot) dot();
  }
  std::memset(buf + out, 0, n - out);
  return out;
}

int help_parse(HelpTables& tables, HelpLayout& layout, uint8_t* buf, size_t len, const HelpPrint& print) {
  tables = HelpTables{};
  size_t pos = 0;
  while (tables.count < kMaxTopics) {
    const size_t at = next_header(buf, len, pos);
    if (at == kNone) break;
    HeaderLine h;
    take_header(buf, len, at, h);
    pos = h.next;
    const uint8_t* w = h.work;
    while (is_blank(*w)) ++w;
    if (is_letter(*w)) {
      option_line(layout, h.work, print);
      continue;
    }

    int16_t number = -1;
    char title[kWorkLineSize] = {}, keyword[kWorkLineSize] = {}, a1[3] = {}, a2[3] = {};
    int16_t win[4] = {};
    const int got = common::text_scan(h.work, "%d %s %s %d %d %d %d %2s %2s",
                                      {&number, common::ScanArg(title, sizeof title),
                                       common::ScanArg(keyword, sizeof keyword), &win[0], &win[1], &win[2], &win[3],
                                       common::ScanArg(a1, sizeof a1), common::ScanArg(a2, sizeof a2)});
    if (got < 7 || number < 0 || number >= kMaxTopics) break;
    Topic t;
    locate_names(buf, h, t);
    t.window = {win[0], win[1], win[2], win[3]};
    t.text_attr = attribute_field(a1);
    t.frame_attr = attribute_field(a2);

    // The link line must follow.
    const size_t link_at = next_header(buf, len, pos);
    if (link_at == kNone) break;
    HeaderLine links;
    take_header(buf, len, link_at, links);
    pos = links.next;
    int16_t l[kMaxLinks] = {};
    common::text_scan(links.work, "%d %d %d %d %d %d %d %d %d %d",
                      {&l[0], &l[1], &l[2], &l[3], &l[4], &l[5], &l[6], &l[7], &l[8], &l[9]});
    for (int i = 0; i < kMaxLinks; ++i) t.links[size_t(i)] = l[i];
    t.text = uint16_t(pos);
    t.defined = true;
    tables.topics[size_t(number)] = t;
    ++tables.count;
  }
  return tables.count;
}

int help_build(HelpTables& tables, HelpLayout& layout, uint8_t* buf, size_t n, const HelpPrint& print) {
  const size_t len = help_compact(buf, n, [&] {
    if (print) print(".");
  });
  return help_parse(tables, layout, buf, len, print);
}

}  // namespace kx::help
