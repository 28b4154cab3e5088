// The recorder: its state (open blocks, Teach keys, capture settings, the
// window records of the event menus) and Teach keys itself, whose keys the
// keyboard hook puts into a ring while the workbench sleeps and a periodic
// wake turns into "hit" or "type" lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/screen.h"
#include "compiler/keynames.h"

namespace kx::workbench {

struct Workbench;

inline constexpr int kRingWords = 49;
inline constexpr std::size_t kStagingBytes = 128;
inline constexpr std::size_t kLineBufferBytes = 129;
inline constexpr std::size_t kStagingFlushAt = 60;
inline constexpr std::size_t kTypedKeyMax = 20;
inline constexpr int16_t kRecordingOn = -2;
inline constexpr int16_t kRecordingOff = -1;
inline constexpr std::size_t kDataFileMax = 64;
inline constexpr char kDefaultDataFile[] = "ttx$$$.dat";

enum class TeachMode : uint8_t { Off = 0, Hit = 1, Type = 2 };
enum class CaptureMode : uint8_t { TextOnly = 0, TextAndColors = 1, Expert = 2 };

struct Recorder {
  int whenever_open = 0;
  int choice_nesting = 0;
  TeachMode teach = TeachMode::Off;
  uint8_t hit_flag = 0;
  int16_t recording = kRecordingOff;
  CaptureMode capture = CaptureMode::TextOnly;
  std::string data_file = kDefaultDataFile;

  // Written by the keyboard hook with interrupts disabled, read on the
  // periodic wakes.
  std::array<uint16_t, kRingWords> ring{};
  int read = 0;
  int write = 0;

  std::string staging;  // at most kStagingBytes - 1 characters
  bool staging_hit = false;  // the staging line holds a scan-code list
  compiler::ScanByteWriter scan_writer;

  // One window record per keypad cell (1-9); cells 1, 2, 3, 4 and 6 are
  // windows 1 to 5 of the event menus.
  std::array<common::ScreenRect, 10> windows{};
};

// The window records' first placement.
void recorder_init_windows(Recorder& r);
// Start-up: blocks closed, Teach keys off, text unmodified.
void recorder_reset(Workbench& wb);

// The keyboard hook's part: `scan` is this interrupt's byte, `previous` the
// one before it, `key` the key word the translator made of it (0: none).
void record_key(Recorder& r, uint8_t scan, uint8_t previous, uint16_t key);
void process_recorded_keys(Workbench& wb);
// 0 when there was nothing to emit.
int flush_staging_line(Workbench& wb);
void cycle_teach_keys(Workbench& wb);

// Cuts a generated line to what the line buffer holds.
std::string line_cut(std::string s);

}  // namespace kx::workbench
