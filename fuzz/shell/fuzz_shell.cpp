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

#include "pc/headless.h"
#include "pc/pc.h"
#include "pc/shell/system.h"

namespace {

namespace fs = std::filesystem;

struct Sandbox {
  fs::path base, drive, outside;
  Sandbox() {
    base = fs::temp_directory_path() / ("kx_fuzz_shell_" + std::to_string(::getpid()));
    drive = base / "c";
    outside = base / "outside";
    fs::remove_all(base);
    fs::create_directories(outside);
    std::ofstream(outside / "SECRET.TXT") << "outside";
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  std::map<std::string, std::string> outside_state() const {
    std::map<std::string, std::string> st;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      if (p == drive) {
        it.disable_recursion_pending();
        continue;
      }
      struct stat s {};
      ::lstat(p.c_str(), &s);
      std::string v = std::to_string(s.st_mode) + ":" + std::to_string(s.st_size) + ":";
      if (S_ISREG(s.st_mode)) {
        std::ifstream f(p, std::ios::binary);
        v.append(std::istreambuf_iterator<char>(f), {});
      }
      st[p.string()] = v;
    }
    return st;
  }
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
