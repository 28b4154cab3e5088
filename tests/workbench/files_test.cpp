// Files & Options' file work on the whole PC with DOS: the program text
// and the file buffer live in the test program's data segment, the files
// on the host folder of drive C:, keys come through the keyboard.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/library.h"
#include "tests/irqbase/on_dos.h"
#include "workbench/files/files.h"

namespace {

using namespace kx::common;
using namespace kx::workbench;
using pc::FarPtr;

constexpr uint16_t kNameOffset = 0x0F00;
constexpr uint16_t kTextOffset = 0x1000;
constexpr uint16_t kFileBufferOffset = 0x5000;
static_assert(area::kSize <= kNameOffset && kNameOffset + kProgramNameSize <= kTextOffset - 2);
static_assert(kTextOffset + kProgramTextCapacity <= kFileBufferOffset);

TEST(SourceFileForm, ColourMarksAndTheEnd) {
  struct Case {
    std::string text, file;
  } cases[] = {
      {"", "\x1A"},
      {"a\r\nb\r\n", "a\r\nb\r\n\x1A"},
      {"x\xFF\x1Fy\xFF\xFFz", "x{k1f}y{kff}z\x1A"},
      {"\xFF\x70", "{k70}\x1A"},
      {"{k is no mark}", "{k is no mark}\x1A"},
  };
  for (const auto& c : cases) EXPECT_EQ(kxl_file_bytes(c.text), c.file) << c.text;
}

class FilesOnDos : public kxtest::OnDos {
 protected:
  struct Outcome {
    int result = 0;
    int abandons = 0;
    std::string text, current_file, program, directory, dos_directory;
    bool modified = false;
    std::string screen;
    // The critical-error vector before the visit, after its operation and
    // after the visit.
    FarPtr int24_before{}, int24_during{}, int24_after{};
  };

