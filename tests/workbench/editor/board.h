// The editor on a whole headless PC: its BIOS, keyboard controller and
// video adapter.  The text lives in a data segment of emulated memory as in
// the workbench; keys are struck on the keyboard at virtual times and the
// screen is read back from video memory.
//
//   EditBoard b;
//   b.start("abc\r\n\r\n", 0, 3);          // text, cursor line and column
//   b.keys("xy<left><f1>");                // typed text, <key combos>
//   b.finish("<esc>");                     // runs until edit_text returns
//   EXPECT_EQ(b.text(), ...);
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "common/library.h"
#include "pc/headless.h"
#include "workbench/editor/editor.h"

namespace kxtest {

using kx::workbench::EditDescriptor;

struct TestHost : kx::workbench::EditorHost {
  kx::common::Library* lib = nullptr;
  kx::common::ConsoleWindow box{};
  int prompts = 0, closed = 0, resets = 0;
  std::deque<uint8_t> colours;  // answers of the colour choice, in turn
  std::string header = ";HEADER\r\n";

  std::string_view program_header() const override { return header; }
  void recorder_reset() override { ++resets; }
  void prompt_box_open(int inside_top) override {
    ++prompts;
    kx::common::ScreenRect r{2, 69, 6, int16_t(inside_top)};
    uint16_t blank = uint16_t(' ' | (lib->screen.current_attr & 0xFF00));
    for (int y = 0; y <= r.rows_m1; ++y)
      for (int x = 0; x <= r.cols_m1; ++x) kx::common::screen_put_cell(*lib, blank, (r.top + y) * 80 + r.left + x);
    uint16_t keep = lib->screen.frame_attr;
    lib->screen.frame_attr = 0x0F00;
    kx::common::screen_frame(*lib, 2, r);
    lib->screen.frame_attr = keep;
    box = {r, r.left, r.top};
    kx::common::console_set_window(*lib, &box);
    kx::common::console_goto(*lib, r.top, r.left);
  }
  void dialog_closed() override { ++closed; }
  uint8_t choose_colour(uint8_t current) override {
    if (colours.empty()) return current;
    uint8_t c = colours.front();
    colours.pop_front();
    return c;
  }
};

class EditBoard {
 public:
  static constexpr uint16_t kDs = 0x6000;
  static constexpr uint16_t kRect = 0x0000;
  static constexpr uint16_t kName = 0x0010;
  static constexpr uint16_t kText = 0x0100;
  uint16_t text_at = kText;  // where the text starts in the data segment
  static constexpr uint16_t kBufferSize = 16021;
  static constexpr pc::FarPtr kArea{0x5000, 0};

  pc::Headless h;
  EditDescriptor d;
  TestHost host;
  std::unique_ptr<kx::common::Library> lib;
  bool done = false;
  uint16_t result = 0;
  int edits = 0;

  EditBoard() { h.key_interval = 0.01; }

  pc::Memory& mem() { return h.mem(); }

  // The machine's memory is cleared at power-on: the text, rectangle and
  // name are written when the edit begins.
  std::string initial_text;
  int rect[4] = {24, 79, 0, 0};
  std::string name;

  void set_text(const std::string& t) { initial_text = t; }
  void write_text(const std::string& t) {
    for (uint32_t i = 0; i < kBufferSize && text_at + i <= 0xFFFF; ++i)
      mem().write8(pc::FarPtr{kDs, uint16_t(text_at + i)}, 0);
    for (size_t i = 0; i < t.size(); ++i) mem().write8(pc::FarPtr{kDs, uint16_t(text_at + i)}, uint8_t(t[i]));
  }
  std::string text() {
    std::string s;
    for (uint32_t i = 0; i < kBufferSize && text_at + i <= 0xFFFF; ++i) {
      uint8_t c = mem().read8(pc::FarPtr{kDs, uint16_t(text_at + i)});
      if (!c) break;
      s.push_back(char(c));
    }
    return s;
  }
  void set_rect(int rows_m1, int cols_m1, int left, int top) {
    rect[0] = rows_m1;
    rect[1] = cols_m1;
    rect[2] = left;
    rect[3] = top;
  }
  void set_name(const std::string& n) { name = n; }

