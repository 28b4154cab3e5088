#include "pc/dos/names.h"

#include <algorithm>

#include "pc/dos/constants.h"

namespace pc::dos {

std::string DosPath::text() const {
  std::string s;
  s += char('A' + drive);
  s += ":\\";
  s += dir_text();
  return s;
}

std::string DosPath::dir_text() const {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) s += '\\';
    s += parts[i];
  }
  return s;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

namespace {
bool valid_char(unsigned char c, bool pattern) {
  if (c < 0x21 || c >= 0x7F) return false;  // controls, blank, DEL and beyond ASCII
  if (pattern && (c == '*' || c == '?')) return true;
  switch (c) {
    case '"': case '*': case '+': case ',': case '.': case '/': case ':': case ';':
    case '<': case '=': case '>': case '?': case '[': case '\\': case ']': case '|':
      return false;
    default:
      return true;
  }
}
// A name part longer than 8 characters, or an extension longer than 3, is
// cut to its first 8 (3), as DOS does: "ABCDEFGHIJKL.TEXT" is ABCDEFGH.TEX.
// The cut name is an ordinary 8.3 name inside the drive; a host file with
// the long name stays out of reach.  What is dropped must still be made of
// name characters, and a second dot leaves the name invalid.
std::string cut_to_8_3(std::string_view name, bool pattern, bool& chars_ok) {
  chars_ok = true;
  for (unsigned char c : name)
    if (c != '.' && !valid_char(c, pattern)) chars_ok = false;
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::string(name.substr(0, 8));
  std::string_view ext = name.substr(dot + 1);
  if (ext.find('.') != std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, std::min<size_t>(dot, 8))) + "." + std::string(ext.substr(0, 3));
}
}  // namespace

bool valid_name(std::string_view name, bool pattern) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (ext.find('.') != std::string_view::npos) return false;
  for (unsigned char c : base)
    if (!valid_char(c, pattern)) return false;
  for (unsigned char c : ext)
    if (!valid_char(c, pattern)) return false;
  return true;
}

uint16_t apply_components(std::string_view rest, std::vector<std::string>& parts, LastPart last) {
  // Split first, so that the last component is known.
  std::vector<std::string_view> comps;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
      comps.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  // A trailing separator ("DIR\") names the directory itself.
  if (comps.size() > 1 && comps.back().empty()) comps.pop_back();
  for (size_t i = 0; i < comps.size(); ++i) {
    std::string_view c = comps[i];
    bool is_last = i + 1 == comps.size();
    if (c.empty()) {
      if (is_last && comps.size() == 1 && last == LastPart::optional) break;  // "C:\" itself
      return err::path_not_found;
    }
    for (unsigned char ch : c)
      if (ch < 0x20) return err::path_not_found;
    if (c == ".") continue;
    if (c == "..") {
      if (parts.empty()) return err::path_not_found;
      parts.pop_back();
      continue;
    }
    if (has_wildcards(c)) {
      if (!is_last) return err::path_not_found;
      if (last != LastPart::pattern) return err::file_not_found;
    }
    std::string u = upper(c);
    // "NAME." is the name without an extension.
    if (u.size() > 1 && u.back() == '.' && u.find('.') == u.size() - 1) u.pop_back();
    const bool pattern = last == LastPart::pattern && is_last;
    bool chars_ok = true;
    u = cut_to_8_3(u, pattern, chars_ok);
    if (!chars_ok || !valid_name(u, pattern)) return err::path_not_found;
    parts.push_back(std::move(u));
  }
  return 0;
}

std::string to_fcb(std::string_view name) {
  std::string out(11, ' ');
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  auto put = [&](std::string_view field, size_t at, size_t width) {
    for (size_t i = 0; i < width && i < field.size(); ++i) {
      if (field[i] == '*') {
        for (size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      char c = field[i];
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      out[at + i] = c;
    }
  };
  put(base, 0, 8);
  put(ext, 8, 3);
  return out;
}

bool fcb_match(std::string_view pattern11, std::string_view name11) {
  if (pattern11.size() != 11 || name11.size() != 11) return false;
  for (size_t i = 0; i < 11; ++i)
    if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
  return true;
}

namespace {
// Where a name in an FCB parse ends: control bytes, blanks and the
// punctuation DOS keeps out of names.
bool fcb_terminator(unsigned char c) {
  if (c <= 0x20) return true;
  switch (c) {
    case '.': case '"': case '/': case '\\': case '[': case ']': case ':': case '|':
    case '<': case '>': case '+': case '=': case ';': case ',':
      return true;
    default:
      return false;
  }
}
bool fcb_separator(unsigned char c) {
  return c == ':' || c == '.' || c == ';' || c == ',' || c == '=' || c == '+';
}
}  // namespace

FcbName parse_fcb_name(std::string_view text, uint8_t flags, const std::array<uint8_t, 12>& fcb) {
  FcbName out;
  out.fcb = fcb;
  size_t i = 0;
  auto at = [&](size_t k) -> unsigned char { return k < text.size() ? (unsigned char)text[k] : 0; };
  auto blanks = [&] {
    while (at(i) == ' ' || at(i) == '\t') ++i;
  };
  blanks();
  if ((flags & 0x01) && fcb_separator(at(i))) {
    ++i;
    blanks();
  }
  if (at(i + 1) == ':' && at(i) != 0) {
    unsigned char d = at(i);
    if (d >= 'a' && d <= 'z') d = (unsigned char)(d - 'a' + 'A');
    out.drive = d - 'A' + 1;  // anything but a letter is an invalid drive
    out.fcb[0] = uint8_t(out.drive);
    i += 2;
  } else if (!(flags & 0x02)) {
    out.fcb[0] = 0;
  }
  // One field: up to `width` characters, `*` filling the rest with `?`;
  // characters past the width are passed over.
  auto field = [&](size_t first, size_t width, bool keep) {
    size_t n = 0;
    bool star = false;
    while (!fcb_terminator(at(i))) {
      unsigned char c = at(i++);
      if (n >= width) continue;
      if (c == '*') {
        star = true;
        while (n < width) out.fcb[first + n++] = '?';
        continue;
      }
      if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
      out.fcb[first + n++] = c;
    }
    if (n == 0 && !star && keep) return;
    while (n < width) out.fcb[first + n++] = ' ';
  };
  field(1, 8, flags & 0x04);
  if (at(i) == '.') {
    ++i;
    field(9, 3, flags & 0x08);
  } else if (!(flags & 0x08)) {
    for (size_t k = 9; k < 12; ++k) out.fcb[k] = ' ';
  }
  for (size_t k = 1; k < 12; ++k)
    if (out.fcb[k] == '?') out.wildcards = true;
  out.used = std::min(i, text.size());
  return out;
}

}  // namespace pc::dos
