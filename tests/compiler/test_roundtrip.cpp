// Compile, run in the runtime core, look at the variables.
#include <gtest/gtest.h>

#include "compile_helpers.h"
#include "pc/machine.h"
#include "runtime/runtime.h"

namespace kx::compiler::testing {
namespace {

class RoundTrip : public ::testing::Test {
 protected:
  pc::Machine machine;
  runtime::Runtime rt{machine, runtime::place_data_block(machine)};

  // Compiles and runs the source; the closing SUSPEND keeps the variables.
  void run(const std::string& source) {
    Compiled c = compile(source);
    ASSERT_EQ(c.result.errors, 0) << c.out.text;
    runtime::ProcedureImage image{c.result.image.code, c.result.image.strings};
    ASSERT_EQ(rt.run_request(image, nullptr), runtime::RunStatus::Started);
    rt.wake(0);
  }
};

TEST_F(RoundTrip, ExpressionsFollowPriorityAndParentheses) {
  // Numbers by first appearance in the generated steps: TMP0 0, then the
  // operands as they are met.
  run("A = 2 + 3 * 4\n"       // TMP0 0, TMP1 1, A 2
      "B = (2 + 3) * 4\n"     // B 3
      "C = 100 / 7 % 4 - 1\n" // C 4
      "D = 6 & 3 | 8 ^ 1\n"   // D 5
      "E = A - B - C\n");     // E 6
  EXPECT_EQ(rt.number(2), 14);
  EXPECT_EQ(rt.number(3), 20);
  EXPECT_EQ(rt.number(4), 100 / 7 % 4 - 1);
  EXPECT_EQ(rt.number(5), ((6 & 3) | 8) ^ 1);
  EXPECT_EQ(rt.number(6), 14 - 20 - (100 / 7 % 4 - 1));
}

TEST_F(RoundTrip, StringsAndStringStatements) {
  run("A$ = \"ab\" + \"cd\" + \"ef\"\n"  // TMP0$ s0, A$ s1
      "SS B$ A$ 1 3\n"                   // B$ s2
      "IS \"e\" A$ 0 N\n"                // N n0
      "LEN L A$\n"                       // L n1
      "ASC K B$\n"                       // K n2
      "CHR$ 65 C$\n"                     // C$ s3
      "D$ = N\n"                         // D$ s4
      "TOUPPER A$\n");
  EXPECT_EQ(rt.string_var(1), "ABCDEF");
  EXPECT_EQ(rt.string_var(2), "bcd");
  EXPECT_EQ(rt.number(0), 4);
  EXPECT_EQ(rt.number(1), 6);
  EXPECT_EQ(rt.number(2), 'b');
  EXPECT_EQ(rt.string_var(3), "A");
  EXPECT_EQ(rt.string_var(4), "4");
}

TEST_F(RoundTrip, BlocksLoopsAndProcedures) {
  run("I = 0\n"
      "S = 0\n"
      "REPEAT\n"
      "  I + 1\n"
      "  R = I % 2\n"
      "  IF R = 0\n"
      "    S + I\n"
      "  ELSE\n"
      "    S - 1\n"
      "  ENDIF\n"
      "UNTIL I >= 10\n"
      "CALL TWICE\n"
      "TWICE\n"
      "IF S > 1000 GOTO SKIP\n"
      "T = 1\n"
      "SKIP:\n"
      "GOTO DONE\n"
      "PROC TWICE\n"
      "  S * 2\n"
      "ENDPROC\n"
      "DONE:\n");
  // I 0, S 1, TMP0 2, R 3, T 4
  EXPECT_EQ(rt.number(0), 10);
  EXPECT_EQ(rt.number(1), (2 + 4 + 6 + 8 + 10 - 5) * 4);
  EXPECT_EQ(rt.number(4), 1);
}

TEST_F(RoundTrip, IndexedVariables) {
  run("DIM A(5)\n"
      "I = 0\n"
      "REPEAT\n"
      "  A(I) = I * I\n"
      "  I + 1\n"
      "UNTIL I = 5\n"
      "B = A(3) + A(4)\n");
  // A 0..4, I 5, TMP0 6, B 7
  EXPECT_EQ(rt.number(3), 9);
  EXPECT_EQ(rt.number(7), 25);
}

TEST_F(RoundTrip, IndexedStringsAndIndexedConditions) {
  run("DIM A$(3)\n"            // A$ s0..s2
      "I = 1\n"                // I n0
      "A$(I) = \"x\"\n"
      "B$ = A$(1) + \"y\"\n"   // TMP0$ s3, B$ s4
      "DIM N(3)\n"             // N n1..n3
      "N(2) = 7\n"
      "IF N(I) = 7 GOTO NO\n"   // N(1) is 0: no jump
      "IF N(2) = 7\n"
      "  R = 1\n"              // R n4
      "ENDIF\n"
      "NO:\n");
  EXPECT_EQ(rt.string_var(1), "x");
  EXPECT_EQ(rt.string_var(4), "xy");
  EXPECT_EQ(rt.number(3), 7);
  EXPECT_EQ(rt.number(4), 1);
}

TEST_F(RoundTrip, CommonVariablesComeFirst) {
  run("COMMON K S$\n"
      "X = 7\n"
      "K = X + 1\n"
      "S$ = \"kept\"\n");
  EXPECT_EQ(rt.number(0), 8);
  EXPECT_EQ(rt.string_var(0), "kept");
}

}  // namespace
}  // namespace kx::compiler::testing