  // Boots the test program, which runs `op` inside a checkpoint with `text`
  // as the program text; an abandon ends the run (after counting it).  The
  // keys given to keys() are typed once the machine is up.
  void start(const std::string& text, std::function<int(Files&)> op, std::function<void(Files&)> setup = {}) {
    boot({}, [this, text, op, setup](pc::dos::Process& p) {
      Library lib(p.machine(), {p.data(0), p.psp()});
      video_detect(lib);
      keyboard_start(lib);
      bool modified = false, insertion = false;
      ProgramTextView prog{p.data(kTextOffset), p.data(kTextOffset - 2), p.data(kNameOffset), modified, insertion};
      for (size_t i = 0; i < text.size(); ++i) lib.m.mem.write8(prog.text + int(i), uint8_t(text[i]));
      lib.m.mem.write8(prog.text + int(text.size()), 0);
      prog.set_length(lib.m.mem, uint16_t(text.size()));
      FilesState st;
      st.file_buffer = p.data(kFileBufferOffset);
      Files f{lib, st, prog, {[&lib](const char* t) {
                console_goto(lib, 20, 6);
                console_printf(lib, "%s", t);
              }}};
      if (setup) setup(f);
      out.int24_before = lib.m.get_vector(0x24);
      files_visit_begin(f);
      checkpoint_set(lib, [&](int returns) {
        out.abandons = returns;
        if (returns == 0) out.result = op(f);
      });
      out.screen = h.screen_text();
      out.int24_during = lib.m.get_vector(0x24);
      files_visit_end(f);
      out.int24_after = lib.m.get_vector(0x24);
      char dir[kDirBufferSize] = {};
      dir_current(lib, dir, 0);
      out.dos_directory = dir;
      out.text = program_text_read(lib.m.mem, prog);
      out.current_file = st.current_file;
      out.program = program_name(lib.m.mem, prog);
      out.directory = st.directory;
      out.modified = prog.modified;
      return 0;
    });
    for (const auto& k : pending_) h.type(k);
  }
  Outcome finish() {
    EXPECT_TRUE(run_to_end(60)) << "boot " << boot_error << "\n" << h.screen_text();
    return out;
  }
  Outcome run(const std::string& text, std::function<int(Files&)> op, std::function<void(Files&)> setup = {}) {
    start(text, op, setup);
    return finish();
  }
  // Keys typed once the machine has booted, in order.
  void keys(const std::string& text) { pending_.push_back(text); }
  std::string host(const std::string& rel) const {
    std::ifstream in(root / "c" / rel, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(root / "c" / rel); }
  static void name_program(Files& f, const char* full) {
    text_copy_bounded(bytes(f.state.current_file), bytes(full), kNameBufferSize + 1);
    program_name_set(f.lib.m.mem, f.program, full);
  }
  static void replace_text(Files& f, const std::string& t) {
    for (size_t i = 0; i < t.size(); ++i) f.lib.m.mem.write8(f.program.text + int(i), uint8_t(t[i]));
    f.lib.m.mem.write8(f.program.text + int(t.size()), 0);
    f.program.set_length(f.lib.m.mem, uint16_t(t.size()));
  }

  std::vector<std::string> pending_;
  Outcome out;
};

const std::string kMarked = "type \"\xFF\x1Ehello\xFF\xFF\"\r\nwait 2 secs\r\n";
const std::string kMarkedFile = "type \"{k1e}hello{kff}\"\r\nwait 2 secs\r\n\x1A";

TEST_F(FilesOnDos, SaveThenLoadGivesTheTextBackByteForByte) {
  keys("proc\r");  // the name to save under
  keys("\r");      // the picker: the only file
  std::string screen_after_save;
  Outcome o = run(kMarked, [&](Files& f) {
    EXPECT_EQ(save_program(f), -1);
    screen_after_save = h.screen_text();
    EXPECT_FALSE(f.program.modified);
    // Load new program: only the length goes to 0 before loading.
    f.program.set_length(f.lib.m.mem, 0);
    f.lib.m.mem.write8(f.program.text, 'X');
    return load_program(f, false);
  });
  EXPECT_NE(screen_after_save.find("New file"), std::string::npos) << screen_after_save;
  EXPECT_EQ(host("PROC.KXL"), kMarkedFile);
  EXPECT_FALSE(exists("PROC.BAK"));
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.text, kMarked);
  EXPECT_EQ(o.current_file, "C:\\PROC.KXL");
  EXPECT_EQ(o.program, "PROC.KXL");
  EXPECT_FALSE(o.modified);
}

TEST_F(FilesOnDos, SavingOverAFileKeepsTheOldOneAsBackupAndASecondSaveReplacesIt) {
  file("PROC.KXL", "first\r\n\x1A");
  keys("\r");  // Enter alone: the current name
  keys("\r");
  Outcome o = run("second\r\n", [&](Files& f) {
    EXPECT_EQ(save_program(f), -1);
    EXPECT_EQ(host("PROC.BAK"), "first\r\n\x1A");
    EXPECT_EQ(host("PROC.KXL"), "second\r\n\x1A");
    replace_text(f, "third\r\n");
    return save_program(f);
  }, [](Files& f) { name_program(f, "C:\\PROC.KXL"); });
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(host("PROC.BAK"), "second\r\n\x1A");
  EXPECT_EQ(host("PROC.KXL"), "third\r\n\x1A");
  EXPECT_FALSE(exists("PROC.$$$"));
  EXPECT_EQ(o.current_file, "C:\\PROC.KXL");
}

TEST_F(FilesOnDos, NameRulesOfASave) {
  // What is typed, the directory string, the file that ends up written.
  struct Case {
    const char* typed;
    const char* directory;
    const char* full;
    const char* host;
  } cases[] = {
      {"plain", "C:\\", "C:\\plain.KXL", "PLAIN.KXL"},  // kept as typed
      {"ext.txt", "C:\\", "C:\\ext.txt", "EXT.TXT"},
      {"in", "C:\\SUB", "C:\\SUB\\in.KXL", "SUB/IN.KXL"},
      {"sub\\deep", "C:\\SUB", "sub\\deep.KXL", "SUB/DEEP.KXL"},  // a backslash: as typed, from DOS's directory
      {"C:top", "C:\\SUB", "C:top.KXL", "TOP.KXL"},
      {"abcdefghijkl", "C:\\", "C:\\abcdefghijkl.KXL", "ABCDEFGH.KXL"},  // DOS cuts it to 8.3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TearDown();
    SetUp();
    std::filesystem::create_directories(root / "c" / "SUB");
    pending_.clear();
    finished = false;
    keys(std::string(c.typed) + "\r");
    Outcome o = run("x\r\n", save_program, [&](Files& f) {
      text_copy_bounded(bytes(f.state.directory), bytes(c.directory), kNameBufferSize + 1);
    });
    EXPECT_EQ(o.current_file, c.full);
    EXPECT_EQ(host(c.host), "x\r\n\x1A");
  }
}

TEST_F(FilesOnDos, ATypedNameNeverLeavesTheDrive) {
  keys("..\\..\\out\r");
  keys(" ");  // the pause prompt, should the name be refused
  Outcome o = run("x\r\n", save_program);
  EXPECT_FALSE(std::filesystem::exists(root / "OUT.KXL"));
  EXPECT_FALSE(std::filesystem::exists(root.parent_path() / "OUT.KXL"));
  // DOS refuses a path above the drive's root: "Cannot create".
  EXPECT_EQ(o.abandons, 1);
  EXPECT_FALSE(exists("OUT.KXL"));
}

// A message with a long name stays on the bottom line: cut at its end
// instead of running on into the rows above.
TEST_F(FilesOnDos, AnErrorWithALongNameStaysOnTheBottomLine) {
  std::string name;  // 65 characters in folders that do not exist: DOS refuses it
  for (int i = 0; i < 7; ++i) name += "NNNNNNNN\\";
  name += "NN";
  keys(name + "\r");
  start("x\r\n", save_program);
  ASSERT_TRUE(h.run_until_text("Cannot create NNN", 10)) << h.screen_text();
  ASSERT_TRUE(h.run_until_text("to quit, any other key to continue", 5)) << h.screen_text();
  for (int r = 0; r < 24; ++r) EXPECT_EQ(h.row(r).find("Cannot"), std::string::npos) << r << ": " << h.row(r);
  EXPECT_EQ(h.screen_text().find("$$$"), std::string::npos) << h.screen_text();  // the name's end is cut
  EXPECT_EQ(h.row(24).rfind("Cannot create NNN", 0), 0u) << h.row(24);
  h.type(" ");
  EXPECT_EQ(finish().abandons, 1);
}

TEST_F(FilesOnDos, ASaveThatFailsAfterTheTempFileLeavesTheOldFileAndTheBackup) {
  file("PROC.KXL", "current\r\n\x1A");
  file("PROC.BAK", "backup\r\n\x1A");
  std::filesystem::permissions(root / "c" / "PROC.BAK", std::filesystem::perms::owner_read);
  keys("proc\r");
  start("new\r\n", save_program, [](Files& f) { f.program.modified = true; });
  ASSERT_TRUE(h.run_until_text("Cannot delete C:\\proc.BAK", 10)) << h.screen_text();
  EXPECT_TRUE(h.screen_contains("to quit, any other key to continue"));
  h.type(" ");
  Outcome o = finish();
  EXPECT_EQ(o.abandons, 1);
  EXPECT_EQ(host("PROC.KXL"), "current\r\n\x1A");
  EXPECT_EQ(host("PROC.BAK"), "backup\r\n\x1A");
  EXPECT_EQ(host("PROC.$$$"), "new\r\n\x1A");
  EXPECT_EQ(o.text, "new\r\n");
  EXPECT_TRUE(o.modified) << "the text was not saved";
}

TEST_F(FilesOnDos, NothingToSave) {
  keys(" ");
  start("", save_program);
  ASSERT_TRUE(h.run_until_text("Nothing to save", 5));
  Outcome o = finish();
  EXPECT_EQ(o.result, 0);
  EXPECT_FALSE(exists("PROC.KXL"));
}

TEST_F(FilesOnDos, LoadingAFileLargerThanTheRoomKeepsThePartThatFitted) {
  file("BIG.KXL", std::string(kProgramTextLimit + 500, 'a'));
  keys("\r");
  start("", [](Files& f) { return load_program(f, false); });
  ASSERT_TRUE(h.run_until_text("C:\\BIG.KXL is TOO LARGE", 10)) << h.screen_text();
  EXPECT_NE(h.row(23).find("C:\\BIG.KXL is TOO LARGE"), std::string::npos);
  h.type(" ");
  Outcome o = finish();
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.text, std::string(kProgramTextLimit, 'a'));
  EXPECT_EQ(o.current_file, "C:\\BIG.KXL");
}

