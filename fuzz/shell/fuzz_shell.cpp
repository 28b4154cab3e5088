// The shell's command line: the input is C:\AUTOEXEC.BAT, which the
// permanent shell runs at boot, line by line (commands, redirections,
// pipes' absence, variables, labels, whatever the bytes say).  Bounded by
// virtual time; afterwards nothing outside the drive folder may have been
// created, changed or removed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "fuzz/sandbox.h"
#include "pc/headless.h"
#include "pc/pc.h"
#include "pc/shell/system.h"

namespace {

namespace fs = std::filesystem;

struct Sandbox : kx::fuzz::Sandbox {
  Sandbox() : kx::fuzz::Sandbox("kx_fuzz_shell") { std::ofstream(outside / "SECRET.TXT") << "outside"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox sb;
  static const auto before = sb.outside_state();
  std::error_code ec;
  fs::remove_all(sb.drive, ec);
  fs::create_directories(sb.drive / "DIR");
  std::ofstream(sb.drive / "A.TXT") << "inside";
  fs::create_directory_symlink(sb.outside, sb.drive / "LINKDIR", ec);
  {
    std::ofstream bat(sb.drive / "AUTOEXEC.BAT", std::ios::binary);
    bat.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  {
    pc::Headless h;
    pc::dos::DosConfig cfg;
    cfg.drive_c = sb.drive.string();
    cfg.year = 1994;
    pc::shell::DosSystem sys(h.pc(), cfg);
    h.boot(sys.boot_program());
    // Commands that wait for keys get Enters and an Esc now and then.
    h.type("\r\r\x1b\r", 0.5);
    h.run_for(8);
  }
  if (sb.outside_state() != before) std::abort();
  return 0;
}
