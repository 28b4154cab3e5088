// The workbench on the whole PC: start-up and its messages, the attention
// key, the main menu's recording actions with the exact lines they write
// into the program text, Teach keys, and Run.
#include "pc/dos/process.h"
#include "tests/e2e/workbench_e2e.h"

namespace {

using kxe2e::WorkbenchSession;
using Lines = std::vector<std::string>;

TEST(WorkbenchStart, SignOnHeaderAndMainMenu) {
  WorkbenchSession s("wb_signon");
  ASSERT_TRUE(s.until("V2.12(US)", 20)) << s.screen();
  EXPECT_TRUE(s.shows("VELMARKOS kx  V2.12(US)")) << s.screen();
  EXPECT_TRUE(s.shows("MODE: Tutrix kx")) << s.screen();
  ASSERT_TRUE(s.ready()) << s.screen();
  EXPECT_EQ(s.text(), std::string(kx::workbench::kProgramHeader) + "\r\n");
  EXPECT_TRUE(s.shows("Hit space to resume"));
  EXPECT_TRUE(s.shows("Teach"));
  // Unmodified text: the Run cell's blinking face.
  EXPECT_EQ(s.h.char_at(9, 79), 0x01);
  EXPECT_EQ(s.h.attr_at(9, 79), 0xF0);
}

TEST(WorkbenchStart, NoHelpBoxThenTheKeyGoesToTheMenu) {
  WorkbenchSession s("wb_nohelp");
  ASSERT_TRUE(s.ready());
  ASSERT_TRUE(s.keys("key kp5\nuntil \"Sorry - no help is available\" 5\nwait 0.3\nkey kp9\nwait 0.5")) << s.error;
  EXPECT_FALSE(s.shows("Sorry - no help")) << s.screen();
  EXPECT_TRUE(s.shows("HIT")) << s.screen();
}

// Keys from the first main menu, and the lines they leave after the header.
struct RecordCase {
  const char* name;
  std::string keys;
  Lines lines;
};

const RecordCase kRecordCases[] = {
    {"wait_seconds", "key kp7\nwait 0.3\nkey kp1\nwait 0.3\ntype 10\\r\nwait 0.5", {"wait 10 secs"}},
    {"wait_seconds_sign", "key kp7\nwait 0.3\nkey kp1\nwait 0.3\ntype -5\\r\nwait 0.5", {"wait -5 secs"}},
    {"wait_time_colon", "key kp7\nwait 0.3\nkey kp2\nwait 0.3\ntype 9:30\\r\nwait 0.5", {"wait until _time = 930"}},
    {"wait_time_2400_refused", "key kp7\nwait 0.3\nkey kp2\nwait 0.3\ntype 2400\\r\nwait 0.5\nkey space\nwait 0.3\nkey esc\nwait 0.3", {}},
    {"wait_time_1260_refused", "key kp7\nwait 0.3\nkey kp2\nwait 0.3\ntype 1260\\r\nwait 0.5\nkey space\nwait 0.3\nkey esc\nwait 0.3", {}},
    {"wait_esc", "key kp7\nwait 0.3\nkey esc\nwait 0.3", {}},
    {"every_seconds", "key kp8\nwait 0.3\nkey kp1\nwait 0.3\ntype 5\\r\nwait 0.5", {"every 5 secs"}},
    {"whenever_time", "key kp8\nwait 0.3\nkey kp2\nwait 0.3\ntype 1430\\r\nwait 0.5", {"whenever _time = 1430"}},
    {"whenever_twice",
     "key kp8\nwait 0.3\nkey kp1\nwait 0.3\ntype 5\\r\nwait 0.5\nkey kp7\nwait 0.3\nkey kp1\nwait 0.3\ntype 2\\r\nwait 0.5\n"
     "key kp8\nwait 0.5",
     {"every 5 secs", "    wait 2 secs", "endwhen"}},
};

TEST(WorkbenchRecord, EventLines) {
  for (const RecordCase& c : kRecordCases) {
    SCOPED_TRACE(c.name);
    WorkbenchSession s(c.name);
    ASSERT_TRUE(s.ready()) << s.screen();
    ASSERT_TRUE(s.keys(c.keys)) << s.error;
    EXPECT_EQ(s.recorded(), c.lines) << s.screen();
  }
}

TEST(WorkbenchStart, AlreadyLoadedAndNoIrqbase) {
  WorkbenchSession s("wb_twice");
  ASSERT_TRUE(s.resident()) << s.error << s.screen();
  ASSERT_TRUE(s.command("XTUTRIX"));
  EXPECT_TRUE(s.until("Hold down the attention key to activate it", 5)) << s.screen();
  EXPECT_TRUE(s.shows("TUTRIX is already loaded"));

  WorkbenchSession n("wb_noirq", {"XRUNKIT"});
  ASSERT_TRUE(n.command("XTUTRIX"));
  EXPECT_TRUE(n.until("VELMARKOS kx interrupt handler (IRQBASE.EXE) not loaded", 5)) << n.screen();
}

TEST(WorkbenchTeach, TypedKeysBecomeTypeLineAndRunTypesThem) {
  WorkbenchSession s("wb_teach");
  ASSERT_TRUE(s.ready());
  ASSERT_TRUE(s.keys("key kp9\nwait 0.3\nkey kp9\nwait 0.3")) << s.error;
  ASSERT_TRUE(s.resident()) << s.error << s.screen();
  ASSERT_TRUE(s.keys("type \"echo ab\\r\"\nwait 1")) << s.error;
  ASSERT_TRUE(s.popup()) << s.error << s.screen();
  EXPECT_EQ(s.recorded(), (Lines{"type \"echo ab{Enter}\""})) << s.screen();
  ASSERT_TRUE(s.keys("key kp3\nuntil continue 10\nkey space\nwait 4")) << s.error << s.screen();
  // The procedure typed the line again into the shell.
  EXPECT_EQ(s.rows_showing("C:\\>echo ab"), 2) << s.screen();
}

}  // namespace