TEST_F(FilesOnDos, AppendKeepsTheCurrentFileName) {
  file("ADD.KXL", "two\n");
  keys("\r");
  Outcome o = run("one\r\n", [](Files& f) { return load_program(f, true); },
                  [](Files& f) { name_program(f, "C:\\MAIN.KXL"); });
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.text, "one\r\ntwo\r\n");
  EXPECT_EQ(o.current_file, "C:\\MAIN.KXL");
  EXPECT_EQ(o.program, "MAIN.KXL");
  EXPECT_TRUE(o.modified);
}

TEST_F(FilesOnDos, LineEndsOfLoadedFiles) {
  struct Case {
    const char* name;
    std::string bytes, text;
  } cases[] = {
      {"LF", "a\nb\n", "a\r\nb\r\n"},
      {"CR", "a\rb\r", "ab"},
      {"CRLF", "a\r\nb\r\n\x1Aignored", "a\r\nb\r\n"},
      {"MARKS", "{K7f}x{kff}{x}", "\xFF\x7Fx\xFF\xFF{x}"},
  };
  for (const auto& c : cases) file(std::string(c.name) + ".KXL", c.bytes);
  for (const auto& c : cases) keys(std::string(c.name) + "\r");
  std::vector<std::string> texts;
  run("", [&](Files& f) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      f.program.set_length(f.lib.m.mem, 0);
      EXPECT_EQ(load_program(f, false), -1);
      texts.push_back(program_text_read(f.lib.m.mem, f.program));
    }
    return 0;
  });
  ASSERT_EQ(texts.size(), std::size(cases));
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], cases[i].text) << cases[i].name;
}

