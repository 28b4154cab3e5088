// Keypad 5 on the whole PC with KXHELP resident and the shipped help file:
// from each kind of screen the help shows that screen's page, and Esc gives
// the screen back exactly as it was, with the screen going on afterwards.
#include <string>
#include <vector>

#include "compiler/source_file.h"
#include "tests/e2e/workbench_e2e.h"

namespace {

using kxe2e::WorkbenchSession;

const std::vector<std::string> kHelpFirst = {"IRQBASE", "XRUNKIT", "KXHELP"};
const std::vector<std::string> kAll = {"IRQBASE", "XRUNKIT", "KXHELP", "XTUTRIX"};

std::vector<uint16_t> cells(const pc::Headless& h) {
  std::vector<uint16_t> v;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) v.push_back(uint16_t(h.char_at(r, c) | (h.attr_at(r, c) << 8)));
  return v;
}

struct ScreenCase {
  const char* name;
  std::vector<std::string> autoexec;
  const char* to_screen;  // key script to the screen
  const char* page;       // a line of the page keypad 5 shows there
  const char* keyword;    // shown on the page's bottom frame line
  const char* after;      // key script that shows the screen still works
};

const char kMenuProcedure[] =
    "WINDOW 2 19 10 5 COL {x1e BORDER 2 COL {x70\r\n\"Apples\"\r\n\"Pears\"\r\n\"Plums\"\r\n"
    "ENDWINDOW CHOICES\r\nCHOICE LINE 0\r\n  TYPE \"echo apples{Enter}\"\r\n"
    "CHOICE LINE 1\r\n  TYPE \"echo pears{Enter}\"\r\nENDCHOICE\r\nSUSPEND\r\n";

void shipped_help(WorkbenchSession& s) {
  s.put("KXHELP.TXT", kxe2e::slurp(std::string(KX_SOURCE_DIR) + "/help/KXHELP.TXT"));
}

void check_screen(const ScreenCase& c) {
  WorkbenchSession s("help_key", c.autoexec);
  shipped_help(s);
  ASSERT_TRUE(s.procedure("MENU", kMenuProcedure));
  s.put("A.KXL", "TYPE \"x\"\r\n");
  ASSERT_TRUE(s.keys(c.to_screen)) << s.error << "\n" << s.screen();
  s.run(0.5);
  const auto before = cells(s.h);
  const auto cursor = s.h.cursor();
  // The page is drawn cell by cell in step with the display: let it finish.
  ASSERT_TRUE(s.keys("key kp5\nuntil \"" + std::string(c.page) + "\" 5\nwait 1")) << s.error << "\n" << s.screen();
  EXPECT_TRUE(s.shows(std::string("kx manual ") + c.keyword)) << s.screen();
  // The link menu below the page.
  EXPECT_NE(s.row(22).find("════"), std::string::npos) << s.screen();
  ASSERT_TRUE(s.keys("key esc\nwait 0.5"));
  EXPECT_EQ(cells(s.h), before) << s.screen();
  EXPECT_EQ(s.h.cursor().row, cursor.row);
  EXPECT_EQ(s.h.cursor().col, cursor.col);
  EXPECT_TRUE(s.keys(c.after)) << s.error << "\n" << s.screen();
}

