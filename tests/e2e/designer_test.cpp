// The window and menu designer and Files & Options on the whole PC: the
// keys a person presses at the workbench and the exact lines they leave in
// the program text; files saved and loaded on the drive's host folder.
#include "tests/e2e/workbench_e2e.h"

namespace {

using kxe2e::WorkbenchSession;
using Lines = std::vector<std::string>;

std::string string_line(uint8_t attr, const std::string& chars) {
  return std::string("\"\xFF") + char(attr) + chars + "\xFF\xFF\"";
}

Lines blank_window(uint8_t attr, int rows, int cols) { return Lines(size_t(rows), string_line(attr, std::string(size_t(cols), ' '))); }

Lines concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Designer, AWindowWithColoursAndABorderGivesItsLines) {
  WorkbenchSession s("designer_window");
  ASSERT_TRUE(s.ready()) << s.screen();
  ASSERT_TRUE(s.keys("key kp6\nuntil \"Design window or menu\" 5\n"
                     "key kp6\nwait 0.3\n"                             // one column right
                     "key shift+kp2\nwait 0.3\nkey shift+kp4\nwait 0.3\n"  // a row more, a column less
                     "key kp7\nuntil \"Colors and Borders\" 5\n"
                     "key kp7\nuntil \"select border\" 5\nkey right\nwait 0.2\nkey enter\nwait 0.3\n"
                     "key kp3\nuntil \"select color\" 5\nkey right\nwait 0.2\nkey enter\nwait 0.3\n"
                     "key kp9\nwait 0.3\n"
                     "key kp9\nuntil \"to be a menu\" 5\ntype n\n"
                     "until \"removed from the screen\" 5\nkey kp1\nwait 0.3\ntype 5\\r\nwait 0.5"))
      << s.error << s.screen();
  // The normal attribute 0x1E moved one sample right is 0x1F; the border
  // keeps the highlighted attribute 0x1B.
  EXPECT_EQ(s.recorded(), concat({{"window 10 30 15 5 col {x1f border 3 col {x1b"}, blank_window(0x1F, 11, 31),
                                  {"endwindow", "wait 5 secs", "remove"}}))
      << s.screen();
}

TEST(Designer, EscOnTheDesignScreenEmitsNothing) {
  WorkbenchSession s("designer_esc");
  ASSERT_TRUE(s.ready()) << s.screen();
  ASSERT_TRUE(s.keys("key kp6\nuntil \"Design window or menu\" 5\nkey kp7\nuntil \"Colors and Borders\" 5\n"
                     "key kp7\nwait 0.3\nkey right\nwait 0.2\nkey esc\nwait 0.3\n"  // Esc cancels the dialog
                     "key kp9\nuntil \"to be a menu\" 5\ntype n\nuntil \"removed from the screen\" 5\n"
                     "key esc\nwait 0.5\n"  // the Wait abandoned: no remove
                     "key kp6\nuntil \"Design window or menu\" 5\nkey esc\nwait 0.5"))
      << s.error << s.screen();
  EXPECT_EQ(s.recorded(), concat({{"window 9 31 14 5 col {x1e border 2 col {x1b"}, blank_window(0x1E, 10, 32),
                                  {"endwindow"}}))
      << s.screen();
}

}  // namespace
