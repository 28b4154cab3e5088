#include "workbench/files/files.h"

#include <algorithm>
#include <cstring>

#include "compiler/source_file.h"

namespace kx::workbench {

using namespace kx::common;
using pc::FarPtr;

namespace {

// The picker lists the source files over the whole screen but the bottom
// line, where it asks for a typed name.
constexpr PickerWindow kPickerWindow{kScreenRows - 1, kScreenCols, 0, 0};
constexpr int kBottomRow = kScreenRows - 1;
constexpr int kTooLargeRow = 23;
// DOS's answers that make a save give up.
constexpr int kAccessDenied = -5;
constexpr int kNotSameDevice = -17;

void bottom_line(Library& lib) {
  screen_write_field(lib, "", kScreenCols - 1, 0, kBottomRow);
  console_goto(lib, kBottomRow, 0);
}

[[noreturn]] void file_error(Files& f, const char* message, const char* name) {
  bottom_line(f.lib);
  // A long name is cut where the line ends: the last column would scroll
  // the whole screen up and the rest would run on into the rows above.
  char line[kScreenCols] = {};
  text_copy_bounded(bytes(line), bytes(message), sizeof line);
  text_append_bounded(bytes(line), bytes(name), sizeof line);
  console_printf(f.lib, "%s", line);
  disk_reset(f.lib);
  pause_prompt(f.lib);
  abandon(f.lib);
}

void copy_name(char* dst, const char* src) { text_copy_bounded(bytes(dst), bytes(src), kNameBufferSize + 1); }

const char* last_component(const char* name) {
  const char* s = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == ':') s = p + 1;
  return s;
}

// dir, a backslash unless dir already ends with one, and name.
void in_directory(char* out, const char* dir, const char* name) {
  copy_name(out, dir);
  size_t n = std::strlen(out);
  if (n == 0 || out[n - 1] != '\\') text_append_bounded(bytes(out), bytes("\\"), kNameBufferSize + 1);
  text_append_bounded(bytes(out), bytes(name), kNameBufferSize + 1);
}

// Reads a line of at most kPathLength characters; -1 on Esc.
int read_answer(Library& lib, char* buf) {
  int n = console_read_line(lib, bytes(buf), kPathLength);
  if (n < 0) return -1;
  buf[n] = 0;
  return n;
}

// The file's bytes through the file buffer, kFileBufferSize at a time.  A
// failed read ends the bytes and is remembered.
class FileBufferBytes final : public compiler::SourceBytes {
 public:
  FileBufferBytes(Files& f, int handle) : f_(f), handle_(handle) {}
  int peek() override {
    if (pos_ >= fill_ && !refill()) return -1;
    return f_.lib.m.mem.read8(f_.state.file_buffer + pos_);
  }
  int next() override {
    int c = peek();
    if (c >= 0) ++pos_;
    return c;
  }
  bool failed() const { return failed_; }

 private:
  bool refill() {
    if (ended_) return false;
    int n = file_read(f_.lib, handle_, f_.state.file_buffer, kFileBufferSize);
    if (n <= 0) {
      failed_ = n < 0;
      ended_ = true;
      return false;
    }
    fill_ = uint16_t(n);
    pos_ = 0;
    return true;
  }

  Files& f_;
  int handle_;
  uint16_t pos_ = 0, fill_ = 0;
  bool ended_ = false, failed_ = false;
};

}  // namespace

// --- the source-file form -----------------------------------------------------

std::string kxl_file_bytes(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = uint8_t(text[i]);
    if (c == kAttrEscape && i + 1 < text.size()) {
      uint8_t a = uint8_t(text[++i]);
      out += "{k";
      out += kHex[a >> 4];
      out += kHex[a & 15];
      out += '}';
    } else {
      out += char(c);
    }
  }
  out += char(kCtrlZ);
  return out;
}

// --- the program text in memory -----------------------------------------------

uint16_t program_text_measure(pc::Memory& mem, FarPtr text) {
  uint16_t n = 0;
  while (n < kProgramTextScanMax) {
    uint8_t c = mem.read8(text + n);
    if (c == 0 || c == kCtrlZ) break;
    if (c == kAttrEscape) {
      if (n + 2 > kProgramTextScanMax) break;
      n = uint16_t(n + 2);
    } else {
      ++n;
    }
  }
  mem.write8(text + n, 0);
  return n;
}

std::string program_text_read(const pc::Memory& mem, const ProgramTextView& p) {
  std::string s;
  uint16_t n = p.length(mem);
  s.reserve(n);
  for (uint16_t i = 0; i < n; ++i) {
    uint8_t c = mem.read8(p.text + i);
    if (c == 0) break;
    s.push_back(char(c));
  }
  return s;
}

void program_name_set(pc::Memory& mem, const ProgramTextView& p, const char* full_name) {
  const char* s = last_component(full_name);
  int n = 0;
  for (; s[n] && n < kProgramNameSize - 1; ++n) mem.write8(p.name + n, uint8_t(s[n]));
  mem.write8(p.name + n, 0);
}

