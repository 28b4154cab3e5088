// Code page 437 to Unicode, the glyph variant: 0x00 is a space, 0x01-0x1F
// are the pictures the display shows for them (☺☻♥…), 0x7F is ⌂.  Screen
// text never reaches a terminal as raw control bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

char32_t cp437_to_unicode(uint8_t c);
// The CP437 byte that shows as u, if any (the inverse of the table above;
// plain ASCII maps to itself).
std::optional<uint8_t> unicode_to_cp437(char32_t u);
void append_utf8(std::string& out, char32_t u);
std::string cp437_to_utf8(std::string_view bytes);
// Decodes UTF-8 into code points (bad bytes become U+FFFD).
std::u32string utf8_decode(std::string_view s);
// Text for a message on a terminal: control characters (C0, DEL, C1) and
// bytes that are not UTF-8 become \xNN, so a name or a line quoted in an
// error can never move the cursor, change colours or retitle the window.
std::string quote_controls(std::string_view s);

}  // namespace pc
