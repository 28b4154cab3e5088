// INKIT over the shell with the real runtime resident: a corrupt file named
// on the command line, then the picker and the start prompt, and the
// procedure chosen there drives the shell once INKIT has ended.
#include "tests/e2e/e2e.h"

namespace {

using kxe2e::Session;

TEST(InkitWithRuntime, CorruptFileThenPickerThenTheProcedureRuns) {
  Session s("inkit_picker");
  ASSERT_TRUE(s.procedure("P", "TYPE \"echo started{Enter}\"")) << s.errors << " compile errors";
  s.put("BAD.KXC", std::string("\x10\x00\x04\x00" "abc", 7));
  ASSERT_TRUE(s.command("INKIT BAD"));
  ASSERT_TRUE(s.until("Error - BAD.KXC is corrupt - hit <Esc>", 5)) << s.screen();
  s.h.key("esc");
  ASSERT_TRUE(s.until("Use cursor keys to select a file", 5)) << s.screen();
  EXPECT_NE(s.row(1).find("VELMARKOS kx  V2.12(US)"), std::string::npos) << s.screen();
  s.h.key("right");  // BAD, P: the second
  s.h.key("enter");
  ASSERT_TRUE(s.until("Hit any key to start...(Esc to quit)", 5)) << s.screen();
  EXPECT_EQ(s.h.row(24).find("Hit any key"), 22u);
  s.h.key("space");
  // INKIT's end gives the shell its screen back; about a second later the
  // procedure types into it.
  ASSERT_TRUE(s.until("C:\\>echo started", 5)) << s.screen();
  EXPECT_EQ(s.row_of("C:\\>INKIT BAD"), 1) << s.screen();
  EXPECT_EQ(s.row_of("C:\\>echo started"), 3) << "the next prompt after INKIT's";
  EXPECT_FALSE(s.shows("VELMARKOS")) << s.screen();
  EXPECT_FALSE(s.shows("XRUNKIT must be run before INKIT"));
}

}  // namespace
