#include "loader/loader.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "common/help_topics.h"
#include "pc/dos/process.h"

namespace kx::loader {

using namespace kx::common;
using pc::FarPtr;

namespace {

// INKIT's data segment (the one after its program segment prefix): the
// library's area first, then the parameter list with its strings, then the
// image buffer.  Run requests point into it through DS.
constexpr uint16_t kParameterOffset = 0x0400;
constexpr uint16_t kImageOffset = 0x0800;
constexpr uint16_t kImageCapacity = 0xF000;
// The whole data segment, and the program segment prefix before it.
constexpr uint16_t kProgramParagraphs = 0x1010;
constexpr uint16_t kMessageOffset = 0x0100;
static_assert(area::kSize <= kParameterOffset);
static_assert(kParameterOffset + kParameterAreaSize <= kImageOffset);

// The picker lists the files under the title box.
constexpr PickerWindow kPickerWindow{17, 80, 0, 6};

// The DOS string output of a start-up message (no '$' inside).
void dos_print(pc::dos::Process& p, std::string_view text) {
  FarPtr buf = p.data(kMessageOffset);
  for (size_t i = 0; i < text.size(); ++i) p.machine().mem.write8(buf + int(i), uint8_t(text[i]));
  p.machine().mem.write8(buf + int(text.size()), '$');
  pc::Regs r;
  r.ah = 0x09;
  r.ds = buf.seg;
  r.dx = buf.off;
  p.int21(r);
}

}  // namespace

int inkit_main(pc::dos::Process& p) {
  pc::Machine& m = p.machine();
  uint16_t psp = p.psp();
  if (p.block_paragraphs() < kProgramParagraphs) {
    dos_print(p, kInsufficientMemory);
    return 1;
  }
  FarPtr data = p.data(0);
  Library lib(m, {data, psp});
  config_read_environment(lib);
  video_detect(lib);
  keyboard_start(lib);
  lib.keys.help_context = help_topic::inkit;

  std::vector<uint8_t> saved(2 * kScreenCells + 1);
  screen_save_rect(lib, saved.data(), kScreenRows - 1, kScreenCols - 1, 0, 0);
  uint16_t cursor = cursor_get(lib);

  // Element 0: the current drive and directory with a trailing backslash.
  char dir[kDirBufferSize] = {};
  dir_current(lib, dir, 0);
  std::string cwd = std::string(1, char('A' + drive_current(lib))) + ":\\" + dir;
  if (dir[0]) cwd += '\\';
  std::vector<std::string> words{cwd};
  for (auto& a : p.args()) words.push_back(a);
  std::vector<const char*> argv;
  for (auto& w : words) argv.push_back(w.c_str());

  Dialogue d;
  d.argc = int(argv.size());
  d.argv = argv.data();
  d.image = {FarPtr{data.seg, kImageOffset}, kImageCapacity};
  d.parameter_area = FarPtr{data.seg, kParameterOffset};
  d.picker_window = &kPickerWindow;
  checkpoint_set(lib, [&](int returns) {
    // Only the first pass takes the name from the command line.
    d.use_command_line = returns == 0;
    switch (loader_dialogue(lib, d)) {
      case DialogueResult::corrupt: checkpoint_return(lib); break;  // the next pass asks for a file
      case DialogueResult::not_resident:
        dialogue_bottom_line(lib);
        console_printf(lib, "%s", kNotResident);
        pause_prompt(lib);
        break;
      case DialogueResult::started:
      case DialogueResult::quit: break;
    }
  });

  screen_restore_rect(lib, saved.data(), kScreenRows - 1, kScreenCols - 1, 0, 0);
  cursor_set(lib, cursor);
  return 0;
}

pc::dos::NativeProgram inkit_program() {
  return {"INKIT", "EXE", kProgramParagraphs, [](pc::dos::Process& p) { return inkit_main(p); }};
}

}  // namespace kx::loader
