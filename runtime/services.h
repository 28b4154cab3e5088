// State of the runtime's screen, sound and system services.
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
inline constexpr std::size_t kCsvBuffer = 2000;
inline constexpr std::size_t kAcceptLimit = 81;
inline constexpr std::size_t kMenuExpandLimit = 160;
inline constexpr std::size_t kMenuExpandMax = 161;  // longer strings are written as they are
inline constexpr std::uint8_t kVirtualFillAttribute = 0x0F;
inline constexpr std::uint8_t kDefaultBarAttribute = 0xF0;
inline constexpr int kBadKeyNote = 5, kBadKeyTicks = 10;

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

struct Services {
  DisplayWindow disp;
  std::array<Choice, kMaxChoices> choices{};
  int choice_count = 0;
  // A BEEP string interrupted by an event continues where it stopped.
  std::size_t beep_pos = 0;
  std::uint32_t beep_pc = 0xFFFFFFFFu;
  std::int16_t beep_len = 0;
  bool dialogue = false;
};

}  // namespace kx::runtime
