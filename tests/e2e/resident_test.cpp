// The resident runtime on the whole PC, started through INKIT: typing into
// the shell, waits, event actions, keystroke triggers, key lists, timers,
// DO, the file menu, installation and UNHOOK.
#include <algorithm>

#include "tests/e2e/e2e.h"

namespace {

using kxe2e::Session;

// One procedure, keys typed at times after INKIT was started, and what
// the screen shows (or must not show) at two moments.  The procedure's
// first instruction runs about a second after INKIT.
struct Key {
  double at;
  std::string text;  // typed as text; "key:NAME" for a combination
};
struct Case {
  const char* name;
  std::string kxl;
  std::vector<Key> keys;
  double early;                      // when `hidden` is checked (0: not)
  std::vector<std::string> hidden;
  double late;                       // when `shown` is checked
  std::vector<std::string> shown;
};

void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  Session s(c.name);
  ASSERT_TRUE(s.procedure("P", c.kxl)) << s.errors << " compile errors";
  ASSERT_TRUE(s.command("INKIT P"));
  const double t0 = s.h.next_key_time();
  for (const Key& k : c.keys) {
    if (k.text.rfind("key:", 0) == 0)
      s.h.key(k.text.substr(4), t0 + k.at);
    else
      s.h.type(k.text, t0 + k.at);
  }
  if (c.early > 0) {
    s.h.run_until(t0 + c.early);
    for (const auto& t : c.hidden) EXPECT_EQ(s.screen().find(t), std::string::npos) << t << "\n" << s.screen();
  }
  s.h.run_until(t0 + c.late);
  for (const auto& t : c.shown) EXPECT_NE(s.screen().find(t), std::string::npos) << t << "\n" << s.screen();
}

const std::string kLong(90, 'x');

