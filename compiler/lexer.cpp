// Source lines and tokens.
#include <fmt/format.h>

#include "compiler/compiler_impl.h"

namespace kx::compiler::detail {
namespace {

// Bytes of 0x80 and above belong to the class of their low seven bits.
bool is_letter(uint8_t c) {
  c &= 0x7F;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(uint8_t c) {
  c &= 0x7F;
  return c >= '0' && c <= '9';
}
bool is_blank(uint8_t c) {
  c &= 0x7F;
  return c == ' ' || c == '\t';
}
int hex_digit(uint8_t c) {
  c &= 0x7F;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
char fold(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c); }

void append(std::string& s, int b) {
  if (s.size() < static_cast<size_t>(limits::kTokenChars) && (b & 0xFF) != 0) s.push_back(static_cast<char>(b));
}

}  // namespace

bool Compiler::read_source_line() {
  if (src_pos_ >= src_.size() || src_[src_pos_] == 0) return false;
  ++line_no_;
  tok_col_ = 0;
  int col = 0;
  int n = 0;
  auto store = [&](char c) { line_buf_[static_cast<size_t>(n++)] = c; };
  while (src_pos_ < src_.size()) {
    uint8_t c = static_cast<uint8_t>(src_[src_pos_]);
    if (c == '\n' || c == 0) break;
    ++src_pos_;
    if (c == 0xFF) {
      // A two-byte unit is kept whole or dropped whole; it never swallows
      // the text's final zero byte.
      if (src_pos_ >= src_.size() || src_[src_pos_] == 0) break;
      char second = src_[src_pos_++];
      if (col < limits::kLineChars - 1) {
        store(static_cast<char>(0xFF));
        store(second);
      }
      col += 2;
    } else if (c == '\t') {
      do {
        if (col < limits::kLineChars) store(' ');
        ++col;
      } while (col % 8 != 0);
    } else if (c == '\r') {
      continue;
    } else {
      if (col < limits::kLineChars) store(static_cast<char>(c));
      ++col;
    }
  }
  if (src_pos_ < src_.size() && src_[src_pos_] == '\n') ++src_pos_;
  line_len_ = n;

  const auto& l = settings_.listing;
  if (l.list || l.print || l.debug) {
    begin_line();
    text(fmt::format("{:4d} {:04x}: ", line_no_, pc_ & 0xFFFF) + display_line(line()));
    nl();
  } else if (line_no_ % 5 == 0) {
    out_.progress(fmt::format("\r{} ", line_no_));
    at_line_start_ = false;
  }
  return true;
}

bool Compiler::has_more(Cursor c) {
  int depth = paren_;
  Token saved = tok_;
  bool more = peek_token(c);
  paren_ = depth;
  tok_ = std::move(saved);
  return more;
}

// A token that is only looked at here is scanned once more by whoever
// compiles it; its errors are reported then, once.
bool Compiler::peek_token(Cursor& c) {
  ++quiet_;
  const int col = tok_col_;
  bool have = next_token(c);
  tok_col_ = col;
  --quiet_;
  return have;
}

int Compiler::column_of(const Cursor& c, int i) const {
  if (i < 0 || static_cast<size_t>(i) >= c.s.size()) return 0;
  if (c.cols) return c.cols[i];
  // Cursors over a part of the line count from the line's start.
  const char* at = c.s.data() + i;
  if (at >= line_buf_.data() && at < line_buf_.data() + line_len_) return int(at - line_buf_.data()) + 1;
  return 0;
}

bool Compiler::next_token(Cursor& c) {
  tok_.kind = kind::kOther;
  tok_.value = 0;
  tok_.text.clear();
  tok_.col = 0;
  if (c.none()) return false;

  int i = c.i;
  for (;;) {
    uint8_t ch = c.at(i);
    if (ch != 0 && is_blank(ch)) ++i;
    else if (ch == ')') {
      ++i;
      --paren_;
    } else break;
  }
  uint8_t ch = c.at(i);
  if (ch == 0 || ch == ';') {
    c.i = -1;
    return false;
  }
  tok_.col = column_of(c, i);
  if (tok_.col > 0) tok_col_ = tok_.col;

  std::string& t = tok_.text;
  if (is_digit(ch) || ch == '+' || ch == '-') {
    bool negative = ch == '-';
    if (!is_digit(ch)) {
      t.push_back(static_cast<char>(ch));
      ++i;
    }
    if (is_digit(c.at(i))) {
      uint16_t v = 0;
      while (is_digit(c.at(i))) {
        v = static_cast<uint16_t>(v * 10 + ((c.at(i) & 0x7F) - '0'));
        append(t, c.at(i));
        ++i;
      }
      if (negative) v = static_cast<uint16_t>(-v);
      tok_.kind = kind::kNumber;
      tok_.value = static_cast<int16_t>(v);
    }
  } else if (is_letter(ch) || (ch & 0x7F) == '_') {
    while (is_letter(c.at(i)) || is_digit(c.at(i)) || (c.at(i) & 0x7F) == '_') {
      if (t.size() < static_cast<size_t>(limits::kNameChars)) t.push_back(fold(c.at(i)));
      ++i;
    }
    tok_.kind = kind::kName;
    if (c.at(i) == '$') {
      t.push_back('$');
      ++i;
      tok_.kind = kind::kStringName;
    } else if (c.at(i) == ':') {
      ++i;
      tok_.kind = kind::kLabel;
    }
    if (c.at(i) == '(') {
      ++i;
      tok_.kind |= kind::kIndexed;
      ++paren_;
    }
  } else if ((ch == '\\' || ch == '{') && (c.at(i + 1) == 'x' || c.at(i + 1) == 'X')) {
    i += 2;
    uint16_t v = 0;
    for (int d; (d = hex_digit(c.at(i))) >= 0; ++i) v = static_cast<uint16_t>(v * 16 + d);
    while (c.at(i) != 0 && is_blank(c.at(i))) ++i;
    if (c.at(i) == '}') ++i;
    tok_.kind = kind::kNumber;
    tok_.value = static_cast<int16_t>(v);
  } else if (ch == '\\' || ch == '{') {
    ++i;
    tok_.kind = kind::kNumber;
  } else if (ch == '\'') {
    bool closed = false;
    size_t end = read_scan_code_list(c.s, static_cast<size_t>(i), t, closed,
                                     [this](const std::string& m) { error(m); });
    i = static_cast<int>(end);
    if (t.size() > static_cast<size_t>(limits::kTokenChars)) t.resize(limits::kTokenChars);
    if (!closed) error("Quote missing from Scan code list");
    tok_.kind = kind::kScanList;
  } else if (ch == '"') {
    ++i;
    auto key_error = [this](const std::string& m) { error(m); };
    bool closed = false;
    for (;;) {
      uint8_t b = c.at(i);
      if (b == 0) break;
      if (b == '"') {
        ++i;
        closed = true;
        break;
      }
      if (b == '{') {
        std::string bytes;
        i = static_cast<int>(read_key_name_group(c.s, static_cast<size_t>(i), bytes, key_error));
        for (char k : bytes) append(t, static_cast<uint8_t>(k));
        continue;
      }
      if (b == 0xFF) {
        if (c.at(i + 1) == 0) {
          ++i;
          break;
        }
        append(t, 0xFF);
        append(t, c.at(i + 1));
        i += 2;
        continue;
      }
      if (legacy_ && (b == '\\' || b == '^' || b == '~')) {
        uint8_t e = c.at(i + 1);
        i += 2;
        if (e == 0) {
          --i;
          continue;
        }
        if (b == '\\') {
          auto hex_pairs = [&](bool key) {
            std::string digits;
            while (hex_digit(c.at(i)) >= 0) digits.push_back(static_cast<char>(c.at(i++)));
            if (c.at(i) == ' ' || c.at(i) == '}') ++i;
            if (key) append(t, 0xFF);
            for (size_t p = 0; p + 1 < digits.size() && p < 128; p += 2)
              append(t, hex_digit(static_cast<uint8_t>(digits[p])) * 16 +
                            hex_digit(static_cast<uint8_t>(digits[p + 1])));
          };
          switch (e) {
            case 'n': append(t, 0x0D); append(t, 0x0A); break;
            case 'r': append(t, 0x0D); break;
            case 'l': append(t, 0x0A); break;
            case 'b': append(t, 0x08); break;
            case 't': append(t, 0x09); break;
            case 'e': append(t, 0x1B); break;
            case 'x': hex_pairs(false); break;
            case 'c': hex_pairs(true); break;
            default: append(t, e); break;
          }
        } else if (b == '^') {
          uint8_t u = static_cast<uint8_t>(fold(e));
          append(t, (u >= 0x41 && u <= 0x5F && u != '^') ? u - 0x40 : u);
        } else {
          int base = e == 'f' ? 0x3A : e == 's' ? 0x53 : e == 'c' ? 0x5D : e == 'a' ? 0x67 : 0;
          if (base && is_digit(c.at(i))) {
            int d = (c.at(i) & 0x7F) - '0';
            ++i;
            append(t, 0xFF);
            append(t, base + (d == 0 ? 10 : d));
          } else if (e == 'F' || e == 'S' || e == 'C' || e == 'A') {
            // Escape letters are lower case only: ~F1 stays as written.
            append(t, '~');
            --i;
          } else {
            append(t, 0xFF);
            append(t, e);
          }
        }
        continue;
      }
      append(t, b);
      ++i;
    }
    if (!closed) error("Quote missing from string");
    tok_.kind = kind::kString;
  } else if (ch == 0xFF && c.at(i + 1) != 0) {
    t.push_back(static_cast<char>(ch));
    t.push_back(static_cast<char>(c.at(i + 1)));
    i += 2;
  } else {
    t.push_back(static_cast<char>(ch));
    ++i;
  }

  if (c.at(i) == ')') {
    ++i;
    --paren_;
  }
  c.i = i;
  return true;
}

}  // namespace kx::compiler::detail
