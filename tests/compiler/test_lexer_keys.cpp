// Key-name groups, scan-code lists, the recorder's writers, and the lexical
// rules that show in the strings a statement stores.
#include <gtest/gtest.h>

#include <deque>

#include "compile_helpers.h"
#include "compiler/keynames.h"

namespace kx::compiler::testing {
namespace {

std::string group(const std::string& text, std::vector<std::string>* errors = nullptr) {
  std::string out;
  read_key_name_group(text, 0, out, [&](const std::string& m) {
    if (errors) errors->push_back(m);
  });
  return out;
}

std::string list(const std::string& body, std::vector<std::string>* errors = nullptr, bool* closed = nullptr) {
  std::string out;
  bool c = false;
  read_scan_code_list("'" + body, 0, out, c, [&](const std::string& m) {
    if (errors) errors->push_back(m);
  });
  if (closed) *closed = c;
  return out;
}

TEST(KeyNameGroup, Words) {
  struct Case { const char* text; std::string bytes; };
  const Case cases[] = {
      {"{Ctrl Z}", "\x1a"},
      {"{ctrl z}", "\x1a"},
      {"{Home End}", "\xff\x47\xff\x4f"},
      {"{K3B}", "\xff\x3b"},
      {"{X414243}", "ABC"},
      {"{X41424}", "AB"},
      {"{n}", "\r\n"},
      {"{r}", "\r"},
      {"{Enter Esc Tab BkSp Newline}", "\r\x1b\t\b\n"},
      {"{LBrace RBrace DQuote}", "{}\""},
      {"{F1 F10 BackTab}", "\xff\x3b\xff\x44\xff\x0f"},
      {"{PgUp PgDn Ins Del Up Down Left Right}", "\xff\x49\xff\x51\xff\x52\xff\x53\xff\x48\xff\x50\xff\x4b\xff\x4d"},
      {"{Shift F1}{Shift F10}", "\xff\x54"},
      {"{Ctrl F1 Ctrl PrtSc Ctrl Home Ctrl PgUp Ctrl Enter Ctrl 2}", "\xff\x5e\xff\x72\xff\x77\xff\x84\n\xff\x03"},
      {"{Alt F1 Alt 1 Alt = Alt Q Alt A Alt M}", "\xff\x68\xff\x78\xff\x83\xff\x10\xff\x1e\xff\x32"},
      {"{Alt Tab}", ""},
      {"{Scan ??}", ""},
      {"{Scan 59}", "\xff\x3b"},
      {"{}", ""},
  };
  for (const auto& k : cases) {
    std::vector<std::string> errors;
    EXPECT_EQ(group(k.text, &errors), k.bytes) << k.text;
    EXPECT_TRUE(errors.empty()) << k.text << ": " << (errors.empty() ? "" : errors[0]);
  }
}

TEST(KeyNameGroup, Errors) {
  struct Case { const char* text; const char* message; };
  const Case cases[] = {
      {"{Shift Home}", "'HOME' is not a valid Shift key"},
      {"{Ctrl 5}", "'5' is not a valid Ctrl key"},
      {"{Foo}", "'FOO' is not a valid key"},
  };
  for (const auto& k : cases) {
    std::vector<std::string> errors;
    EXPECT_EQ(group(k.text, &errors), "") << k.text;
    ASSERT_EQ(errors.size(), 1u) << k.text;
    EXPECT_EQ(errors[0], k.message);
  }
}

TEST(KeyNameGroup, InsideALiteral) {
  Compiled c = compile("TYPE \"ab{Enter}c{K3B} x\" \"{Home\"");
  EXPECT_EQ(string_at(c, 0), "ab\rc\xff\x3b x");
  EXPECT_EQ(string_at(c, 9), "\xff\x47");
  EXPECT_EQ(c.result.errors, 0) << c.out.text;
}

TEST(ScanCodeList, Characters) {
  EXPECT_EQ(list("aA1!2@6^0)'"), "\x1e\x1e\x02\x02\x03\x03\x07\x07\x0b\x0b");
  EXPECT_EQ(list(" -_=+[{]};:\"`~\\|,./?'"),
            "\x39\x0c\x0c\x0d\x0d\x1a\x1a\x1b\x1b\x27\x27\x28\x29\x29\x2b\x2b\x33\x34\x35\x35");
  EXPECT_EQ(list(std::string("\x08\x09\x0d\x1b\x7f\x01\x1a'")), "\x0e\x0f\x1c\x01\x53\x1e\x2c");
}

TEST(ScanCodeList, Groups) {
  struct Case { const char* body; std::string bytes; };
  const Case cases[] = {
      {"<LS>a<LS^>'", "\x2a\x1e\xaa"},
      {"<CTRL ALT>x<US>'", "\x1d\x38\x2d\xb8\x9d"},
      {"<A>x<A^><US>'", "\x38\x2d\xb8"},
      {"<Ctrl>A<Ctrl^>'", "\x1d\x1e\x9d"},
      {"<Ext Del>'", "\xe0\x53"},
      {"<{x41} F12 K- K+ K* SHIFT ANY>'", "\x41\x58\x4a\x4e\x37\xfd\xf9"},
      {"<RS LS C A>x<UNSHIFT>'", std::string("\x36\x2a\x1d\x38\x2d\xb8\x9d\xb6\xaa")},
      {"<ENTER'", "\x1c"},
  };
  for (const auto& k : cases) {
    std::vector<std::string> errors;
    bool closed = false;
    EXPECT_EQ(list(k.body, &errors, &closed), k.bytes) << k.body;
    EXPECT_TRUE(closed) << k.body;
    EXPECT_TRUE(errors.empty()) << k.body;
  }
  std::vector<std::string> errors;
  EXPECT_EQ(list("<FOO>'", &errors), "");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Invalid shift code (FOO)");
  bool closed = true;
  list("abc", nullptr, &closed);
  EXPECT_FALSE(closed);
}

TEST(ScanCodeList, SemicolonInsideIsNotAComment) {
  Compiled c = compile("HIT ';x'");
  EXPECT_EQ(string_at(c, 0), "\x27\x2d");
}

TEST(TypedKeyWriter, Forms) {
  struct Case { uint8_t ch, scan; const char* text; };
  const Case cases[] = {
      {0xFF, 0x3B, "{F1}"},       {1, 0x1E, "{Ctrl A}"},         {'"', 0x28, "{DQuote}"},
      {0xFF, 3, "{Ctrl 2}"},      {0xFF, 15, "{BackTab}"},        {0xFF, 16, "{Alt Q}"},
      {0xFF, 50, "{Alt M}"},      {0xFF, 71, "{Home}"},           {0xFF, 74, "{ }"},
      {0xFF, 83, "{Del}"},        {0xFF, 84, "{Shift F1}"},       {0xFF, 103, "{Ctrl F10}"},
      {0xFF, 104, "{Alt F1}"},    {0xFF, 119, "{Ctrl Home}"},     {0xFF, 120, "{Alt 1}"},
      {0xFF, 131, "{Alt =}"},     {0xFF, 132, "{Ctrl PgUp}"},     {0xFF, 1, "{Scan 1}"},
      {0xFF, 200, "{Scan 200}"}, {0xFF, 26, "{Scan 26}"}, {0xFF, 55, "{Scan 55}"},
      {0xFF, 69, "{Scan 69}"},  {8, 0x0E, "{BkSp}"},            {9, 0x0F, "{Tab}"},
      {10, 0x1C, "{Newline}"},    {13, 0x1C, "{Enter}"},          {27, 1, "{Esc}"},
      {'{', 0x1A, "{LBrace}"},    {'}', 0x1B, "{RBrace}"},        {'a', 0x1E, "a"},
  };
  for (const auto& k : cases) EXPECT_EQ(write_typed_key(k.ch, k.scan), k.text) << int(k.scan);
}

TEST(TypedKeyWriter, ReadsBackAsTheSameKey) {
  for (int s = 1; s < 256; ++s) {
    std::string t = write_typed_key(0xFF, static_cast<uint8_t>(s));
    if (t == "{ }") continue;  // the keypad codes 74, 76 and 78
    std::vector<std::string> errors;
    std::string bytes = group(t, &errors);
    EXPECT_EQ(bytes, std::string("\xff") + static_cast<char>(s)) << t;
  }
}

TEST(ScanByteWriter, Texts) {
  // The writer's text reads back as the bytes it was given (make codes and shift releases).
  ScanByteWriter w;
  std::string out;
  for (uint8_t b : {0x1D, 0x1E, 0x9E, 0x9D, 0x00}) w.write(b, out);
  EXPECT_EQ(out, "<Ctrl>A<Ctrl^>");
  EXPECT_EQ(list(out + "'"), "\x1d\x1e\x9d");
  out.clear();
  w.reset();
  for (uint8_t b : {0xE0, 0x53, 0x00}) w.write(b, out);
  EXPECT_EQ(out, "<Ext Del>");
  EXPECT_EQ(list(out + "'"), "\xe0\x53");
  out.clear();
  w.reset();
  for (uint8_t b : {0x2A, 0x10, 0x90, 0xAA, 0x59, 0x39, 0x1C, 0x00}) w.write(b, out);
  EXPECT_EQ(out, "<LShift>Q<LShift^ {x59}> <Enter>");
  EXPECT_EQ(list(out + "'"), "\x2a\x10\xaa\x59\x39\x1c");
}

class ScriptedCapture : public KeyCaptureIo {
 public:
  explicit ScriptedCapture(std::deque<int> bytes) : bytes_(std::move(bytes)) {}
  int read_raw_byte() override {
    if (bytes_.empty()) return -1;
    int b = bytes_.front();
    bytes_.pop_front();
    return b;
  }
  void show_text(std::string_view t) override { shown = std::string(t); }
  void show_error(std::string_view t) override { errors.emplace_back(t); }
  void error_beep() override { ++beeps; }
  std::string shown;
  std::vector<std::string> errors;
  int beeps = 0;