const Case kCases[] = {
    // Typing: at full speed, at a pace, and a line longer than one chunk
    // (82 keys) and than the BIOS buffer (15 keys), which fills and waits.
    {"type_fast", "TYPE \"echo abc{Enter}\"", {}, 0, {}, 3, {"C:\\>echo abc\nabc"}},
    {"type_paced", "_DELAY = 18\nTYPE \"echo abcdefghij{Enter}\"", {}, 2.5, {"abcdefghij"}, 6, {"\nabcdefghij"}},
    // An event action's empty TYPE drains nothing: the main line's TYPE
    // still waits for its own keys.
    {"type_action_empty",
     "E$ = \"\"\nEVERY 1 TICKS\nTYPE E$\nENDWHEN\n_DELAY = 18\nTYPE \"echo abcdefghijklmno\"\n"
     "WINDOW 2 0 10 60 20\n_WINDOW = 2\nDISPLAY \"after\"",
     {}, 2.5, {"after"}, 7, {"after", "echo abcdefghijklmno"}},
    // The shell's line input, served outside DOS: Esc clears, Bksp rubs out.
    {"line_editing", "TYPE \"abc{Esc}echo xy{Bksp}z{Enter}\"", {}, 0, {}, 3, {"C:\\>echo xz\nxz"}},
    {"type_number", "N = -42\nTYPE \"echo \"\nTYPE N\nTYPE \"{Enter}\"", {}, 0, {}, 3, {"\n-42"}},
    // Waits for time.
    {"wait_seconds", "WAIT 3 SECS\nTYPE \"echo done{Enter}\"", {}, 3.7, {"done"}, 6, {"\ndone"}},
    {"wait_ticks", "WAIT 36 TICKS\nTYPE \"echo done{Enter}\"", {}, 2.7, {"done"}, 5, {"\ndone"}},
    {"wait_zero", "WAIT 0 SECS\nTYPE \"echo done{Enter}\"", {}, 0, {}, 2.5, {"\ndone"}},
    // Key waits: KEYED lets the key through, TRAPPED keeps the last one.
    {"wait_keyed", "WAIT KEYED \"q\"\nTYPE \"{Bksp}echo got{Enter}\"", {{3, "q"}}, 2.8, {"got"}, 5, {"\ngot"}},
    {"wait_trapped", "WAIT TRAPPED \"qz\"\nTYPE \"echo got{Enter}\"", {{3, "qz"}}, 0, {}, 6, {"C:\\>qecho got"}},
    {"wait_key_no_limit", "_TIMEOUT = 0\nWAIT KEYED \"q\"\nTYPE \"{Bksp}echo got\"\nTYPE _ERROR\nTYPE \"{Enter}\"",
     {{25, "q"}}, 24, {"got"}, 28, {"\ngot0"}},
    {"wait_key_timeout", "_TIMEOUT = 2\nWAIT KEYED \"q\"\nTYPE \"echo E\"\nTYPE _ERROR\nTYPE \"{Enter}\"", {}, 0, {}, 5,
     {"\nE1"}},
    // Text waits, with and without a time limit.
    {"wait_text", "WAIT \"zzz\" 0\nTYPE \"{Esc}echo E\"\nTYPE _ERROR\nTYPE \"{Enter}\"", {{3, "echo zzz\r"}}, 0, {}, 6,
     {"\nE0"}},
    {"wait_text_timeout", "_TIMEOUT = 2\nWAIT \"zzz\" 0\nTYPE \"echo E\"\nTYPE _ERROR\nTYPE \"{Enter}\"", {}, 2.5,
     {"E1"}, 5, {"\nE1"}},
    {"wait_text_no_limit", "_TIMEOUT = 0\nWAIT \"zzz\" 0\nTYPE \"{Esc}echo E\"\nTYPE _ERROR\nTYPE \"{Enter}\"",
     {{25, "echo zzz\r"}}, 24, {"E0"}, 28, {"\nE0"}},
    // A WAIT that an event action interrupts goes on with the time left.
    {"wait_after_action", "EVERY 1 SECS\nN = N + 1\nENDWHEN\nWAIT 5 SECS\nTYPE \"echo done\"\nTYPE \"{Enter}\"", {}, 5,
     {"done"}, 9, {"\ndone"}},
    {"wait_until", "WINDOW 1 21 79 0 3\nWAIT UNTIL WINDOW 1 CONTAINS \"here\"\nTYPE \"echo seen{Enter}\"",
     {{2.5, "echo here\r"}}, 2.4, {"seen"}, 6, {"\nseen"}},
    // A WHENEVER on screen text fires once per appearance.
    {"whenever_text",
     "N = 0\nWHENEVER \"mark\" 0\nN = N + 1\nENDWHEN\nWAIT 8 SECS\nTYPE \"cls{Enter}echo N\"\nTYPE N\nTYPE \"{Enter}\"",
     {{2, "echo mark\r"}, {4, "cls\r"}, {5.5, "echo mark\r"}}, 0, {}, 12, {"\nN2"}},
    // The window moves onto a text already shown: the screen did not change,
    // the condition holds all the same.
    {"whenever_window_moved",
     "WINDOW 1 0 3 76 0\nN = 0\nWHENEVER WINDOW 1 CONTAINS \"mark\"\nN = N + 1\nENDWHEN\nWAIT 4 SECS\n"
     "WINDOW 1 24 79 0 0\nWAIT 2 SECS\nTYPE \"echo N\"\nTYPE N\nTYPE \"{Enter}\"",
     {{2, "echo mark\r"}}, 0, {}, 10, {"\nN1"}},
    // The screen stands still while the text a condition looks for changes
    // where it is stored, or the record is replaced by one for a text
    // already shown: either holds at once.
    {"whenever_text_changed",
     "WINDOW 1 24 79 0 0\nA$ = \"mary\"\nN = 0\nWHENEVER WINDOW 1 CONTAINS A$\nN = N + 1\nENDWHEN\nWAIT 4 SECS\n"
     "A$ = \"mark\"\nWAIT 2 SECS\nTYPE \"echo N\"\nTYPE N\nTYPE \"{Enter}\"",
     {{2, "echo mark\r"}}, 0, {}, 10, {"\nN1"}},
    {"whenever_replaced",
     "WINDOW 1 24 79 0 0\nN = 0\nL1: WHENEVER WINDOW 1 CONTAINS \"mary\"\nN = N + 5\nENDWHEN\nWAIT 4 SECS\n"
     "CANCEL L1\nWHENEVER WINDOW 1 CONTAINS \"mark\"\nN = N + 1\nENDWHEN\nWAIT 2 SECS\n"
     "TYPE \"echo N\"\nTYPE N\nTYPE \"{Enter}\"",
     {{2, "echo mark\r"}}, 0, {}, 10, {"\nN1"}},
    // Keystroke triggers: KEYED passes the key on, TRAPPED and HIT keep it.
    {"trigger_keyed", "WHENEVER KEYED \"x\"\nTYPE \"y\"\nENDWHEN", {{2, "x"}}, 0, {}, 4, {"C:\\>xy"}},
    {"trigger_trapped", "WHENEVER TRAPPED \"x\"\nTYPE \"y\"\nENDWHEN", {{2, "xx"}}, 0, {}, 4, {"C:\\>yy"}},
    {"trigger_sequence", "WHENEVER TRAPPED \"ab\"\nTYPE \"!\"\nENDWHEN", {{2, "aab"}}, 0, {}, 4, {"C:\\>aa!"}},
    // Two triggers completed by one key: only the first in table order fires,
    // and the second starts again from its beginning.
    {"triggers_same_key", "WHENEVER KEYED \"ab\"\nTYPE \"1\"\nENDWHEN\nWHENEVER KEYED \"b\"\nTYPE \"2\"\nENDWHEN",
     {{2, "ab"}, {3, "b"}}, 0, {}, 5, {"C:\\>ab1b2"}},
    // The last key of a trigger: its character or scan code, and the raw
    // code of a HIT trigger.
    {"trigger_last_key", "WHENEVER TRAPPED \"x{F3}\"\nTYPE _LAST_KE\nTYPE \"-\"\nTYPE _LAST_SC\nENDWHEN",
     {{2, "x"}, {2.5, "key:f3"}}, 0, {}, 4, {"C:\\>x61-0"}},
    {"trigger_last_char", "WHENEVER TRAPPED \"q\"\nTYPE _LAST_KE$\nTYPE _LAST_KE\nENDWHEN", {{2, "q"}}, 0, {}, 4,
     {"C:\\>q113"}},
    // HIT triggers compare the shift state exactly, or not at all with ANY,
    // or accept either Shift with SHIFT.
    {"trigger_hit_ctrl", "WHENEVER HIT '<CTRL>a'\nTYPE \"hit\"\nENDWHEN", {{2, "key:ctrl+a"}, {2.5, "a"}}, 0, {}, 4,
     {"C:\\>hita"}},
    {"trigger_hit_any", "WHENEVER HIT '<ANY>a'\nTYPE \"hit\"\nENDWHEN", {{2, "key:ctrl+a"}, {2.5, "a"}}, 0, {}, 4,
     {"C:\\>hithit"}},
    {"trigger_hit_shift", "WHENEVER HIT '<SHIFT>a'\nTYPE \"hit\"\nENDWHEN",
     {{2, "key:rshift+a"}, {2.5, "key:lshift+a"}, {3, "a"}}, 0, {}, 5, {"C:\\>hithita"}},
    {"trigger_hit_scan", "WHENEVER HIT '<F2>'\nTYPE _LAST_SC\nENDWHEN", {{2, "key:f2"}}, 0, {}, 4, {"C:\\>60"}},
    {"trigger_hit", "WHENEVER HIT '<F2>'\nTYPE \"hit\"\nENDWHEN", {{2, "key:f2"}}, 0, {}, 4, {"C:\\>hit"}},
    // HIT feeds raw codes through the BIOS keyboard handler.
    {"hit_codes", "HIT '<LSHIFT>h<LSHIFT^>i<ENTER>'", {}, 0, {}, 4, {"C:\\>Hi\n"}},
    {"hit_codes_xt", "_XT_FLAG = 1\nHIT '<LSHIFT>h<LSHIFT^>i<ENTER>'", {}, 0, {}, 4, {"C:\\>Hi\n"}},
    // Key lists.
    {"prevent_range", "PREVENT \"a..c\"", {{2, "abcdef"}}, 0, {}, 4, {"C:\\>abc\n"}},
    {"permit_range", "PERMIT \"a..c\"", {{2, "abcdef"}}, 0, {}, 4, {"C:\\>def\n"}},
    {"prevent_all", "PREVENT \"\"", {{2, "abcdef"}}, 0, {}, 4, {"C:\\>\n"}},
    // EVERY counts event checks; CANCEL by the label stops it.
    {"every_cancel",
     "N = 0\nL1: EVERY 1 SECS\nN = N + 1\nENDWHEN\nWAIT 6 SECS\nCANCEL L1\nM = N\nWAIT 4 SECS\n"
     "TYPE \"echo \"\nTYPE M\nTYPE \"-\"\nTYPE N\nTYPE \"{Enter}\"",
     {}, 0, {}, 14, {"\n4-4"}},
    {"every_ticks", "N = 0\nEVERY 9 TICKS\nN = N + 1\nENDWHEN\nWAIT 90 TICKS\nTYPE \"echo \"\nTYPE N\nTYPE \"{Enter}\"",
     {}, 0, {}, 9, {"\n5"}},
};

