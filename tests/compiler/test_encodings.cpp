// Statement -> bytes, for the statements' documented forms and more.
#include <gtest/gtest.h>

#include "compile_helpers.h"
#include "compiler/disassemble.h"

namespace kx::compiler::testing {
namespace {

struct Golden {
  const char* source;
  const char* body;  // code from offset 1, without the closing SUSPEND RESTART
};

class Encoding : public ::testing::TestWithParam<Golden> {};

TEST_P(Encoding, CompilesToBytes) {
  const Golden& g = GetParam();
  Compiled c = compile(g.source);
  EXPECT_EQ(body_hex(c), g.body) << g.source << "\n" << c.out.text;
  // Every image ends with SUSPEND and RESTART.
  const auto& code = c.result.image.code;
  ASSERT_GE(code.size(), 5u);
  EXPECT_EQ(code[0], 0);
  EXPECT_EQ(hex(code, code.size() - 4), "09 10 16 00");
}

const Golden kAssignments[] = {
    {"X = 5", "0b 31 00 00 05 00"},
    {"X + 5", "0c 31 00 00 05 00"},
    {"X -1", "0c 31 00 00 ff ff"},
    {"X = 3 ; set X", "0b 31 00 00 03 00"},
    {"X = \\x1B", "0b 31 00 00 1b 00"},
    {"X = {X1b }", "0b 31 00 00 1b 00"},
    // Temporaries are entered when first compiled: TMP0 before X.
    {"X = X + 5", "0b 33 00 00 01 00 0c 31 00 00 05 00 0b 33 01 00 00 00"},
    {"A$ = \"ab\" + B$", "0b 20 00 00 00 00 0c 22 00 00 01 00 0b 22 02 00 00 00"},
    {"A = B + C * D",
     "0b 33 00 00 01 00 0e 33 00 00 02 00 0b 33 03 00 04 00 0c 33 03 00 00 00 0b 33 05 00 03 00"},
    {"A = (B + C) * D", "0b 33 00 00 01 00 0c 33 00 00 02 00 0e 33 00 00 03 00 0b 33 04 00 00 00"},
    {"A = B - C - D", "0b 33 00 00 01 00 0d 33 00 00 02 00 0d 33 00 00 03 00 0b 33 04 00 00 00"},
    {"A = B & C | D ^ E",
     "0b 33 00 00 01 00 10 33 00 00 02 00 3b 33 00 00 03 00 3c 33 00 00 04 00 0b 33 05 00 00 00"},
    {"A = B % 7 / 2", "0b 33 00 00 01 00 3a 31 00 00 07 00 0f 31 00 00 02 00 0b 33 02 00 00 00"},
    {"A$ = WINDOW 3", "0b a1 00 00 03 00"},
    {"A$(2) = \"x\"", "0b 60 00 00 00 00 02 00 01"},
    // Index operands: the operand's first, then the target's.
    {"A(I) = B(J)", "0b 77 01 00 0b 00 15 00 03 00 00 03"},
    {"A = B C", "0b 33 00 00 01 00"},
    {"A + B * C", "0b 33 00 00 01 00 0e 33 00 00 02 00 0b 33 03 00 04 00 0c 33 03 00 00 00"},
    {"PRINTIT", "05 10 01 00"},
    {"_DELAY = 3", "0b 31 fe ff 03 00"},
    {"KX1\nA = B + C", "0b 31 f1 ff 00 00 0b 33 00 00 01 00"},
    // A plain variable used later with an index keeps its one number.
    {"A = 1\nB = A(3)", "0b 31 00 00 01 00 0b 37 01 00 00 00 03 00 01"},
};
// Statements that fail emit nothing (or, where the statement says so, their
// instruction with what was read).
const Golden kAfterErrors[] = {
    {"IF A", ""},
    {"IF A\nSTOP", "07 10"},
    {"WE A", ""},
    {"GOTO", ""},
    {"DISPLAY", "03 00 00 00"},
    {"TYPE", ""},
    {"BEEP", "17 00 00 00"},
    {"ACCEPT", "25 00 00 00 00 00 00 00"},
    {"PEEK X", "1d 30 00 00 00 00"},
    {"COMMON A", "39 00 01 00 00 00"},
    {"STOP\nCOMMON A", "07 10"},
    // Six bytes of other code also end at offset 7: they are not a COMMON to grow.
    {"X = 5\nCOMMON A", "0b 31 00 00 05 00"},
};
INSTANTIATE_TEST_SUITE_P(AfterErrors, Encoding, ::testing::ValuesIn(kAfterErrors));
INSTANTIATE_TEST_SUITE_P(Assignments, Encoding, ::testing::ValuesIn(kAssignments));

const Golden kControlFlow[] = {
    {"IF A = 1 GOTO X", "0a 31 00 00 01 00 04 06 0f 00 04 0f 03 00"},
    {"IF A = 1\nSTOP\nELSE\nSTOP\nENDIF", "0a 31 00 00 01 00 04 06 11 00 07 10 04 0f 13 00 07 10"},
    {"IF A < = 3\nENDIF", "0a 31 00 00 03 00 04 04 0b 00"},
    {"IF A != 3\nENDIF", "0a 31 00 00 03 00 04 01 0b 00"},
    {"IF A GE 3\nENDIF", "0a 31 00 00 03 00 04 02 0b 00"},
    {"IF A B\nENDIF", "0a 33 00 00 01 00 04 06 0b 00"},
    {"IF WINDOW 2 CONTAINS \"OK\"\nENDIF", "0a 10 02 00 00 00 04 06 0b 00"},
    {"REPEAT\nUNTIL _TIME > 100", "0a 31 fb ff 64 00 04 03 01 00"},
    {"L: GOTO L", "04 0f 01 00"},
    {"GO TO L\nL:", "04 0f 05 00"},
    {"GOTO STOP\nSTOP: STOP", "04 0f 05 00 07 10"},
    {"CALL P\nP:", "05 10 05 00"},
    {"WHENEVER 'x' KEYED TYPE \"a\"", "14 00 0a 03 00 00 d9 ff 04 06 13 00 11 00 02 00 06 00"},
    {"WE A = 2\nEW", "14 00 0a 31 00 00 02 00 04 06 0f 00 06 00"},
    {"EVERY 5 SECS BEEP 1", "14 11 05 00 04 0f 0f 00 17 01 01 00 06 00"},
    {"EVERY N MINUTES\nENDWHEN", "14 23 00 00 04 0f 0b 00 06 00"},
    {"EVERY 3 BEEP 1", "14 01 03 00 04 0f 0f 00 17 01 01 00 06 00"},
    {"WHEN_USE\nEW", "30 00 04 ff 09 00 06 00"},
    {"WHENEXIT", "06 00"},
    {"EXIT", "06 10"},
    {"STOP", "07 10"},
    {"SUSPEND", "09 10"},
    {"RESTART", "16 00"},
    {"CANCEL", "15 ff 00 00"},
    {"W: WE A = 1\nEW\nCANCEL W", "14 00 0a 31 00 00 01 00 04 06 0f 00 06 00 15 fe 01 00"},
    {"PROC P\nENDPROC\nP", "04 0f 07 00 06 10 05 10 05 00"},
    {"DIM A(5)\nB = 1", "0b 31 05 00 01 00"},
    {"COMMON N S$\nX = 1", "39 00 01 00 01 00 0b 31 01 00 01 00"},
    {"COMMON N\nCOMMON A(3) S$\nX = 1", "39 00 04 00 01 00 0b 31 04 00 01 00"},
};
INSTANTIATE_TEST_SUITE_P(ControlFlow, Encoding, ::testing::ValuesIn(kControlFlow));

const Golden kKeyboardScreen[] = {
    {"TYPE \"abc\" X$ 5", "11 00 00 00 11 02 00 00 11 01 05 00"},
    {"SEND X$(3)", "11 06 00 00 03 00 01"},
    {"HIT '<LS>a<LS^>'", "22 00 00 00"},
    {"DISPLAY \"Hi\" N", "03 00 00 00 03 03 00 00"},
    {"D_ \"Hi\"", "03 00 00 00"},
    {"ACCEPT N 20 NOECHO", "26 03 00 00 01 00 14 00"},
    {"ACCEPT A$", "25 02 00 00 00 00 00 00"},
    {"ACCEPT A$ NOECHO", "26 02 00 00 00 00 00 00"},
    {"ACCEPT A$(I) L", "25 06 00 00 03 00 01 00 00 00 03"},
    {"WAIT 5", "08 09 05 00"},
    {"WAIT 18 TICKS", "08 05 12 00"},
    {"WAIT N SECS", "08 0b 00 00"},
    {"WAIT FOR X", "08 0b 00 00"},
    {"WAIT HIT", "08 09 d7 ff"},
    {"WAIT UNTIL 'x' HIT", "08 01 00 00 d7 ff"},
    {"WAIT UNTIL \"OK\" APPEARS IN WINDOW 1", "08 01 00 00 01 00"},
    {"WAIT UNTIL WINDOW 1 CONTAINS \"OK\"", "08 10 01 00 00 00"},
    {"WAIT UNTIL _TIME = 600", "14 02 0a 31 fb ff 58 02 04 06 0d 00"},
    {"WAIT UNTIL A$ = \"go\"", "14 02 0a 20 00 00 00 00 04 06 0d 00"},
    {"WINDOW 1 10 5 40 12", "12 01 01 01 01 01 01 00 0a 00 05 00 28 00 0c 00"},
    {"WINDOW 1 = A$", "0b 92 01 00 00 00"},
    {"WINDOW N = 2", "0b b1 00 00 02 00"},
    {"REMOVE", "2f 00"},
    {"BEEP 3", "17 01 03 00"},
    {"BEEP \"cde\"", "17 00 00 00"},
    {"PERMIT K$", "19 02 00 00"},
    {"PREVENT \"ab\"", "1a 00 00 00"},
    {"CAPTURE anything at all\nGET this too\nREM x\nREMARK y", ""},
};
INSTANTIATE_TEST_SUITE_P(KeyboardScreen, Encoding, ::testing::ValuesIn(kKeyboardScreen));

const Golden kStringSystemFile[] = {
    {"LEN N A$", "31 32 00 00 00 00"},
    {"ASC N \"A\"", "32 30 00 00 00 00"},
    {"CHR$ 65 A$", "33 12 41 00 00 00"},
    {"PEEK X 100", "1d 31 00 00 64 00"},
    {"POKE 1 2", "1e 11 01 00 02 00"},
    {"IN X 96", "1f 31 00 00 60 00"},
    {"OUT 1 97", "20 11 01 00 61 00"},
    {"INW X 96", "35 31 00 00 60 00"},
    {"OUTW X 96", "36 31 00 00 60 00"},
    {"PEEKW X 2", "37 31 00 00 02 00"},
    {"POKEW X 2", "38 31 00 00 02 00"},
    {"ASC_SCAN A$ B$", "23 22 00 00 01 00"},
    {"SCAN_ASC A$ B$", "24 22 00 00 01 00"},
    {"TOUPPER A$", "1b 02 00 00"},
    {"TOLOWER A$", "1c 02 00 00"},
    {"INT 33", "21 01 21 00"},
    {"F_RESET \"F\"", "3f 00 00 00"},
    {"SUBSTRIN A$ B$ 1 5", "18 02 02 01 01 00 00 00 01 00 01 00 05 00"},
    {"SUBSTRING A$ B$ 1 5", "18 02 02 01 01 00 00 00 01 00 01 00 05 00"},
    {"INSTRING \"C\" B$ 3 N", "3d 00 02 01 03 00 00 00 00 00 03 00 00 00"},
    {"IS \"C\" B$ 3 N", "3d 00 02 01 03 00 00 00 00 00 03 00 00 00"},
    {"DO \"A\" \"B\"", "34 00 80 00 00 00 00 00 02 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"DO F$", "34 28 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"READ 5 FILE \"F\" INTO R$ LENGTH 20", "27 01 00 02 00 01 05 00 00 00 00 00 01 00 14 00"},
    {"READ RECORD \"F\" R$", "27 00 00 02 00 00 ff ff 00 00 00 00 00 00 00 00"},
    {"WRITE \"F\" FROM C$ DELIMITER BY \",\"", "28 00 00 02 00 00 ff ff 00 00 00 00 ff ff 02 00"},
    {"WRITE \"F\" C$ SEPARATOR 9", "28 00 00 02 00 01 ff ff 00 00 00 00 ff ff 09 00"},
    {"CREATE \"F\"", "29 00 00 00 00 00"},
    {"CREATE \"F\" INDEXED", "29 00 00 00 ff ff"},
    {"CREATE \"F\" INDEX 4", "29 10 00 00 04 00"},
    {"CREATE \"F\" INDEX N", "29 30 00 00 00 00"},
    {"CONNECT", "2a 00"},
    {"DISCONNECT", "2a 80"},
    {"DISCONNE", "2a 80"},
    {"UNHOOK", "2b 00"},
    {"REBOOT", "3e 00"},
};
INSTANTIATE_TEST_SUITE_P(StringSystemFile, Encoding, ::testing::ValuesIn(kStringSystemFile));

TEST(Menu, ChoicesLinkTheChoiceList) {
  Compiled c = compile(
      "MENU 10 20 5 5 COL 31 BORDER 1 COL 112\n"
      "\"Yes\"\n"
      "\"No\"\n"
      "ENDMENU CHOICES\n"
      "CHOICE 1\n"
      "TYPE \"y\"\n"
      "CHOICE LINE 2\n"
      "TYPE \"n\"\n"
      "ENDCHOICE\n");
  EXPECT_EQ(c.result.errors, 0) << c.out.text;
  EXPECT_EQ(body_hex(c),
            "2c 01 01 01 01 01 01 01 0a 00 14 00 05 00 05 00 1f 00 01 00 70 00 "  // head
            "00 00 80 04 00 80 00 00 ff "                                         // items, end
            "04 0f 28 00 "                                                        // to the first CHOICE
            "04 0f 48 00 2d 01 01 00 36 00 11 00 07 00 "                          // choice 1
            "04 0f 48 00 2d 01 02 00 44 00 11 00 09 00 "                          // choice 2
            "04 0f 48 00 2e 01 24 00");                                           // ENDCHOICE
}

TEST(Menu, EndChoiceRemoveFlag) {
  struct Case { const char* end; const char* tail; };
  const Case cases[] = {
      {"ENDCHOIC", "2e 01 1e 00"},
      {"ENDCHOICE BEFORE", "2e 01 1e 00"},
      {"ENDCHOICE REMOVE BEFORE", "2e 01 1e 00"},
      {"ENDCHOICE AFTER", "2e 00 1e 00 2f 00"},
      {"ENDCHOICE REMOVE", "2e 00 1e 00 2f 00"},
  };
  for (const auto& k : cases) {
    Compiled c = compile(std::string("MENU 1 2 3 4 5 6 7\nEM CHOICES\n") + k.end);
    std::string body = body_hex(c);
    // head 01-16, end record 17-19, the menu's jump 1a-1d; .men1 = 1e.
    EXPECT_EQ(body.substr(body.size() - std::string(k.tail).size()), k.tail) << k.end << ": " << body;
    EXPECT_EQ(c.result.errors, 0) << k.end << "\n" << c.out.text;
  }
}

TEST(Menu, WindowWithMoreParametersIsAMenu) {
  Compiled c = compile("WINDOW 1 2 3 4 COL {x1F} BORDER 2 COL {x70}\n\"A  B\" 7\n\"C\"\nEW");
  EXPECT_EQ(c.result.errors, 0) << c.out.text;
  EXPECT_EQ(body_hex(c),
            "2c 01 01 01 01 01 01 01 01 00 02 00 03 00 04 00 1f 00 02 00 70 00 "
            "00 00 80 07 00 01 05 00 80 00 00 ff");
  EXPECT_EQ(string_at(c, 0), std::string("A \x02" "B"));
}

TEST(Menu, SpaceRunsAreStoredAsCounts) {
  struct Case { int spaces; std::string stored; };
  const Case cases[] = {
      {1, "a b"}, {2, "a \x02" "b"}, {31, "a \x1f" "b"}, {32, "a \x1f b"}, {40, "a \x1f \x09" "b"},
  };
  for (const auto& k : cases) {
    Compiled c = compile("MENU 1 2 3 4 5 6 7\n\"a" + std::string(static_cast<size_t>(k.spaces), ' ') + "b\"\nEM");
    EXPECT_EQ(string_at(c, 0), k.stored) << k.spaces;
  }
}

TEST(Menu, ItemIndexFollowsItsRecord) {
  Compiled c = compile("MENU 1 2 3 4 5 6 7\nA$(2) N\nEM");
  const auto& code = c.result.image.code;
  EXPECT_EQ(hex(code, 23, 35), "00 00 86 02 00 01 00 00 03 00 00 ff");
}

TEST(Strings, EqualConstantsShareOneOffset) {
  Compiled c = compile("TYPE \"abc\"\nTYPE \"bc\"\nTYPE \"abc\"");
  EXPECT_EQ(body_hex(c), "11 00 00 00 11 00 04 00 11 00 00 00");
  EXPECT_EQ(c.result.image.strings.size(), 7u);
}

TEST(Strings, LegacyModeEscapes) {
  Compiled c = compile("KX1\nTYPE \"~f0^m\\n\\x4142\\c3b~F1~a2\"\nKX2\nTYPE \"~f0^m\"");
  EXPECT_EQ(body_hex(c), "0b 31 f1 ff 00 00 11 00 00 00 11 00 0f 00");
  EXPECT_EQ(string_at(c, 0), std::string("\xff\x44\x0d\x0d\x0a" "AB\xff\x3b~F1\xff\x69"));
  EXPECT_EQ(string_at(c, 15), "~f0^m");
}

TEST(Image, EmptyProgramIsSuspendRestart) {
  Compiled c = compile("");
  EXPECT_EQ(hex(c.result.image.code), "00 09 10 16 00");
  EXPECT_NE(c.out.text.find("Total program length = 5 bytes"), std::string::npos);
  EXPECT_EQ(c.result.status, CompileResult::Status::Accepted);
}

TEST(Image, ForwardReferencesArePatchedAtTheLabel) {
  Compiled c = compile("GOTO LATER\nX = 1\nGOTO LATER\nLATER: STOP");
  EXPECT_EQ(body_hex(c), "04 0f 0f 00 0b 31 00 00 01 00 04 0f 0f 00 07 10");
  EXPECT_EQ(c.result.errors, 0);
}

TEST(Image, DisassemblyReadsBackTheCode) {
  Compiled c = compile("X = 5\nIF X > 2\nTYPE \"big{Enter}\"\nENDIF\nWAIT 2\nMENU 1 2 3 4 5 6 7\n\"a\" N(2)\nEM");
  std::vector<std::string> lines = disassemble(c.result.image.code, c.result.image.strings);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "0001: LET       n0, 5");
  EXPECT_EQ(lines[1], "0007: COMPARE   n0, 2");
  EXPECT_EQ(lines[2], "000d: JUMP      3 -> 0015");
  EXPECT_EQ(lines[3], "0011: TYPE      \"big{x0d}\"");
  EXPECT_EQ(lines[4], "0015: WAIT      2 secs");
  EXPECT_EQ(lines[5], "0019: MENU      1 2 3 4 5 6 7 |\"a\" n1[2]");
  EXPECT_EQ(lines[6], "003b: SUSPEND   10");
  EXPECT_EQ(lines[7], "003d: RESTART   0");
}

}  // namespace
}  // namespace kx::compiler::testing