 private:
  std::deque<int> bytes_;
};

TEST(KeyCapture, CtrlAltDel) {
  ScriptedCapture io({0x1D, 0x38, 0xE0, 0x53, 0xD3, 0xB8, 0x9D, 0x1C});
  auto r = capture_key_combination(io);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "<Ctrl Alt Ext Del>");
  EXPECT_EQ(list(*r + "'"), "\x1d\x38\xe0\x53");
}

TEST(KeyCapture, SpaceMakesEnterTheMainKey) {
  ScriptedCapture io({0x1D, 0x39, 0x1C, 0x1C});
  auto r = capture_key_combination(io);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "<Ctrl Enter>");
}

TEST(KeyCapture, ErrorsStartAgain) {
  ScriptedCapture io({0x1E, 0x1D, /* shift after main key */ 0x1E, 0x30, /* second main key */ 0x2D, 0x1C});
  auto r = capture_key_combination(io);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "X");
  ASSERT_EQ(io.errors.size(), 2u);
  EXPECT_EQ(io.errors[0], " Error - Shift keys must come first. Please try again");
  EXPECT_EQ(io.errors[1], " Error - only one non-shift key allowed. Please try again");
  EXPECT_EQ(io.beeps, 2);
}

TEST(KeyCapture, EscGivesUpWhenNothingWasRecorded) {
  ScriptedCapture io({0x01});
  EXPECT_FALSE(capture_key_combination(io));
}