TEST_F(FilesOnDos, EscInThePickerAfterLoadNewGivesTheOldTextBack) {
  file("OTHER.KXL", "other\r\n");
  keys("\x1B");
  Outcome o = run("old text\r\n", [](Files& f) {
    f.program.set_length(f.lib.m.mem, 0);
    return load_program(f, false);
  }, [](Files& f) { name_program(f, "C:\\WORK\\OLD.KXL"); });
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.text, "old text\r\n");
  EXPECT_EQ(o.current_file, "OLD.KXL");
}

TEST_F(FilesOnDos, ChangingTheDirectory) {
  std::filesystem::create_directories(root / "c" / "SUB" / "DEEP");
  struct Case {
    const char* typed;
    int result;
    const char* directory;
  } cases[] = {
      {"sub", -1, "C:\\SUB"},
      {"\\sub\\deep", -1, "C:\\SUB\\DEEP"},
      {"C:", -1, "C:\\"},
      {"nope", 0, "C:\\"},  // "Invalid directory" and the pause prompt
      {"", 0, "C:\\"},
  };
  for (const auto& c : cases) {
    keys(std::string(c.typed) + "\r");
    if (c.result == 0 && *c.typed) keys(" ");  // the pause prompt
  }
  std::vector<Outcome> got;
  run("", [&](Files& f) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      Outcome one;
      one.result = change_directory(f);
      one.directory = f.state.directory;
      got.push_back(one);
      text_copy_bounded(bytes(f.state.directory), bytes("C:\\"), kNameBufferSize + 1);
      dir_change(f.lib, "C:\\");
    }
    return 0;
  }, [](Files& f) { name_program(f, "C:\\WORK\\P.KXL"); });
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].result, cases[i].result) << cases[i].typed;
    EXPECT_EQ(got[i].directory, cases[i].directory) << cases[i].typed;
  }
}

TEST_F(FilesOnDos, LeavingPutsTheEntryDirectoryBackAndTheCurrentFileLosesItsPath) {
  std::filesystem::create_directories(root / "c" / "SUB");
  keys("sub\r");
  Outcome o = run("", change_directory, [](Files& f) { name_program(f, "C:\\P.KXL"); });
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.directory, "C:\\SUB");
  EXPECT_EQ(o.current_file, "P.KXL");
  EXPECT_EQ(o.dos_directory, "") << "the root was current when the visit began";
  // The critical-error handler was the library's for the visit only.
  EXPECT_NE(o.int24_during, o.int24_before);
  EXPECT_EQ(o.int24_after, o.int24_before);
}

