// Screen, record file and sound services of the resident runtime started
// through INKIT over the shell: a menu chosen with keys, a window, a record
// file and a tune.
#include "tests/e2e/e2e.h"

namespace {

using kxe2e::Session;

TEST(Services, MenuWindowFileAndTuneThroughTheResidentRuntime) {
  Session s("services");
  ASSERT_TRUE(s.procedure("P",
                          "WINDOW 1 19 30 8 COL {x1F} BORDER 5 COL {x1F}\n"
                          "\"Pick a colour\"\n"
                          "\"  Red\"\n"
                          "EW CHOICES\n"
                          "CHOICE LINE 1\n"
                          "  C$ = \"red\"\n"
                          "CHOICE LINE 0\n"
                          "  C$ = \"title\"\n"
                          "ENDCHOICE\n"
                          "WRITE FILE \"C:\\OUT.TXT\" FROM C$ DELIMITER 10\n"
                          "_WINDOW = 2\n"
                          "WINDOW 2 0 19 30 15\n"
                          "DISPLAY \"Written: \" C$\n"
                          "_NOTELEN = 1\n"
                          "BEEP \"AB\"\n"))
      << s.errors;
  ASSERT_TRUE(s.command("INKIT P"));
  // The selection holds the machine until a key comes (the dialogue is
  // modal), so the keys are queued before it starts.
  const double t = s.h.next_key_time() + 3;
  std::string menu_row;
  s.h.machine().schedule(pc::seconds_to_cycles(t - 0.1), [&] { menu_row = s.row(9); });
  s.h.key("down", t);  // to the second choice registered, "title"
  s.h.key("down", -1);  // round to the first, "red"
  s.h.key("enter", -1);
  ASSERT_TRUE(s.until("Written: red", 8)) << s.screen() << "\nfile: " << s.file("OUT.TXT");
  EXPECT_NE(menu_row.find("Red"), std::string::npos) << menu_row;
  EXPECT_EQ(s.row_of("Pick a colour"), -1);  // the menu went at ENDCHOICE
  EXPECT_EQ(s.file("OUT.TXT"), "red\n");
  s.run(0.5);  // the tune: two notes of one tick
  int notes = 0;
  for (const auto& e : s.h.speaker_log()) notes += e.on && (e.divisor == 65 * 56 || e.divisor == 66 * 56);
  EXPECT_EQ(notes, 2);
  EXPECT_EQ(s.row_of("Written: red"), 15);  // windows stay up by default
}

}  // namespace

namespace {

TEST(Services, AWindowGoesAfterAWaitWhenDispOnSaysSoAndComesBackWithItsText) {
  kxe2e::Session s("services_wait");
  ASSERT_TRUE(s.procedure("P",
                          "_DISP_ON = 8\n"
                          "_WINDOW = 2\n"
                          "WINDOW 2 0 19 30 15\n"
                          "DISPLAY \"Written: red\"\n"
                          "WAIT 2\n"
                          "WAIT 2\n"
                          "DISPLAY \" again\"\n"))
      << s.errors;
  ASSERT_TRUE(s.command("INKIT P"));
  ASSERT_TRUE(s.until("Written: red", 8)) << s.screen();
  s.run(1);  // inside the first wait the window stays
  EXPECT_EQ(s.row_of("Written: red"), 15) << s.screen();
  s.run(2);  // after it the saved screen is back (_DISP_ON = 8)
  EXPECT_EQ(s.row_of("Written: red"), -1) << s.screen();
  EXPECT_EQ(s.row_of("C:\\>INKIT P"), 1) << s.screen();  // the shell's screen untouched
  // The next DISPLAY shows the window again with what it held.
  ASSERT_TRUE(s.until("Written: red again", 3)) << s.screen();
  EXPECT_EQ(s.row_of("Written: red again"), 15);
}

}  // namespace

namespace {

// A record file on the empty floppy drive: the runtime's own bottom-line
// dialogue, not the foreground program's question.  R asks DOS again, a
// key that is neither A nor R beeps, A abandons the operation: the bottom
// line comes back exactly and the procedure goes on with _FILE_ER set.
TEST(Services, ACriticalErrorInAFileOperationIsTheRuntimesDialogue) {
  struct Case {
    const char* name;
    const char* statement;
    const char* error;  // what the procedure then types: "E" and _FILE_ER
  };
  const Case kCases[] = {
      {"read", "READ FILE \"A:\\IN.TXT\" INTO A$", "E21"},  // drive not ready
      {"write", "WRITE FILE \"A:\\OUT.TXT\" FROM \"x\"", "E21"},
      {"create", "CREATE \"A:\\NEW.TXT\"", "E21"},
      {"do", "DO \"A:\\NEXT\"", "E0"},  // DO goes on after itself, as after a missing file
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Session s(std::string("critical_") + c.name);
    ASSERT_TRUE(s.procedure("P", std::string("WAIT 1 SECS\n_FILE_ER = 0\n") + c.statement +
                                     "\nE = _FILE_ER\nWAIT 2 SECS\nTYPE \"echo E\"\nTYPE E\nTYPE \"{Enter}\""))
        << s.errors;
    ASSERT_TRUE(s.command("INKIT P"));
    ASSERT_TRUE(s.until("C:\\>", 5));
    const double t0 = s.h.next_key_time();
    s.h.run_until(t0 + 1);
    const std::string screen_before = s.screen();
    const pc::Headless::Cursor cursor_before = s.h.cursor();
    const std::string dialogue = " Drive not ready      : Hit 'A' to abort or 'R' to retry";
    ASSERT_TRUE(s.until(dialogue, 5)) << s.screen();
    EXPECT_EQ(s.row(24), dialogue);
    EXPECT_EQ(s.screen().find("Abort, Retry, Fail?"), std::string::npos) << s.screen();
    const auto bells = [&] {
      int n = 0;
      for (const auto& e : s.h.speaker_log()) n += e.on;
      return n;
    };
    const int bells_before = bells();
    s.h.type("x");
    s.run(0.5);
    EXPECT_EQ(bells(), bells_before + 1);
    EXPECT_EQ(s.row(24), dialogue);
    s.h.type("r");  // the drive is still empty: the same question again
    s.run(0.5);
    EXPECT_EQ(s.row(24), dialogue);
    s.h.type("a");
    s.run(0.5);
    // The screen and the cursor as the shell left them.
    EXPECT_EQ(s.screen(), screen_before);
    EXPECT_EQ(s.h.cursor().row, cursor_before.row);
    EXPECT_EQ(s.h.cursor().col, cursor_before.col);
    ASSERT_TRUE(s.until(c.error, 5)) << s.screen();
    EXPECT_EQ(s.row_of("Drive not ready"), -1) << s.screen();
  }
}

}  // namespace