  // Program editor on the full screen (line -1 starts at the end).
  void program(const std::string& t, int line = 0, int col = 0, int top = 0, uint16_t capacity = 16000) {
    set_text(t);
    set_rect(24, 79, 0, 0);
    d = {};
    d.text = text_at;
    d.window = kRect;
    d.text_attr = 0x0700;
    d.mode = 0;
    d.capacity = capacity;
    d.current_line = int16_t(line);
    d.current_column = uint16_t(col);
    d.top_line = uint16_t(top);
    host.program_name = kName;
  }
  // Window-text editor in a window of rows x cols at (left, top).
  void window(const std::string& t, int rows, int cols, int left, int top, int line = 0, int col = 0) {
    set_text(t);
    set_rect(rows - 1, cols - 1, left, top);
    d = {};
    d.text = text_at;
    d.window = kRect;
    d.text_attr = 0x1E00;
    d.mode = 1;
    d.capacity = 4000;
    d.current_line = int16_t(line);
    d.current_column = uint16_t(col);
    host.program_name = 0;
  }

  // Powers on and starts the edit; it runs as keys arrive.
  void begin() {
    h.boot([this](pc::Pc& p) {
      lib = std::make_unique<kx::common::Library>(p.machine, kx::common::LibraryConfig{kArea, 0});
      host.lib = lib.get();
      for (;;) {
        if (edits > 0) {
          result = kx::workbench::edit_text(*lib, kDs, d, host);
          done = true;
          --edits;
        }
        p.machine.idle();
      }
    });
    h.run_for(0.05);
    write_text(initial_text);
    pc::FarPtr r{kDs, kRect};
    for (int i = 0; i < 4; ++i) mem().write16(r + 2 * i, uint16_t(rect[i]));
    mem().write_string(pc::FarPtr{kDs, kName}, name);
    edits = 1;
    done = false;
    h.run_for(0.05);
  }
  // Another edit with the same descriptor and host, as the workbench makes.
  void again() {
    done = false;
    edits = 1;
    h.run_for(0.05);
  }

  // Typed text; <combo> strikes a key combination ("<ctrl+k>", "<shift+f5>").
  void keys(const std::string& script) {
    size_t i = 0;
    while (i < script.size()) {
      if (script[i] == '<' && script.find('>', i) != std::string::npos && script.find('>', i) > i + 1) {
        size_t j = script.find('>', i);
        std::string combo = script.substr(i + 1, j - i - 1);
        EXPECT_TRUE(h.key(combo)) << combo;
        i = j + 1;
      } else {
        EXPECT_TRUE(h.type(std::string(1, script[i]))) << script[i];
        ++i;
      }
    }
    settle();
  }
  // Puts a key word straight into the BIOS keyboard buffer, for keys the
  // BIOS itself never delivers (keypad 5 reaches the editor only from the
  // workbench's own key queue).
  void stuff(uint16_t word) {
    settle();
    pc::Memory& m = mem();
    uint16_t tail = m.read16(pc::bda::at(pc::bda::kbd_tail));
    m.write16(pc::FarPtr{0x40, tail}, word);
    tail = uint16_t(tail + 2);
    if (tail >= pc::bda::kbd_buffer_end) tail = pc::bda::kbd_buffer;
    m.write16(pc::bda::at(pc::bda::kbd_tail), tail);
    settle();
  }
  // Runs until every key queued so far has been handled.
  // A message rings the bell (about half a second) before it shows.
  void settle() { h.run_until(std::max(h.next_key_time(), h.seconds()) + 1.0); }
  // Strikes the keys and runs until edit_text has returned.
  bool finish(const std::string& script = "<esc>") {
    keys(script);
    for (int i = 0; i < 100 && !done; ++i) h.run_for(0.1);
    return done;
  }

  std::string row(int r) const { return const_cast<pc::Headless&>(h).row(r); }
  // The characters of n cells as the screen holds them (no UTF-8).
  std::string cells(int r, int col, int n) const {
    std::string s;
    for (int x = col; x < col + n; ++x) s.push_back(char(h.char_at(r, x)));
    return s;
  }
  std::string row_trimmed(int r) const {
    std::string s = row(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

}  // namespace kxtest
