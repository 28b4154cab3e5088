#include "host/keydecode.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

using kx::host::DecodeOutput;
using kx::host::KeyDecoder;

namespace {

// The bytes in hex; "|" stands before a byte that waits kHoldSeconds.
std::string hex(const std::vector<uint8_t>& v, const std::vector<size_t>& holds = {}) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (std::find(holds.begin(), holds.end(), i) != holds.end()) s += " |";
    s += fmt::format("{}{:02X}", s.empty() ? "" : " ", v[i]);
  }
  return s;
}

// Feeds the input, then flushes it as if nothing more came in time.
DecodeOutput decode(KeyDecoder& d, const std::string& in) {
  DecodeOutput out;
  d.feed(in, out);
  d.flush(out);
  return out;
}

struct Case {
  const char* name;
  std::string input;
  const char* scan;
};

void run_table(const std::vector<Case>& cases, bool kitty) {
  for (const Case& c : cases) {
    KeyDecoder d;
    d.set_kitty(kitty);
    DecodeOutput out = decode(d, c.input);
    EXPECT_EQ(hex(out.scan, out.holds), c.scan) << c.name;
    EXPECT_FALSE(out.quit) << c.name;
  }
}

}  // namespace

TEST(KeyDecoderLegacy, StrokesWithInferredModifiers) {
  run_table(
      {
          {"letter", "a", "1E 9E"},
          {"capital wraps left shift", "A", "2A 1E 9E AA"},
          {"shifted digit row", "!", "2A 02 82 AA"},
          {"space", " ", "39 B9"},
          {"backquote and tilde", "`~", "29 A9 2A 29 A9 AA"},
          {"enter", "\r", "1C 9C"},
          {"tab", "\t", "0F 8F"},
          {"backspace (DEL byte)", "\x7f", "0E 8E"},
          {"ctrl letter", "\x01", "1D 1E 9E 9D"},
          {"ctrl-h", "\x08", "1D 23 A3 9D"},
          {"ctrl-@ is ctrl+2", std::string("\0", 1), "1D 03 83 9D"},
          {"lone esc after the wait", "\x1b", "01 81"},
          {"esc esc is two escapes", "\x1b\x1b", "01 81 01 81"},
          {"alt letter", "\x1bx", "38 2D AD B8"},
          {"alt shift letter", "\x1bX", "38 2A 2D AD AA B8"},
          {"ctrl alt letter", "\x1b\x01", "1D 38 1E 9E B8 9D"},
          {"up", "\x1b[A", "E0 48 E0 C8"},
          {"application up", "\x1bOA", "E0 48 E0 C8"},
          {"alt shift O then a letter in the same read", "\x1bOx", "38 2A 18 98 AA B8 2D AD"},
          {"alt shift O then a space", "\x1bO ", "38 2A 18 98 AA B8 39 B9"},
          {"ctrl right", "\x1b[1;5C", "1D E0 4D E0 CD 9D"},
          {"shift end", "\x1b[1;2F", "2A E0 4F E0 CF AA"},
          {"home vt", "\x1b[1~", "E0 47 E0 C7"},
          {"delete", "\x1b[3~", "E0 53 E0 D3"},
          {"insert", "\x1b[2~", "E0 52 E0 D2"},
          {"page down", "\x1b[6~", "E0 51 E0 D1"},
          {"F1 ss3", "\x1bOP", "3B BB"},
          {"F3 tilde", "\x1b[13~", "3D BD"},
          {"F5", "\x1b[15~", "3F BF"},
          {"F10", "\x1b[21~", "44 C4"},
          {"F12", "\x1b[24~", "58 D8"},
          {"shift F2", "\x1b[1;2Q", "2A 3C BC AA"},
          {"linux console F2", "\x1b[[B", "3C BC"},
          {"back tab", "\x1b[Z", "2A 0F 8F AA"},
          {"keypad begin", "\x1b[E", "4C CC"},
          {"modifyOtherKeys ctrl+tab stroke", "\x1b[9;5u", "1D 0F 8F 9D"},
          {"ESC [ alone is alt+[", "\x1b[", "38 1A 9A B8"},
          {"e-acute as Alt + keypad 130", "\xc3\xa9", "38 4F CF 51 D1 52 D2 B8"},
          {"full block as Alt + keypad 219", "\xe2\x96\x88", "38 50 D0 4F CF 49 C9 B8"},
          {"ESC before a non-ASCII character is Esc, then the character", "\x1b\xc3\xa9",
           "01 81 38 4F CF 51 D1 52 D2 B8"},
          {"a character CP437 lacks is dropped", "\xe2\x82\xac" "a", "1E 9E"},
          {"focus report is no key", "\x1b[I", ""},
          {"runaway sequence dropped, typing goes on",
           "\x1b[" + std::string(100, '1') + "~a", "1E 9E"},
      },
      false);
}

