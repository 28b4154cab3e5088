#include "common/procedure_dialogue.h"

#include <algorithm>
#include <iterator>

#include "image/kxc.h"

namespace kx::common {

using pc::FarPtr;

namespace {

// The title box: a frame 40 columns wide.  Row 1 holds the banner template
// whose "x.nn(  )" the version text covers at column 16.
const char* const kTitleLines[] = {
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
    "\xBA\xFF\x70VELMARKOS kx  Vx.nn(  )\xFF\xFF               \xBA",
    "\xBA MODE: \xFF\x1EInkit kx\xFF\xFF                       \xBA",
    "\xBA Start a compiled procedure           \xBA",
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
};

// Waits for a key; a key without a character is read in full.
int wait_key(Library& lib) {
  int c = console_getch(lib);
  if (c == 0) console_getch(lib);
  return c;
}

// Copies the first `count` elements of the argument vector into the
// parameter area and writes the zero-terminated list of near pointers in
// front of them.  Strings are cut to the room that is left.
FarPtr build_parameters(Library& lib, const Dialogue& d, int count) {
  pc::Memory& mem = lib.m.mem;
  FarPtr list = d.parameter_area;
  FarPtr next = list + kParameterListBytes;
  uint16_t end = uint16_t(list.off + kParameterAreaSize);
  int n = 0;
  for (int i = 0; i < count && i < kMaxParameters; ++i) {
    if (next.off >= end) break;
    mem.write16(list + 2 * n, next.off);
    ++n;
    for (const char* s = d.argv[i]; *s && next.off + 1 < end; ++s) {
      mem.write8(next, uint8_t(*s));
      next = next + 1;
    }
    mem.write8(next, 0);
    next = next + 1;
  }
  mem.write16(list + 2 * n, 0);
  return list;
}

}  // namespace

void dialogue_bottom_line(Library& lib) {
  screen_write_field(lib, "", kScreenCols - 1, 0, kScreenRows - 1);
  console_goto(lib, kScreenRows - 1, 0);
}

bool read_image(Library& lib, int handle, ImageBuffer& image) {
  uint8_t head[image::kKxcHeaderSize];
  if (file_read(lib, handle, head, sizeof head) != int(sizeof head)) return false;
  const auto [code, strings] = image::kxc_header(head);
  // Areas larger than the buffer cannot be read whole: as corrupt as a
  // file that ends early.
  if (uint32_t(code) + strings > image.capacity) return false;
  image.code_length = code;
  image.string_length = strings;
  if (code && file_read(lib, handle, image.at, code) != code) return false;
  if (strings && file_read(lib, handle, image.strings(), strings) != strings) return false;
  return true;
}

void show_title(Library& lib) {
  screen_clear(lib);
  show_banner(lib, kTitleLines, int(std::size(kTitleLines)));
}

DialogueResult loader_dialogue(Library& lib, Dialogue& d) {
  bool named = d.use_command_line && d.argc > 1;
  if (!named) show_title(lib);
  lib.picker.window = d.picker_window;
  const char* directory = d.argc > 0 ? d.argv[0] : "";
  int handle = -1;
  if (named) {
    text_copy_bounded(bytes(lib.picker.name), bytes(d.argv[1]), kNameBufferSize + 1);
    add_default_extension(lib.picker.name, kExtension);
    handle = file_open(lib, lib.picker.name, 0);
    if (handle < 0) {
      // The picker reports the missing file over the screen as it stands,
      // then asks for another one; only later passes show the title box.
      named = false;
      const char* const both[2] = {directory, d.argv[1]};
      handle = open_input_files(lib, 2, both, kExtension);
    }
  } else {
    const char* const dir_only[1] = {directory};
    handle = open_input_files(lib, 1, dir_only, kExtension);
  }
  if (handle < 0) return DialogueResult::quit;
  text_copy_bounded(bytes(d.opened), bytes(lib.picker.name), kNameBufferSize + 1);
  add_default_extension(d.opened, kExtension);

  bool whole = d.read ? d.read(lib, handle, d.image) : read_image(lib, handle, d.image);
  file_close(lib, handle);
  if (!whole) {
    dialogue_bottom_line(lib);
    console_printf(lib, d.corrupt_format, d.opened);
    if (d.corrupt_key) wait_key(lib);
    return DialogueResult::corrupt;
  }

  if (!named) {
    dialogue_bottom_line(lib);
    console_goto(lib, kStartPromptRow, kStartPromptColumn);
    console_printf(lib, "%s", kStartPrompt);
    if (wait_key(lib) == 0x1B) return DialogueResult::quit;
  }

  RunRequest rq;
  rq.code = d.image.at;
  rq.code_length = d.image.code_length;
  rq.strings = d.image.strings();
  rq.string_length = d.image.string_length;
  rq.parameters = build_parameters(lib, d, named ? d.argc : std::min(d.argc, 1));
  int resident = d.run ? d.run(lib, rq)
                       : runtime_call(lib, rq.code.off, rq.code_length, rq.strings.off, rq.string_length,
                                      rq.parameters.off, kRunMode);
  return resident ? DialogueResult::started : DialogueResult::not_resident;
}

}  // namespace kx::common
