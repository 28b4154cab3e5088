// Fixed numbers of the disk operating system: error codes, memory layout,
// the program segment prefix, directory-entry attributes.  Values are the
// ones DOS programs expect, so they never change.
#pragma once

#include <cstdint>

namespace pc::dos {

// Error codes as INT 21 returns them in AX with carry set.
namespace err {
inline constexpr uint16_t invalid_function = 1;
inline constexpr uint16_t file_not_found = 2;
inline constexpr uint16_t path_not_found = 3;
inline constexpr uint16_t too_many_open_files = 4;
inline constexpr uint16_t access_denied = 5;
inline constexpr uint16_t invalid_handle = 6;
inline constexpr uint16_t arena_trashed = 7;
inline constexpr uint16_t insufficient_memory = 8;
inline constexpr uint16_t invalid_block = 9;
inline constexpr uint16_t bad_environment = 10;
inline constexpr uint16_t bad_format = 11;
inline constexpr uint16_t invalid_access = 12;
inline constexpr uint16_t invalid_data = 13;
inline constexpr uint16_t invalid_drive = 15;
inline constexpr uint16_t current_directory = 16;
inline constexpr uint16_t not_same_device = 17;
inline constexpr uint16_t no_more_files = 18;
inline constexpr uint16_t write_protect = 19;
inline constexpr uint16_t not_ready = 21;
inline constexpr uint16_t write_fault = 29;
inline constexpr uint16_t read_fault = 30;
inline constexpr uint16_t general_failure = 31;
inline constexpr uint16_t file_exists = 80;
inline constexpr uint16_t fail_on_int24 = 83;
// A lookup that did not find a folder on the way reports the path, not the file.
constexpr uint16_t as_path_error(uint16_t e) { return e == file_not_found ? path_not_found : e; }
}  // namespace err

// Critical-error codes handed to INT 24 in the low byte of DI.
namespace crit {
inline constexpr uint8_t write_protect = 0x00;
inline constexpr uint8_t not_ready = 0x02;
inline constexpr uint8_t write_fault = 0x0A;
inline constexpr uint8_t read_fault = 0x0B;
inline constexpr uint8_t general_failure = 0x0C;
// Answers in AL on return.
inline constexpr uint8_t ignore = 0, retry = 1, abort = 2, fail = 3;
// AH bits on entry.
inline constexpr uint8_t ah_write = 0x01;
inline constexpr uint8_t ah_area_data = 0x06;
inline constexpr uint8_t ah_area_dir = 0x04;
inline constexpr uint8_t ah_fail_ok = 0x08;
inline constexpr uint8_t ah_retry_ok = 0x10;
inline constexpr uint8_t ah_ignore_ok = 0x20;
inline constexpr uint8_t ah_not_disk = 0x80;
}  // namespace crit

// Termination types as function 4D returns them in AH.
namespace term {
inline constexpr uint8_t normal = 0, ctrl_c = 1, critical = 2, resident = 3;
}

namespace attr {
inline constexpr uint8_t read_only = 0x01;
inline constexpr uint8_t hidden = 0x02;
inline constexpr uint8_t system = 0x04;
inline constexpr uint8_t volume = 0x08;
inline constexpr uint8_t directory = 0x10;
inline constexpr uint8_t archive = 0x20;
}  // namespace attr

// Memory layout.  The kernel's own segment holds its entry points and the
// flags programs are allowed to look at; the arena of memory control blocks
// covers the rest of conventional memory.
inline constexpr uint16_t kKernelSeg = 0x0070;
inline constexpr uint16_t kErrorModeOff = 0x00FF;  // critical-error flag, just before InDOS
inline constexpr uint16_t kInDosOff = 0x0100;      // the InDOS busy flag
inline constexpr uint16_t kListOfListsOff = 0x0110;  // word before it: first MCB
inline constexpr uint16_t kConDeviceOff = 0x0140;  // device header handed to INT 24
inline constexpr uint16_t kDiskDeviceOff = 0x0160;
inline constexpr uint16_t kMediaIdOff = 0x0180;  // the media byte 1B and 1C point at
// Media bytes: a fixed disk, a 1.44 MB diskette.
inline constexpr uint8_t kMediaFixed = 0xF8, kMediaFloppy = 0xF0;
inline constexpr uint16_t kFirstMcb = 0x0100;
inline constexpr uint16_t kArenaEnd = 0xA000;  // 640 KiB

inline constexpr uint16_t kOwnerFree = 0x0000;
inline constexpr uint16_t kOwnerDos = 0x0008;

// A memory block's header (MCB), the paragraph before the block.
namespace mcb_field {
inline constexpr uint16_t kind = 0x00;   // kMcbMiddle, or kMcbLast for the last block
inline constexpr uint16_t owner = 0x01;  // the owner's PSP, kOwnerFree or kOwnerDos
inline constexpr uint16_t size = 0x03;   // paragraphs, the header not counted
inline constexpr uint16_t name = 0x08;   // the owner's program name, kMcbNameSize bytes
}  // namespace mcb_field
inline constexpr uint16_t kMcbNameSize = 8;
inline constexpr char kMcbMiddle = 'M', kMcbLast = 'Z';

// Program segment prefix offsets.
namespace psp {
inline constexpr uint16_t int20 = 0x00;
inline constexpr uint16_t mem_top = 0x02;
inline constexpr uint16_t int22 = 0x0A;
inline constexpr uint16_t int23 = 0x0E;
inline constexpr uint16_t int24 = 0x12;
inline constexpr uint16_t parent = 0x16;
inline constexpr uint16_t jft = 0x18;
inline constexpr uint16_t env = 0x2C;
inline constexpr uint16_t jft_size = 0x32;
inline constexpr uint16_t jft_ptr = 0x34;
inline constexpr uint16_t prev_psp = 0x38;
inline constexpr uint16_t dispatcher = 0x50;
inline constexpr uint16_t fcb1 = 0x5C;
inline constexpr uint16_t fcb2 = 0x6C;
inline constexpr uint16_t tail = 0x80;
inline constexpr uint16_t kParagraphs = 0x10;
}  // namespace psp

inline constexpr int kHandlesPerProgram = 20;
inline constexpr int kSystemFiles = 40;  // FILES=40
inline constexpr uint8_t kClosedHandle = 0xFF;
inline constexpr int kLastDrive = 5;    // A..E, what 0E reports
inline constexpr int kMaxPath = 128;    // an ASCIIZ path argument
inline constexpr int kMaxCurDir = 64;   // current directory incl. the NUL
inline constexpr int kTailMax = 127;    // command tail bytes incl. the CR
inline constexpr int kDtaEntrySize = 43;
inline constexpr uint8_t kDosMajor = 5, kDosMinor = 0;
inline constexpr uint16_t kCountryUsa = 1, kCodePage = 437;
// The geometry 36 reports: 32 KiB clusters of 64 sectors, so that 16 bits
// count a drive of 2 GiB.
inline constexpr uint16_t kBytesPerSector = 512, kSectorsPerCluster = 64;
inline constexpr uint32_t kClusterBytes = uint32_t(kBytesPerSector) * kSectorsPerCluster;

}  // namespace pc::dos
