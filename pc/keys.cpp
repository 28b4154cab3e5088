#include "pc/keys.h"

#include <algorithm>
#include <cctype>
#include <cstring>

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

// Set-1 make codes of the letters a-z and of the top-row digits 0-9.
constexpr uint8_t kLetter[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr uint8_t kDigit[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
constexpr uint8_t kKeypad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

// Printable ASCII 0x20-0x7E: make code, shifted.
struct Stroke {
  uint8_t code;
  bool shift;
};
constexpr Stroke kPrintable[95] = {
    {0x39, 0}, {0x02, 1}, {0x28, 1}, {0x04, 1}, {0x05, 1}, {0x06, 1}, {0x08, 1}, {0x28, 0},  //  !"#$%&'
    {0x0A, 1}, {0x0B, 1}, {0x09, 1}, {0x0D, 1}, {0x33, 0}, {0x0C, 0}, {0x34, 0}, {0x35, 0},  // ()*+,-./
    {0x0B, 0}, {0x02, 0}, {0x03, 0}, {0x04, 0}, {0x05, 0}, {0x06, 0}, {0x07, 0}, {0x08, 0},  // 01234567
    {0x09, 0}, {0x0A, 0}, {0x27, 1}, {0x27, 0}, {0x33, 1}, {0x0D, 0}, {0x34, 1}, {0x35, 1},  // 89:;<=>?
    {0x03, 1},                                                                                  // @
    {0x1E, 1}, {0x30, 1}, {0x2E, 1}, {0x20, 1}, {0x12, 1}, {0x21, 1}, {0x22, 1}, {0x23, 1},  // A-H
    {0x17, 1}, {0x24, 1}, {0x25, 1}, {0x26, 1}, {0x32, 1}, {0x31, 1}, {0x18, 1}, {0x19, 1},  // I-P
    {0x10, 1}, {0x13, 1}, {0x1F, 1}, {0x14, 1}, {0x16, 1}, {0x2F, 1}, {0x11, 1}, {0x2D, 1},  // Q-X
    {0x15, 1}, {0x2C, 1},                                                                      // YZ
    {0x1A, 0}, {0x2B, 0}, {0x1B, 0}, {0x07, 1}, {0x0C, 1}, {0x29, 0},                        // [\]^_`
    {0x1E, 0}, {0x30, 0}, {0x2E, 0}, {0x20, 0}, {0x12, 0}, {0x21, 0}, {0x22, 0}, {0x23, 0},  // a-h
    {0x17, 0}, {0x24, 0}, {0x25, 0}, {0x26, 0}, {0x32, 0}, {0x31, 0}, {0x18, 0}, {0x19, 0},  // i-p
    {0x10, 0}, {0x13, 0}, {0x1F, 0}, {0x14, 0}, {0x16, 0}, {0x2F, 0}, {0x11, 0}, {0x2D, 0},  // q-x
    {0x15, 0}, {0x2C, 0},                                                                      // yz
    {0x1A, 1}, {0x2B, 1}, {0x1B, 1}, {0x29, 1},                                              // {|}~
};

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
    if (c >= 'a' && c <= 'z') return ScanKey{kLetter[c - 'a']};
    if (c >= '0' && c <= '9') return ScanKey{kDigit[c - '0']};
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
    if (!k.ext && k.code == kLetter[i]) return std::string(1, char('a' + i));
  for (int i = 0; i < 10; ++i)
    if (!k.ext && k.code == kDigit[i]) return std::string(1, char('0' + i));
  for (int i = 0; i < 10; ++i)
    if (!k.ext && k.code == kKeypad[i]) return "kp" + std::to_string(i);
  if (!k.ext && k.code >= 0x3B && k.code <= 0x44) return "f" + std::to_string(k.code - 0x3A);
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
    Stroke s = kPrintable[c - 0x20];
    return CharStroke{ScanKey{s.code}, s.shift, false};
  }
  if (c >= 1 && c <= 26) return CharStroke{ScanKey{kLetter[c - 1]}, false, true};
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
