#include "compiler/keynames.h"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "keymap/us.h"

namespace kx::compiler {
namespace {

char upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c); }

int hex_value(uint8_t c) {
  c &= 0x7F;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool all_hex(std::string_view s) {
  for (char c : s)
    if (hex_value(static_cast<uint8_t>(c)) < 0) return false;
  return true;
}

// A zero byte cannot live in a NUL-terminated constant, so it is dropped.
void put(std::string& out, int b) {
  if ((b & 0xFF) != 0) out.push_back(static_cast<char>(b));
}

void put_hex_pairs(std::string& out, std::string_view digits, size_t max_pairs) {
  for (size_t p = 0; p + 1 < digits.size() + 0 && p / 2 < max_pairs; p += 2)
    put(out, hex_value(static_cast<uint8_t>(digits[p])) * 16 + hex_value(static_cast<uint8_t>(digits[p + 1])));
}

// Function keys F1..F10: 0 for anything else.
int function_key(std::string_view w) {
  if (w.size() < 2 || w[0] != 'F') return 0;
  if (w == "F10") return 10;
  if (w.size() == 2 && w[1] >= '1' && w[1] <= '9') return w[1] - '0';
  return 0;
}

constexpr std::string_view kAltDigits = "1234567890-=";
constexpr std::string_view kAltLetters = "QWERTYUIOP    ASDFGHJKL     ZXCVBNM";

struct Named { std::string_view name; int code; };

constexpr Named kPlainKeys[] = {
    {"HOME", 0xFF47}, {"UP", 0xFF48},   {"PGUP", 0xFF49}, {"LEFT", 0xFF4B},    {"RIGHT", 0xFF4D},
    {"END", 0xFF4F},  {"DOWN", 0xFF50}, {"PGDN", 0xFF51}, {"INS", 0xFF52},     {"DEL", 0xFF53},
    {"BACKTAB", 0xFF0F}, {"BKSP", 0x08}, {"TAB", 0x09},   {"NEWLINE", 0x0A},   {"ENTER", 0x0D},
    {"ESC", 0x1B},    {"LBRACE", 0x7B}, {"RBRACE", 0x7D}, {"DQUOTE", 0x22},    {"R", 0x0D},
};

void put_code(std::string& out, int code) {
  if (code > 0xFF) {
    out.push_back(static_cast<char>(0xFF));
    put(out, code & 0xFF);
  } else {
    put(out, code);
  }
}

// One word of a key-name group: skips spaces, then takes characters folded
// to upper case up to a space, "}", a double quote or the end of the line.
std::string read_group_word(std::string_view line, size_t& i) {
  while (byte_at(line, i) == ' ') ++i;
  std::string w;
  for (;;) {
    uint8_t c = byte_at(line, i);
    if (c == 0 || c == ' ' || c == '}' || c == '"') break;
    w.push_back(upper(c));
    ++i;
  }
  return w;
}

bool decimal(std::string_view w, int& v) {
  if (w.empty() || w.size() > 3) return false;
  v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 255;
}

}  // namespace

