#include "common/format.h"

#include <cstring>

#include "common/library.h"

namespace kx::common {

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

// Number conversions D, G and X.
void put_number(Library& lib, uint16_t raw, int base, bool is_signed, bool left, bool zero, int width) {
  uint8_t digits[kDigitBufferSize];
  bool negative = false;
  uint32_t v = raw;
  if (is_signed && int16_t(raw) < 0) {
    negative = true;
    v = uint32_t(-int32_t(int16_t(raw)));
  }
  int n = 0;
  do {
    uint32_t d = v % uint32_t(base);
    digits[n++] = uint8_t(d < 10 ? '0' + d : 'A' + d - 10);
    v /= uint32_t(base);
  } while (v != 0 && n < kDigitBufferSize);
  if (width == 0) width = n;
  int pad = width - n - (negative ? 1 : 0);
  if (!left)
    for (int i = 0; i < pad; ++i) console_putc(lib, zero ? '0' : ' ');
  if (negative) console_putc(lib, '-');
  while (n > 0) console_putc(lib, digits[--n]);
  if (left)
    for (int i = 0; i < pad; ++i) console_putc(lib, ' ');
}

// The S conversion: console character handling without echo, attribute
// escapes applied, then the whole string to the printer if echo is on.
void put_string(Library& lib, const FmtArg& arg) {
  auto byte_at = [&](size_t i) -> uint8_t {
    if (arg.kind == FmtArg::Kind::Text) return arg.text ? arg.text[i] : 0;
    if (arg.kind == FmtArg::Kind::Far) return lib.m.mem.read8(arg.far + int(i));
    return 0;
  };
  uint16_t entry_attr = lib.screen.current_attr;
  size_t i = 0;
  // A far string cannot run further than its segment.
  const size_t limit = arg.kind == FmtArg::Kind::Far ? 0x10000 : SIZE_MAX;
  for (; i < limit; ++i) {
    uint8_t c = byte_at(i);
    if (c == 0) break;
    if (c == kAttrEscape) {
      uint8_t b = byte_at(i + 1);
      if (b == 0) break;
      ++i;
      lib.screen.current_attr = b == kAttrEscape ? entry_attr : uint16_t(b << 8);
      continue;
    }
    detail::console_emit(lib, c);
  }
  if (lib.screen.printer_echo) {
    for (size_t j = 0; j < i; ++j) {
      if (!detail::printer_put(lib, byte_at(j))) {
        lib.screen.printer_echo = 0;
        console_putc(lib, 0x07);
        break;
      }
    }
  }
}

}  // namespace

void console_vprintf(Library& lib, const char* format, const FmtArg* args, size_t count) {
  const uint8_t* f = reinterpret_cast<const uint8_t*>(format);
  size_t next = 0;
  auto take = [&]() -> FmtArg { return next < count ? args[next++] : FmtArg(0); };
  while (*f) {
    uint8_t c = *f++;
    if (c != '%') {
      console_putc(lib, c);
      continue;
    }
    bool left = false, zero = false;
    int width = lib.format.default_width;
    if (*f == '-') {
      left = true;
      ++f;
    }
    if (*f == '0') {
      zero = true;
      ++f;
    }
    if (is_digit(*f)) width = *f++ - '0';
    uint8_t conv = *f;
    if (conv == 0) break;
    ++f;
    switch (char_upper(conv)) {
      case 'D':
      case 'G': {
        int base = 10;
        if (char_upper(conv) == 'G') {
          base = lib.format.number_base;
          if (base < kNumberBaseMin || base > kNumberBaseMax) base = 10;
        }
        if (lib.format.number_base != 0 && lib.format.default_width != 0) zero = true;
        put_number(lib, uint16_t(take().number), base, base == 10, left, zero, width);
        break;
      }
      case 'X':
        put_number(lib, uint16_t(take().number), 16, false, left, zero, width);
        break;
      case 'C':
        console_putc(lib, uint8_t(take().number));
        break;
      case 'S':
        put_string(lib, take());
        break;
      default:
        console_putc(lib, conv);
        break;
    }
  }
  ConsoleWindow& w = console_window(lib);
  console_goto(lib, w.row, w.col);
}

