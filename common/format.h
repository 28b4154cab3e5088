// The library's formatter (console output with the system's own small set
// of conversions and its attribute escapes), a matching input scanner, and
// the bounded string and number helpers every module shares.  Helpers never
// fail and never write past the sizes they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "pc/memory.h"

namespace kx::common {

class Library;

inline constexpr int kDigitBufferSize = 17;
inline constexpr int kCharSetMax = 255;
inline constexpr uint16_t kNumberBaseMin = 2;
inline constexpr uint16_t kNumberBaseMax = 36;

struct FormatSettings {
  uint16_t number_base = 0;    // G conversion; outside 2-36 means 10
  uint16_t default_width = 0;  // 0: as wide as needed
  uint16_t exact_compare = 1;  // text_compare: exact (non-zero) or case-blind
};

// One value for console_printf: a 16-bit number, or a string held by the
// module (host bytes) or in the machine's memory (a far address).
struct FmtArg {
  enum class Kind { Number, Text, Far } kind = Kind::Number;
  int16_t number = 0;
  const uint8_t* text = nullptr;
  pc::FarPtr far{};

  FmtArg(int v) : kind(Kind::Number), number(int16_t(v)) {}
  FmtArg(unsigned v) : kind(Kind::Number), number(int16_t(v)) {}
  FmtArg(long v) : kind(Kind::Number), number(int16_t(v)) {}
  FmtArg(const char* s) : kind(Kind::Text), text(reinterpret_cast<const uint8_t*>(s)) {}
  FmtArg(const uint8_t* s) : kind(Kind::Text), text(s) {}
  FmtArg(char* s) : FmtArg(static_cast<const char*>(s)) {}
  FmtArg(uint8_t* s) : FmtArg(static_cast<const uint8_t*>(s)) {}
  FmtArg(pc::FarPtr p) : kind(Kind::Far), far(p) {}
};

void console_vprintf(Library& lib, const char* format, const FmtArg* args, size_t count);
template <class... A>
void console_printf(Library& lib, const char* format, A&&... args) {
  if constexpr (sizeof...(A) == 0) {
    console_vprintf(lib, format, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    console_vprintf(lib, format, list, sizeof...(A));
  }
}

// Formatted input for the help viewer: %d (16-bit signed), %s (a word),
// %<n>s (at most n characters of a word), %c (one character, blanks
// included), blanks in the format match any run of blanks, other
// characters match themselves.  Returns the number of values stored, or -1
// when the input ended before the first conversion.
struct ScanArg {
  int16_t* number = nullptr;
  uint8_t* text = nullptr;
  size_t size = 0;  // of text, terminator included
  ScanArg(int16_t* n) : number(n) {}
  ScanArg(uint8_t* t, size_t n) : text(t), size(n) {}
  ScanArg(char* t, size_t n) : text(reinterpret_cast<uint8_t*>(t)), size(n) {}
};
int text_scan(const uint8_t* input, const char* format, std::initializer_list<ScanArg> args);
inline int text_scan(const char* input, const char* format, std::initializer_list<ScanArg> args) {
  return text_scan(reinterpret_cast<const uint8_t*>(input), format, args);
}

int utoa_field(uint8_t* buf, uint16_t value, int size);
int itoa_field(uint8_t* buf, int16_t value, int size);
int atoi_prefix(const uint8_t* s, int16_t* result);
void byte_to_hex(uint8_t b, uint8_t* buf);
const uint8_t* text_find(const uint8_t* sought, const uint8_t* searched);
int text_compare(const Library& lib, const uint8_t* a, const uint8_t* b);
int text_compare(bool exact, const uint8_t* a, const uint8_t* b);
int char_in_set(const uint8_t* set, uint8_t c);
int visible_length(const uint8_t* s);
const uint8_t* skip_blanks(const uint8_t* s);
const uint8_t* text_end(const uint8_t* s);
int text_copy_bounded(uint8_t* dst, const uint8_t* src, int size);
int text_append_bounded(uint8_t* dst, const uint8_t* src, int size);
size_t text_length(const uint8_t* s);
uint8_t* text_copy(uint8_t* dst, const uint8_t* src);
uint8_t* text_append(uint8_t* dst, const uint8_t* src);
uint8_t char_upper(uint8_t c);
uint8_t char_lower(uint8_t c);
void mem_move(const void* src, void* dst, size_t count);
void mem_fill(void* buf, size_t count, uint8_t byte);
void mem_fill_pattern(void* buf, size_t count, size_t pattern_size, const void* pattern);

// Byte-string views of char literals, for callers holding char text.
inline const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
inline uint8_t* bytes(char* s) { return reinterpret_cast<uint8_t*>(s); }

}  // namespace kx::common
