// Every message of the compiler, from a statement that provokes it, and the
// fatal stops.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>

#include "compile_helpers.h"

namespace kx::compiler::testing {
namespace {

struct Provoke {
  const char* source;
  const char* message;
};

class Message : public ::testing::TestWithParam<Provoke> {};

TEST_P(Message, IsReported) {
  const Provoke& p = GetParam();
  Compiled c = compile(p.source);
  const auto& e = c.out.errors;
  EXPECT_NE(std::find(e.begin(), e.end(), p.message), e.end()) << p.source << "\n" << c.out.text;
  EXPECT_NE(c.out.text.find(std::string("**** Error - ") + p.message), std::string::npos) << c.out.text;
  EXPECT_GE(c.result.errors, 1);
  EXPECT_NE(c.result.status, CompileResult::Status::Abandoned);
}

const Provoke kLexical[] = {
    {"TYPE \"abc", "Quote missing from string"},
    {"HIT 'abc", "Quote missing from Scan code list"},
    {"TYPE \"{Foo}\"", "'FOO' is not a valid key"},
    {"TYPE \"{Shift Home}\"", "'HOME' is not a valid Shift key"},
    {"TYPE \"{Ctrl 7}\"", "'7' is not a valid Ctrl key"},
    {"HIT '<FOO>'", "Invalid shift code (FOO)"},
};
INSTANTIATE_TEST_SUITE_P(Lexical, Message, ::testing::ValuesIn(kLexical));

const Provoke kStatements[] = {
    {"\"text\"", "Unrecognised statement"},
    {"TYPE X$(1", "Mismatched parenthesis"},
    {"L: STOP\nL: STOP", "Multiple definition of label L"},
    {"L = 1\nL: STOP", "Label L already used as a variable"},
    {"L: STOP\nL = 1", "Variable L already used as a label"},
    {"_TIMES = 1", "Unknown system variable '_TIMES'"},
    {"TYPE A$(", "Index missing"},
    {"TYPE A$(B$)", "Index must be numeric"},
    {"TYPE A$(B(1))", "Only single index allowed"},
    {"DIM A", "DIM operand 'A' is not an indexed variable"},
    {"DIM A(N)", "DIM size must be a numeric constant"},
    {"COMMON A(N)", "COMMON size must be a numeric constant"},
    {"STOP\nCOMMON A", "COMMON must be the first KXL statement"},
    {"X = 5\nCOMMON A", "COMMON must be the first KXL statement"},
};
INSTANTIATE_TEST_SUITE_P(Statements, Message, ::testing::ValuesIn(kStatements));

const Provoke kExpressions[] = {
    {"A = B C", "Invalid Operation"},
    {"A = B + + C", "Invalid Operation"},
    {"A = -B$", "Invalid Operation"},
    {"A = (B + C", "Mismatched Parenthesis"},
    {"A = ((((((((((((((((((((((((((((((((((((((((((((((((((((((B))))))))))))))))))))))))))))))))))))))))))))))))))))))",
     "Expression is too complicated"},
    {"X =", "Expression has no second operand"},
    {"A$ = WINDOW", "Expression has no second operand"},
};
INSTANTIATE_TEST_SUITE_P(Expressions, Message, ::testing::ValuesIn(kExpressions));

const Provoke kControl[] = {
    {"IF A\nENDIF", "Not enough operands for a comparison"},
    {"GOTO", "Nowhere to go to"},
    {"GO TO", "Nowhere to go to"},
    {"GOTO 5", "5 is an invalid label"},
    {"CALL", "Nowhere to call"},
    {"CALL \"x\"", "x is an invalid label"},
    {"CALL _TIME", "( _TIME ) system variable assignment error "},
    {"EVERY", "No time interval specified"},
    {"EVERY A$ BEEP 1", "Parameter to 'EVERY' must be numeric"},
    {"PROC", "No PROC name given"},
    {"PROC A$", "'A$' is not a valid PROC name"},
    {"ENDIF", "ELSE/ENDIF/ENDWHEN/UNTIL out of sequence"},
    {"UNTIL A = 1", "ELSE/ENDIF/ENDWHEN/UNTIL out of sequence"},
    {"EW", "ELSE/ENDIF/ENDWHEN/UNTIL out of sequence"},
    {"CANCEL 5", "5 is an invalid label"},
};
INSTANTIATE_TEST_SUITE_P(Control, Message, ::testing::ValuesIn(kControl));

const Provoke kKeyboardScreen[] = {
    {"TYPE", "Nothing to type"},
    {"SEND", "Nothing to type"},
    {"HIT", "Nothing to hit"},
    {"DISPLAY", "Nothing to display"},
    {"ACCEPT", "No accept parameter"},
    {"ACCEPT 5", "5 is invalid param for accept"},
    {"WAIT", "Nothing to wait for"},
    {"WAIT UNTIL WINDOW 1", "Incomplete WAIT statement"},
    {"WAIT A(2) \"x\"", "Indexed variable not allowed"},
    {"WINDOW", "Not enough parameters"},
    {"WINDOW 1 2 A$ 4 5", "All parameters must be numeric"},
    {"MENU 1 2 COL 3 4 5 6 7\nEM", "'COL' is in the wrong place"},
    {"MENU 1 2 3 BORDER 4 5 6 7\nEM", "'BORDER' is in the wrong place"},
    {"MENU 1 2 3 4 5 6 \"x\"\nEM", "All parameters must be numeric"},
    {"MENU 1 2 3\nEM", "Not enough menu parameters"},
    {"MENU 1 2 3 4 5 6 7\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n21\n22\n23\n24\n25\n26\nEM",
     "Too many menu lines"},
    {"MENU 1 2 3 4 5 6 7\nEM CHOICES\nCHOICE\nENDCHOICE", "No choice line number"},
    {"MENU 1 2 3 4 5 6 7\nEM CHOICES\nCHOICE \"a\"\nENDCHOICE", "Line number must be numeric"},
    {"MENU 1 2 3 4 5 6 7\nEM CHOICES\nCHOICE N(1)\nENDCHOICE", "Indexed variable not allowed"},
    {"BEEP", "No BEEP parameter"},
    {"PERMIT", "No PERMIT parameter"},
    {"PREVENT", "No PREVENT parameter"},
    {"PERMIT 5", "Parameter must be a string"},
};
INSTANTIATE_TEST_SUITE_P(KeyboardScreen, Message, ::testing::ValuesIn(kKeyboardScreen));

const Provoke kStringSystemFile[] = {
    {"TOUPPER", "No TOUPPER parameter"},
    {"TOLOWER", "No TOLOWER parameter"},
    {"TOUPPER N", "Parameter must be a string"},
    {"INT", "INT requires one parameter"},
    {"INT A$", "Parameter must be numeric"},
    {"F_RESET", "No file to Reset"},
    {"F_RESET 3", "Filename must be string"},
    {"PEEK X", "PEEK must have two parameters"},
    {"OUTW 1", "OUTW must have two parameters"},
    {"ASC_SCAN A$", "ASC_SCAN must have two parameters"},
    {"POKE A$ 1", "Params must be numeric"},
    {"LEN N", "'len' needs two operands"},
    {"LEN A$ N", "Operands for 'len' must be NUMBER STRING"},
    {"ASC A$ N", "Operands for 'asc' must be NUMBER STRING"},
    {"CHR$ A$ N", "Operands for 'chr$' must be NUMBER STRING"},
    {"SS A$ B$ 1", "Fewer than four substring/instring parameters"},
    {"SS A B$ 1 2", "First two params must be strings"},
    {"IS A$ B$ C$ 2", "Second two params must be numeric"},
    {"DO 5", "'5' is not a string operand"},
    {"READ", "No file to Access"},
    {"READ 5", "No file to Access"},
    {"READ FILE", "No file to Access"},
    {"WRITE 5 X$", "Filename must be a string"},
    {"WRITE \"F\"", "Nothing to read into"},
    {"READ \"F\" INTO", "Nothing to read into"},
    {"READ \"F\" R$ LENGTH", "No record size specified"},
    {"READ \"F\" R$ DELIMITED BY", "No delimiter specified"},
    {"READ \"F\" R$ SOMEHOW", "Unknown record option specified"},
    {"CREATE", "No file to Create"},
    {"CREATE 5", "Filename must be string"},
    {"CREATE \"F\" KEYED", "'KEYED' is not a recognised parameter"},
    {"CREATE \"F\" INDEX A$", "Index size must be numeric"},
};
INSTANTIATE_TEST_SUITE_P(StringSystemFile, Message, ::testing::ValuesIn(kStringSystemFile));

// An error's column is the token at fault where the compiler knows it,
// also inside expressions, whose parts it compiles from texts of its own.
TEST(Diagnostics, ErrorsPointAtTheTokenAtFault) {
  struct Case {
    const char* source;
    const char* place;  // LINE:COLUMN and the start of the message
  } cases[] = {
      {"X = Y + _FOO", "1:9 Unknown system variable '_FOO'"},
      {"X = = 3", "1:5 Invalid Operation"},
      {"X = 2 * (Y + 2", "1:9 Mismatched Parenthesis"},
      {"X = Y +", "1:7 Expression has no second operand"},
      {"\tX = Y +", "1:15 Expression has no second operand"},
      {"L1: Y = 2\nZ = 3 * L1", "2:9 Variable L1 already used as a label"},
      {"A(B$) = 3", "1:3 Index must be numeric"},
      {"X = 1 + A(B$)", "1:11 Index must be numeric"},
      {"X$ = \"abc", "1:6 Quote missing from string"},
      {"KX1\n  X = _FOO", "2:7 Unknown system variable '_FOO'"},
      {"SUBSTRIN A$ 1 B$ 2", "1:13 First two params must be strings"},
      {"SUBSTRIN A$ 1 B$ 2", "1:15 Second two params must be numeric"},
      {"LEN X 5", "1:7 Operands for 'len' must be NUMBER STRING"},
      {"LEN A$ B$", "1:5 Operands for 'len' must be NUMBER STRING"},
      {"DIM _FOO(3) 5", "1:5 Unknown system variable '_FOO'"},
      {"X = 1\n  GOTO NOWHERE", "2:8 Undefined label 'NOWHERE'"},
      {"  GOTO", "1:3 Nowhere to go to"},
  };
  for (const Case& c : cases) {
    Compiled out = compile(c.source);
    const auto& p = out.out.places;
    EXPECT_TRUE(std::any_of(p.begin(), p.end(), [&](const std::string& s) { return s.starts_with(c.place); }))
        << c.source << "\nwanted " << c.place << ", got:\n"
        << ::testing::PrintToString(p);
  }
}

TEST(Diagnostics, ClashIsShownButNotCounted) {
  Compiled c = compile("TIME = 1");
  EXPECT_EQ(c.result.errors, 0);
  EXPECT_EQ(c.result.status, CompileResult::Status::Accepted);
  ASSERT_EQ(c.out.warnings.size(), 1u);
  EXPECT_EQ(c.out.warnings[0], "'TIME' - Name clashes with system variable");
  EXPECT_NE(c.out.text.find("**** Error - 'TIME' - Name clashes with system variable"), std::string::npos);
  EXPECT_EQ(body_hex(c), "0b 31 00 00 01 00");
}

TEST(Diagnostics, SystemVariablesMakeNoEntry) {
  Compiled c = compile("_TIME = 1\n_PROMPT$ = \"?\"\n_KEYBOAR = 1\nX = 2");
  EXPECT_EQ(body_hex(c), "0b 31 fb ff 01 00 0b 20 b6 ff 00 00 0b 31 b4 ff 01 00 0b 31 00 00 02 00");
  EXPECT_NE(c.out.text.find("Variables & Labels defined = 1 (max 300)"), std::string::npos);
}

// Looking ahead for the rest of a line (IF, ELSE, WHENEVER, EVERY's unit
// words, WINDOW's further tokens) must not report a token's error twice.
TEST(Diagnostics, LookAheadReportsNothingTwice) {
  struct Case { const char* source; const char* message; };
  const Case cases[] = {
      {"IF A = 1 \"abc\nENDIF", "Quote missing from string"},
      {"IF A = 1\nELSE \"{Foo}\"\nENDIF", "'FOO' is not a valid key"},
      {"WE A = 1 'x\nEW", "Quote missing from Scan code list"},
      {"EVERY 5 'x\nEW", "Quote missing from Scan code list"},
      {"EVERY 5 SECS \"{Foo}\"", "'FOO' is not a valid key"},
  };
  for (const auto& k : cases) {
    Compiled c = compile(k.source);
    EXPECT_EQ(std::count(c.out.errors.begin(), c.out.errors.end(), k.message), 1) << k.source << "\n" << c.out.text;
  }
}

TEST(Diagnostics, ErrorLineIsShownWithoutListing) {
  Compiled c = compile("X = 1\nGOTO\n");
  EXPECT_NE(c.out.text.find("L 2: GOTO\n**** Error - Nowhere to go to\n"), std::string::npos) << c.out.text;
  ASSERT_EQ(c.out.error_lines.size(), 1u);
  EXPECT_EQ(c.out.error_lines[0], 2);
}

TEST(Diagnostics, ContinueQuestion) {
  Compiled one = compile("GOTO");
  EXPECT_NE(one.out.text.find(" 1 error was detected, do you want to continue ?\a"), std::string::npos);
  EXPECT_EQ(one.result.status, CompileResult::Status::GivenUp);

  Compiled two = compile("GOTO\nCALL");
  EXPECT_NE(two.out.text.find(" 2 errors were detected, do you want to continue ?\a"), std::string::npos);

  Compiled yes;
  yes.out.answer = 'Y';
  CompileSettings s;
  yes.result = compile_procedure("GOTO", s, yes.out);
  EXPECT_EQ(yes.result.status, CompileResult::Status::Accepted);
}

TEST(Diagnostics, UndefinedLabelsAreErrors) {
  Compiled c = compile("GOTO NOWHERE\nIF A = 1\nREPEAT\nWE B = 1\nPROC P\nMENU 1 2 3 4 5 6 7\nEM CHOICES\nCHOICE 1");
  const std::string& t = c.out.text;
  EXPECT_NE(t.find("Undefined labels:\n'NOWHERE' at location 0003 line 1\n"), std::string::npos) << t;
  EXPECT_NE(t.find("'.eif0' at location 000d line 2 (Missing ENDIF)"), std::string::npos) << t;
  EXPECT_NE(t.find("(Missing ENDWHEN)"), std::string::npos);
  EXPECT_NE(t.find("(Missing ENDPROC)"), std::string::npos);
  EXPECT_NE(t.find("(Missing CHOICE or ENDCHOICE)"), std::string::npos);
  EXPECT_EQ(c.result.errors, 6) << t;
  // A REPEAT without UNTIL leaves nothing open: its label is defined at the loop start.
  Compiled u = compile("UNTIL A = 1");
  EXPECT_NE(u.out.text.find("'.rep0' at location 0009 line 1 (Missing REPEAT or UNTIL)"), std::string::npos)
      << u.out.text;
}

TEST(Diagnostics, MismatchedBlockKindsLeaveLabelsOpen) {
  Compiled c = compile("IF A = 1\nUNTIL B = 2");
  EXPECT_NE(c.out.text.find("(Missing REPEAT or UNTIL)"), std::string::npos) << c.out.text;
}

// ---- fatal stops

std::string repeat_lines(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line + "\n";
  return s;
}

TEST(FatalStop, AbandonsTheCompilation) {
  std::string labels;
  for (int i = 0; i < 301; ++i) labels += fmt::format("L{}:\n", i);
  std::string strings;
  for (int i = 0; i < 120; ++i) strings += "TYPE \"" + std::to_string(i) + std::string(110, 'x') + "\"\n";
  struct Case { std::string source; const char* message; };
  const Case cases[] = {
      {labels, "Fatal error - Too many symbols\a\a\a"},
      {"DIM A(250)", "Fatal error - More than 200 numeric variables"},
      {"DIM A$(199)\nB$ = \"\"", "Fatal error - More than 200 string variables"},
      {repeat_lines("GOTO X", 202), "Fatal error - Too many symbol references"},
      {repeat_lines("REPEAT", 52), "Fatal error - IF/REPEAT nesting too deep"},
      {strings, "Fatal error, Too much string data "},
  };
  for (const auto& k : cases) {
    Compiled c = compile(k.source);
    EXPECT_EQ(c.result.status, CompileResult::Status::Abandoned) << k.message;
    EXPECT_NE(c.out.text.find(std::string("\n") + k.message + "\n"), std::string::npos) << k.message;
    EXPECT_EQ(c.out.pauses, 1) << k.message;
    EXPECT_EQ(c.out.text.find("Compilation completed"), std::string::npos) << k.message;
  }
}

TEST(FatalStop, LimitsThemselvesStillCompile) {
  std::string labels;
  for (int i = 0; i < 300; ++i) labels += fmt::format("L{}:\n", i);
  EXPECT_EQ(compile(labels).result.status, CompileResult::Status::Accepted);
  EXPECT_EQ(compile("DIM A(199)").result.status, CompileResult::Status::Accepted);
  EXPECT_EQ(compile(repeat_lines("GOTO X", 201) + "X:").result.status, CompileResult::Status::Accepted);
  EXPECT_EQ(compile(repeat_lines("REPEAT", 51) + repeat_lines("UNTIL A = 1", 51)).result.status,
            CompileResult::Status::Accepted);
}

TEST(FatalStop, TooMuchCodeGivesUpUnlessEsc) {
  const std::string big = repeat_lines("X = 1", 2100);
  Compiled c = compile(big);
  EXPECT_EQ(c.result.status, CompileResult::Status::GivenUp);
  EXPECT_NE(c.out.text.find("\nFatal error - Too much code generated \a\a\a\n"), std::string::npos);
  // Nothing was written past the code area's room.
  EXPECT_LE(c.result.image.code.size(), 12499u);

  Compiled esc;
  esc.out.quit_at_pause = true;
  CompileSettings s;
  esc.result = compile_procedure(big, s, esc.out);
  EXPECT_EQ(esc.result.status, CompileResult::Status::Abandoned);
}

TEST(FatalStop, CodeNeverOverwritesStrings) {
  // A menu whose item lines run past the room: every string stays intact.
  std::string src;
  for (int i = 0; i < 95; ++i) src += "TYPE \"" + std::to_string(i) + std::string(118, 's') + "\"\n";
  src += "MENU 1 2 3 4 5 6 7\n";
  for (int l = 0; l < 25; ++l) src += repeat_lines("1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 3", 1);
  src += "EM\n";
  Compiled c = compile(src);
  EXPECT_NE(c.out.text.find("Too much code generated"), std::string::npos) << c.out.text.substr(0, 300);
  const auto& s = c.result.image.strings;
  size_t p = 0;
  for (int i = 0; i < 95; ++i) {
    std::string expect = std::to_string(i) + std::string(118, 's');
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(s.data() + p)), expect) << i;
    p += expect.size() + 1;
  }
}

}  // namespace
}  // namespace kx::compiler::testing
