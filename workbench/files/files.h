// Files & Options' file work: loading a KXL source file into the program
// text or appending one to it, saving the text with a backup of the
// previous version, writing the source-file form, changing the directory
// both use.  (The listing switches are the compiler's ListingOptions,
// kept by the workbench.)
//
// Everything reaches the disk through the PC's DOS (common/dos.h), so a
// name the user types can never leave its drive's folder.  Every file
// error shows its message on the bottom line, flushes the disk buffers,
// shows the pause prompt and abandons to the caller's checkpoint.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/library.h"
#include "pc/memory.h"

namespace kx::workbench {

inline constexpr uint16_t kProgramTextLimit = 16000;    // what the text may grow to
inline constexpr uint16_t kProgramTextCapacity = 16021;  // the buffer, the limit and 21 bytes
// A load can store one byte past the room (a line end or a colour mark
// is stored whole); the length scan never looks further than this.
inline constexpr uint16_t kProgramTextScanMax = 16003;
inline constexpr int kProgramNameSize = 13;  // 12 characters and a zero, in front of the text
inline constexpr int kPathLength = 65;       // what the user may type for a name or directory
inline constexpr uint16_t kFileBufferSize = 1024;
inline constexpr uint8_t kCtrlZ = 0x1A;
inline constexpr char kSourceExtension[] = ".KXL";
inline constexpr char kTempExtension[] = ".$$$";
inline constexpr char kBackupExtension[] = ".BAK";

// The message texts the bottom line shows before the file name.
inline constexpr char kCannotDelete[] = "Cannot delete ";
inline constexpr char kErrorRenaming[] = "Error renaming ";
inline constexpr char kErrorReading[] = "Error reading ";
inline constexpr char kCannotCreate[] = "Cannot create ";
inline constexpr char kOutputFull[] = "Output file is full ";

// The program text as the file operations see it, where the recorder keeps
// it: the buffer in the workbench's data segment (kProgramTextCapacity
// bytes, zero terminated), its length word, the program name (12
// characters and a zero) and the recorder's two flags.
struct ProgramTextView {
  pc::FarPtr text;
  pc::FarPtr length_word;
  pc::FarPtr name;
  bool& modified;
  bool& insertion;

  uint16_t length(const pc::Memory& mem) const { return mem.read16(length_word); }
  void set_length(pc::Memory& mem, uint16_t n) const { mem.write16(length_word, n); }
};

struct FilesState {
  // Drive, colon, backslash and path; empty until the first file operation.
  char directory[common::kNameBufferSize + 1] = {};
  // The full name of the program's source file.  It can be as long as a
  // directory and a typed name together, so it gets the name buffer's size.
  char current_file[common::kNameBufferSize + 1] = {};
  // DOS's current directory (backslash and path) when the visit began.
  char entry_directory[common::kDirBufferSize + 2] = {};
  bool directory_changed = false;
  bool handlers_installed = false;
  // kFileBufferSize bytes in the workbench's data segment.
  pc::FarPtr file_buffer{};
};

// What the file operations need from the workbench's screens.
struct FilesUi {
  // Clears the prompt box, points the console into it and writes `text`.
  std::function<void(const char* text)> prompt_box;
};

struct Files {
  common::Library& lib;
  FilesState& state;
  ProgramTextView program;
  FilesUi ui;
};

// --- the source-file form ---------------------------------------------------
// The file's bytes for a program text: the text unchanged, every attribute
// escape (0xFF a) as "{k", a in two lower-case hex digits and "}", then
// one Ctrl-Z.
std::string kxl_file_bytes(std::string_view text);

// --- the program text in memory ---------------------------------------------
// Counts the text up to its first zero byte or Ctrl-Z (an attribute escape
// counts two bytes and is never cut), at most kProgramTextScanMax bytes,
// and puts a zero byte there.
uint16_t program_text_measure(pc::Memory& mem, pc::FarPtr text);
std::string program_text_read(const pc::Memory& mem, const ProgramTextView& p);
// The program name from the last path component of `full_name`.
void program_name_set(pc::Memory& mem, const ProgramTextView& p, const char* full_name);
std::string program_name(const pc::Memory& mem, const ProgramTextView& p);

// --- operations ---------------------------------------------------------------
// The directory string from DOS: current drive, colon, backslash, path.
void directory_fill(Files& f);
// The start of every file operation: the Ctrl-Break and critical-error
// handlers for this visit, and the directory string when it is empty.
void file_operation_start(Files& f);
// The start of a visit: the directory string and the entry directory.
void files_visit_begin(Files& f);
// The end of a visit: the entry directory back if it was changed, the
// previous break handlers back if they were replaced.
void files_visit_end(Files& f);

// -1 when the whole file was read, 0 otherwise.
int load_program(Files& f, bool append);
// -1 when saved, 0 when nothing was saved.
int save_program(Files& f);
// -1 (a failure abandons).
int write_program_file(Files& f, const char* name);
// -1 when the directory was changed.
int change_directory(Files& f);

}  // namespace kx::workbench