std::string program_name(const pc::Memory& mem, const ProgramTextView& p) {
  return mem.read_string(p.name, kProgramNameSize - 1);
}

// --- visits and the start of a file operation ---------------------------------

void directory_fill(Files& f) {
  char dir[kDirBufferSize] = {};
  dir_current(f.lib, dir, 0);
  char* d = f.state.directory;
  d[0] = char('A' + drive_current(f.lib));
  d[1] = ':';
  d[2] = '\\';
  d[3] = 0;
  text_append_bounded(bytes(d), bytes(dir), kNameBufferSize + 1);
}

void file_operation_start(Files& f) {
  if (!f.state.handlers_installed) {
    break_handlers_install(f.lib);
    f.state.handlers_installed = true;
  }
  if (!f.state.directory[0]) directory_fill(f);
}

void files_visit_begin(Files& f) {
  if (!f.state.directory[0]) directory_fill(f);
  char dir[kDirBufferSize] = {};
  dir_current(f.lib, dir, 0);
  f.state.entry_directory[0] = '\\';
  text_copy_bounded(bytes(f.state.entry_directory + 1), bytes(dir), int(sizeof f.state.entry_directory) - 1);
}

void files_visit_end(Files& f) {
  if (f.state.directory_changed) dir_change(f.lib, f.state.entry_directory);
  if (f.state.handlers_installed) break_handlers_restore(f.lib);
  f.state.directory_changed = false;
  f.state.handlers_installed = false;
}

// --- loading --------------------------------------------------------------------

int load_program(Files& f, bool append) {
  Library& lib = f.lib;
  pc::Memory& mem = lib.m.mem;
  file_operation_start(f);
  screen_clear(lib);
  char remembered[kNameBufferSize + 1] = {};
  if (append) copy_name(remembered, f.state.current_file);

  copy_name(lib.picker.directory, f.state.directory);
  lib.picker.window = &kPickerWindow;
  const char* const args[1] = {""};
  int handle = open_input_files(lib, 1, args, kSourceExtension);
  if (handle < 0) {
    // After Load new only the length was set to 0: the old text comes back.
    f.program.set_length(mem, program_text_measure(mem, f.program.text));
    copy_name(f.state.current_file, program_name(mem, f.program).c_str());
    return 0;
  }
  if (append) {
    copy_name(f.state.current_file, remembered);
  } else {
    copy_name(f.state.current_file, lib.picker.opened);
    program_name_set(mem, f.program, lib.picker.opened);
  }

  bottom_line(lib);
  console_printf(lib, "Loading...");
  uint16_t start = f.program.length(mem);
  size_t room = start < kProgramTextLimit ? kProgramTextLimit - start : 0;
  // The file is decoded before anything is stored, so a failed read
  // leaves the text as it was.
  FileBufferBytes in(f, handle);
  compiler::LoadedSource loaded = compiler::load_kxl_source(in, room);
  file_close(lib, handle);
  if (in.failed()) {
    f.program.set_length(mem, program_text_measure(mem, f.program.text));
    file_error(f, kErrorReading, "");
  }
  for (size_t i = 0; i < loaded.text.size(); ++i) mem.write8(f.program.text + int(start + i), uint8_t(loaded.text[i]));
  mem.write8(f.program.text + int(start + loaded.text.size()), 0);
  f.program.set_length(mem, program_text_measure(mem, f.program.text));
  f.program.insertion = false;

  if (loaded.complete) {
    f.program.modified = append;
    return -1;
  }
  // The part that fitted stays; it matches no file on the disk any more.
  f.program.modified = true;
  console_goto(lib, kTooLargeRow, 0);
  console_printf(lib, "%c%s is TOO LARGE", 7, f.state.current_file);
  bottom_line(lib);
  pause_prompt(lib);
  return 0;
}

// --- saving ---------------------------------------------------------------------

int write_program_file(Files& f, const char* name) {
  Library& lib = f.lib;
  pc::Memory& mem = lib.m.mem;
  file_operation_start(f);
  int handle = file_create(lib, name);
  if (handle < 0) file_error(f, kCannotCreate, name);
  console_putc(lib, '.');
  std::string out = kxl_file_bytes(program_text_read(mem, f.program));
  for (size_t at = 0; at < out.size(); at += kFileBufferSize) {
    uint16_t n = uint16_t(std::min<size_t>(kFileBufferSize, out.size() - at));
    for (uint16_t i = 0; i < n; ++i) mem.write8(f.state.file_buffer + i, uint8_t(out[at + i]));
    int written = file_write(lib, handle, f.state.file_buffer, n);
    if (written != n) {
      file_close(lib, handle);
      file_error(f, kOutputFull, name);
    }
  }
  file_close(lib, handle);
  return -1;
}

