#include "workbench/recorder.h"

#include "workbench/workbench.h"

namespace kx::workbench {

void recorder_init_windows(Recorder& r) {
  r.windows[1] = {10, 39, 20, 7};
  r.windows[2] = {0, 79, 0, 0};
  r.windows[3] = {24, 3, 20, 0};
  r.windows[4] = {20, 20, 48, 0};
  r.windows[6] = {0, 79, 0, 24};
}

void recorder_reset(Workbench& wb) {
  Recorder& r = wb.rec;
  r.whenever_open = 0;
  r.choice_nesting = 0;
  r.teach = TeachMode::Off;
  r.hit_flag = 0;
  wb.text.modified = false;
  wb.main_menu = MainMenuTexts{};
  // No menu's choices are being recorded, none are selected.
  wb.designer.current_choice = -1;
  wb.designer.selected.fill(0);
  wb.menu.redraw = true;
}

std::string line_cut(std::string s) {
  if (s.size() > kLineBufferBytes - 1) s.resize(kLineBufferBytes - 1);
  return s;
}

void record_key(Recorder& r, uint8_t scan, uint8_t previous, uint16_t key) {
  auto push = [&r](uint16_t w) {
    r.ring[std::size_t(r.write)] = w;
    r.write = (r.write + 1) % kRingWords;
  };
  if (r.hit_flag) {
    push(uint16_t((scan << 8) | previous));
    return;
  }
  if (key == 0 || key == common::kHelpKey) return;
  if ((key & 0xFF) == 0) {
    const uint8_t s = uint8_t(key >> 8);
    push(uint16_t((s << 8) | 0xFF));
    push(uint16_t(0xFF00 | s));
    return;
  }
  push(key);
}

void process_recorded_keys(Workbench& wb) {
  Recorder& r = wb.rec;
  while (r.read < r.write) {
    const uint16_t w = r.ring[std::size_t(r.read++)];
    const uint8_t c = uint8_t(w);
    if (r.staging.empty()) r.staging_hit = r.teach == TeachMode::Hit;
    if (r.teach == TeachMode::Hit) {
      r.scan_writer.write(c, r.staging);
      if (c == 0x1C) flush_staging_line(wb);
    } else {
      const uint16_t next = r.read < r.write ? r.ring[std::size_t(r.read)] : 0;
      const uint8_t scan = c == 0xFF ? uint8_t(next) : uint8_t(w >> 8);
      std::string t = compiler::write_typed_key(c, scan);
      if (t.size() > kTypedKeyMax) t.resize(kTypedKeyMax);
      r.staging += t;
      if (c == 0xFF) ++r.read;
      if (c == 0x0D) flush_staging_line(wb);
    }
    if (r.staging.size() > kStagingBytes - 1) r.staging.resize(kStagingBytes - 1);
    if (r.staging.size() >= kStagingFlushAt) flush_staging_line(wb);
  }
  // Caught up with the writer: both go back to the start.
  const bool saved = wb.m.interrupts_enabled();
  wb.m.cli();
  if (r.read >= r.write) r.read = r.write = 0;
  wb.m.set_interrupt_flag(saved);
}

int flush_staging_line(Workbench& wb) {
  Recorder& r = wb.rec;
  if (r.staging.empty()) return 0;
  std::string line;
  if (r.staging_hit) {
    r.scan_writer.write(0, r.staging);
    line = "hit '" + r.staging + "'";
  } else {
    line = "type \"" + r.staging + "\"";
  }
  r.staging.clear();
  r.scan_writer.reset();
  emit_line(wb, line_cut(line));
  return 1;
}

void cycle_teach_keys(Workbench& wb) {
  Recorder& r = wb.rec;
  r.teach = TeachMode((int(r.teach) + 1) % 3);
  r.hit_flag = r.teach == TeachMode::Hit ? 1 : 0;
  wb.menu.redraw = true;
}

}  // namespace kx::workbench
