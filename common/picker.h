// Choosing input files: files named among a module's arguments are opened
// directly (switches among them applied); only when none opens does the
// picker list the matching files of a directory in a grid the user walks
// with the cursor keys, or types a name over.
#pragma once

#include <array>
#include <cstdint>

namespace kx::common {

class Library;

inline constexpr int kNameTableSize = 255;
inline constexpr int kNameEntrySize = 10;  // 9 characters and a zero
inline constexpr int kHandleTableSize = 16;
inline constexpr int kNameBufferSize = 80;
inline constexpr int kPickerColumnWidth = 10;
inline constexpr int kPickerMinWidth = 10;
inline constexpr int kPickerTitleMinWidth = 21;
inline constexpr int kPickerSavedCells = 17;
inline constexpr int kIndicatorSavedCells = 7;
inline constexpr int kHighlightCells = 8;
inline constexpr int kPickNoWindow = 0;
inline constexpr int kPickNoFiles = 1;
inline constexpr int kPickChosen = 0x0D;

using NameEntry = std::array<uint8_t, kNameEntrySize>;
using NameTable = std::array<NameEntry, kNameTableSize>;

// All rows of the picker (not minus one), width, left column, top row.
struct PickerWindow {
  int16_t rows = 0;
  int16_t width = 0;
  int16_t left = 0;
  int16_t top = 0;
};

struct PickerState {
  std::array<int, kHandleTableSize> handles{};
  char name[kNameBufferSize + 1] = {};
  // The full name the last file open_input_files returned was opened under
  // (the name buffer keeps only what was typed or chosen).
  char opened[kNameBufferSize + 1] = {};
  char directory[kNameBufferSize + 1] = {};
  const PickerWindow* window = nullptr;
  bool report = true;
  uint16_t option_l = 0;
  uint16_t option_p = 0;
  uint16_t option_d = 0;
};

int open_input_files(Library& lib, int argc, const char* const* argv, const char* ext);
int pick_file(Library& lib, const char* pattern, const PickerWindow* window, const char* type_text);
// name must have room for kNameBufferSize + 1 bytes.
void add_default_extension(char* name, const char* ext);
int sort_names(NameTable& table);

}  // namespace kx::common
