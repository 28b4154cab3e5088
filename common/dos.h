// Thin DOS wrappers with one result convention per kind of call, a BIOS
// level test for a readable disk, and the Ctrl-Break and critical-error
// handlers that turn DOS's abort prompts into the system's own bottom-line
// dialog.  Names and buffers pass to DOS through the library's transfer
// area in the module's own memory.
#pragma once

#include <cstdint>

#include "pc/cpu.h"
#include "pc/memory.h"

namespace kx::common {

class Library;

inline constexpr int kDirBufferSize = 64;
inline constexpr int kDtaSize = 128;
inline constexpr int kDtaNameOffset = 0x1E;
inline constexpr int kDtaNameSize = 13;
inline constexpr int kProbeAttempts = 3;
inline constexpr uint8_t kHardDiskBias = 0x7E;  // C (2) -> BIOS drive 0x80
inline constexpr uint8_t kCritRetry = 1;

struct DosState {
  pc::FarPtr saved_dta{};
  pc::FarPtr dta{};
  pc::FarPtr saved_int23{};
  pc::FarPtr saved_int24{};
  bool break_saved = false;
  // The last critical-error dialogue: its code (low byte of DI), and the
  // bottom line and cursor it covered, for a caller whose checkpoint must
  // give the screen back when the user abandons.
  int critical_code = -1;
  uint8_t critical_row[2 * 80 + 1] = {};
  uint16_t critical_cursor = 0;
  char drive_root[4] = {'A', ':', '\\', 0};
};

int file_open(Library& lib, const char* name, int mode);
int file_create(Library& lib, const char* name);
// True when `handle` is a character device (CON, PRN, NUL, ...) rather than
// a file: DOS's device information (IOCTL 4400) has bit 7 set.
bool file_is_device(Library& lib, int handle);
// Reads into the machine's memory at buf.
int file_read(Library& lib, int handle, pc::FarPtr buf, uint16_t count);
// Reads into a buffer of the module (through the transfer area).
int file_read(Library& lib, int handle, uint8_t* buf, uint16_t count);
int file_write(Library& lib, int handle, pc::FarPtr buf, uint16_t count);
int file_write(Library& lib, int handle, const uint8_t* buf, uint16_t count);
int file_close(Library& lib, int handle);
int file_delete(Library& lib, const char* name);
int file_seek(Library& lib, int handle, uint16_t off_low, uint16_t off_high, int method);
int file_rename(Library& lib, const char* old_name, const char* new_name);
void disk_reset(Library& lib);
void dta_set(Library& lib, pc::FarPtr buf);
void dta_restore(Library& lib);
int find_first(Library& lib, const char* pattern);
int find_next(Library& lib);
int dir_change(Library& lib, const char* path);
int dir_make(Library& lib, const char* path);
int dir_current(Library& lib, char* buf, int drive);
int drive_select(Library& lib, char letter);
int drive_current(Library& lib);
int drive_probe(Library& lib, int drive);
void break_handlers_save(Library& lib);
void break_handlers_install(Library& lib);
void break_handlers_restore(Library& lib);

// The handlers themselves (reached through INT 23 / INT 24 once installed).
void ctrl_break_handler(Library& lib, pc::Regs& r);
void critical_error_handler(Library& lib, pc::Regs& r);
// The message for a critical-error code (low byte of DI).
const char* critical_error_message(int code);

}  // namespace kx::common