int save_program(Files& f) {
  Library& lib = f.lib;
  pc::Memory& mem = lib.m.mem;
  file_operation_start(f);
  bottom_line(lib);
  if (f.program.length(mem) == 0) {
    console_printf(lib, "Nothing to save%c", 7);
    pause_prompt(lib);
    return 0;
  }
  std::string pname = program_name(mem, f.program);
  f.ui.prompt_box(
      " Type the file name and press Enter. Default path is current directory\r\n"
      " Press Enter alone to accept the current name. Press Esc to cancel\r\n the request. ");
  if (!pname.empty()) console_printf(lib, "(%s) ", pname.c_str());
  console_printf(lib, "?:");
  char answer[kPathLength + 1] = {};
  if (read_answer(lib, answer) < 0) return 0;
  console_putc(lib, ' ');

  char full[kNameBufferSize + 1] = {};
  if (!answer[0]) {
    if (pname.empty()) return 0;
    for (char& c : pname) c = char(char_upper(uint8_t(c)));
    if (pname.size() > 1 && pname[1] == ':')
      copy_name(full, pname.c_str());
    else
      in_directory(full, f.state.directory, pname.c_str());
  } else {
    const char* colon = std::strchr(answer + 1, ':');
    if (std::strchr(answer, '\\') || colon)
      copy_name(full, answer);
    else
      in_directory(full, f.state.directory, answer);
  }
  // The base name ends at the dot of the last component: a dot in a
  // directory name ("C:\V1.0\X") is no extension.
  char base[kNameBufferSize + 1];
  copy_name(base, full);
  if (char* dot = std::strchr(const_cast<char*>(last_component(base)), '.')) *dot = 0;
  add_default_extension(full, kSourceExtension);
  copy_name(f.state.current_file, full);
  program_name_set(mem, f.program, full);

  // The new text goes to the .$$$ file first, so that a save that does not
  // end leaves no half-written file under the name.
  char temp[kNameBufferSize + 1], backup[kNameBufferSize + 1];
  copy_name(temp, base);
  text_append_bounded(bytes(temp), bytes(kTempExtension), kNameBufferSize + 1);
  copy_name(backup, base);
  text_append_bounded(bytes(backup), bytes(kBackupExtension), kNameBufferSize + 1);

  int probe = file_open(lib, full, 0);
  if (probe < 0) {
    uint16_t saved = lib.screen.current_attr;
    lib.screen.current_attr = uint16_t(lib.screen.highlight_attr | kBlinkBit);
    console_printf(lib, "New file");
    lib.screen.current_attr = saved;
    write_program_file(f, temp);
    if (file_rename(lib, temp, full) < 0) file_error(f, kErrorRenaming, temp);
    f.program.modified = false;
    return -1;
  }
  file_close(lib, probe);

  // The old file becomes the backup only once the new one is whole.
  write_program_file(f, temp);
  console_putc(lib, '.');
  if (file_delete(lib, backup) == kAccessDenied) file_error(f, kCannotDelete, backup);
  console_putc(lib, '.');
  // Any refused rename ends the save with its message: a save that did
  // not put the new file under its name must not look like one that did.
  if (file_rename(lib, full, backup) < 0) file_error(f, kErrorRenaming, full);
  console_putc(lib, '.');
  if (file_rename(lib, temp, full) < 0) file_error(f, kErrorRenaming, temp);
  f.program.modified = false;
  return -1;
}

// --- the directory ----------------------------------------------------------------

int change_directory(Files& f) {
  Library& lib = f.lib;
  file_operation_start(f);
  bottom_line(lib);
  console_printf(lib, "What is the new directory ?:");
  char answer[kPathLength + 2] = {};
  if (read_answer(lib, answer) <= 0) {
    directory_fill(f);
    return 0;
  }
  size_t n = std::strlen(answer);
  if (answer[n - 1] == ':') {
    answer[n] = '\\';
    answer[n + 1] = 0;
  }
  if (!dir_change(lib, answer)) {
    bottom_line(lib);
    console_printf(lib, "Invalid directory");
    pause_prompt(lib);
    return 0;
  }
  char dir[kDirBufferSize] = {};
  char drive[3] = {};
  if (const char* colon = std::strchr(answer, ':'); colon && colon > answer) {
    drive[0] = char(char_upper(uint8_t(colon[-1])));
    drive[1] = ':';
    dir_current(lib, dir, drive[0] - 'A' + 1);
  } else {
    drive[0] = f.state.directory[0];
    drive[1] = ':';
    dir_current(lib, dir, 0);
  }
  char* d = f.state.directory;
  copy_name(d, drive);
  text_append_bounded(bytes(d), bytes("\\"), kNameBufferSize + 1);
  text_append_bounded(bytes(d), bytes(dir), kNameBufferSize + 1);
  // A save with Enter alone now writes into the new directory.
  copy_name(f.state.current_file, program_name(lib.m.mem, f.program).c_str());
  f.state.directory_changed = true;
  return -1;
}

}  // namespace kx::workbench