TEST(Resident, Procedures) {
  for (const Case& c : kCases) run_case(c);
}

// A line longer than one chunk (82 keys) and than the BIOS buffer (15
// keys), which fills and waits: every key arrives, twice on the screen
// (the command line and echo's output).
TEST(Resident, TypesALongLineInChunks) {
  Session s("type_long");
  ASSERT_TRUE(s.procedure("P", "TYPE \"echo " + kLong + "{Enter}\""));
  ASSERT_TRUE(s.command("INKIT P"));
  s.run(6);
  const std::string screen = s.screen();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), 'x'), 2 * 90) << screen;
}

TEST(Resident, ContinueCombinationEndsAWait) {
  Session s("continue");
  ASSERT_TRUE(s.procedure("P", "WAIT 60 SECS\nTYPE \"echo went on{Enter}\""));
  ASSERT_TRUE(s.command("INKIT P"));
  // Held long enough for the scheduler to see the shift state.
  const double t = s.h.next_key_time() + 3;
  s.h.press("alt", t);
  s.h.press("lshift", t + 0.05);
  s.h.release("lshift", t + 0.4);
  s.h.release("alt", t + 0.45);
  s.run(6);
  EXPECT_TRUE(s.shows("went on")) << s.screen();
}

TEST(Resident, DoChainsWithCommonAndArguments) {
  Session s("do");
  ASSERT_TRUE(s.procedure("NEXT", "COMMON A$\nTYPE \"echo \"\nTYPE A$\nTYPE \"+\"\nTYPE B$\nTYPE \"+\"\nTYPE C$\n"
                                   "TYPE \"{Enter}\""));
  ASSERT_TRUE(s.procedure("P", "COMMON A$\nA$ = \"kept\"\nDO \"NEXT\" \"one\""));
  ASSERT_TRUE(s.command("INKIT P"));
  // A$ carried over; the file name and the argument follow it.
  EXPECT_TRUE(s.until("kept+NEXT+one", 8)) << s.screen();
}