size_t read_key_name_group(std::string_view line, size_t i, std::string& out, const KeyErrorFn& err) {
  ++i;  // the "{"
  auto end_group = [&]() {
    if (byte_at(line, i) == '}') ++i;
    return i;
  };
  for (;;) {
    std::string w = read_group_word(line, i);
    if (w.empty()) return end_group();

    if (w == "SHIFT" || w == "CTRL" || w == "ALT") {
      std::string k = read_group_word(line, i);
      int f = function_key(k);
      if (w == "SHIFT") {
        if (f) put_code(out, 0xFF00 | (0x53 + f));
        else err("'" + k + "' is not a valid Shift key");
      } else if (w == "CTRL") {
        static constexpr std::string_view kCtrlKeys[] = {"PRTSC", "LEFT", "RIGHT", "END", "PGDN", "HOME"};
        int code = 0;
        if (f) code = 0xFF00 | (0x5D + f);
        for (int n = 0; n < 6 && !code; ++n)
          if (k == kCtrlKeys[n]) code = 0xFF00 | (0x72 + n);
        if (!code && k == "PGUP") code = 0xFF84;
        if (!code && k == "ENTER") code = 0x0A;
        if (!code && k.size() == 1 && static_cast<uint8_t>(k[0]) >= 0x41 && static_cast<uint8_t>(k[0]) <= 0x5F)
          code = static_cast<uint8_t>(k[0]) - 0x40;
        if (!code && k == "2") code = 0xFF03;
        if (code) put_code(out, code);
        else err("'" + k + "' is not a valid Ctrl key");
      } else {
        // Alt with anything that is not a key of the two rows gives nothing.
        size_t p;
        if (f) put_code(out, 0xFF00 | (0x67 + f));
        else if (!k.empty() && (p = kAltDigits.find(k)) != std::string_view::npos)
          put_code(out, 0xFF00 | (0x77 + static_cast<int>(p) + 1));
        else if (!k.empty() && (p = kAltLetters.find(k)) != std::string_view::npos)
          put_code(out, 0xFF00 | (0x0F + static_cast<int>(p) + 1));
      }
      if (k.empty()) return end_group();
      continue;
    }
    if (w[0] == 'K' && w.size() == 3 && all_hex(w.substr(1))) {
      // A colour-mark style pair: 0xFF and the byte, and the group is over.
      out.push_back(static_cast<char>(0xFF));
      put(out, hex_value(w[1]) * 16 + hex_value(w[2]));
      return end_group();
    }
    if (w[0] == 'X' && w.size() > 1 && all_hex(w.substr(1))) {
      put_hex_pairs(out, std::string_view(w).substr(1), 65);
      continue;
    }
    if (int f = function_key(w)) {
      put_code(out, 0xFF00 | (0x3A + f));
      continue;
    }
    if (w == "N") {
      out += "\r\n";
      continue;
    }
    if (w == "??") continue;
    if (w == "SCAN") {
      // {Scan n} is what the typed-key writer produces for keys it has no
      // name for; reading it back as the key pair keeps recordings lossless.
      size_t save = i;
      std::string n = read_group_word(line, i);
      int v;
      if (decimal(n, v)) put_code(out, 0xFF00 | v);
      else i = save;
      continue;
    }
    bool found = false;
    for (const auto& k : kPlainKeys)
      if (w == k.name) {
        put_code(out, k.code);
        found = true;
        break;
      }
    if (!found) err("'" + w + "' is not a valid key");
  }
}

uint8_t scan_code_of_char(uint8_t c) {
  // Backspace, Tab, Enter and Esc are keys of their own; the other Ctrl
  // characters name their letter's key; Del the keypad's.
  constexpr uint8_t kDelete = 0x53;
  if (c == 0x08 || c == 0x09 || c == 0x0D || c == 0x1B) return keymap::stroke_of(char(c)).code;
  if (c >= 1 && c <= 26) return keymap::stroke_of(char('a' + c - 1)).code;
  if (c == 0x7F) return kDelete;
  return keymap::stroke_of(char(c)).code;
}

