// The dialogue that starts a compiled procedure: INKIT's passes and the
// runtime's file menu are both made of it.  loader_dialogue() is one pass
// (title box, file from the command line or the picker, reading, start
// prompt, run request), with the reading, the corrupt-file message and the
// run request replaceable by the caller.
#pragma once

#include <cstdint>
#include <functional>

#include "common/library.h"

namespace kx::common {

inline constexpr char kExtension[] = ".KXC";
inline constexpr int kMaxParameters = 10;  // pointers in the list, a zero pointer follows
inline constexpr uint16_t kRunMode = 2;
inline constexpr int kStartPromptRow = 24;
inline constexpr int kStartPromptColumn = 22;

inline constexpr char kCorruptFormat[] = "Error - %s is corrupt - hit <Esc>";
inline constexpr char kStartPrompt[] = "Hit any key to start...(Esc to quit)";

// The two areas as read from a file, code area followed directly by the
// string area, in memory of the caller's data segment.
struct ImageBuffer {
  pc::FarPtr at{};
  uint16_t capacity = 0;
  uint16_t code_length = 0;
  uint16_t string_length = 0;
  pc::FarPtr strings() const { return at + code_length; }
};

// What a run request passes: all addresses in the caller's data segment.
struct RunRequest {
  pc::FarPtr code{};
  uint16_t code_length = 0;
  pc::FarPtr strings{};
  uint16_t string_length = 0;
  pc::FarPtr parameters{};  // the list of near pointers; offset 0 = none
};

// Room for the parameter list and copies of its strings.
inline constexpr uint16_t kParameterListBytes = 2 * (kMaxParameters + 1);
inline constexpr uint16_t kParameterAreaSize = 0x200;

enum class DialogueResult {
  started,       // the run request was made and the runtime took it
  quit,          // Esc in the picker or at the start prompt
  corrupt,       // the file came up short; the message was shown and a key read
  not_resident,  // the run request found no runtime
};

struct Dialogue {
  // The argument vector: [0] the current drive and directory with a
  // trailing backslash, [1] the procedure file, [2...] its arguments.
  int argc = 0;
  const char* const* argv = nullptr;
  // This pass opens argv[1] (the first pass of INKIT with a name); else it
  // shows the title box and asks through the file picker.
  bool use_command_line = false;
  ImageBuffer image;
  // kParameterAreaSize bytes in the same segment as the image.
  pc::FarPtr parameter_area{};
  // Where the picker lists the files.
  const common::PickerWindow* picker_window = nullptr;
  const char* corrupt_format = kCorruptFormat;
  // INKIT waits for a key after the corrupt message; the file menu goes
  // straight back to its start.
  bool corrupt_key = true;
  // Replaces read_image (the runtime reads into its own image area).
  // Returns false when a read came up short.
  std::function<bool(common::Library&, int handle, ImageBuffer&)> read;
  // Replaces the runtime_call run request; returns runtime_call's answer
  // (-1 resident, 0 not).
  std::function<int(common::Library&, const RunRequest&)> run;
  // Out: the name the file was opened under.
  char opened[common::kNameBufferSize + 1] = {};
};

// Reads the two length words and the two areas from an open file; false
// when any read delivers fewer bytes than asked or the areas do not fit
// the buffer.  Does not close the file.
bool read_image(common::Library& lib, int handle, ImageBuffer& image);
// The title box: the screen cleared, the banner lines from the top row
// and the version text.
void show_title(common::Library& lib);
// One pass of the dialogue.
DialogueResult loader_dialogue(common::Library& lib, Dialogue& d);

// Blanks the bottom line and puts the cursor at its start.
void dialogue_bottom_line(Library& lib);

}  // namespace kx::common