TEST_F(FilesOnDos, DriveAWithoutADiskGivesTheCriticalErrorDialogue) {
  keys("a:\r");
  start("kept\r\n", change_directory);
  ASSERT_TRUE(h.run_until_text("Drive not ready", 10)) << h.screen_text();
  EXPECT_TRUE(h.screen_contains("Hit 'A' to abort or 'R' to retry"));
  h.type("r");  // retry: still no disk
  h.run_for(1);
  EXPECT_TRUE(h.screen_contains("Drive not ready"));
  h.type("a");
  Outcome o = finish();
  EXPECT_EQ(o.abandons, 1);
  EXPECT_EQ(o.text, "kept\r\n");
}


// The machine is killed (the host process, with SIGKILL) just before each
// DOS call of a save that changes the drive, and once after the save has
// ended.  Every time, the old or the new text is whole on the drive: under
// its own name, or, between the two renames at the end (DOS renames never
// replace a file), the old one as the backup and the new one as the .$$$
// file.  A new file never stands half-written under its name.
TEST_F(FilesOnDos, KillingTheMachineAtEveryStepOfASaveLosesNoText) {
  const std::string old_file = kxl_file_bytes(std::string(1500, 'o') + "\r\n");
  std::string new_text;
  for (int i = 0; i < 120; ++i) new_text += "type \"\xFF\x1Eline " + std::to_string(i) + "\xFF\xFF\"\r\n";
  const std::string new_file = kxl_file_bytes(new_text);
  ASSERT_GT(new_file.size(), 2u * kFileBufferSize) << "the save writes the file buffer several times";
  const std::string kMissing = "<missing>";

  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "over an existing file" : "a new file");
    int named = 0, between = 0, kills = 0;
    for (int kill_at = 1;; ++kill_at) {
      ASSERT_LT(kill_at, 40) << "the save never ended";
      for (const char* n : {"PROC.$$$", "PROC.KXL", "PROC.BAK"}) std::filesystem::remove(root / "c" / n);
      if (existing) {
        file("PROC.KXL", old_file);
        file("PROC.BAK", "older\x1A");
      }
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        keys("proc\r");
        int changes = 0;
        start(new_text, save_program, [&](Files& f) {
          FarPtr entry{f.program.text.seg, 0x7000};
          f.lib.m.add_native(entry, [&](pc::Machine&, pc::Regs& r) {
            switch (r.ah) {
              case 0x3C: case 0x40: case 0x41: case 0x56:
                if (++changes == kill_at) ::kill(::getpid(), SIGKILL);
                break;
              default: break;
            }
            dos->int21(r);
          });
          f.lib.m.set_vector(0x21, entry);
        });
        bool done = run_to_end(60);
        ::_exit(done ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      std::string kxl = host("PROC.KXL"), bak = host("PROC.BAK"), tmp = host("PROC.$$$");
      SCOPED_TRACE("killed before change " + std::to_string(kill_at));
      if (kxl == new_file || (existing && kxl == old_file) || (!existing && kxl == kMissing)) {
        ++named;
      } else {
        EXPECT_TRUE(existing) << "a new file is whole or absent";
        EXPECT_EQ(kxl, kMissing);
        EXPECT_EQ(bak, old_file);
        EXPECT_EQ(tmp, new_file);
        ++between;
      }
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(kxl, new_file);
        EXPECT_EQ(bak, existing ? old_file : kMissing);
        EXPECT_EQ(tmp, kMissing);
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      ++kills;
    }
    // Create, a write for each 1,024 bytes, then the delete and two renames
    // (one rename for a new file).
    const int writes = int((new_file.size() + kFileBufferSize - 1) / kFileBufferSize);
    EXPECT_EQ(kills, 1 + writes + (existing ? 3 : 1));
    EXPECT_EQ(between, existing ? 1 : 0);
  }
}

}  // namespace