namespace {

struct ScanName { std::string_view name; uint8_t code; int hold; bool release; };
// hold: 0 Alt, 1 Ctrl, 2 right Shift, 3 left Shift, -1 none.
constexpr ScanName kScanNames[] = {
    {"LSHIFT", 0x2A, 3, false}, {"LS", 0x2A, 3, false},  {"LSHIFT^", 0xAA, 3, true}, {"LS^", 0xAA, 3, true},
    {"RSHIFT", 0x36, 2, false}, {"RS", 0x36, 2, false},  {"RSHIFT^", 0xB6, 2, true}, {"RS^", 0xB6, 2, true},
    {"CTRL", 0x1D, 1, false},   {"C", 0x1D, 1, false},   {"CTRL^", 0x9D, 1, true},   {"C^", 0x9D, 1, true},
    {"ALT", 0x38, 0, false},    {"A", 0x38, 0, false},   {"ALT^", 0xB8, 0, true},    {"A^", 0xB8, 0, true},
    {"SCROLL", 0x46, -1, false}, {"CAPS", 0x3A, -1, false}, {"NUM", 0x45, -1, false}, {"SPACE", 0x39, -1, false},
    {"DEL", 0x53, -1, false},   {"INS", 0x52, -1, false}, {"ESC", 0x01, -1, false},  {"TAB", 0x0F, -1, false},
    {"BKSP", 0x0E, -1, false},  {"BS", 0x0E, -1, false},  {"ENTER", 0x1C, -1, false}, {"HOME", 0x47, -1, false},
    {"H", 0x47, -1, false},     {"UP", 0x48, -1, false},  {"U", 0x48, -1, false},    {"PGUP", 0x49, -1, false},
    {"PU", 0x49, -1, false},    {"LEFT", 0x4B, -1, false}, {"L", 0x4B, -1, false},   {"K5", 0x4C, -1, false},
    {"RIGHT", 0x4D, -1, false}, {"R", 0x4D, -1, false},   {"END", 0x4F, -1, false},  {"E", 0x4F, -1, false},
    {"DOWN", 0x50, -1, false},  {"D", 0x50, -1, false},   {"PGDN", 0x51, -1, false}, {"PD", 0x51, -1, false},
    {"K-", 0x4A, -1, false},    {"K+", 0x4E, -1, false},  {"K*", 0x37, -1, false},   {"F1", 0x3B, -1, false},
    {"F2", 0x3C, -1, false},    {"F3", 0x3D, -1, false},  {"F4", 0x3E, -1, false},   {"F5", 0x3F, -1, false},
    {"F6", 0x40, -1, false},    {"F7", 0x41, -1, false},  {"F8", 0x42, -1, false},   {"F9", 0x43, -1, false},
    {"F10", 0x44, -1, false},   {"F11", 0x57, -1, false}, {"F12", 0x58, -1, false},  {"LBRAK", 0x34, -1, false},
    {"QUOTE", 0x28, -1, false}, {"UNLOCK", 0xC6, -1, false}, {"SYS", 0x54, -1, false}, {"SHIFT", 0xFD, -1, false},
    {"SHIFT^", 0xFC, -1, false}, {"AUTO", 0xFB, -1, false}, {"AUTO^", 0xFA, -1, false}, {"ANY", 0xF9, -1, false},
    {"EXT", 0xE0, -1, false},
};

}  // namespace

size_t read_scan_code_list(std::string_view line, size_t i, std::string& out, bool& closed,
                           const KeyErrorFn& err) {
  ++i;  // the opening quote
  closed = false;
  bool in_group = false;
  int held[4] = {0, 0, 0, 0};
  for (;;) {
    uint8_t c = byte_at(line, i);
    if (c == 0) return i;
    if (!in_group) {
      if (c == '\'') {
        closed = true;
        return i + 1;
      }
      ++i;
      if (c == '<') in_group = true;
      else if (c == 0xFF) {
        if (byte_at(line, i) != 0) ++i;  // a two-byte unit has no key here
      } else if (c != '>') {
        put(out, scan_code_of_char(c));
      }
      continue;
    }
    while (byte_at(line, i) == ' ' || byte_at(line, i) == '<') ++i;
    std::string name;
    for (;;) {
      uint8_t n = byte_at(line, i);
      if (n == 0 || n == ' ' || n == '>' || n == '\'' || name.size() >= 8) break;
      name.push_back(upper(n));
      ++i;
    }
    uint8_t term = byte_at(line, i);
    if (!name.empty()) {
      if (name.size() == 5 && name[0] == '{' && name[1] == 'X' && name[4] == '}' &&
          hex_value(name[2]) >= 0 && hex_value(name[3]) >= 0) {
        put(out, hex_value(name[2]) * 16 + hex_value(name[3]));
      } else if (name == "UNSHIFT" || name == "US") {
        static constexpr uint8_t kRelease[4] = {0xB8, 0x9D, 0xB6, 0xAA};
        for (int h = 0; h < 4; ++h)
          if (held[h] > 0) put(out, kRelease[h]);
        for (int& h : held) h = 0;
      } else {
        bool found = false;
        for (const auto& s : kScanNames)
          if (name == s.name) {
            put(out, s.code);
            if (s.hold >= 0) held[s.hold] = s.release ? 0 : held[s.hold] + 1;
            found = true;
            break;
          }
        if (!found) err("Invalid shift code (" + name + ")");
      }
    }
    if (term == '>') {
      ++i;
      in_group = false;
    } else if (term == '\'') {
      closed = true;
      return i + 1;
    }
  }
}

