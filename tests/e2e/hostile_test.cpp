// Procedures that try to wedge or end the machine: the session goes on and
// the run ends when its time is up.
#include "tests/e2e/e2e.h"

namespace {

using kxe2e::Session;

// A procedure that computes for ever without waiting: run_for still comes
// back, at the time asked for.
TEST(Hostile, ALoopWithoutWaitsEndsWithTheRun) {
  Session s("busy");
  ASSERT_TRUE(s.procedure("P", "N = 0\nREPEAT\n  N = N + 1\nUNTIL 1 = 0\n")) << s.errors;
  ASSERT_TRUE(s.command("INKIT P"));
  const double t0 = s.h.seconds();
  s.run(5);
  EXPECT_NEAR(s.h.seconds(), t0 + 5, 0.01);
}

// INT 21 terminate and stay-resident calls and INT 20 / 27 from a
// procedure: no program of its own to end, so DOS refuses them with carry
// set and AX = 1, and the procedure goes on.
TEST(Hostile, EndCallsFromAProcedureAreRefused) {
  Session s("endcalls");
  ASSERT_TRUE(s.procedure("P",
                          "_AX = 19456\nINT 33\nA = _AX\nB = _FLAGS % 2\n"  // 4C00; carry is bit 0
                          "_AX = 12544\n_DX = 100\nINT 33\nC = _AX\n"  // 3100
                          "_AX = 0\nINT 32\nD = _AX\nINT 39\nE = _AX\n"
                          "TYPE \"echo R\"\nTYPE A\nTYPE \"-\"\nTYPE B\nTYPE \"-\"\nTYPE C\nTYPE \"-\"\n"
                          "TYPE D\nTYPE \"-\"\nTYPE E\nTYPE \"{Enter}\"\n"))
      << s.errors;
  ASSERT_TRUE(s.command("INKIT P"));
  EXPECT_TRUE(s.until("R1-1-1-1-1", 10)) << s.screen();
  ASSERT_TRUE(s.command("echo alive"));
  EXPECT_TRUE(s.until("alive", 5));
}

}  // namespace

namespace {

// WRITE FILE "CON" shows the record and goes on; it used to read a line
// from the keyboard first (to see whether the "file" was indexed) and held
// the procedure until the user typed one.
TEST(Hostile, WriteToConDoesNotWaitForTheKeyboard) {
  kxe2e::Session s("con");
  ASSERT_TRUE(s.procedure("P", "WRITE FILE \"CON\" FROM \"shown\"\nE = _FILE_ER\nTYPE \"echo after\"\nTYPE E\n"
                               "TYPE \"{Enter}\"\n"))
      << s.errors;
  ASSERT_TRUE(s.command("INKIT P"));
  EXPECT_TRUE(s.until("after0", 10)) << s.screen();
}

}  // namespace