namespace {

// Window, key and capture events: the window cells mark a region of the
// screen the workbench popped up over (its top row holds the line the
// AUTOEXEC.BAT echoed).
const std::vector<std::string> kEchoFirst = {"ECHO a\"b{c}", "IRQBASE", "XRUNKIT", "XTUTRIX"};

const RecordCase kWindowCases[] = {
    {"wait_window", "key kp7\nwait 0.3\nkey kp8\nwait 0.3\nkey kp9\nwait 1",
     {"window 2 0 79 0 0", "wait until window 2 contains \"a{DQuote}b{LBrace}c{RBrace}\""}},
    {"whenever_window_moved", "key kp8\nwait 0.3\nkey kp8\nwait 0.3\nkey down\nwait 0.3\nkey kp9\nwait 1",
     {"window 9 0 79 0 1", "whenever window 9 contains \"" + std::string(80, ' ') + "\""}},
    {"window_reshaped", "key kp7\nwait 0.3\nkey kp8\nwait 0.3\nkey shift+kp4\nwait 0.2\nkey shift+kp2\nwait 0.2\nkey kp9\nwait 1",
     {"window 2 1 78 0 0", "wait until window 2 contains \"a{DQuote}b{LBrace}c{RBrace}\""}},
    {"window_esc", "key kp7\nwait 0.3\nkey kp8\nwait 0.3\nkey esc\nwait 0.5", {}},
    {"capture_text_only", "key kp4\nwait 0.3\nkey kp7\nwait 0.3\nkey kp9\nwait 1",
     {"window 13 10 39 20 7", "_savattr = 1", "capture$ = window 13", "write file \"ttx$$$.dat\" from capture$",
      "write file \"ttx$$$.dat\" \"{Ctrl Z}\" ; Delete this if more data to be captured later"}},
    {"capture_colors_named", "key kp4\nwait 0.3\nkey kp1\nwait 0.3\nkey kp3\nwait 0.3\ntype OUT.TXT\\r\nwait 0.3\nkey kp6\nwait 0.3\nkey kp9\nwait 1",
     {"window 17 0 79 0 24", "_savattr = 3", "capture$ = window 17", "write file \"OUT.TXT\" from capture$",
      "write file \"OUT.TXT\" \"{Ctrl Z}\" ; Delete this if more data to be captured later"}},
    {"capture_expert_no_file", "key kp4\nwait 0.3\nkey kp1\nwait 0.3\nkey kp1\nwait 0.3\nkey kp3\nwait 0.3\ntype \\r\nwait 0.3\nkey kp9\nwait 0.3\nkey kp9\nwait 1",
     {"window 15 24 3 20 0", "_savattr = 16", "capture$ = window 15"}},
    {"wait_keys", "key kp7\nwait 0.3\nkey kp3\nwait 0.3\nkey f5\nwait 0.3\nkey enter\nwait 0.5",
     {"wait until '<F5>' hit"}},
    {"whenever_keys_esc", "key kp8\nwait 0.3\nkey kp3\nwait 0.3\nkey esc\nwait 0.3\nkey esc\nwait 0.5", {}},
};

TEST(WorkbenchRecord, WindowKeyAndCaptureLines) {
  for (const RecordCase& c : kWindowCases) {
    SCOPED_TRACE(c.name);
    WorkbenchSession s(c.name, kEchoFirst);
    ASSERT_TRUE(s.ready()) << s.screen();
    ASSERT_TRUE(s.keys(c.keys)) << s.error;
    EXPECT_EQ(s.recorded(), c.lines) << s.screen();
  }
}

}  // namespace

