// The help viewer's screens: one topic drawn in its window, and the
// interactive help that walks from topic to topic through their link menus
// until Esc, then puts the screen back as it found it.
//
// Everything is drawn through the viewer's own copy of the common library;
// keys come from a routine the caller names (its own key service), so the
// viewer reads the keyboard the same way the screen under it does.
#pragma once

#include <cstdint>
#include <functional>

#include "common/library.h"
#include "help/help_file.h"

namespace kx::help {

inline constexpr uint8_t kDefaultTextAttr = 0x07;
inline constexpr uint8_t kDefaultFrameAttr = 0x0F;
inline constexpr uint8_t kFirstSeparatorAttr = 0x47;  // the link area's line before any topic was shown
inline constexpr uint8_t kTitleAttr = 0x70;
inline constexpr uint8_t kLinkAreaAttr = 0x0F;
inline constexpr uint8_t kChoiceAttr = 0x70;
inline constexpr int kTopicFrameStyle = 2;
inline constexpr int kSeparatorFrameStyle = 5;
inline constexpr common::ScreenRect kLinkRows{1, 79, 0, 23};  // the menu's two rows; their frame's top is row 22
inline constexpr int kLinkSlotWidth = 16;
inline constexpr int kLinkTitleMax = 15;
inline constexpr int kLinksPerRow = 5;

// Keys the selection loop knows.
namespace help_keys {
inline constexpr uint8_t esc = 0x1B;
inline constexpr uint8_t ctrl_r = 0x12;
inline constexpr uint8_t enter = 0x0D;
inline constexpr uint8_t space = 0x20;
inline constexpr uint8_t scan_right = 0x4D;
inline constexpr uint8_t scan_left = 0x4B;
inline constexpr uint8_t scan_down = 0x50;
inline constexpr uint8_t scan_up = 0x48;
inline constexpr uint8_t scan_home = 0x47;
inline constexpr uint8_t scan_end = 0x4F;
}  // namespace help_keys

// The loaded help: tables, layout and the buffer the tables point into.
struct HelpView {
  const HelpTables& tables;
  const HelpLayout& layout;
  const uint8_t* buffer;
  const uint8_t* at(uint16_t off) const { return buffer + off; }
};

// A window as far as it lies on the screen; rows_m1 or cols_m1 below zero
// when nothing of it does.
common::ScreenRect clip_to_screen(const common::ScreenRect& r);

// Draws topic n (nothing for an undefined one): its frame, the cursor on the
// frame's top line where the title goes, the text in its window.
void help_show_topic(common::Library& lib, const HelpView& view, int n);

struct InteractiveHooks {
  // Reads one key word (the caller's key service, function 0).
  std::function<uint16_t()> read_key;
  // Ctrl-R: loads the file again; the tables behind the view change.
  std::function<void()> reload;
};

// Interactive help from topic `first` until Esc or an undefined topic; the
// screen and the cursor come back exactly as they were.
void help_interactive(common::Library& lib, const HelpView& view, int first, const InteractiveHooks& hooks);

}  // namespace kx::help