int text_scan(const uint8_t* in, const char* format, std::initializer_list<ScanArg> args) {
  const uint8_t* f = reinterpret_cast<const uint8_t*>(format);
  auto arg = args.begin();
  int stored = 0;
  auto end_result = [&] { return stored == 0 && *in == 0 ? -1 : stored; };
  while (*f) {
    if (is_blank(*f) || *f == '\n' || *f == '\r') {
      while (is_blank(*f) || *f == '\n' || *f == '\r') ++f;
      while (is_blank(*in) || *in == '\n' || *in == '\r') ++in;
      continue;
    }
    if (*f != '%') {
      if (*in != *f) return end_result();
      ++in, ++f;
      continue;
    }
    ++f;
    if (*f == '%') {
      if (*in != '%') return end_result();
      ++in, ++f;
      continue;
    }
    size_t max = 0;
    while (is_digit(*f)) max = max * 10 + size_t(*f++ - '0');
    uint8_t conv = *f ? *f++ : 0;
    if (arg == args.end()) return stored;
    const ScanArg& a = *arg++;
    if (conv == 'c') {
      if (*in == 0) return end_result();
      if (a.text && a.size > 0) a.text[0] = *in;
      ++in;
      ++stored;
    } else if (conv == 'd') {
      while (is_blank(*in) || *in == '\n' || *in == '\r') ++in;
      const uint8_t* p = in;
      if (*p == '-' || *p == '+') ++p;
      if (!is_digit(*p)) return end_result();
      int16_t v = 0;
      in += atoi_prefix(in, &v);
      if (a.number) *a.number = v;
      ++stored;
    } else if (conv == 's') {
      while (is_blank(*in) || *in == '\n' || *in == '\r') ++in;
      if (*in == 0) return end_result();
      size_t n = 0;
      while (*in && !is_blank(*in) && *in != '\n' && *in != '\r' && (max == 0 || n < max)) {
        if (a.text && n + 1 < a.size) a.text[n] = *in;
        ++n, ++in;
      }
      if (a.text && a.size > 0) a.text[n < a.size ? n : a.size - 1] = 0;
      ++stored;
    } else {
      return stored;
    }
  }
  return stored;
}

int utoa_field(uint8_t* buf, uint16_t value, int size) {
  if (size < 1) return 0;
  if (size < 2) {
    buf[0] = 0;
    return 0;
  }
  uint8_t digits[kDigitBufferSize];
  int n = 0;
  do {
    digits[n++] = uint8_t('0' + value % 10);
    value /= 10;
  } while (value != 0);
  int keep = n < size - 1 ? n : size - 1;  // the low-order digits survive
  for (int i = 0; i < keep; ++i) buf[i] = digits[keep - 1 - i];
  buf[keep] = 0;
  return keep;
}

int itoa_field(uint8_t* buf, int16_t value, int size) {
  if (value >= 0) return utoa_field(buf, uint16_t(value), size);
  if (size < 3) {
    if (size >= 1) buf[0] = 0;
    return 0;
  }
  buf[0] = '-';
  return 1 + utoa_field(buf + 1, uint16_t(-int32_t(value)), size - 1);
}

int atoi_prefix(const uint8_t* s, int16_t* result) {
  const uint8_t* p = s;
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  uint16_t v = 0;
  while (is_digit(*p)) v = uint16_t(v * 10 + (*p++ - '0'));
  if (neg) v = uint16_t(-v);
  if (result) *result = int16_t(v);
  return int(p - s);
}

void byte_to_hex(uint8_t b, uint8_t* buf) {
  static const char kHex[] = "0123456789ABCDEF";
  buf[0] = uint8_t(kHex[b >> 4]);
  buf[1] = uint8_t(kHex[b & 15]);
}

const uint8_t* text_find(const uint8_t* sought, const uint8_t* searched) {
  if (*sought == 0) return nullptr;
  for (const uint8_t* p = searched; *p; ++p) {
    if (*p != *sought) continue;
    size_t i = 1;
    while (sought[i] && p[i] == sought[i]) ++i;
    if (sought[i] == 0) return p + 1;
  }
  return nullptr;
}

