// One fuzz input through the editor: a random text (colour marks, tabs,
// line ends, long lines) in the program editor or in a window, and a random
// sequence of keys from the whole key table, struck on the headless PC's
// keyboard.  Leaving keys start the next edit with the same descriptor, as
// the workbench does.  After every command the probe checks that the line
// table matches the text, the length stays within the capacity, a colour
// mark stays a pair and the cursor and block marks stay inside the text;
// at the end, that nothing outside the buffer was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/library.h"
#include "pc/headless.h"
#include "workbench/editor/editor.h"
#include "workbench/editor/editor_impl.h"

namespace kxfuzz {

struct FuzzHost : kx::workbench::EditorHost {
  kx::common::Library* lib = nullptr;
  kx::common::ConsoleWindow box{};
  uint8_t colour = 0x4E;
  std::string_view program_header() const override { return ";H\r\n"; }
  void recorder_reset() override {}
  void prompt_box_open(int inside_top) override {
    box = {{2, 69, 6, int16_t(inside_top)}, 6, int16_t(inside_top)};
    kx::common::console_set_window(*lib, &box);
  }
  void dialog_closed() override {}
  uint8_t choose_colour(uint8_t) override { return colour++; }
};

struct Probe : kx::workbench::editor_detail::PassProbe {
  std::string failure;
  long passes = 0;
  void pass(const kx::workbench::editor_detail::Editor& e) override {
    ++passes;
    if (failure.empty()) failure = e.invariant_failure();
  }
};

// Keys the editor knows, and some it does not.
inline const char* const kKeyPalette[] = {
    "a", "b", "x", "1", "y", "n", "g", "space", "enter", "tab", "backspace", "del", "ins", "left", "right",
    "up", "down", "home", "end", "pgup", "pgdn", "ctrl+pgup", "ctrl+pgdn", "ctrl+home", "ctrl+end",
    "ctrl+left", "ctrl+right", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "shift+f1", "shift+f2",
    "shift+f3", "shift+f4", "shift+f5", "shift+f6", "shift+f7", "shift+f9", "shift+f10", "ctrl+a", "ctrl+b",
    "ctrl+c", "ctrl+d", "ctrl+e", "ctrl+f", "ctrl+g", "ctrl+j", "ctrl+k", "ctrl+l", "ctrl+n", "ctrl+q",
    "ctrl+r", "ctrl+s", "ctrl+t", "ctrl+v", "ctrl+w", "ctrl+x", "ctrl+y", "ctrl+z", "period", "quote",
    "esc", "f9", "f10", "alt+x",
};
inline constexpr size_t kPaletteSize = sizeof kKeyPalette / sizeof kKeyPalette[0];

struct Outcome {
  std::string failure;  // empty: every pass kept the invariant
  long passes = 0;
  int edits = 0;
};

inline Outcome drive_editor(const uint8_t* data, size_t size) {
  size_t pos = 0;
  auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
  constexpr uint16_t kDs = 0x6000, kRect = 0, kName = 0x10, kText = 0x100;
  constexpr size_t kMaxKeys = 400;

  const uint8_t shape = next();
  const bool window = shape & 1;
  const int rows = window ? 1 + next() % 8 : 25;
  const int cols = window ? 1 + next() % 40 : 80;
  const uint16_t capacity = window ? 4000 : uint16_t(shape & 2 ? 16000 : 40 + next() % 200);
  // The text: pieces from a small alphabet, so lines, marks and tabs meet.
  std::string text;
  const size_t want = size_t(next()) * ((shape & 4) ? 64 : 1);
  while (text.size() < want && text.size() + 3 < capacity) {
    uint8_t p = next();
    switch (p % 8) {
      case 0: text += "\r\n"; break;
      case 1: text += '\t'; break;
      case 2:
        text += '\xFF';
        text += char(p | 1);  // never a zero attribute byte
        break;
      case 3: text += std::string(size_t(p % 140), 'w'); break;
      default: text += char('a' + p % 26); break;
    }
    if (pos >= size) break;
  }
  if (text.size() > size_t(capacity) - 3) text.resize(size_t(capacity) - 3);
  // The cut must not leave half a colour mark at the end.
  size_t walk = 0;
  while (walk + 1 < text.size()) walk += uint8_t(text[walk]) == 0xFF ? 2 : 1;
  if (walk + 1 == text.size() && uint8_t(text.back()) == 0xFF) text.pop_back();

  pc::Headless h;
  // A message rings the bell for half a second and throws away the keys
  // struck meanwhile; at this pace a few are lost, most reach the editor.
  h.key_interval = 0.15;
  h.key_hold = 0.002;
  FuzzHost host;
  Probe probe;
  kx::workbench::EditDescriptor d{};
  std::unique_ptr<kx::common::Library> lib;
  int edits = 0;
  bool stop = true;  // until the text and the descriptor are in place
  bool in_edit = false;
  h.boot([&](pc::Pc& p) {
    lib = std::make_unique<kx::common::Library>(p.machine, kx::common::LibraryConfig{{0x5000, 0}, 0});
    host.lib = lib.get();
    for (;;) {
      if (!stop) {
        in_edit = true;
        kx::workbench::editor_detail::edit_text_probed(*lib, kDs, d, host, &probe);
        in_edit = false;
        ++edits;
        if (!window && !host.insertion.on) d.current_line = -1;
      }
      p.machine.idle();
    }
  });
  h.run_for(0.02);
  pc::Memory& mem = h.mem();
  for (size_t i = 0; i < text.size(); ++i) mem.write8(pc::FarPtr{kDs, uint16_t(kText + i)}, uint8_t(text[i]));
  mem.write8(pc::FarPtr{kDs, uint16_t(kText + text.size())}, 0);
  // Guard bytes on both sides of the buffer (the text, up to the capacity,
  // and its zero byte): no key may write there.
  constexpr uint16_t kGuard = 64;
  const uint16_t after = uint16_t(kText + capacity + 1);
  auto guard_at = [&](uint16_t i) { return uint8_t(0xA5 ^ i); };
  for (uint16_t i = 0; i < kGuard; ++i) {
    mem.write8(pc::FarPtr{kDs, uint16_t(kText - kGuard + i)}, guard_at(i));
    mem.write8(pc::FarPtr{kDs, uint16_t(after + i)}, guard_at(i));
  }
  pc::FarPtr r{kDs, kRect};
  mem.write16(r, uint16_t(rows - 1));
  mem.write16(r + 2, uint16_t(cols - 1));
  mem.write16(r + 4, uint16_t(window ? (80 - cols) / 2 : 0));
  mem.write16(r + 6, uint16_t(window ? (25 - rows) / 2 : 0));
  mem.write_string(pc::FarPtr{kDs, kName}, "FUZZ");
  d.text = kText;
  d.window = kRect;
  d.text_attr = 0x0700;
  d.mode = window ? 1 : 0;
  d.capacity = capacity;
  d.current_line = window ? 0 : -1;
  host.program_name = kName;
  stop = false;

  size_t keys = 0;
  while (pos < size && keys < kMaxKeys) {
    h.key(kKeyPalette[next() % kPaletteSize]);
    ++keys;
  }
  h.run_until(h.next_key_time() + 1.0);
  // Whatever is still open (a prompt, a message, special-character entry)
  // is closed and the edit left; a message throws away keys struck while
  // its bell rings, so each try waits for the last.
  stop = true;
  for (int tries = 0; in_edit && tries < 10; ++tries) {
    for (const char* k : {"space", "space", "esc"}) {
      h.key(k);
      h.run_until(h.next_key_time() + 1.0);
    }
  }
  for (uint16_t i = 0; i < kGuard && probe.failure.empty(); ++i)
    if (mem.read8(pc::FarPtr{kDs, uint16_t(kText - kGuard + i)}) != guard_at(i) ||
        mem.read8(pc::FarPtr{kDs, uint16_t(after + i)}) != guard_at(i))
      probe.failure = "a byte outside the text buffer was written";
  if (in_edit && std::getenv("KX_FUZZ_SCREEN"))
    for (int r = 0; r < 25; ++r) std::fprintf(stderr, "%2d|%s|\n", r, h.row(r).c_str());
  return {probe.failure, probe.passes, edits};
}

}  // namespace kxfuzz
