// The editor inside the resident workbench: a line recorded with Teach
// keys, changed in the editor from the main menu's Edit cell, then Run.
#include "tests/e2e/workbench_e2e.h"

namespace {

using kxe2e::WorkbenchSession;
using Lines = std::vector<std::string>;

TEST(WorkbenchEditor, RecordALineEditItAndRunIt) {
  WorkbenchSession s("wb_editor_run");
  ASSERT_TRUE(s.ready());
  ASSERT_TRUE(s.keys("key kp9\nwait 0.3\nkey kp9\nwait 0.3")) << s.error;  // Teach keys TYPE
  ASSERT_TRUE(s.resident()) << s.error << s.screen();
  ASSERT_TRUE(s.keys("type \"echo ab\\r\"\nwait 1")) << s.error;
  ASSERT_TRUE(s.popup()) << s.error << s.screen();
  ASSERT_EQ(s.recorded(), (Lines{"type \"echo ab{Enter}\""})) << s.screen();

  // Edit: the cursor starts on the empty last line; up to the type line,
  // behind "ab", and a "c" typed there.
  std::string edit = "key kp1\nuntil \"F10=Exit\" 5\nwait 0.3\nkey up\nwait 0.2\nkey home\nwait 0.2\n";
  for (int i = 0; i < 13; ++i) edit += "key right\nwait 0.05\n";
  edit += "type c\nwait 0.3\n";
  ASSERT_TRUE(s.keys(edit)) << s.error << s.screen();
  EXPECT_TRUE(s.shows("type \"echo abc{Enter}\"")) << s.screen();
  ASSERT_TRUE(s.keys("key esc\nuntil \"Hit space to resume\" 5\nwait 0.3")) << s.error << s.screen();
  // Entering at the end gave the text its empty last line.
  EXPECT_EQ(s.recorded(), (Lines{"type \"echo abc{Enter}\"", ""})) << s.screen();

  ASSERT_TRUE(s.keys("key kp3\nuntil continue 10\nkey space\nwait 4")) << s.error << s.screen();
  EXPECT_EQ(s.rows_showing("C:\\>echo abc"), 1) << s.screen();  // typed by the edited procedure
  EXPECT_EQ(s.rows_showing("C:\\>echo ab"), 2) << s.screen();   // and the line recorded first
}

}  // namespace