namespace {

TEST(WorkbenchEdit, F9InsertsRecordedLinesAtTheExitPoint) {
  WorkbenchSession s("wb_edit");
  ASSERT_TRUE(s.ready());
  ASSERT_TRUE(s.keys("key kp1\nuntil START_HERE 5\nwait 0.5\nkey ctrl+pgup\nwait 0.3\nkey f9\n"
                     "until \"Hit space to resume\" 5\nwait 0.5\nkey kp7\nwait 0.3\nkey kp1\nwait 0.3\ntype 3\\r\nwait 0.5"))
      << s.error << s.screen();
  EXPECT_EQ(s.text().substr(0, 16), "wait 3 secs\r\n;\r\n") << s.screen();
}

}  // namespace

namespace {

// The attention key as it is defined and as it is pressed later: raw scan
// bytes, so that a held key's repeats can be given.
struct AttentionCase {
  const char* name;
  std::vector<uint8_t> define;
  std::vector<uint8_t> recall;
  bool pops_up;
  // The prompt after the recall, Space and an x: the attention key's own
  // keystrokes reach the program underneath (Ctrl+F types a character).
  const char* prompt_after = "";
};

const std::vector<uint8_t> kTapLShift = {0x2A, 0xAA};
const std::vector<uint8_t> kHoldLShift = {0x2A, 0x2A, 0x2A, 0xAA};
const std::vector<uint8_t> kCtrlF = {0x1D, 0x21, 0xA1, 0x9D};

const AttentionCase kAttentionCases[] = {
    {"tap", kTapLShift, kTapLShift, true, "C:\\>x"},
    {"hold", kHoldLShift, kHoldLShift, true, "C:\\>x"},
    {"two_keys", kCtrlF, kCtrlF, true, "C:\\>\u2660x"},
    {"tap_is_no_hold", kHoldLShift, kTapLShift, false},
    {"space_first_is_skipped_later", {0x39, 0x39, 0xB9, 0x3B, 0xBB}, {0x39, 0x3B}, true, "C:\\> x"},
};

TEST(WorkbenchAttention, ThreeKindsAndATapThatIsNoHold) {
  for (const AttentionCase& c : kAttentionCases) {
    SCOPED_TRACE(c.name);
    WorkbenchSession s(std::string("wb_att_") + c.name);
    ASSERT_TRUE(s.ready());
    ASSERT_TRUE(s.keys("key space\nuntil ATTENTION 5\nwait 0.5")) << s.error;
    s.h.scan_bytes(c.define, s.h.seconds());
    ASSERT_TRUE(s.until("C:\\>", 5)) << s.screen();
    s.run(1);
    EXPECT_FALSE(s.shows("Hit space to resume"));
    s.h.scan_bytes(c.recall, s.h.seconds());
    s.run(2);
    EXPECT_EQ(s.shows("Hit space to resume"), c.pops_up) << s.screen();
    if (!c.pops_up) continue;
    ASSERT_TRUE(s.keys("key space\nwait 1\ntype x\nwait 0.5")) << s.error;
    std::string prompt;  // the last row with the prompt, without its trailing blanks
    for (int r = 0; r < 25; ++r)
      if (s.h.row(r).rfind("C:\\>", 0) == 0) prompt = s.h.row(r);
    prompt.erase(prompt.find_last_not_of(' ') + 1);
    EXPECT_EQ(prompt, c.prompt_after) << s.screen();
  }
}

TEST(WorkbenchAttention, MenuKeysStayOutOfTheProgramAndTheCursorComesBack) {
  WorkbenchSession s("wb_keys");
  ASSERT_TRUE(s.resident()) << s.error;
  const auto before = s.h.cursor();
  ASSERT_TRUE(s.popup()) << s.error;
  EXPECT_NE(s.h.cursor().start, before.start);  // the recall's block cursor
  ASSERT_TRUE(s.keys("type xyz\nwait 0.5\nkey space\nwait 1")) << s.error;
  EXPECT_FALSE(s.shows("C:\\>xyz")) << s.screen();
  EXPECT_EQ(s.h.cursor().start, before.start);
  EXPECT_EQ(s.h.cursor().end, before.end);
}

// At the prompt the workbench's timer hook only counts between its
// periodic looks, so those ticks pass in bulk; a session in Teach mode --
// resident, a stretch at the prompt, keys typed, the pop-up with the
// recorded line, back, more pop-ups -- shows what it shows tick by tick, with the
// runtime's timer hook in front of the workbench's and without it.
TEST(WorkbenchTeach, QuietTicksAtThePromptPassAsTheyWouldOneByOne) {
  const std::vector<std::string> kWithoutRuntime = {"IRQBASE", "XTUTRIX"};
  for (const auto& autoexec : {kxe2e::kWithWorkbench, kWithoutRuntime}) {
    SCOPED_TRACE(autoexec.size());
    struct Outcome {
      std::string text, screen;
      int cursor_start = 0, cursor_end = 0;
      uint64_t ticks = 0, now = 0, passed = 0;
    } out[2];
    for (int quiet = 0; quiet < 2; ++quiet) {
      kxe2e::Options o;
      o.autoexec = autoexec;
      o.board.quiet_ticks = quiet == 1;
      WorkbenchSession s("wb_quiet", o);
      Outcome& r = out[quiet];
      ASSERT_TRUE(s.ready());
      ASSERT_TRUE(s.keys("key kp9\nwait 0.3\nkey kp9\nwait 0.3")) << s.error;
      ASSERT_TRUE(s.resident()) << s.error;
      s.run(20);
      ASSERT_TRUE(s.keys("type \"echo ab\\r\"")) << s.error;
      s.run(10);
      ASSERT_TRUE(s.popup()) << s.error;
      r.text = s.text();
      s.run(5);
      ASSERT_TRUE(s.keys("key space\nwait 1")) << s.error;
      // Pop-ups at each point of the periodic look's count, with the
      // countdown to them run as one stretch (an `until` looks every 10 ms).
      for (int i = 0; i < 9; ++i) {
        s.run(1 + i / 18.2);
        ASSERT_TRUE(s.keys("key lshift")) << s.error;
        s.run(1);
        ASSERT_TRUE(s.shows("Hit space to resume")) << i << s.screen();
        ASSERT_TRUE(s.keys("key space\nwait 1")) << s.error;
      }
      s.run(20);
      r.screen = s.screen();
      r.cursor_start = s.h.cursor().start;
      r.cursor_end = s.h.cursor().end;
      r.ticks = s.h.pc().pit.ticks();
      r.now = s.h.machine().now();
      r.passed = s.h.machine().quiet_ticks_passed();
    }
    EXPECT_NE(out[0].text.find("type \"echo ab{Enter}\""), std::string::npos) << out[0].text;
    EXPECT_EQ(out[0].passed, 0u);
    EXPECT_GT(out[1].passed, 300u);
    EXPECT_EQ(out[1].text, out[0].text);
    EXPECT_EQ(out[1].screen, out[0].screen);
    EXPECT_EQ(out[1].cursor_start, out[0].cursor_start);
    EXPECT_EQ(out[1].cursor_end, out[0].cursor_end);
    EXPECT_EQ(out[1].ticks, out[0].ticks);
    EXPECT_EQ(out[1].now, out[0].now);
  }
}

TEST(WorkbenchRemove, CtrlHomeTwiceBeepsThreeTimesRemoves) {
  WorkbenchSession s("wb_remove");
  ASSERT_TRUE(s.resident()) << s.error;
  const pc::FarPtr video = s.h.machine().get_vector(0x10);
  ASSERT_TRUE(s.popup()) << s.error;
  const std::size_t notes = s.speaker_log_size();
  ASSERT_TRUE(s.keys("key ctrl+home\nwait 0.5\nkey ctrl+home\nwait 0.5")) << s.error;
  EXPECT_GT(s.speaker_log_size(), notes);  // two error beeps
  EXPECT_TRUE(s.shows("Hit space to resume"));
  ASSERT_TRUE(s.keys("key ctrl+home\nwait 1")) << s.error;
  EXPECT_FALSE(s.shows("Hit space to resume")) << s.screen();
  EXPECT_EQ(s.text(), "");  // the mailbox vector is clear
  EXPECT_NE(s.h.machine().get_vector(0x10).seg, video.seg);  // the BIOS's own video vector is back
  // IRQBASE's timer and keyboard slots B hold its own interrupt return again.
  const uint16_t ib = s.h.machine().get_vector(0x80).seg;
  const pc::FarPtr iret{ib, s.h.mem().read16(pc::FarPtr{ib, 18})};
  EXPECT_EQ(s.h.mem().read_far(pc::FarPtr{ib, 4}), iret);
  EXPECT_EQ(s.h.mem().read_far(pc::FarPtr{ib, 12}), iret);
  // Started again it installs afresh: its memory was freed.
  ASSERT_TRUE(s.command("XTUTRIX"));
  EXPECT_TRUE(s.until("Hit space to resume", 20)) << s.screen();
}

TEST(WorkbenchRun, WithoutTheRuntime) {
  WorkbenchSession s("wb_norun", {"IRQBASE", "XTUTRIX"});
  ASSERT_TRUE(s.ready());
  ASSERT_TRUE(s.keys("key kp3\nuntil continue 10\nkey space\nuntil ATTENTION 5\nwait 0.5\nkey lshift\n"
                     "until \"must be run\" 5")) << s.error << s.screen();
  EXPECT_TRUE(s.shows("XRUNKIT.EXE must be run before you can execute this procedure"));
}

}  // namespace