TEST(KeyDecoderLegacy, SequenceSplitAcrossReads) {
  KeyDecoder d;
  DecodeOutput out;
  d.feed("\x1b", out);
  EXPECT_TRUE(d.pending());
  d.feed("[1;", out);
  EXPECT_TRUE(out.scan.empty());
  d.feed("2Ab", out);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(hex(out.scan), "2A E0 48 E0 C8 AA 30 B0");

  // A sequence too long for a key, cut between reads: the tail is not typed.
  DecodeOutput runaway;
  d.feed("\x1b[" + std::string(100, '1'), runaway);
  d.feed("11;2~a", runaway);
  EXPECT_EQ(hex(runaway.scan), "1E 9E");
}

TEST(KeyDecoderLegacy, TerminalReplies) {
  KeyDecoder d;
  DecodeOutput out = decode(d, "\x1b[?11u\x1b[?62;22c");
  ASSERT_TRUE(out.kitty_flags.has_value());
  EXPECT_EQ(*out.kitty_flags, 11u);
  EXPECT_TRUE(out.device_attributes);
  EXPECT_TRUE(out.scan.empty());

  DecodeOutput plain = decode(d, "\x1b[?1;2c");
  EXPECT_FALSE(plain.kitty_flags.has_value());
  EXPECT_TRUE(plain.device_attributes);
}

TEST(KeyDecoderPrefix, Commands) {
  run_table(
      {
          // Held long enough for the runtime's look at the shift state.
          {"alt + right shift", "\x1dr", "38 36 | B6 B8"},
          {"alt + left shift", "\x1dl", "38 2A | AA B8"},
          {"capital letter works too", "\x1dR", "38 36 | B6 B8"},
          {"two combinations, each held", "\x1dl\x1dr", "38 2A | AA B8 38 36 | B6 B8"},
          {"tap left shift", "\x1ds", "2A AA"},
          {"tap right shift", "\x1d" "d", "36 B6"},
          {"keypad 5", "\x1dk", "4C CC"},
          {"ctrl + break", "\x1d" "b", "1D E0 46 E0 C6 9D"},
          {"ctrl-] itself, by letter", "\x1d]", "1D 1B 9B 9D"},
          {"ctrl-] itself, twice", "\x1d\x1d", "1D 1B 9B 9D"},
          {"alt + keypad 65, ending key used up", "\x1d" "a65x", "38 4D CD 4C CC B8"},
          {"alt + keypad then typing goes on", "\x1d" "a7\rb", "38 47 C7 B8 30 B0"},
          {"held left shift is not wrapped again", "\x1dhA\x1dh", "2A 1E 9E AA"},
          {"held right shift", "\x1dja\x1dj", "36 1E 9E B6"},
          {"unknown letter does nothing", "\x1dz", ""},
      },
      false);
}

