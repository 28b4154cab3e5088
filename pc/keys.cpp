#include "pc/keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "keymap/us.h"

namespace pc {

namespace {

struct Named {
  const char* name;
  ScanKey key;
};

constexpr Named kNames[] = {
    {"esc", scan::kEsc}, {"enter", scan::kEnter}, {"tab", scan::kTab}, {"space", scan::kSpace},
    {"backspace", scan::kBackspace}, {"up", scan::kUp}, {"down", scan::kDown}, {"left", scan::kLeft},
    {"right", scan::kRight}, {"home", scan::kHome}, {"end", scan::kEnd}, {"pgup", scan::kPgUp},
    {"pgdn", scan::kPgDn}, {"ins", scan::kIns}, {"del", scan::kDel}, {"kpplus", scan::kKpPlus},
    {"kpminus", scan::kKpMinus}, {"kpstar", scan::kKpStar}, {"kpdot", scan::kKpDot},
    {"kpenter", scan::kKpEnter}, {"kpslash", scan::kKpSlash}, {"lshift", scan::kLShift},
    {"rshift", scan::kRShift}, {"ctrl", scan::kCtrl}, {"rctrl", scan::kRCtrl}, {"alt", scan::kAlt},
    {"ralt", scan::kRAlt}, {"caps", scan::kCaps}, {"num", scan::kNum}, {"scroll", scan::kScroll},
    {"prtsc", scan::kPrtSc}, {"break", scan::kBreak}, {"minus", {0x0C}}, {"equals", {0x0D}},
    {"lbracket", {0x1A}}, {"rbracket", {0x1B}}, {"semicolon", {0x27}}, {"quote", {0x28}},
    {"backquote", {0x29}}, {"backslash", {0x2B}}, {"comma", {0x33}}, {"period", {0x34}},
    {"slash", {0x35}},
    // Accepted spellings beside the canonical ones.
    {"escape", scan::kEsc}, {"return", scan::kEnter}, {"bksp", scan::kBackspace}, {"bs", scan::kBackspace},
    {"insert", scan::kIns}, {"delete", scan::kDel}, {"pageup", scan::kPgUp}, {"pagedown", scan::kPgDn},
    {"shift", scan::kLShift}, {"lctrl", scan::kCtrl}, {"lalt", scan::kAlt}, {"capslock", scan::kCaps},
    {"numlock", scan::kNum}, {"scrolllock", scan::kScroll},
};

// Set-1 make codes of the letters, the top-row digits and the keypad's
// digits: the layout's.
constexpr uint8_t letter_code(int i) { return kx::keymap::stroke_of(char('a' + i)).code; }
constexpr uint8_t digit_code(int d) { return kx::keymap::stroke_of(char('0' + d)).code; }
constexpr const auto& kKeypad = kx::keymap::kKeypadDigits;

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

std::optional<ScanKey> key_by_name(std::string_view name_in) {
  std::string name = lower(name_in);
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') return ScanKey{letter_code(c - 'a')};
    if (c >= '0' && c <= '9') return ScanKey{digit_code(c - '0')};
    return std::nullopt;
  }
  if (name.size() == 3 && name.starts_with("kp") && std::isdigit(static_cast<unsigned char>(name[2])))
    return ScanKey{kKeypad[name[2] - '0']};
  if (name[0] == 'f' && name.size() <= 3) {
    int n = 0;
    for (size_t i = 1; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
      n = n * 10 + (name[i] - '0');
    }
    if (n >= 1 && n <= 10) return ScanKey{uint8_t(0x3A + n)};
    if (n == 11) return ScanKey{0x57};
    if (n == 12) return ScanKey{0x58};
    return std::nullopt;
  }
  for (const Named& n : kNames)
    if (name == n.name) return n.key;
  return std::nullopt;
}

std::optional<std::vector<ScanKey>> parse_combo(std::string_view combo) {
  std::vector<ScanKey> keys;
  size_t pos = 0;
  while (pos <= combo.size()) {
    size_t plus = combo.find('+', pos);
    std::string_view part = combo.substr(pos, plus == std::string_view::npos ? std::string_view::npos : plus - pos);
    // "kpplus" is one name; a lone "+" part would be empty.
    auto k = key_by_name(part);
    if (!k) return std::nullopt;
    keys.push_back(*k);
    if (plus == std::string_view::npos) break;
    pos = plus + 1;
  }
  if (keys.empty()) return std::nullopt;
  return keys;
}

std::string key_name(ScanKey k) {
  for (int i = 0; i < 26; ++i)
    if (!k.ext && k.code == letter_code(int(i))) return std::string(1, char('a' + i));
  for (int i = 0; i < 10; ++i)
    if (!k.ext && k.code == digit_code(int(i))) return std::string(1, char('0' + i));
  for (int i = 0; i < 10; ++i)
    if (!k.ext && k.code == kKeypad[i]) return fmt::format("kp{}", i);
  if (!k.ext && k.code >= 0x3B && k.code <= 0x44) return fmt::format("f{}", k.code - 0x3A);
  if (!k.ext && k.code == 0x57) return "f11";
  if (!k.ext && k.code == 0x58) return "f12";
  for (const Named& n : kNames)
    if (n.key == k) return n.name;
  return "";
}

std::optional<CharStroke> key_for_char(uint8_t c) {
  switch (c) {
    case '\t': return CharStroke{scan::kTab};
    case '\r':
    case '\n': return CharStroke{scan::kEnter};
    case 0x1B: return CharStroke{scan::kEsc};
    case 0x08: return CharStroke{scan::kBackspace};
    default: break;
  }
  if (c >= 0x20 && c <= 0x7E) {
    const kx::keymap::Stroke s = kx::keymap::stroke_of(char(c));
    return CharStroke{ScanKey{s.code}, s.shift, false};
  }
  if (c >= 1 && c <= 26) return CharStroke{ScanKey{letter_code(c - 1)}, false, true};
  return std::nullopt;
}

void append_make(std::vector<uint8_t>& out, ScanKey k) {
  if (k.ext) out.push_back(0xE0);
  out.push_back(k.code);
}

void append_break(std::vector<uint8_t>& out, ScanKey k) {
  if (k.ext) out.push_back(0xE0);
  out.push_back(uint8_t(k.code | 0x80));
}

ScanKey keypad_digit(int d) { return ScanKey{kKeypad[d % 10]}; }

}  // namespace pc