std::string write_typed_key(uint8_t ch, uint8_t scan) {
  if (ch == 0xFF) {
    unsigned s = scan;
    auto group = [](std::string_view a, std::string_view b = {}) {
      std::string t = "{";
      t += a;
      if (!b.empty()) {
        t += ' ';
        t += b;
      }
      return t + "}";
    };
    static constexpr std::string_view kPad[] = {"Home", "Up", "PgUp", "", "Left", "", "Right",
                                                 "",     "End", "Down", "PgDn", "Ins", "Del"};
    static constexpr std::string_view kCtrl[] = {"PrtSc", "Left", "Right", "End", "PgDn", "Home"};
    std::string fn;
    if (s == 3) return group("Ctrl", "2");
    if (s == 15) return group("BackTab");
    // Codes past the end of the letter rows, or on their gaps, have no
    // letter: they are written as {Scan n}, which reads back as the key.
    if (s >= 16 && s <= 58 && s - 16 < kAltLetters.size() && kAltLetters[s - 16] != ' ')
      return group("Alt", kAltLetters.substr(s - 16, 1));
    if (s >= 16 && s <= 58) return group("Scan", std::to_string(s));
    if (s >= 59 && s <= 68) return group(fmt::format("F{}", s - 58));
    if (s >= 71 && s <= 83) return fmt::format("{{{}}}", kPad[s - 71].empty() ? " " : kPad[s - 71]);
    if (s >= 84 && s <= 93) return group("Shift", fmt::format("F{}", s - 83));
    if (s >= 94 && s <= 103) return group("Ctrl", fmt::format("F{}", s - 93));
    if (s >= 104 && s <= 113) return group("Alt", fmt::format("F{}", s - 103));
    if (s >= 114 && s <= 119) return group("Ctrl", kCtrl[s - 114]);
    if (s >= 120 && s <= 131) return group("Alt", kAltDigits.substr(s - 120, 1));
    if (s == 132) return group("Ctrl", "PgUp");
    if (s < 15 || s > 132) return group("Scan", std::to_string(s));
    return group("Scan", std::to_string(s));  // 69 and 70
  }
  switch (ch) {
    case 8: return "{BkSp}";
    case 9: return "{Tab}";
    case 10: return "{Newline}";
    case 13: return "{Enter}";
    case 27: return "{Esc}";
    case '{': return "{LBrace}";
    case '}': return "{RBrace}";
    case '"': return "{DQuote}";
    default: break;
  }
  if (ch < 32) return std::string("{Ctrl ") + static_cast<char>(ch + 64) + "}";
  return std::string(1, static_cast<char>(ch));
}

namespace {

bool in_list_alphabet(uint8_t code) {
  return (code >= 0x02 && code <= 0x0D) || (code >= 0x10 && code <= 0x1B) || (code >= 0x1E && code <= 0x27) ||
         code == 0x29 || (code >= 0x2B && code <= 0x35) || code == 0x39;
}

// The character of a key of the list alphabet, letters in upper case.
char unshifted_char(uint8_t code) {
  const int c = keymap::kLower[code];
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c);
}

}  // namespace