TEST(KeyDecoderPrefix, QuitAndNotice) {
  KeyDecoder d;
  DecodeOutput out;
  d.feed("\x1d", out);
  EXPECT_TRUE(d.prefix_armed());
  EXPECT_FALSE(out.notice.empty());
  d.feed("q", out);
  EXPECT_TRUE(out.quit);
  EXPECT_TRUE(out.scan.empty());
  EXPECT_FALSE(d.prefix_armed());
  // ? (and the unshifted key a kitty terminal reports) asks for the list of
  // prefix keys; nothing reaches the PC but the Shift of a legacy '?'.
  for (const char* keys : {"\x1d?", "\x1d/", "\x1b[93;5u\x1b[47;2u"}) {
    KeyDecoder k;
    DecodeOutput o;
    k.feed(keys, o);
    EXPECT_TRUE(o.show_keys) << keys;
    EXPECT_FALSE(o.quit) << keys;
  }
}

TEST(KeyDecoderKitty, EventsBecomeMakeAndBreak) {
  run_table(
      {
          {"press only", "\x1b[97u", "1E"},
          {"press and release", "\x1b[97u\x1b[97;1:3u", "1E 9E"},
          {"repeat repeats the make", "\x1b[97u\x1b[97;1:2u\x1b[97;1:2u\x1b[97;1:3u", "1E 1E 1E 9E"},
          {"release of a key never pressed", "\x1b[97;1:3u", ""},
          {"real shift around a letter",
           "\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u\x1b[57441;1:3u", "2A 1E 9E AA"},
          {"right shift alone", "\x1b[57447;2u\x1b[57447;1:3u", "36 B6"},
          {"right ctrl and alt carry E0", "\x1b[57448;5u\x1b[57449;7u\x1b[57449;5:3u\x1b[57448;1:3u",
           "E0 1D E0 38 E0 B8 E0 9D"},
          {"shift reported only in mods is made", "\x1b[97;2u", "2A 1E"},
          {"a shift that went away is released", "\x1b[97;2u\x1b[97;2:3u\x1b[98u", "2A 1E 9E AA 30"},
          {"enter and escape", "\x1b[13u\x1b[13;1:3u\x1b[27u\x1b[27;1:3u", "1C 9C 01 81"},
          {"arrow press and release", "\x1b[A\x1b[1;1:3A", "E0 48 E0 C8"},
          {"F5 press and release", "\x1b[15~\x1b[15;1:3~", "3F BF"},
          {"F1 letter form", "\x1b[P\x1b[1;1:3P", "3B BB"},
          {"keypad 0 and enter", "\x1b[57399u\x1b[57414u", "52 E0 1C"},
          {"keypad begin", "\x1b[57427u\x1b[57427;1:3u", "4C CC"},
          {"caps lock", "\x1b[57358u\x1b[57358;65:3u", "3A BA"},
          {"lock bits in mods ignored", "\x1b[97;65u", "1E"},
          {"pause is make-only", "\x1b[57362u\x1b[57362;1:3u", "E1 1D 45 E1 9D C5"},
          {"plain bytes still strokes", "a", "1E 9E"},
          {"non-ASCII key as Alt + keypad", "\x1b[233u\x1b[233;1:3u", "38 4F CF 51 D1 52 D2 B8"},
          {"prefix with ctrl held: ctrl goes up first",
           "\x1b[57442;5u\x1b[93;5u\x1b[93;5:3u\x1b[114;5u\x1b[114;5:3u\x1b[57442;1:3u",
           "1D 9D 38 36 | B6 B8"},
          {"alt + keypad with keypad digits",
           "\x1b[93;5u\x1b[97u\x1b[97;1:3u\x1b[57400u\x1b[57400;1:3u\x1b[50u\x1b[50;1:3u\x1b[32u",
           "38 4F CF 50 D0 B8"},
      },
      true);
}

TEST(KeyDecoderKitty, ReleaseAllLetsGoOfHeldKeys) {
  KeyDecoder d;
  d.set_kitty(true);
  DecodeOutput out = decode(d, "\x1b[57441;2u\x1b[97;2u\x1b[1;2A");
  EXPECT_EQ(hex(out.scan), "2A 1E E0 48");
  DecodeOutput rel;
  d.release_all(rel);
  EXPECT_EQ(hex(rel.scan), "E0 C8 AA 9E");
  DecodeOutput again;
  d.release_all(again);
  EXPECT_TRUE(again.scan.empty());
}
