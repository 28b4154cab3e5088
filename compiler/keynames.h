// Key notations of KXL: key-name groups inside string literals ("{Ctrl Z}"),
// scan-code lists between single quotes ('<LS>a<LS^>'), and the two writers
// that turn recorded keys back into such text for the recorder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kx::compiler {

// Receives the text of a key-name or scan-code error ("'FOO' is not a valid key").
using KeyErrorFn = std::function<void(const std::string&)>;

// Bytes of a source line; a position at or past the end, or at a zero byte,
// reads as the end of the line.
inline uint8_t byte_at(std::string_view s, size_t i) {
  return i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
}

// Reads the key-name group whose "{" is at `i`; appends its bytes to `out`
// and returns the position after the group. A double quote or the end of
// the line ending the group is left for the string literal.
size_t read_key_name_group(std::string_view line, size_t i, std::string& out, const KeyErrorFn& err);

// Reads the scan-code list whose opening quote is at `i`; appends its code
// bytes and returns the position after the closing quote. `closed` is false
// when the line ended first (the caller reports it).
size_t read_scan_code_list(std::string_view line, size_t i, std::string& out, bool& closed,
                           const KeyErrorFn& err);

// Make code of a character written in a scan-code list (0 = none).
uint8_t scan_code_of_char(uint8_t c);

// String-literal form of one typed key: `ch` 0xFF means a key without a
// character, given by its scan code.
std::string write_typed_key(uint8_t ch, uint8_t scan);

// Turns raw keyboard-controller bytes into scan-code list text, one byte at
// a time; byte 0 closes an open group.
class ScanByteWriter {
 public:
  void write(uint8_t b, std::string& out);
  void reset() { group_open_ = false; prefixes_ = 0; }
  bool group_open() const { return group_open_; }

 private:
  bool group_open_ = false;
  int prefixes_ = 0;
};

// What the interactive key-combination capture needs from its surroundings.
class KeyCaptureIo {
 public:
  virtual ~KeyCaptureIo() = default;
  virtual int read_raw_byte() = 0;                   // next byte from the keyboard controller
  virtual void show_text(std::string_view text) = 0;  // the combination recorded so far
  virtual void show_error(std::string_view text) = 0;
  virtual void error_beep() = 0;
};

// Records one key combination (shift keys first, then one main key, ended by
// Enter) as scan-code list text; nothing when the user gives up with Esc.
std::optional<std::string> capture_key_combination(KeyCaptureIo& io);

}  // namespace kx::compiler