namespace {

TEST(WorkbenchTeach, HitRecordsScanCodesAndSixtyCharactersFlush) {
  WorkbenchSession s("wb_hit");
  ASSERT_TRUE(s.ready());
  ASSERT_TRUE(s.keys("key kp9\nwait 0.3")) << s.error;
  ASSERT_TRUE(s.resident()) << s.error << s.screen();
  ASSERT_TRUE(s.keys("type \"ab\\r\"\nwait 1")) << s.error;
  ASSERT_TRUE(s.popup()) << s.error << s.screen();
  EXPECT_EQ(s.recorded(), (Lines{"hit 'AB<Enter>'"}));

  WorkbenchSession t("wb_sixty");
  ASSERT_TRUE(t.ready());
  ASSERT_TRUE(t.keys("key kp9\nwait 0.3\nkey kp9\nwait 0.3")) << t.error;
  ASSERT_TRUE(t.resident()) << t.error;
  ASSERT_TRUE(t.keys("type " + std::string(65, 'x') + "\nwait 2")) << t.error;
  ASSERT_TRUE(t.popup()) << t.error;
  // 60 characters go out at once; the rest at the next main menu.
  EXPECT_EQ(t.recorded(), (Lines{"type \"" + std::string(60, 'x') + "\"", "type \"xxxxx\""}));
}

}  // namespace

