#include "workbench/prompt.h"

#include <algorithm>
#include <array>

#include "workbench/workbench.h"

namespace kx::workbench {

using namespace kx::common;

namespace {

constexpr int kBeepTicks = 3;
constexpr int kBeepHigh = 560 / kSoundDivisorPerPitch;
constexpr int kBeepLow = 1120 / kSoundDivisorPerPitch;
static_assert(kBeepHigh * kSoundDivisorPerPitch == 560 && kBeepLow * kSoundDivisorPerPitch == 1120);

constexpr ScreenRect kPromptOutside{kPromptInside.rows_m1 + 2, kPromptInside.cols_m1 + 2, kPromptInside.left - 1,
                                    kPromptInside.top - 1};
static_assert(2 * (kPromptOutside.rows_m1 + 1) * (kPromptOutside.cols_m1 + 1) + 1 == kPromptSaveBytes);

using Box = PromptBox;

void save_under(Workbench& wb, uint16_t where) {
  std::array<uint8_t, kPromptSaveBytes> buf{};
  screen_save_rect(wb.lib, buf.data(), kPromptOutside);
  wb.m.mem.write_block(wb.at(where), buf.data(), buf.size());
}

void restore_under(Workbench& wb, uint16_t where) {
  std::array<uint8_t, kPromptSaveBytes> buf{};
  wb.m.mem.read_block(wb.at(where), buf.data(), buf.size());
  screen_restore_rect(wb.lib, buf.data(), kPromptOutside);
}

void draw_box(Workbench& wb, Box& box, const char* text, int top = kPromptInside.top) {
  Library& lib = wb.lib;
  ScreenRect inside = kPromptInside;
  inside.top = int16_t(top);
  box.previous = lib.screen.window;
  box.attr = lib.screen.current_attr;
  box.window = ConsoleWindow{inside, inside.left, inside.top};
  lib.screen.current_attr = kPromptFrameAttr;
  const uint16_t frame = lib.screen.frame_attr;
  lib.screen.frame_attr = kPromptFrameAttr;
  for (int r = 0; r <= inside.rows_m1; ++r) screen_write_field(lib, "", inside.cols_m1, inside.left, inside.top + r);
  screen_frame(lib, 2, inside);
  lib.screen.frame_attr = frame;
  console_set_window(lib, &box.window);
  console_goto(lib, inside.top, inside.left);
  console_printf(lib, "%s", text);
}

void close_box(Workbench& wb, Box& box) {
  wb.lib.screen.current_attr = box.attr;
  console_set_window(wb.lib, box.previous);
}

}  // namespace

void error_beep(Workbench& wb) {
  sound(wb.lib, kBeepHigh, kBeepTicks);
  sound(wb.lib, kBeepLow, kBeepTicks);
}

void prompt_open(Workbench& wb, const char* text) {
  save_under(wb, layout::prompt_save);
  draw_box(wb, wb.prompt_box, text);
}

void prompt_close(Workbench& wb) {
  close_box(wb, wb.prompt_box);
  restore_under(wb, layout::prompt_save);
}

void prompt_box_at(Workbench& wb, int inside_top) { draw_box(wb, wb.prompt_box, "", inside_top); }

int prompt_read_line(Workbench& wb, const char* text, uint8_t* buf, int limit) {
  prompt_open(wb, text);
  const int n = console_read_line(wb.lib, buf, int16_t(limit));
  prompt_close(wb);
  return n;
}

void wait_key_kept(Workbench& wb) {
  while (key_read(wb.lib, 1) == 0) wb.m.idle();
}

uint16_t wait_key_taken(Workbench& wb) {
  for (;;) {
    const uint16_t k = key_read(wb.lib, 0);
    if (k != kHelpKey) return k;
    no_help_box(wb);
  }
}

void discard_keys(Workbench& wb) {
  wb.lib.keys.pushed = -1;
  wb.lib.keys.pending_scan = -1;
  while (key_read(wb.lib, 1) != 0) key_read(wb.lib, 0);
}

void user_screen_restore_rect(Workbench& wb, ScreenRect r) {
  int left = std::max<int>(r.left, 0), top = std::max<int>(r.top, 0);
  int right = std::min<int>(r.left + r.cols_m1, kScreenCols - 1), bottom = std::min<int>(r.top + r.rows_m1, kScreenRows - 1);
  if (right < left || bottom < top) return;
  std::array<uint8_t, 2 * kScreenCells + 1> cells{};
  std::size_t o = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const uint16_t cell = wb.m.mem.read16(wb.at(uint16_t(layout::screen_save + 2 * (y * kScreenCols + x))));
      cells[o++] = uint8_t(cell);
      cells[o++] = uint8_t(cell >> 8);
    }
  screen_restore_rect(wb.lib, cells.data(), bottom - top, right - left, left, top);
}

void no_help_box(Workbench& wb) {
  Box box;
  save_under(wb, layout::help_save);
  draw_box(wb, box, kNoHelpText);
  wait_key_kept(wb);
  close_box(wb, box);
  restore_under(wb, layout::help_save);
}

}  // namespace kx::workbench