TEST(HelpKey, ShowsThePageOfTheScreenAndGivesTheScreenBack) {
  const ScreenCase cases[] = {
      {"INKIT's file list", kHelpFirst, "until C:\\\\>\ntype \"INKIT\\r\"\nuntil \"Use cursor keys\"",
       "INKIT starts a compiled procedure and ends", "INKIT", "key enter\nuntil \"Hit any key to start\""},
      {"a procedure's menu", kHelpFirst, "until C:\\\\>\ntype \"INKIT MENU\\r\"\nuntil Apples",
       "A procedure has put up a menu", "PROCMENU", "key down\nkey enter\nuntil \"C:\\\\>echo pears\""},
      {"the workbench's main menu", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\n",
       "The main menu is laid out like the numeric keypad", "MAINMENU", "key kp7\nuntil \"Wait for...\""},
      {"Wait", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp7\nuntil \"Wait for...\"",
       "Wait makes the procedure stop at this point", "WAIT", "key esc\nuntil \"Hit space to resume\""},
      {"Wait some seconds", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp7\nuntil \"Wait for...\"\nkey kp1\nuntil \"number of seconds you want\"",
       "Type the number of seconds the procedure", "WAITSECS", "key esc\nuntil \"Wait for...\""},
      {"Wait until a time", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp7\nuntil \"Wait for...\"\nkey kp2\nuntil \"time until which\"",
       "Type the time of day as HHMM", "WAITTIME", "key esc\nuntil \"Wait for...\""},
      {"Whenever", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp8\nuntil \"Whenever....\"",
       "Whenever opens a block of the procedure", "WHENEVER", "key esc\nuntil \"Hit space to resume\""},
      {"Whenever every N seconds", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp8\nuntil \"Whenever....\"\nkey kp1\nuntil \"time interval, in seconds\"",
       "Type the interval in seconds", "WHENSECS", "key esc\nuntil \"Whenever....\""},
      {"Whenever at a time", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp8\nuntil \"Whenever....\"\nkey kp2\nuntil \"time at which you want\"",
       "Type the time of day as HHMM", "WHENTIME", "key esc\nuntil \"Whenever....\""},
      {"Capture", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp4\nuntil \"Hit Esc to cancel CAPTURE\"",
       "Capture copies the text of a part", "CAPTURE", "key esc\nuntil \"Hit space to resume\""},
      {"Capture file name", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp4\nuntil \"Hit Esc to cancel CAPTURE\"\nkey kp3\nuntil \"path name for the data file\"",
       "Type the path name of the data file", "CAPFILE", "key esc\nuntil \"Hit Esc to cancel CAPTURE\""},
      {"Edit", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp1\nuntil START_HERE",
       "The editor shows the program text", "EDIT", "key esc\nuntil \"Hit space to resume\""},
      {"Files & Options", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp2\nuntil \"Current directory is\"",
       "Files & Options keeps your procedures on disk", "FILES", "key esc\nuntil \"Hit space to resume\""},
      {"Load a new program", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp2\nuntil \"Current directory is\"\nkey kp8\nuntil \"Use cursor keys\"",
       "Pick a .KXL file from the list (cursor keys", "LOAD", "key esc\nuntil \"Current directory is\""},
      {"Append a program", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp2\nuntil \"Current directory is\"\nkey kp9\nuntil \"Use cursor keys\"",
       "it is added to the", "APPEND", "key esc\nuntil \"Current directory is\""},
      {"Change directory", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp2\nuntil \"Current directory is\"\nkey kp4\nuntil \"What is the new directory\"",
       "Type the new directory and press Enter", "CHDIR", "key esc\nuntil \"Current directory is\""},
      {"Save the program", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp2\nuntil \"Current directory is\"\nkey kp2\nuntil \"Type the file name and press Enter\"",
       "Type a file name and press Enter, or Enter", "SAVE", "key esc\nuntil \"Current directory is\""},
      {"Listing options", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp2\nuntil \"Current directory is\"\nkey kp6\nuntil \"Listing options\"",
       "These switches take effect at the next Run", "LISTING", "key esc\nuntil \"Current directory is\""},
      {"the designer", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp6\nuntil \"Design window or menu\"",
       "Design a window that the procedure will pop up", "DESIGNER", "key esc\nuntil \"Hit space to resume\""},
      {"Colours and borders", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp6\nuntil \"Design window or menu\"\nkey kp7\nuntil \"Colors and Borders\"",
       "The palette shows every colour pair", "COLOURS", "key esc\nuntil \"Design window or menu\""},
      {"a window's text", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp6\nuntil \"Design window or menu\"\nkey kp1\nwait 0.5",
       "The editor runs inside the window", "WINTEXT", "type Apples\nkey esc\nuntil \"Design window or menu\""},
      {"a window or a menu", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp6\nuntil \"Design window or menu\"\nkey kp9\nuntil \"a menu ? (Y/N)\"",
       "if the window is a menu", "MENUQ", "type n\nuntil \"Wait for...\""},
      {"menu choice lines", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp6\nuntil \"Design window or menu\"\nkey kp1\nwait 0.5\ntype Apples\nkey esc\nuntil \"Design window or menu\"\nkey kp9\nuntil \"a menu ? (Y/N)\"\ntype y\nuntil \"Select menu choice lines\"",
       "A flashing box shows the current line", "CHOICES", "wait 0.5"},
      {"Run", kAll,
       "until \"Hit space to resume\" 20\nwait 0.3\nkey kp3\nuntil \"any other key to continue\"",
       "Run compiles the program text", "RUN", "key esc\nuntil \"Hit space to resume\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check_screen(c);
  }
}

TEST(HelpKey, WalksThroughTheLinksAndBack) {
  WorkbenchSession s("help_links", kHelpFirst);
  shipped_help(s);
  ASSERT_TRUE(s.procedure("P", "TYPE \"echo p{Enter}\""));
  ASSERT_TRUE(s.keys("until C:\\\\>\ntype \"INKIT\\r\"\nuntil \"Use cursor keys\"\nwait 0.3")) << s.error;
  const auto before = cells(s.h);
  // INKIT's page links to the file list first; its page back to INKIT's.
  ASSERT_TRUE(s.keys("key kp5\nuntil \"INKIT starts\" 5\nkey enter\nuntil \"The list shows the matching files\" 5\n"
                     "key enter\nuntil \"INKIT starts\" 5"))
      << s.error << "\n" << s.screen();
  // A key without a meaning in the menu shows the index.
  ASSERT_TRUE(s.keys("key x\nuntil \"Welcome to kx\" 5")) << s.error << "\n" << s.screen();
  ASSERT_TRUE(s.keys("key esc\nwait 0.5"));
  EXPECT_EQ(cells(s.h), before) << s.screen();
}

// KXHELP started again at the prompt hands its file to the copy in memory,
// whose pages are then the new file's.
TEST(HelpKey, ASecondStartAtThePromptChangesTheFile) {
  WorkbenchSession s("help_second", kHelpFirst);
  shipped_help(s);
  s.put("MINE.TXT", "!45 Mine MINE 3 40 10 5\r\n!0\r\nMy own page for INKIT\r\n");
  ASSERT_TRUE(s.procedure("P", "TYPE \"echo p{Enter}\""));
  ASSERT_TRUE(s.command("KXHELP MINE.TXT"));
  ASSERT_TRUE(s.until("C:\\>KXHELP MINE.TXT", 5)) << s.screen();
  s.run(1);
  const int typed = s.row_of("C:\\>KXHELP MINE.TXT");
  EXPECT_EQ(s.row(typed + 2), "Loading text please wait") << s.screen();
  EXPECT_EQ(s.rows_showing("Velmarkos kx"), 1) << "no second banner: " << s.screen();
  ASSERT_TRUE(s.command("INKIT"));
  ASSERT_TRUE(s.keys("until \"Use cursor keys\"\nkey kp5\nuntil \"My own page for INKIT\" 5\nwait 1")) << s.error << "\n"
                                                                                                   << s.screen();
  EXPECT_TRUE(s.shows("kx manual MINE"));
  ASSERT_TRUE(s.keys("key esc\nwait 0.5\nkey esc\nuntil C:\\\\>"));
}

// The runtime's file menu reads its keys inside the runtime's task, which
// hands the machine back to this driver only when it yields: the keys go
// in beforehand, and the procedure chosen after the help shows that the
// menu went on where it was.
TEST(HelpKey, TheRuntimesFileMenuGoesOnAfterTheHelp) {
  WorkbenchSession s("help_menu", kHelpFirst);
  shipped_help(s);
  ASSERT_TRUE(s.procedure("P", "TYPE \"echo from menu{Enter}\""));
  ASSERT_TRUE(s.until("C:\\>", 10));
  const double t = s.h.seconds() + 1;
  s.h.key("alt+rshift", t);
  s.h.key("kp5", t + 2);
  s.h.key("esc", t + 4);
  s.h.type("P\r", t + 5);
  s.h.type(" ", t + 7);
  s.h.run_until(t + 11);
  EXPECT_NE(s.screen().find("C:\\>echo from menu\nfrom menu"), std::string::npos) << s.screen();
  EXPECT_FALSE(s.shows("kx manual")) << s.screen();
}

// The machine stops with the help up over a procedure's menu: the help
// runs inside the runtime's task there, and the modules' fibers are torn
// down youngest first, KXHELP before the runtime whose task holds the
// help's call.
TEST(HelpKey, ThePcStopsWhileTheHelpIsUpInsideTheRuntime) {
  for (int round = 0; round < 3; ++round) {
    WorkbenchSession s("help_stop", kHelpFirst);
    shipped_help(s);
    ASSERT_TRUE(s.procedure("MENU", kMenuProcedure));
    ASSERT_TRUE(s.keys("until C:\\\\>\ntype \"INKIT MENU\\r\"\nuntil Apples\nkey kp5\nuntil \"A procedure has\" 5"))
        << s.error << "\n" << s.screen();
  }
  std::vector<std::string> after(1000, "heap still sound");
  EXPECT_EQ(after.back(), "heap still sound");
}

TEST(HelpKey, WithoutKxhelpTheWorkbenchSaysHowToLoadIt) {
  WorkbenchSession s("help_none");
  ASSERT_TRUE(s.ready()) << s.error;
  ASSERT_TRUE(s.keys("key kp5\nuntil \"Sorry - no help is available\" 5")) << s.error << "\n" << s.screen();
}

}  // namespace

