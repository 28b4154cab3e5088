// INKIT, the loader: finds a compiled procedure file (named on the command
// line or picked from a list), reads its two areas into the caller's data
// segment and hands them with the parameter list to the resident runtime
// through its API.  The dialogue that does this is also the runtime's file
// menu: loader_dialogue() is one pass of it (title box, file, reading,
// start prompt, run request), with the reading, the corrupt-file message
// and the run request replaceable by the caller.
#pragma once

#include <cstdint>
#include <functional>

#include "common/library.h"
#include "pc/dos/catalogue.h"

namespace pc::dos {
class Process;
}

namespace kx::loader {

inline constexpr char kExtension[] = ".KXC";
inline constexpr int kMaxParameters = 10;  // pointers in the list, a zero pointer follows
inline constexpr uint16_t kRunMode = 2;
inline constexpr int kStartPromptRow = 24;
inline constexpr int kStartPromptColumn = 22;

inline constexpr char kCorruptFormat[] = "Error - %s is corrupt - hit <Esc>";
inline constexpr char kStartPrompt[] = "Hit any key to start...(Esc to quit)";
inline constexpr char kNotResident[] = "XRUNKIT must be run before INKIT\x07\x07";
inline constexpr char kInsufficientMemory[] = "\r\nInsufficient memory to load this program\x07";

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

// The program as EXEC runs it (registered as INKIT.EXE).
int inkit_main(pc::dos::Process& p);
pc::dos::NativeProgram inkit_program();

}  // namespace kx::loader