namespace {

TEST(WorkbenchText, BufferFullScreenAndNothingWrittenPastTheLimit) {
  WorkbenchSession s("wb_full");
  ASSERT_TRUE(s.ready());
  // Another module's copy into the mailbox: a text 10 bytes short of the limit.
  const pc::FarPtr mailbox = s.h.machine().get_vector(0x80 + 9);
  const std::string filler(15990, ';');
  s.h.mem().write16(mailbox, uint16_t(filler.size()));
  s.h.mem().write_block(mailbox + 2, filler.data(), filler.size());
  s.h.mem().write8(mailbox + 2 + int(filler.size()), 0);
  ASSERT_TRUE(s.keys("key kp7\nwait 0.3\nkey kp1\nwait 0.3\ntype 10\\r\nuntil \"buffer FULL\" 5")) << s.error;
  EXPECT_TRUE(s.shows("Tutrix kx\xC2\xB2 -  buffer FULL.  Hit ESC to continue")) << s.screen();
  ASSERT_TRUE(s.keys("key space\nwait 0.3\nkey esc\nuntil \"Hit space to resume\" 5")) << s.error << s.screen();
  const std::string t = s.text();
  EXPECT_EQ(t.size(), 16000u);
  EXPECT_EQ(t.substr(filler.size()), "wait 10 se");
  EXPECT_EQ(s.h.mem().read8(mailbox + 2 + 16000), 0);
}

}  // namespace

