// Random bytes as a .COM program: EXEC'd by a native first program on a
// booted PC with DOS, run for at most a fifth of a virtual second (about
// 240,000 instructions at one cycle each).  What must hold: the host
// neither crashes nor trips a sanitizer; the program ends, faults (and is
// ended with a message), or is still running at the limit; a fault of the
// machine's own model (MachineError: handlers nested too deep, waiting
// where nothing can wake it) ends the run as a status, and so does a
// restart the program asked for.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/dos/program_file.h"
#include "pc/headless.h"

namespace {

namespace fs = std::filesystem;

struct Drive {
  fs::path dir = fs::temp_directory_path() / ("kx_fuzz_x86_" + std::to_string(::getpid()));
  Drive() { fs::create_directories(dir); }
  ~Drive() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Drive drive;
  if (size > pc::dos::kMaxComImage) return -1;
  std::error_code ec;
  fs::remove_all(drive.dir, ec);
  fs::create_directories(drive.dir);
  std::ofstream(drive.dir / "FUZZ.COM", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                std::streamsize(size));
  pc::dos::DosConfig cfg;
  cfg.drive_c = drive.dir.string();
  cfg.year = 1994;
  {
    std::unique_ptr<pc::dos::Dos> dos;
    pc::Headless h;
    h.pc().on_restart([&dos] { dos.reset(); });
    h.boot([&](pc::Pc& p) {
      dos.reset();
      dos = std::make_unique<pc::dos::Dos>(p.machine, cfg);
      dos->catalogue().add({"STARTER", "COM", 0x100, [](pc::dos::Process& pr) {
                              pr.exec("FUZZ.COM", "");
                              return 0;
                            }});
      dos->boot("STARTER");
      for (;;) p.machine.idle();
    });
    try {
      h.run_for(0.2);
    } catch (const pc::MachineError&) {
    }
    // A hook the program left behind may have taken the boot program into
    // DOS from an interrupt: that fiber goes first.
    h.pc().power_off();
    dos.reset();
  }
  return 0;
}