TEST(Resident, HotKeyOpensTheFileMenu) {
  Session s("menu");
  ASSERT_TRUE(s.procedure("P", "TYPE \"echo from menu{Enter}\""));
  ASSERT_TRUE(s.until("C:\\>", 10));
  // The menu reads its keys inside the runtime's task, which hands the
  // machine back to this driver only when it yields again: the keys are
  // queued beforehand and only the outcome can be seen.
  const double t = s.h.seconds() + 1;
  s.h.key("alt+rshift", t);
  s.h.type("P\r", t + 2);
  s.h.type(" ", t + 4);
  s.h.run_until(t + 8);
  EXPECT_NE(s.screen().find("C:\\>echo from menu\nfrom menu"), std::string::npos) << s.screen();
  EXPECT_FALSE(s.shows("Specify input file name")) << s.screen();
}

TEST(Resident, InstallationChecks) {
  {
    Session s("twice");
    ASSERT_TRUE(s.command("XRUNKIT"));
    EXPECT_TRUE(s.until("RUNKIT is already loaded", 5)) << s.screen();
  }
  {
    Session s("alone", kxe2e::Options{{}});
    ASSERT_TRUE(s.procedure("P", "STOP"));
    ASSERT_TRUE(s.command("XRUNKIT"));
    EXPECT_TRUE(s.until("VELMARKOS kx interrupt handler (IRQBASE.EXE) not loaded", 5)) << s.screen();
    ASSERT_TRUE(s.command("INKIT P"));
    EXPECT_TRUE(s.until("XRUNKIT must be run before INKIT", 5)) << s.screen();
  }
}

TEST(Resident, UnhookRemovesTheRuntimeAndTheBase) {
  Session s("unhook");
  ASSERT_TRUE(s.procedure("P", "UNHOOK"));
  ASSERT_TRUE(s.procedure("Q", "TYPE \"echo again{Enter}\""));
  ASSERT_TRUE(s.command("INKIT P"));
  s.run(3);
  ASSERT_TRUE(s.command("XRUNKIT"));
  EXPECT_TRUE(s.until("IRQBASE.EXE) not loaded", 5)) << s.screen();
  ASSERT_TRUE(s.command("IRQBASE"));
  ASSERT_TRUE(s.command("XRUNKIT"));
  s.run(1);
  EXPECT_FALSE(s.shows("already loaded")) << s.screen();
  ASSERT_TRUE(s.command("INKIT Q"));
  s.run(4);
  EXPECT_NE(s.screen().find("C:\\>echo again\nagain"), std::string::npos) << s.screen();
}

// The runtime on the monochrome adapter: a procedure's text lands in B000
// in the runtime's attribute, which is one the adapter shows.
TEST(Monochrome, ProcedureDisplayGoesToTheMonochromePage) {
  kxe2e::Options o;
  o.board.monochrome = true;
  Session s("mono_runtime", o);
  ASSERT_TRUE(s.procedure("P", "WAIT 1 SECS\nDISPLAY \"shown in mono\"\nWAIT 3 SECS\n")) << s.errors;
  ASSERT_TRUE(s.command("INKIT P"));
  ASSERT_TRUE(s.until("shown in mono", 10)) << s.screen();
  const int r = s.row_of("shown in mono");
  const int c = int(s.h.row(r).find("shown"));
  EXPECT_EQ(s.h.mem().read8(pc::FarPtr{0xB000, uint16_t(r * 160 + c * 2)}), 's');
  const int a = s.h.mem().read8(pc::FarPtr{0xB000, uint16_t(r * 160 + c * 2 + 1)});
  EXPECT_TRUE(a == 0x07 || a == 0x70 || a == 0x0F) << std::hex << a;
}

}  // namespace