namespace {

// Sets the cursor to scan lines 2 to 4 through the video BIOS and ends.
pc::dos::NativeProgram cursor_program() {
  return {"CURSOR", "COM", 0x100, [](pc::dos::Process& p) {
            pc::Regs r;
            r.ah = 0x01;
            r.cx = 0x0204;
            p.machine().interrupt(0x10, r);
            return 0;
          }};
}

TEST(WorkbenchAttention, AProgramsCursorShapeComesBackAfterThePopUp) {
  WorkbenchSession s("wb_cursor");
  ASSERT_TRUE(s.resident()) << s.error;
  s.sys->dos()->catalogue().add(cursor_program());
  ASSERT_TRUE(s.command("CURSOR"));
  ASSERT_TRUE(s.until("C:\\>", 5));
  s.run(0.5);
  ASSERT_EQ(s.h.cursor().start, 2);
  ASSERT_TRUE(s.popup()) << s.error;
  EXPECT_EQ(s.h.cursor().start, 0);  // the recall's block cursor
  ASSERT_TRUE(s.keys("key space\nwait 1")) << s.error;
  EXPECT_EQ(s.h.cursor().start, 2);
  EXPECT_EQ(s.h.cursor().end, 4);
}

TEST(WorkbenchRecord, NumberPromptsCutAndRefuse) {
  WorkbenchSession s("wb_numbers");
  ASSERT_TRUE(s.ready());
  // Seven digits: the seventh rings the bell and is not taken.
  ASSERT_TRUE(s.keys("key kp7\nwait 0.3\nkey kp1\nwait 0.3\ntype 1234567\\r\nwait 0.5")) << s.error;
  EXPECT_EQ(s.recorded(), (Lines{"wait 123456 secs"}));
  ASSERT_TRUE(s.keys("key kp7\nwait 0.3\nkey kp1\nwait 0.3\ntype 1x\\r\nuntil \"valid decimal number\" 3")) << s.error;
  EXPECT_TRUE(s.shows("Hit a key, and try again"));
  ASSERT_TRUE(s.keys("key space\nwait 0.3\nkey esc\nwait 0.5")) << s.error;
  EXPECT_EQ(s.recorded(), (Lines{"wait 123456 secs"}));
}

TEST(WorkbenchRemove, BeforeStayingResidentTheProgramEnds) {
  WorkbenchSession s("wb_remove_early");
  ASSERT_TRUE(s.ready());
  ASSERT_TRUE(s.keys("key ctrl+home\nwait 0.3\nkey ctrl+home\nwait 0.3\nkey ctrl+home\nuntil \"C:\\\\>\" 5")) << s.error;
  EXPECT_EQ(s.text(), "");
  ASSERT_TRUE(s.command("XTUTRIX"));
  EXPECT_TRUE(s.until("Hit space to resume", 20)) << s.screen();
}

}  // namespace