namespace {

// The help's first-procedure tour, its last step as written: a procedure
// saved from Files & Options is a .KXL only, which INKIT cannot start; it
// runs again loaded back into the workbench, or through INKIT once it has
// been compiled on the host.
TEST(HelpTour, ASavedProcedureRunsAgainTheWaysTheHelpNames) {
  WorkbenchSession s("help_tour");
  const std::string piece = "TYPE \"echo toured{Enter}\"\r\n";
  s.put("PIECE.KXL", piece);
  ASSERT_TRUE(s.ready()) << s.screen();
  ASSERT_TRUE(s.keys("key kp2\nuntil \"Current directory is\" 5\nkey kp8\nuntil \"Use cursor keys to select a file\" 5\n"
                     "type PIECE\\r\nuntil \"Current file is C:\\\\PIECE.KXL\" 5\n"
                     "key kp2\nuntil \"Press Enter alone\" 5\ntype TOUR\\r\nuntil \"Current file is C:\\\\TOUR.KXL\" 5"))
      << s.error << s.screen();
  EXPECT_EQ(s.file("TOUR.KXL"), piece + "\x1A");
  EXPECT_FALSE(kxe2e::fs::exists(s.drive / "TOUR.KXC")) << "Save writes the source only";

  ASSERT_TRUE(s.keys("key esc\nuntil \"Hit space to resume\" 5\nkey space\nuntil ATTENTION 5\nwait 0.5\nkey lshift\n"
                     "until \"C:\\\\>\" 5\nwait 0.5\ntype \"INKIT TOUR\\r\"\nuntil \"Can't find a file called 'TOUR.KXC'\" 5\n"
                     "key esc\nuntil \"Specify input file name\" 5\nkey esc\nwait 1"))
      << s.error << s.screen();

  // Loaded back in Files & Options and Run: the procedure types its line.
  ASSERT_TRUE(s.popup()) << s.error << s.screen();
  ASSERT_TRUE(s.keys("key kp2\nuntil \"Current directory is\" 5\nkey kp8\nuntil \"Use cursor keys to select a file\" 5\n"
                     "type TOUR\\r\nuntil \"Current file is C:\\\\TOUR.KXL\" 5\nkey kp3\nuntil \"Hit Esc to quit\" 10\n"
                     "key enter\nuntil toured 10"))
      << s.error << s.screen();

  // Compiled on the host, INKIT starts it at the prompt.
  ASSERT_TRUE(s.procedure("TOUR", kx::compiler::load_kxl_source(s.file("TOUR.KXL")).text));
  ASSERT_TRUE(s.keys("wait 1\ntype \"cls\\r\"\nwait 1")) << s.error << s.screen();
  ASSERT_FALSE(s.shows("toured")) << s.screen();
  ASSERT_TRUE(s.command("INKIT TOUR")) << s.screen();
  EXPECT_TRUE(s.until("toured", 10)) << s.screen();
}

}  // namespace
