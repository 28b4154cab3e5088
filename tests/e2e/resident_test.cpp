// The resident runtime on the whole PC: installation, typing into the
// shell, waits, event actions, keys, DO and the file menu.
#include "tests/e2e/e2e.h"

namespace {

using kxe2e::Session;

TEST(Resident, TypesIntoTheShell) {
  Session s("type");
  ASSERT_TRUE(s.procedure("P", "TYPE \"echo hello{Enter}\"\n"));
  ASSERT_TRUE(s.command("INKIT P"));
  EXPECT_TRUE(s.until("hello", 10)) << s.screen();
}

}  // namespace