int text_compare(bool exact, const uint8_t* a, const uint8_t* b) {
  if (exact) {
    for (;; ++a, ++b) {
      if (*a != *b) return *a < *b ? -1 : 1;
      if (*a == 0) return 0;
    }
  }
  for (;; ++a, ++b) {
    if (*a == 0 && *b == 0) return 0;
    if (*a == 0) return -1;
    if (*b == 0) return 1;
    if (*a == *b) continue;
    uint8_t ua = char_upper(*a), ub = char_upper(*b);
    if (ua != ub) return int(ua) - int(ub);
  }
}

int text_compare(const Library& lib, const uint8_t* a, const uint8_t* b) {
  return text_compare(lib.format.exact_compare != 0, a, b);
}

int char_in_set(const uint8_t* set, uint8_t c) {
  uint8_t table[kCharSetMax];
  int n = 0;
  for (const uint8_t* p = set; *p;) {
    if (p[0] == '.' && p[1] == '.' && p[2] != 0) {
      if (n == 0) return 0;
      uint8_t from = table[n - 1], to = p[2];
      if (to <= from) return 0;
      for (int x = from + 1; x <= to; ++x) {
        if (n >= kCharSetMax) return 0;
        table[n++] = uint8_t(x);
      }
      p += 3;
      continue;
    }
    if (n >= kCharSetMax) return 0;
    table[n++] = *p++;
  }
  for (int i = 0; i < n; ++i)
    if (table[i] == c) return 1;
  return 0;
}

int visible_length(const uint8_t* s) {
  int n = 0;
  while (*s) {
    if (*s == kAttrEscape) {
      if (s[1] == 0) break;
      s += 2;
      continue;
    }
    ++n, ++s;
  }
  return n;
}

const uint8_t* skip_blanks(const uint8_t* s) {
  while (is_blank(*s)) ++s;
  return s;
}

const uint8_t* text_end(const uint8_t* s) {
  size_t n = std::strlen(reinterpret_cast<const char*>(s));
  if (n == 0) return s;
  const uint8_t* p = s + n;
  while (p > s && is_blank(p[-1])) --p;
  // A string of nothing but blanks ends after its first character.
  return p == s ? s + 1 : p;
}

int text_copy_bounded(uint8_t* dst, const uint8_t* src, int size) {
  if (size < 1) return 0;
  int n = 0;
  while (n < size - 1 && src[n]) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
  return n;
}

int text_append_bounded(uint8_t* dst, const uint8_t* src, int size) {
  if (size < 1) return 0;
  int len = 0;
  while (len < size && dst[len]) ++len;
  if (len >= size) {  // no terminator inside the buffer: make one
    dst[size - 1] = 0;
    return 0;
  }
  return text_copy_bounded(dst + len, src, size - len);
}

size_t text_length(const uint8_t* s) { return std::strlen(reinterpret_cast<const char*>(s)); }
uint8_t* text_copy(uint8_t* dst, const uint8_t* src) {
  return reinterpret_cast<uint8_t*>(std::strcpy(reinterpret_cast<char*>(dst), reinterpret_cast<const char*>(src)));
}
uint8_t* text_append(uint8_t* dst, const uint8_t* src) {
  return reinterpret_cast<uint8_t*>(std::strcat(reinterpret_cast<char*>(dst), reinterpret_cast<const char*>(src)));
}
uint8_t char_upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }
uint8_t char_lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; }
void mem_move(const void* src, void* dst, size_t count) { std::memmove(dst, src, count); }
void mem_fill(void* buf, size_t count, uint8_t byte) { std::memset(buf, byte, count); }
void mem_fill_pattern(void* buf, size_t count, size_t pattern_size, const void* pattern) {
  auto* d = static_cast<uint8_t*>(buf);
  for (size_t i = 0; i < count; ++i) std::memcpy(d + i * pattern_size, pattern, pattern_size);
}

}  // namespace kx::common
