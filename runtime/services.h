// State of the runtime's screen, record file, sound and system services.
// Private to the runtime: what procedures can reach by address lives in the
// data block; this is the bookkeeping behind the instructions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/screen.h"

namespace kx::runtime {

inline constexpr int kScreenCells = 2000;
inline constexpr int kMaxChoices = 25;
inline constexpr std::size_t kRecordBuffer = 4000;
inline constexpr std::size_t kMaxFixedLength = 4096;
inline constexpr std::size_t kCsvBuffer = 2000;
inline constexpr std::size_t kAcceptLimit = 81;
inline constexpr std::size_t kMenuExpandLimit = 160;
inline constexpr std::size_t kMenuExpandMax = 161;  // longer strings are written as they are
inline constexpr std::uint8_t kVirtualFillAttribute = 0x0F;
inline constexpr std::uint8_t kDefaultBarAttribute = 0xF0;
inline constexpr int kBadKeyNote = 5, kBadKeyTicks = 10;

// Record file layout.
inline constexpr std::uint16_t kIndexBlock = 512;
inline constexpr int kIndexEntries = 256;           // 16-bit entries per block
inline constexpr int kCounterEntries = 3;           // block 0 ends in the three counters
inline constexpr int kReservedRecords = 253;        // record numbers that use entries 0-252
inline constexpr int kReservedSkip = 11;            // from 253 on: entry = number + 11
inline constexpr std::uint16_t kOffBlocks = 506, kOffCount = 508, kOffFree = 510;
inline constexpr std::uint16_t kHeaderSize = 16;
inline constexpr std::uint16_t kNoRecord = 0xFFFF;
inline constexpr char kSignatureType2[] = "VELMARKOS kx";
inline constexpr char kSignatureType1[] = "VELMARKOS/kx";
inline constexpr int kFileErrIndexFull = 11;
inline constexpr int kErrorNotConnected = 10;

// The display window: the current window as shown on the screen.
struct DisplayWindow {
  std::array<std::uint16_t, kScreenCells> virt{};  // the window's cells while not shown
  std::array<std::uint8_t, 2 * kScreenCells + 1> save{};  // what lay under it (or the whole screen)
  std::array<std::uint16_t, kScreenCells> drawn{};  // the window with its border as last seen
  common::ScreenRect saved{};  // rectangle of save/drawn: the window and its border, clipped
  common::ConsoleWindow console{};
  bool shown = false, active = false, border_drawn = false;
  int switched_from = -1;      // video mode the runtime switched away from, -1 none
  std::uint16_t cursor_shape = 0;
  std::uint16_t saved_cursor = 0;  // hardware cursor before output (row << 8 | column)
  int border_style = 0;
  std::uint8_t border_attr = kVirtualFillAttribute;
};

struct Choice {
  std::int16_t line = 0;
  std::uint16_t body = 0;
};

struct RecordFile {
  std::string name;        // full path, empty = none remembered
  std::uint16_t handle = 0;  // 0 = not open
  int type = 0;            // 0 plain, 1 or 2 indexed
  std::uint32_t pos = 0;
  bool device = false;     // a device (PRN, CON, ...): written to as it comes, never read
};

struct Services {
  DisplayWindow disp;
  std::array<Choice, kMaxChoices> choices{};
  int choice_count = 0;
  RecordFile rd, wr;
  // A BEEP string interrupted by an event continues where it stopped.
  std::size_t beep_pos = 0;
  std::uint32_t beep_pc = 0xFFFFFFFFu;
  std::int16_t beep_len = 0;
  bool dialogue = false;
};

}  // namespace kx::runtime
