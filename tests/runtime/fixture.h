// Shared fixture: a machine, a runtime with its data block at the fixed
// segment, and a host that serves DO's files from memory.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"
#include "tests/runtime/asm.h"

namespace kxtest {

using namespace kx::runtime;
using kx::Opcode;

struct FakeHost : RuntimeHost {
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::vector<std::string> opened;
  int keys_read = 0;
  std::vector<std::int16_t> clock_rates;
  std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) override {
    opened.push_back(path);
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::uint16_t console_getch() override {
    ++keys_read;
    return 0x011B;
  }
  void set_clock_rate(std::int16_t r) override { clock_rates.push_back(r); }
  int detections = 0;
  void video_detect() override { ++detections; }
};

class RuntimeTest : public ::testing::Test {
 protected:
  pc::Machine machine;
  FakeHost host;
  Runtime rt{machine, place_data_block(machine), &host};

  // Starts the image and lets it run past its one-second start-up wait.
  void run(const Asm& a, const std::vector<std::string>* params = nullptr) {
    ASSERT_EQ(rt.run_request(a.image(), params), RunStatus::Started);
    rt.wake(0);
  }
  // Runs body, then parks in SUSPEND so that system variables keep the
  // values the procedure gave them (the end of a procedure resets them).
  template <class F>
  void run_body(F body) {
    Asm a;
    body(a);
    a.suspend();
    run(a);
  }
  // The text on screen row `row` from column `col`, `n` characters.
  std::string screen(int row, int col, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i)
      s.push_back(char(machine.mem.read8(pc::FarPtr{0xB800, std::uint16_t((row * 80 + col + i) * 2)})));
    return s;
  }
  std::uint8_t attr_at(int row, int col) const {
    return machine.mem.read8(pc::FarPtr{0xB800, std::uint16_t((row * 80 + col) * 2 + 1)});
  }
  void put_screen(int row, int col, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      machine.mem.write8(pc::FarPtr{0xB800, std::uint16_t((row * 80 + col + int(i)) * 2)},
                         std::uint8_t(text[i]));
  }
};

}  // namespace kxtest
