// DOS file names and paths: 8.3 names, upper case, `\` or `/` between
// components, an optional drive letter.  Everything here is pure text
// handling; whether a name exists is the drive backend's business.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos {

// A path reduced to its drive and its components from that drive's root,
// "." and ".." already applied.  Components are upper-case 8.3 names.
struct DosPath {
  int drive = 0;  // 0 = A
  std::vector<std::string> parts;

  // "C:\DIR\FILE.TXT"
  std::string text() const;
  std::string dir_text() const;  // without the drive: "DIR\FILE.TXT"
};

// What the caller allows in the last component.
enum class LastPart { name, pattern, optional };

// Turns `text` into a DosPath.  `cwd` gives a drive's current directory
// (components) for relative paths.  Returns 0 or a DOS error code: 3 for
// anything malformed (a component that is not 8.3, a control byte, ".."
// above the root, too long), 2 for a wildcard where a name is needed.
template <class CwdFn>
uint16_t parse_path(std::string_view text, int current_drive, CwdFn&& cwd, LastPart last, DosPath& out);

// True for a valid 8.3 component (`pattern` also admits `*` and `?`).
bool valid_name(std::string_view name, bool pattern = false);
std::string upper(std::string_view s);
bool has_wildcards(std::string_view s);

// The 11-byte blank-padded directory form: "FOO.C" -> "FOO     C  ".
// In a pattern, `*` fills the rest of its field with `?`.
std::string to_fcb(std::string_view name);
// DOS matching of an 11-byte name against an 11-byte pattern.
bool fcb_match(std::string_view pattern11, std::string_view name11);

// Function 29's parse of a file name into a file control block: the text,
// the flags of AL (bit 0 skip one leading separator, bits 1-3 leave the
// drive, name or extension as they are when the text gives none) and the
// block's drive byte and 11 name bytes as they stand.
struct FcbName {
  std::array<uint8_t, 12> fcb{};  // drive byte (0 default, 1 = A), name, extension
  size_t used = 0;                 // bytes of the text taken
  int drive = 0;                   // the drive the text named (1 = A), 0 for none
  bool wildcards = false;          // `?` in the name or extension
};
FcbName parse_fcb_name(std::string_view text, uint8_t flags, const std::array<uint8_t, 12>& fcb);

// The common part of parse_path, non-template: components of `rest` applied
// onto `parts`.
uint16_t apply_components(std::string_view rest, std::vector<std::string>& parts, LastPart last);

template <class CwdFn>
uint16_t parse_path(std::string_view text, int current_drive, CwdFn&& cwd, LastPart last, DosPath& out) {
  constexpr uint16_t kPathNotFound = 3;
  if (text.empty()) return kPathNotFound;
  if (text.size() >= 128) return kPathNotFound;
  int drive = current_drive;
  if (text.size() >= 2 && text[1] == ':') {
    char d = text[0];
    if (d >= 'a' && d <= 'z') d = char(d - 'a' + 'A');
    if (d < 'A' || d > 'Z') return kPathNotFound;
    drive = d - 'A';
    text.remove_prefix(2);
  }
  std::vector<std::string> parts;
  if (!text.empty() && (text[0] == '\\' || text[0] == '/')) {
    text.remove_prefix(1);
  } else {
    parts = cwd(drive);
  }
  if (uint16_t e = apply_components(text, parts, last)) return e;
  out.drive = drive;
  out.parts = std::move(parts);
  // DOS keeps a whole path, "X:\" included, within 67 characters.
  if (out.text().size() > 67 + 13) return kPathNotFound;
  return 0;
}

}  // namespace pc::dos