namespace {

// Run while the last procedure still waits: the workbench stops it (the
// user's program runs meanwhile) and starts the new image.
TEST(WorkbenchRun, StopsTheRunningProcedureFirst) {
  WorkbenchSession s("wb_rerun");
  ASSERT_TRUE(s.ready());
  ASSERT_TRUE(s.keys("key kp9\nwait 0.3\nkey kp9\nwait 0.3")) << s.error;
  ASSERT_TRUE(s.resident()) << s.error;
  ASSERT_TRUE(s.keys("type \"echo one\\r\"\nwait 1")) << s.error;
  ASSERT_TRUE(s.popup()) << s.error;
  ASSERT_TRUE(s.keys("key kp9\nwait 0.3\nkey kp7\nwait 0.3\nkey kp1\nwait 0.3\ntype 30\\r\nwait 0.5")) << s.error;
  EXPECT_EQ(s.recorded(), (Lines{"type \"echo one{Enter}\"", "wait 30 secs"}));
  ASSERT_TRUE(s.keys("key kp3\nuntil continue 10\nkey space\nwait 4")) << s.error << s.screen();
  EXPECT_EQ(s.rows_showing("C:\\>echo one"), 2) << s.screen();
  ASSERT_TRUE(s.popup()) << s.error;
  ASSERT_TRUE(s.keys("key kp3\nuntil continue 10\nkey space\nwait 5")) << s.error << s.screen();
  EXPECT_EQ(s.rows_showing("C:\\>echo one"), 3) << s.screen();
}

}  // namespace

namespace {

TEST(WorkbenchAttention, KeysDuringTheCountdownDelayThePopUp) {
  WorkbenchSession s("wb_countdown");
  ASSERT_TRUE(s.resident()) << s.error;
  s.run(1);
  const double t0 = s.h.seconds();
  s.h.scan_bytes({0x2A, 0xAA}, t0);
  for (int i = 1; i <= 5; ++i) s.h.scan_bytes({0x1E, 0x9E}, t0 + 0.2 * i);  // 'a' every 0.2 s
  s.h.run_until(t0 + 1.2);
  EXPECT_FALSE(s.shows("Hit space to resume")) << s.screen();
  ASSERT_TRUE(s.until("Hit space to resume", 2)) << s.screen();
  EXPECT_GT(s.h.seconds() - (t0 + 1.0), 8 / 18.2);  // eight ticks after the last key
}

// On the monochrome adapter the workbench draws into B000, its menu in
// normal and inverse video (the colour screen's 0x1E/0x1B would show as
// bright text); the colour page is not there and stays untouched.
TEST(WorkbenchStart, MonochromeAdapterTakesMonochromeAttributes) {
  kxe2e::Options o;
  o.autoexec = kxe2e::kWithWorkbench;
  o.board.monochrome = true;
  WorkbenchSession s("mono", o);
  ASSERT_TRUE(s.ready()) << s.screen();
  EXPECT_EQ(s.h.mem().read8(pc::bda::at(pc::bda::video_mode)), 7);
  const int bottom = s.row_of("Hit space to resume");
  ASSERT_GE(bottom, 0) << s.screen();
  auto attr = [&](int r, int c) { return s.h.mem().read8(pc::FarPtr{0xB000, uint16_t(r * 160 + c * 2 + 1)}); };
  std::set<int> menu;
  for (int r = 0; r <= bottom; ++r)
    for (int c = 49; c < 80; ++c) menu.insert(attr(r, c));
  EXPECT_TRUE(menu.count(0x07) && menu.count(0x70)) << s.screen();
  // Besides those, only the blinking inverse marker of the menu's corner.
  for (int a : menu) EXPECT_TRUE(a == 0x07 || a == 0x70 || a == 0xF0) << std::hex << a;
  EXPECT_EQ(s.h.char_at(bottom, 60), s.h.mem().read8(pc::FarPtr{0xB000, uint16_t(bottom * 160 + 120)}));
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(s.h.mem().read8(pc::FarPtr{0xB800, uint16_t(i)}), 0) << i;
  // The colour adapter's ports are not fitted.
  EXPECT_EQ(s.h.machine().in(0x3D5), 0xFF);
}

}  // namespace
