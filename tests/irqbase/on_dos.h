// The whole headless PC with DOS on a fresh host folder, a driver program
// (TEST) that runs a body of test code as the first DOS program, and every
// program of the standard catalogue (IRQBASE among them).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/headless.h"

namespace kxtest {

namespace fs = std::filesystem;

class OnDos : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    root = fs::temp_directory_path() / ("kx_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "c");
  }
  void TearDown() override {
    dos.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void file(const std::string& rel, const std::string& bytes) {
    fs::path p = root / "c" / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Boots DOS with `env` added to the first program's environment, with
  // `body` as that program (TEST.EXE), which starts on the first run.
  void boot(std::vector<std::string> env, std::function<int(pc::dos::Process&)> body) {
    pc::dos::DosConfig cfg;
    cfg.drive_c = (root / "c").string();
    cfg.year = 1994;
    cfg.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"};
    for (auto& e : env) cfg.environment.push_back(e);
    h.boot([this](pc::Pc&) { boot_error = dos->boot("TEST", " "); });
    dos = std::make_unique<pc::dos::Dos>(h.machine(), cfg);
    for (const auto& p : pc::dos::standard_programs()) dos->catalogue().add(p);
    dos->catalogue().add({"TEST", "EXE", 0x1000, [this, body](pc::dos::Process& p) {
                            int rc = body(p);
                            finished = true;
                            return rc;
                          }});
  }
  // Runs until the body has returned, at most `seconds` of virtual time.
  bool run_to_end(double seconds = 2) {
    for (int i = 0; i < int(seconds * 20) && !finished; ++i) h.run_for(0.05);
    return finished;
  }
  // EXEC from inside the body; the child's return word (type << 8 | code),
  // or 0xFFFF when EXEC itself failed.
  static uint16_t exec(pc::dos::Process& p, const std::string& name, const std::string& tail = "") {
    if (p.exec(name, tail) != 0) return 0xFFFF;
    pc::Regs r;
    r.ah = 0x4D;
    return p.int21(r).ax;
  }
  uint32_t bios_ticks() { return h.mem().read32(pc::bda::at(pc::bda::tick_count).linear()); }

  fs::path root;
  pc::Headless h;
  std::unique_ptr<pc::dos::Dos> dos;
  uint16_t boot_error = 0;
  bool finished = false;
};

}  // namespace kxtest