void ScanByteWriter::write(uint8_t b, std::string& out) {
  const uint8_t code = b & 0x7F;
  if (b == 0 || (code < 0x3A && in_list_alphabet(code))) {
    if (group_open_) {
      if (!out.empty() && out.back() == ' ') out.back() = '>';
      else out.push_back('>');
      group_open_ = false;
    }
    if (b == 0 || (b & 0x80)) return;
    out.push_back(unshifted_char(code));
    return;
  }
  std::string name;
  bool released = false;
  switch (b) {
    case 0x01: name = "Esc"; break;
    case 0x0E: name = "BkSp"; break;
    case 0x0F: name = "Tab"; break;
    case 0x1C: name = "Enter"; break;
    case 0x1D: name = "Ctrl"; break;
    case 0x28: name = "Quote"; break;
    case 0x2A: name = "LShift"; break;
    case 0x9D: name = "Ctrl"; released = true; break;
    case 0xAA: name = "LShift"; released = true; break;
    case 0xB6: name = "Rshift"; released = true; break;
    case 0xB8: name = "Alt"; released = true; break;
    case 0xE0: ++prefixes_; return;
    default:
      if (b & 0x80) {
        prefixes_ = 0;
        return;
      }
      if (b >= 0x36 && b <= 0x58) {
        static constexpr std::string_view kNames[] = {
            "Rshift", "K*", "Alt", "Space", "Caps", "F1", "F2", "F3", "F4", "F5", "F6", "F7",
            "F8", "F9", "F10", "Num", "Scroll", "Home", "Up", "PgUp", "K-", "Left", "K5", "Right",
            "K+", "End", "Down", "PgDn", "Ins", "Del", "Sys", "{x55}", "{x56}", "F11", "F12"};
        name = kNames[b - 0x36];
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        name = std::string("{x") + kHex[b >> 4] + kHex[b & 15] + "}";
      }
  }
  if (!group_open_) out.push_back('<');
  if (prefixes_) out += "Ext ";
  out += name;
  if (released) out.push_back('^');
  out.push_back(' ');
  prefixes_ = 0;
  group_open_ = true;
}

std::optional<std::string> capture_key_combination(KeyCaptureIo& io) {
  for (;;) {  // each pass starts again from an empty text
    std::string text;
    ScanByteWriter writer;
    bool held[4] = {false, false, false, false};
    bool space = false;
    bool have_main = false;
    bool restart = false;
    auto record = [&](uint8_t b) {
      writer.write(b, text);
      io.show_text(text);
    };
    auto fail = [&](std::string_view msg) {
      io.show_error(msg);
      io.error_beep();
      restart = true;
    };
    while (!restart) {
      int raw = io.read_raw_byte();
      if (raw < 0) return std::nullopt;
      uint8_t b = static_cast<uint8_t>(raw);
      if (b == 0xE0) {
        writer.write(b, text);
        continue;
      }
      if (b & 0x80) continue;
      bool is_main = false;
      if (b == 0x01 && !space) {
        if (text.empty()) return std::nullopt;
        writer.write(0, text);
        io.error_beep();
        restart = true;
        continue;
      }
      if (b == 0x1C && !space) {
        writer.write(0, text);
        return text;
      }
      if (b == 0x39 && !space) {
        space = true;
        continue;
      }
      namespace scan = keymap::scan;
      int shift = b == scan::alt ? 0 : b == scan::ctrl ? 1 : b == scan::right_shift ? 2 : b == scan::left_shift ? 3 : -1;
      if (shift >= 0) {
        if (held[shift]) continue;
        if (have_main) {
          fail(" Error - Shift keys must come first. Please try again");
          continue;
        }
        held[shift] = true;
        record(b);
        continue;
      }
      is_main = true;
      space = false;
      if (is_main) {
        if (have_main) {
          fail(" Error - only one non-shift key allowed. Please try again");
          continue;
        }
        have_main = true;
        record(b);
      }
    }
  }
}

}  // namespace kx::compiler
