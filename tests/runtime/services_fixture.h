// A whole PC with DOS (drive C: on a fresh host folder) and the runtime
// driven from the timer interrupt, as the resident program drives it:
// every tick plays the sound queue and counts the scheduler down.  KXL
// fixtures are compiled with the real compiler.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/library.h"
#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/headless.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"
#include "tests/compiler/compile_helpers.h"

namespace kxtest {

namespace fs = std::filesystem;
using namespace kx::runtime;

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() /
           ("kx_svc_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "c");
    h.boot({});
    pc::dos::DosConfig cfg;
    cfg.drive_c = (root / "c").string();
    cfg.year = 1994;
    dos = std::make_unique<pc::dos::Dos>(h.machine(), cfg);
    // A foreground program that does nothing but let time pass.
    dos->catalogue().add({"IDLE", "EXE", 0x1000, [](pc::dos::Process& p) {
                            for (;;) p.machine().idle();
                            return 0;
                          }});
    ASSERT_EQ(dos->boot("IDLE", " "), 0);
    h.run_for(0.1);
    rt = std::make_unique<Runtime>(h.machine(), place_data_block(h.machine()));
    pc::Machine& m = h.machine();
    m.set_vector(0x1C, m.add_firmware_native([this](pc::Machine& mm, pc::Regs&) {
      // The task runs with the timer acknowledged and interrupts on, so
      // that keys and further ticks keep coming while it works.
      mm.out(0x20, 0x20);
      mm.sti();
      kx::common::sound_tick(rt->library());
      rt->timer_tick();
    }));
  }
  void TearDown() override {
    rt.reset();
    dos.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Compiles the KXL text and starts it; returns once the procedure's
  // start-up second (and a little more) has passed.  The run really ends
  // there: a dialogue still drawing or waiting for keys is cut off, so tests
  // of longer work pass more seconds.
  void start(const std::string& kxl, double seconds = 1.2) {
    auto c = kx::compiler::testing::compile(kxl);
    ASSERT_EQ(c.result.errors, 0) << c.out.text;
    ProcedureImage image{c.result.image.code, c.result.image.strings};
    ASSERT_EQ(rt->run_request(image, nullptr), RunStatus::Started);
    if (seconds > 0) h.run_for(seconds);
  }
  // The procedure's main line ends in the SUSPEND the compiler adds.
  void run(double seconds = 1.0) { h.run_for(seconds); }

  std::string text(int row, int col, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(char(h.char_at(row, col + i)));
    return s;
  }
  std::uint8_t attr(int row, int col) const { return h.attr_at(row, col); }
  void put(int row, int col, std::string_view s, std::uint8_t a = 0x07) {
    for (std::size_t i = 0; i < s.size(); ++i)
      h.mem().write16(pc::FarPtr{0xB800, std::uint16_t((row * 80 + col + int(i)) * 2)},
                      std::uint16_t(std::uint8_t(s[i]) | (a << 8)));
  }
  std::string file(const std::string& name) const {
    std::ifstream in(root / "c" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(root / "c" / name, std::ios::binary) << bytes;
  }

  fs::path root;
  mutable pc::Headless h;
  std::unique_ptr<pc::dos::Dos> dos;
  std::unique_ptr<Runtime> rt;
};

}  // namespace kxtest
