#include "workbench/prompt.h"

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

void draw_box(Workbench& wb, Box& box, const char* text) {
  Library& lib = wb.lib;
  box.previous = lib.screen.window;
  box.attr = lib.screen.current_attr;
  box.window = ConsoleWindow{kPromptInside, kPromptInside.left, kPromptInside.top};
  lib.screen.current_attr = kPromptFrameAttr;
  const uint16_t frame = lib.screen.frame_attr;
  lib.screen.frame_attr = kPromptFrameAttr;
  for (int r = 0; r <= kPromptInside.rows_m1; ++r)
    screen_write_field(lib, "", kPromptInside.cols_m1, kPromptInside.left, kPromptInside.top + r);
  screen_frame(lib, 2, kPromptInside);
  lib.screen.frame_attr = frame;
  console_set_window(lib, &box.window);
  console_goto(lib, kPromptInside.top, kPromptInside.left);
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
  wb.lib.keys.pending_scan = 0;
  while (key_read(wb.lib, 1) != 0) key_read(wb.lib, 0);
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
