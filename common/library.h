// One module's copy of the common library.  Each module that links the
// library (runtime, workbench, loader, help viewer) makes one Library for
// the machine it runs on; all of the library's state lives in it, so four
// modules on one machine never share a variable by accident.
#pragma once

#include <cstdint>

#include "common/clock.h"
#include "common/config.h"
#include "common/dos.h"
#include "common/format.h"
#include "common/keyboard.h"
#include "common/picker.h"
#include "common/screen.h"
#include "pc/machine.h"

namespace kx::common {

// The library's area in the module's own memory: native entries (queue key
// service, Ctrl-Break, critical error), the disk transfer area of the file
// picker and the transfer buffer through which names and data reach DOS.
namespace area {
inline constexpr uint16_t key_service_entry = 0x00;
inline constexpr uint16_t break_entry = 0x04;
inline constexpr uint16_t crit_entry = 0x08;
inline constexpr uint16_t dta = 0x10;
inline constexpr uint16_t name1 = dta + kDtaSize;  // 128 bytes
inline constexpr uint16_t name2 = name1 + 128;     // 128 bytes
inline constexpr uint16_t transfer = name2 + 128;  // kTransferSize bytes
inline constexpr uint16_t kTransferSize = 512;
inline constexpr uint16_t kSize = transfer + kTransferSize;
}  // namespace area

struct LibraryConfig {
  // kx::common::area::kSize bytes in the module's memory block.
  pc::FarPtr area{0, 0};
  // The module's PSP (its environment block is named at PSP:2C); 0 = none.
  uint16_t psp = 0;
};

class Library {
 public:
  Library(pc::Machine& m, LibraryConfig config);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  pc::Machine& m;
  LibraryConfig config;

  ScreenState screen;
  FormatSettings format;
  Calendar calendar;
  SoundQueue sounds;
  ConfigState settings;
  CheckpointRecord checkpoint;
  KeyboardState keys;
  DosState dos;
  PickerState picker;

  pc::FarPtr area_at(uint16_t off) const { return config.area + off; }
};

}  // namespace kx::common
