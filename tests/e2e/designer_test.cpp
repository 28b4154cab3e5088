// The window and menu designer and Files & Options on the whole PC: the
// keys a person presses at the workbench and the exact lines they leave in
// the program text; files saved and loaded on the drive's host folder.
#include "pc/dos/process.h"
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

std::string repeat(const std::string& key, int n) {
  std::string s;
  // Far enough apart that no key waits while the window is drawn again.
  for (int i = 0; i < n; ++i) s += "key " + key + "\nwait 0.5\n";
  return s;
}

// Moves and shapes on the design screen, and the window line they give.
TEST(Designer, TheWindowStaysOnTheScreenAndShrinksInShrinkMode) {
  struct Case {
    const char* name;
    std::string keys;
    const char* line;
  } cases[] = {
      {"left edge", repeat("kp4", 16), "window 9 31 0 5 col {x1e border 2 col {x1b"},
      {"shrink at the left edge", repeat("kp4", 16) + "key ctrl+home\nwait 0.2\n" + repeat("kp4", 3),
       "window 9 28 0 5 col {x1e border 2 col {x1b"},
      {"bottom edge", repeat("kp2", 12), "window 9 31 14 15 col {x1e border 2 col {x1b"},
      {"shrink at the bottom edge", repeat("kp2", 12) + "key ctrl+home\nwait 0.2\n" + repeat("kp2", 2),
       "window 7 31 14 17 col {x1e border 2 col {x1b"},
      {"wider up to the right edge", repeat("shift+kp6", 36), "window 9 65 14 5 col {x1e border 2 col {x1b"},
      {"no narrower than a column", repeat("shift+kp4", 33), "window 9 0 14 5 col {x1e border 2 col {x1b"},
      {"border style 0", "key kp7\nuntil \"Colors and Borders\" 5\nkey kp7\nwait 0.3\nkey left\nwait 0.2\nkey left\nwait 0.2\n"
                         "key enter\nwait 0.3\nkey kp9\nwait 0.3\n",
       "window 9 31 14 5 col {x1e border 0 col {x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkbenchSession s(std::string("designer_edges_") + std::to_string(&c - cases));
    ASSERT_TRUE(s.ready()) << s.screen();
    ASSERT_TRUE(s.keys("key kp6\nuntil \"Design window or menu\" 5\n" + c.keys +
                       "key kp9\nuntil \"to be a menu\" 5\ntype n\nuntil \"removed from the screen\" 5\nkey esc\nwait 0.5"))
        << s.error << s.screen();
    const Lines got = s.recorded();
    ASSERT_FALSE(got.empty()) << s.screen();
    EXPECT_EQ(got[0], c.line);
  }
}

// Key 3 cycles how the menu shares the screen with the window: the menu on
// top, the window over the menu, the menu left out.
TEST(Designer, TheThreeWaysTheMenuSharesTheScreen) {
  WorkbenchSession s("designer_sharing");
  ASSERT_TRUE(s.ready()) << s.screen();
  // Twenty columns right: the window (columns 34-65) lies under the menu.
  ASSERT_TRUE(s.keys("key kp6\nuntil \"Design window or menu\" 5\n" + repeat("kp6", 20))) << s.error << s.screen();
  const int row = 6, under = 49, beside = 79;  // the menu's left and right edges
  EXPECT_EQ(s.h.char_at(row, under), 0xBA) << s.screen();
  ASSERT_TRUE(s.keys("key kp3\nwait 0.5")) << s.error;
  EXPECT_EQ(s.h.char_at(row, under), ' ') << s.screen();
  EXPECT_EQ(s.h.attr_at(row, under), 0x1E);
  EXPECT_EQ(s.h.char_at(row, beside), 0xBA) << "the menu underneath, where the window leaves it" << s.screen();
  ASSERT_TRUE(s.keys("key kp3\nwait 0.5")) << s.error;
  EXPECT_EQ(s.h.char_at(row, under), ' ') << s.screen();
  EXPECT_NE(s.h.char_at(row, beside), 0xBA) << "the menu is left out" << s.screen();
  ASSERT_TRUE(s.keys("key kp3\nwait 0.5")) << s.error;
  EXPECT_EQ(s.h.char_at(row, under), 0xBA) << "on top again" << s.screen();
  ASSERT_TRUE(s.keys("key esc\nwait 0.5")) << s.error;
  EXPECT_TRUE(s.recorded().empty());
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

TEST(Designer, AColourMarkTypedInTheWindowTextKeepsItsPlace) {
  WorkbenchSession s("designer_mark");
  ASSERT_TRUE(s.ready()) << s.screen();
  ASSERT_TRUE(s.keys("key kp6\nuntil \"Design window or menu\" 5\nkey kp1\nuntil F10=Exit 5\ntype A\n"
                     "key shift+f9\nuntil Flashing 5\nkey right\nwait 0.2\nkey enter\nwait 0.3\ntype B\nkey f10\nwait 0.5\n"
                     "key kp9\nuntil \"to be a menu\" 5\ntype n\nuntil \"removed from the screen\" 5\n"
                     "key kp1\nwait 0.3\ntype 1\\r\nwait 0.5"))
      << s.error << s.screen();
  const Lines got = s.recorded();
  ASSERT_GE(got.size(), 2u) << s.screen();
  EXPECT_EQ(got[1], string_line(0x1E, "A\xFF\x1F" "B" + std::string(30, ' ')));
}

TEST(Designer, AnEditorDialogOverTheWindowTextGivesTheScreenAndTheFrameBack) {
  WorkbenchSession s("designer_dialog");
  ASSERT_TRUE(s.ready()) << s.screen();
  ASSERT_TRUE(s.keys("key kp6\nuntil \"Design window or menu\" 5\nkey kp1\nuntil F10=Exit 5\nwait 0.3"))
      << s.error << s.screen();
  const std::string below = s.h.row(21);
  ASSERT_TRUE(s.keys("key shift+f3\nuntil \"Goto which line\" 5\nkey esc\nwait 0.5")) << s.error << s.screen();
  EXPECT_FALSE(s.shows("Goto which line")) << s.screen();
  EXPECT_EQ(s.h.row(21), below) << s.screen();
  // The design window's frame, top-left corner and bottom edge, in the
  // design's border attribute.
  EXPECT_EQ(s.h.char_at(4, 13), 0xDA);
  EXPECT_EQ(s.h.attr_at(4, 13), 0x1B);
  EXPECT_EQ(s.h.char_at(15, 20), 0xC4);
  ASSERT_TRUE(s.keys("key f10\nwait 0.3\nkey esc\nwait 0.5")) << s.error;
}

// "Yes, a menu" without a chosen line is a plain window: endwindow, the
// Wait that removes it, remove.
TEST(Designer, AMenuWithoutChoiceLinesIsAPlainWindow) {
  struct Case {
    const char* name;
    std::string text;    // typed into the window first ("" = none)
    std::string select;  // keys on the choice-line screen
  } cases[] = {
      {"every line blank: the screen ends by itself", "", ""},
      {"Finish before choosing", "type Apples\nkey f10\nwait 0.5\n", "until \"next choice line\" 5\nkey pgup\nwait 0.3\n"},
      {"Esc keeps what was chosen: nothing", "type Apples\nkey f10\nwait 0.5\n", "until \"next choice line\" 5\nkey esc\nwait 0.3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkbenchSession s(std::string("designer_nochoice_") + std::to_string(&c - cases));
    ASSERT_TRUE(s.ready()) << s.screen();
    std::string edit = c.text.empty() ? "" : "key kp1\nuntil F10=Exit 5\n" + c.text;
    ASSERT_TRUE(s.keys("key kp6\nuntil \"Design window or menu\" 5\n" + edit + "key kp9\nuntil \"to be a menu\" 5\ntype y\n" +
                       c.select + "until \"removed from the screen\" 5\nkey kp1\nwait 0.3\ntype 1\\r\nwait 0.5"))
        << s.error << s.screen();
    const Lines got = s.recorded();
    ASSERT_EQ(got.size(), 14u) << s.screen();
    EXPECT_EQ(Lines(got.end() - 3, got.end()), (Lines{"endwindow", "wait 1 secs", "remove"}));
  }
}

// A menu of three choices, each recorded through the guided steps as a
// window of its own showing a word; then Run, once for every choice.
TEST(Designer, AMenuWithThreeChoicesRecordedStepByStepRunsEachChoice) {
  WorkbenchSession s("designer_menu");
  ASSERT_TRUE(s.resident()) << s.error << s.screen();
  ASSERT_TRUE(s.popup()) << s.error << s.screen();
  ASSERT_TRUE(s.keys("key kp6\nuntil \"Design window or menu\" 5\n"
                     "key kp1\nuntil F10=Exit 5\n"
                     "type Apples\nkey down\nkey home\ntype Pears\nkey down\nkey home\ntype Plums\nkey f10\nwait 0.5\n"
                     "key kp9\nuntil \"to be a menu\" 5\ntype y\nuntil \"next choice line\" 5\n"
                     "key end\nwait 0.2\nkey end\nwait 0.2\nkey end\nwait 0.5\n"
                     "until \"Choice:Apples\" 5"))
      << s.error << s.screen();
  EXPECT_TRUE(s.shows("CtrlRight =Select next choice")) << s.screen();
  const char* const words[] = {"ONE", "TWO", "THREE"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(s.keys(std::string("key kp6\nuntil \"Design window or menu\" 5\nkey kp1\nuntil F10=Exit 5\ntype ") +
                       words[i] +
                       "\nkey f10\nwait 0.5\nkey kp9\nuntil \"removed from the screen\" 5\n"
                       "key kp1\nwait 0.3\ntype 3\\r\nwait 0.5\nkey ctrl+right\nwait 0.5"))
        << words[i] << " " << s.error << s.screen();
  }
  EXPECT_FALSE(s.shows("Choice:")) << s.screen();
  EXPECT_TRUE(s.shows("Design a")) << s.screen();

  const std::string window = "window 9 31 14 5 col {x1e border 2 col {x1b";
  auto padded = [](const std::string& w, size_t n) { return w + std::string(n - w.size(), ' '); };
  auto inner = [&](const std::string& word) {
    Lines l{"    " + window, "    " + string_line(0x1E, padded(word, 32))};
    for (const auto& b : blank_window(0x1E, 9, 32)) l.push_back("    " + b);
    l.insert(l.end(), {"    endwindow", "    wait 3 secs", "    remove"});
    return l;
  };
  const Lines expected = concat({{window, string_line(0x1E, padded("Apples", 32)), string_line(0x1E, padded("Pears", 32)),
                                  string_line(0x1E, padded("Plums", 32))},
                                 blank_window(0x1E, 7, 32),
                                 {"endwindow choices", ";", "choice line 0               ; " + padded("Apples", 19)},
                                 inner("ONE"),
                                 {";", "choice line 1               ; " + padded("Pears", 19)},
                                 inner("TWO"),
                                 {";", "choice line 2               ; " + padded("Plums", 19)},
                                 inner("THREE"),
                                 {";", "endchoice"}});
  EXPECT_EQ(s.recorded(), expected) << s.screen();

  // Run: the menu over the shell; Down moves the bar, Enter runs the choice.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(words[i]);
    if (i > 0) {
      ASSERT_TRUE(s.popup()) << s.error << s.screen();
    }
    ASSERT_TRUE(s.keys("key kp3\nuntil continue 10\nkey space\nuntil Plums 10\nwait 0.5")) << s.error << s.screen();
    EXPECT_TRUE(s.shows("Apples")) << s.screen();
    std::string downs;
    for (int k = 0; k < i; ++k) downs += "key down\nwait 0.2\n";
    ASSERT_TRUE(s.keys(downs + "key enter\nuntil " + words[i] + " 5")) << s.error << s.screen();
    EXPECT_FALSE(s.shows("Plums")) << "the menu went away" << s.screen();
    ASSERT_TRUE(s.keys("wait 4")) << s.error;
    EXPECT_FALSE(s.shows(words[i])) << "its window was removed" << s.screen();
  }
}

// A foreground program that waits for keys through the BIOS, standing
// inside a DOS call (the DOS busy flag raised) when `in_dos` is set.
pc::dos::NativeProgram key_waiter(kxe2e::WorkbenchSession& s, bool in_dos) {
  pc::dos::NativeProgram p;
  p.name = in_dos ? "INDOS" : "KEYWAIT";
  p.extension = "EXE";
  p.paragraphs = 0x100;
  p.main = [&s, in_dos](pc::dos::Process& proc) {
    const pc::FarPtr busy = s.sys->dos()->indos_address();
    if (in_dos) proc.machine().mem.write8(busy, 1);
    for (;;) {
      pc::Regs r;
      r.ah = 0;
      proc.machine().interrupt(0x16, r);
      if (r.al == 'q') break;
    }
    if (in_dos) proc.machine().mem.write8(busy, 0);
    return 0;
  };
  return p;
}

// The main menu opens Files & Options only when DOS was idle at the pop-up:
// over a program inside a DOS call, and without the runtime (no DOS service
// to ask), key 2 gives the error beep.
TEST(FilesOptions, OpenOnlyWhenDosWasIdleAtThePopUp) {
  struct Case {
    const char* name;
    bool runtime, in_dos, opens;
  } cases[] = {
      {"a program outside DOS", true, false, true},
      {"a program inside a DOS call", true, true, false},
      {"no runtime", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> autoexec = kxe2e::kWithWorkbench;
    if (!c.runtime) autoexec = {"IRQBASE", "XTUTRIX"};
    WorkbenchSession s(std::string("files_idle_") + std::to_string(&c - cases), autoexec);
    s.sys->programs.push_back(key_waiter(s, c.in_dos));
    ASSERT_TRUE(s.resident()) << s.error << s.screen();
    ASSERT_TRUE(s.command(c.in_dos ? "INDOS" : "KEYWAIT"));
    s.run(0.5);
    // Over a busy DOS the pop-up first waits its 161 ticks for DOS.
    ASSERT_TRUE(s.keys("key lshift\nuntil \"Hit space to resume\" 15\nwait 0.3")) << s.error << s.screen();
    const size_t notes = s.h.speaker_log().size();
    ASSERT_TRUE(s.keys("key kp2\nwait 1")) << s.error;
    EXPECT_EQ(s.shows("Current directory is C:\\"), c.opens) << s.screen();
    EXPECT_EQ(s.h.speaker_log().size() > notes, !c.opens) << "the error beep";
  }
}

// A designed window (its string lines hold colour marks) saved to the
// drive and loaded back as a new program.
TEST(FilesOptions, SaveAndLoadThroughTheMenuRoundTripWithColourMarks) {
  WorkbenchSession s("files_roundtrip");
  ASSERT_TRUE(s.ready()) << s.screen();
  ASSERT_TRUE(s.keys("key kp6\nuntil \"Design window or menu\" 5\nkey kp9\nuntil \"to be a menu\" 5\ntype n\n"
                     "until \"removed from the screen\" 5\nkey kp1\nwait 0.3\ntype 2\\r\nwait 0.5"))
      << s.error << s.screen();
  const std::string text = s.text();
  ASSERT_NE(text.find("\xFF\x1E"), std::string::npos);
  ASSERT_TRUE(s.keys("key kp2\nuntil \"Current directory is C:\\\\\" 5\n"
                     "key kp2\nuntil \"Press Enter alone\" 5\ntype menu\\r\nuntil \"Current file is C:\\\\menu.KXL\" 5"))
      << s.error << s.screen();
  std::string file;
  for (size_t i = 0; i < text.size(); ++i) {
    if (uint8_t(text[i]) == 0xFF) {
      static const char kHex[] = "0123456789abcdef";
      const uint8_t a = uint8_t(text[++i]);
      file += std::string("{k") + kHex[a >> 4] + kHex[a & 15] + "}";
    } else {
      file += text[i];
    }
  }
  EXPECT_EQ(s.file("MENU.KXL"), file + "\x1A");
  EXPECT_NE(s.file("MENU.KXL").find("{k1e}"), std::string::npos);

  // Load new program: the file back, byte for byte.
  ASSERT_TRUE(s.keys("key kp8\nuntil \"Use cursor keys to select a file\" 5\nkey enter\nwait 1")) << s.error << s.screen();
  EXPECT_TRUE(s.shows("Current file is C:\\MENU.KXL")) << s.screen();
  EXPECT_EQ(s.text(), text);

  // Saving again under the current name keeps the first version as backup.
  ASSERT_TRUE(s.keys("key kp2\nuntil \"Press Enter alone\" 5\nkey enter\nwait 1")) << s.error << s.screen();
  EXPECT_EQ(s.file("MENU.BAK"), file + "\x1A");
  EXPECT_EQ(s.file("MENU.KXL"), file + "\x1A");
  ASSERT_TRUE(s.keys("key esc\nuntil \"Hit space to resume\" 5")) << s.error << s.screen();
}

TEST(FilesOptions, ListingOptionsReachTheNextRun) {
  WorkbenchSession s("files_listing");
  ASSERT_TRUE(s.ready()) << s.screen();
  ASSERT_TRUE(s.keys("key kp2\nuntil \"Files & Options\" 5\nkey kp6\nuntil \"Listing options\" 5\n"
                     "key kp7\nwait 0.3"))
      << s.error << s.screen();
  EXPECT_EQ(s.rows_showing("   ON "), 1) << s.screen();  // List
  EXPECT_EQ(s.rows_showing("   OFF "), 1) << s.screen();  // Print and Debug, on one row
  // Run from Files & Options: the source listing numbers every line.
  ASSERT_TRUE(s.keys("key kp9\nwait 0.3\nkey kp3\nuntil \"START_HERE:\" 10")) << s.error << s.screen();
  EXPECT_TRUE(s.shows("   1 0001: ;")) << s.screen();
  EXPECT_TRUE(s.shows("   4 0001: whenever '<Alt F10>' hit stop")) << s.screen();
  // Esc at the pause prompt after the compilation: back to the main menu.
  ASSERT_TRUE(s.keys("until continue 5\nkey esc\nuntil \"Hit space to resume\" 5")) << s.error << s.screen();
  EXPECT_FALSE(s.shows("Stack level error")) << s.screen();
}

}  // namespace
