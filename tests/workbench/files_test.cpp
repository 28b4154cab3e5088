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

constexpr uint16_t kTextOffset = 0x1000;
constexpr uint16_t kFileBufferOffset = 0x5000;
static_assert(area::kSize + kProgramNameSize <= kTextOffset);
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
    std::string text, current_file, program, directory;
    bool modified = false;
    std::string screen;
  };

  // Runs `op` in the test program inside a checkpoint, with `text` as the
  // program text; an abandon ends the run (after counting it).
  Outcome run(const std::string& text, std::function<int(Files&)> op,
              std::function<void(Files&)> setup = {}) {
    Outcome out;
    boot({}, [&, op, setup](pc::dos::Process& p) {
      Library lib(p.machine(), {p.data(0), p.psp()});
      video_detect(lib);
      keyboard_start(lib);
      ProgramText prog{p.data(kTextOffset)};
      for (size_t i = 0; i < text.size(); ++i) lib.m.mem.write8(prog.text + int(i), uint8_t(text[i]));
      lib.m.mem.write8(prog.text + int(text.size()), 0);
      prog.length = uint16_t(text.size());
      FilesState st;
      st.file_buffer = p.data(kFileBufferOffset);
      Files f{lib, st, prog, {[&lib](const char* t) {
                console_goto(lib, 20, 6);
                console_printf(lib, "%s", t);
              }}};
      if (setup) setup(f);
      files_visit_begin(f);
      checkpoint_set(lib, [&](int returns) {
        out.abandons = returns;
        if (returns == 0) out.result = op(f);
      });
      out.screen = h.screen_text();
      files_visit_end(f);
      out.text = program_text_read(lib.m.mem, prog);
      out.current_file = st.current_file;
      out.program = program_name(lib.m.mem, prog);
      out.directory = st.directory;
      out.modified = prog.modified;
      return 0;
    });
    for (const auto& k : pending_) h.type(k);
    EXPECT_TRUE(run_to_end(60)) << "boot " << boot_error << "\n" << h.screen_text();
    return out;
  }
  // Keys typed once the machine has booted, in order.
  void keys(const std::string& text) { pending_.push_back(text); }
  std::vector<std::string> pending_;
  std::string host(const std::string& rel) const {
    std::ifstream in(root / "c" / rel, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(root / "c" / rel); }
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
    f.program.length = 0;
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
}  // namespace
