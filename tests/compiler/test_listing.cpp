// The listing: source lines, the Debug lines, the reports, pagination and
// the printer echo.
#include <gtest/gtest.h>

#include "compile_helpers.h"

namespace kx::compiler::testing {
namespace {

TEST(Listing, DebugListingGolden) {
  Compiled c = compile(
      "START: A = B + 2 * C\n"
      "IF A > 10\n"
      "  TYPE \"big{Enter}\" N$(2)\n"
      "ELSE\n"
      "  D_ \"a string that is long enough to need a second line in the list of strings 0123456789\"\n"
      "ENDIF\n"
      "GOTO START\n"
      "TYPE \"{F1}\"\n"
      , {false, false, true});
  EXPECT_EQ(c.out.text,
      "    0\n"
      "   1 0001: START: A = B + 2 * C\n"
      "     1   : EXPRESSION\t:-  tmp0 = 2 \n"
      "     7   : EXPRESSION\t:-  tmp0 * C\n"
      "     d   : EXPRESSION\t:-  tmp1 = B \n"
      "     13  : EXPRESSION\t:-  tmp1 + tmp0\n"
      "     19  : EXPRESSION\t:-  A  = tmp1\n"
      "     0001>0b 31 00 00 02 00 0e 33 00 00 01 00 0b 33 02 00 03 00 0c 33 \n"
      "     0015>02 00 00 00 0b 33 04 00 02 00 \n"
      "   2 001f: IF A > 10\n"
      "     0025>     jump LE .eif0\n"
      "     001f>0a 31 04 00 0a 00 04 03 07 00 \n"
      "   3 0029:   TYPE \"big{Enter}\" N$(2)\n"
      "     0029>11 00 00 00 11 06 00 00 02 00 01 \n"
      "   4 0034: ELSE\n"
      "     0034>     jump  .eif1\n"
      "     0038> .eif0:\n"
      "     0034>04 0f 09 00 \n"
      "   5 0038:   D_ \"a string that is long enough to need a second line in the list of strings 0123456789\"\n"
      "     0038>03 00 05 00 \n"
      "   6 003c: ENDIF\n"
      "     003c> .eif1:\n"
      "   7 003c: GOTO START\n"
      "     003c>     jump  START\n"
      "     003c>04 0f 01 00 \n"
      "   8 0040: TYPE \"{F1}\"\n"
      "     0040>11 00 5a 00 \n"
      "Name       Line Addr./Index   Attributes\n"
      "START         1  0001..........Defined label\n"
      "TMP0          1         000....Numeric variable\n"
      "C             1         001....Numeric variable\n"
      "TMP1          1         002....Numeric variable\n"
      "B             1         003....Numeric variable\n"
      "A             1         004....Numeric variable\n"
      ".eif0         4  0038..........Defined local label\n"
      "N$            3         000....String variable (indexed)\n"
      ".eif1         6  003c..........Defined local label\n"
      "Variables & Labels defined = 9 (max 300)\n"
      "Code generated:\n"
      "0000:  00 0b 31 00 00 02 00 0e  - 33 00 00 01 00 0b 33 02 \n"
      "0010:  00 03 00 0c 33 02 00 00  - 00 0b 33 04 00 02 00 0a \n"
      "0020:  31 04 00 0a 00 04 03 38  - 00 11 00 00 00 11 06 00 \n"
      "0030:  00 02 00 01 04 0f 3c 00  - 03 00 05 00 04 0f 01 00 \n"
      "0040:  11 00 5a 00 09 10 16 00 \n"
      "Total program length = 72 bytes\n"
      "The following strings were declared:\n"
      "0000: big{x0d00}\n"
      "0005: a string that is long enough to need a second line in the list of strin\n"
      "004c: gs 0123456789{x00}\n"
      "005a: {xff3b00}\n"
      "Total text string length = 93 bytes\n"
      "Free space = 12334 bytes\n"
      "Compilation completed\n"
      );
}

TEST(Listing, FirstStatementCodeLine) {
  Compiled c = compile("X = 5", {false, false, true});
  EXPECT_NE(c.out.text.find("   1 0001: X = 5\n     0001>0b 31 00 00 05 00 \n"), std::string::npos) << c.out.text;
  EXPECT_NE(c.out.text.find("X             1         000....Numeric variable\n"), std::string::npos);
}

TEST(Listing, StringDisplayForm) {
  Compiled c = compile("TYPE \"ab{Enter}\" \"{Home}x\" \"~\"", {false, false, true});
  EXPECT_NE(c.out.text.find("0000: ab{x0d00}\n0004: {xff47}x{x00}\n0008: ~{x00}\n"), std::string::npos) << c.out.text;
}

TEST(Listing, ControlCharactersShowAsDots) {
  Compiled c = compile("REM a\x01" "b\x1f" "c", {true, false, false});
  EXPECT_NE(c.out.text.find("   1 0001: REM a.b.c\n"), std::string::npos) << c.out.text;
}

class PagedOutput : public CaptureOutput {
 public:
  int page_rows() const override { return 10; }
};

TEST(Listing, PaginationPausesEveryRowsLessTwoLines) {
  std::string src;
  for (int i = 0; i < 20; ++i) src += "REM\n";
  PagedOutput out;
  CompileSettings s;
  s.listing.list = true;
  compile_procedure(src, s, out);
  // 1 + 20 listing lines + 5 report lines, a pause after every 8.
  EXPECT_EQ(out.pauses, 3);

  PagedOutput quiet;
  s.listing.list = false;
  compile_procedure(src, s, quiet);
  EXPECT_EQ(quiet.pauses, 0);

  PagedOutput quit;
  quit.quit_at_pause = true;
  s.listing.list = true;
  EXPECT_EQ(compile_procedure(src, s, quit).status, CompileResult::Status::Abandoned);
}

class PrinterOutput : public CaptureOutput {
 public:
  std::string printed;
  int form_feeds = 0;
  void printer_write(std::string_view t) override { printed += t; }
  void printer_new_line() override { printed += "\n"; }
  void printer_form_feed() override { ++form_feeds; }
};

TEST(Listing, PrintEchoesToThePrinter) {
  std::string src;
  for (int i = 0; i < 70; ++i) src += "REM\n";
  PrinterOutput out;
  CompileSettings s;
  s.listing.print = true;
  compile_procedure(src, s, out);
  EXPECT_EQ(out.printed, out.text);
  EXPECT_EQ(out.form_feeds, 2);  // after 60 lines, and at the end of the reports
}

}  // namespace
}  // namespace kx::compiler::testing
