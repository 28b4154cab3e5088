// Whole sessions on the headless PC: DOS and the shell on a fresh drive
// whose AUTOEXEC.BAT loads the resident modules, KXL fixtures compiled onto
// that drive, keys typed at virtual times, and the screen, files and
// speaker read back.
//
//   kxe2e::Session s("wait");             // IRQBASE and XRUNKIT resident
//   s.procedure("P", "TYPE \"dir\\r\"");   // C:\P.KXC
//   s.command("INKIT P");
//   EXPECT_TRUE(s.until("bytes free", 10));
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "pc/headless.h"
#include "pc/shell/system.h"

namespace kxe2e {

namespace fs = std::filesystem;

struct Options {
  // Lines of C:\AUTOEXEC.BAT after "@ECHO OFF".
  std::vector<std::string> autoexec = {"IRQBASE", "XRUNKIT"};
  std::vector<std::string> environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\", "PROMPT=$P$G"};
  pc::PcConfig board = {};  // the adapter and the interrupt controllers
};

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline void spit(const fs::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary);
  f << s;
}

// The compiler's console output goes nowhere; the error count is kept.
class QuietOutput : public kx::compiler::CompilerOutput {
 public:
  void write(std::string_view) override {}
  void new_line() override {}
};

class Session {
 public:
  explicit Session(const std::string& name, Options o = {}) : h(o.board) {
    drive = fs::temp_directory_path() / ("kx_e2e_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(drive);
    fs::create_directories(drive);
    std::string bat = "@ECHO OFF\r\n";
    for (const auto& l : o.autoexec) bat += l + "\r\n";
    spit(drive / "AUTOEXEC.BAT", bat);
    pc::dos::DosConfig cfg;
    cfg.drive_c = drive.string();
    cfg.year = 1994, cfg.month = 3, cfg.day = 15;
    cfg.environment = o.environment;
    sys = std::make_unique<pc::shell::DosSystem>(h.pc(), cfg);
    h.boot(sys->boot_program());
  }
  ~Session() {
    sys.reset();
    std::error_code ec;
    fs::remove_all(drive, ec);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Compiles KXL text into C:\NAME.KXC.  False (and the errors counted in
  // `errors`) when the compiler refuses it.
  bool procedure(const std::string& name, const std::string& kxl) {
    QuietOutput out;
    kx::compiler::CompileSettings settings;
    kx::compiler::CompileResult r = kx::compiler::compile_procedure(kxl, settings, out);
    errors = r.errors;
    if (r.status != kx::compiler::CompileResult::Status::Accepted || r.errors) return false;
    const std::vector<uint8_t> bytes = kx::compiler::kxc_file_bytes(r.image);
    spit(drive / (name + ".KXC"), std::string(bytes.begin(), bytes.end()));
    return true;
  }
  std::string file(const std::string& name) const { return slurp(drive / name); }
  void put(const std::string& name, const std::string& bytes) const { spit(drive / name, bytes); }

  // Waits for the prompt, then types a command line and Enter.
  bool command(const std::string& line, double timeout = 10) {
    if (!until("C:\\>", timeout)) return false;
    h.type(line + "\r", std::max(h.seconds(), h.next_key_time()));
    return true;
  }
  // Runs until one row shows `text` (no line breaks in it).
  bool until(const std::string& text, double timeout = 10) { return h.run_until_text(text, timeout); }
  void run(double seconds) { h.run_for(seconds); }
  std::string row(int r) const {
    std::string s = h.row(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string screen() const { return h.screen_text(); }
  // The row that holds `text`, or -1.
  int row_of(const std::string& text) const {
    for (int r = 0; r < 25; ++r)
      if (h.row(r).find(text) != std::string::npos) return r;
    return -1;
  }
  // One row shows `text`; for text across rows search screen().
  bool shows(const std::string& text) const { return h.screen_contains(text); }

  pc::Headless h;
  std::unique_ptr<pc::shell::DosSystem> sys;
  fs::path drive;
  int errors = 0;
};

}  // namespace kxe2e