TEST(Lexer, LinesAndTokens) {
  // 200 characters: the first 129 are kept.
  Compiled longline = compile("TYPE \"" + std::string(200, 'a') + "\"");
  EXPECT_EQ(string_at(longline, 0), std::string(123, 'a'));
  // TAB stops every 8 columns; CR is ignored.
  Compiled tabs = compile("TYPE \"a\tb\"\r\n");
  EXPECT_EQ(string_at(tabs, 0), "a b");
  // A name keeps 8 characters: both are the same variable.
  Compiled names = compile("ABCDEFGHIJ = 1\nABCDEFGHXY = 2");
  EXPECT_EQ(body_hex(names), "0b 31 00 00 01 00 0b 31 00 00 02 00");
  // 5SECS is the number 5 followed by a name; A-1 is A followed by -1.
  Compiled num = compile("WAIT 5SECS\nA-1");
  EXPECT_EQ(body_hex(num), "08 09 05 00 0c 31 00 00 ff ff");
  // A byte 0xC1 counts as the letter A.
  Compiled high = compile("\xc1 = 1");
  EXPECT_EQ(body_hex(high), "0b 31 00 00 01 00");
  // 16-bit wrap-around of numbers.
  Compiled wrap = compile("X = 65537\nY = -32768");
  EXPECT_EQ(body_hex(wrap), "0b 31 00 00 01 00 0b 31 01 00 00 80");
}

TEST(Lexer, TabInColumnThreeIsFiveSpaces) {
  Compiled l = compile("REM\tx", {true, false, false});
  EXPECT_NE(l.out.text.find("   1 0001: REM     x"), std::string::npos) << l.out.text;
  Compiled l0 = compile("\tREM", {true, false, false});
  EXPECT_NE(l0.out.text.find("   1 0001:         REM"), std::string::npos) << l0.out.text;
}

}  // namespace
}  // namespace kx::compiler::testing
