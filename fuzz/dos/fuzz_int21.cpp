// DOS INT 21 calls with registers and names from the input, made by a
// program on a scratch drive.  Next to the drive folder lies a folder that
// DOS must never reach, and links inside the drive point at it.  After
// every input: nothing outside the drive folder was created, changed or
// removed, and the secret text of the outside file never entered the PC's
// memory (nothing was read through a link).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/sandbox.h"
#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSecret = "OUTSIDE-SECRET-7f3a";

struct Sandbox : kx::fuzz::Sandbox {
  Sandbox() : kx::fuzz::Sandbox("kx_fuzz_int21") {
    fs::create_directories(outside / "SUB");
    std::ofstream(outside / "SECRET.TXT") << kSecret;
    std::ofstream(outside / "SUB" / "KEEP.TXT") << kSecret;
  }
  // A fresh drive for every input: a file, a folder and three links out.
  void reset_drive() {
    std::error_code ec;
    fs::remove_all(drive, ec);
    fs::create_directories(drive / "DIR");
    std::ofstream(drive / "A.TXT") << "inside";
    std::ofstream(drive / "DIR" / "B.TXT") << "inside too";
    fs::create_directory_symlink(outside, drive / "LINKDIR", ec);
    fs::create_symlink(outside / "SECRET.TXT", drive / "LINK.TXT", ec);
    fs::create_symlink(outside / "NEW.TXT", drive / "DANGLE.TXT", ec);
  }
};

Sandbox& sandbox() {
  static Sandbox s;
  return s;
}

// Names the calls point at, written at the start of the program's data
// segment; the input's registers pick among them or point anywhere.
const char* const kNames[] = {
    "A.TXT",          "C:\\DIR\\B.TXT",     "..\\OUTSIDE\\SECRET.TXT", "LINK.TXT",  "LINKDIR\\SECRET.TXT",
    "DANGLE.TXT",     "C:\\..\\..\\X.TXT",  "NEW.TXT",                 "DIR",       "*.*",
    "LINKDIR",        "DIR\\NEW",           "CON",                     "NUL",       "A:\\X",
    "C:\\DIR\\..\\..\\SECRET.TXT", "DIR\\*.TXT", "\\\\HOST\\SHARE\\X", "C:/DIR/B.TXT", "LINKDIR\\SUB\\KEEP.TXT",
};
constexpr int kNameCount = int(sizeof kNames / sizeof kNames[0]);
constexpr std::uint16_t kNameSlot = 0x40;    // bytes per name in the data segment
constexpr std::uint16_t kBuffer = 0x800;     // a buffer for reads, DTAs, directories
constexpr std::uint16_t kFree = 0x1000;      // input bytes copied here

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Sandbox& sb = sandbox();
  sb.reset_drive();
  static const auto before = sb.outside_state();

  pc::Machine m;
  pc::dos::DosConfig cfg;
  cfg.drive_c = sb.drive.string();
  cfg.year = 1994;
  auto dos = std::make_unique<pc::dos::Dos>(m, cfg);
  // The BIOS stand-ins: output goes nowhere; 64 Enter keys are typed
  // ahead, and a read after them gets Enter too (as if one came at once).
  m.set_vector(0x10, m.add_firmware_native([](pc::Machine&, pc::Regs&) {}));
  int typed_ahead = 64;
  m.set_vector(0x16, m.add_firmware_native([&typed_ahead](pc::Machine&, pc::Regs& r) {
    if ((r.ah & 0xEF) == 0x00) {
      r.ax = 0x1C0D;
      if (typed_ahead > 0) --typed_ahead;
    } else if ((r.ah & 0xEF) == 0x01) {
      r.ax = 0x1C0D;
      r.set_zero(typed_ahead == 0);
    }
  }));
  dos->catalogue().add({"FUZZ", "EXE", 0x2000, [&](pc::dos::Process& p) {
    pc::Memory& mem = p.machine().mem;
    for (int i = 0; i < kNameCount; ++i) mem.write_string(p.data(std::uint16_t(i * kNameSlot)), kNames[i]);
    mem.write_block(p.data(kFree).linear(), data, std::min<std::size_t>(size, 0x1000));
    // 12 bytes a call: AH AL, BX, CX, DX's choice, ES:DI's choice, SI.
    for (std::size_t at = 0; at + 12 <= size; at += 12) {
      const std::uint8_t* c = data + at;
      pc::Regs r;
      r.ah = c[0];
      r.al = c[1];
      // EXEC would start this program again; the console reads are served
      // by the stand-in above.
      if (r.ah == 0x4B) continue;
      r.bx = std::uint16_t(c[2] | (c[3] << 8));
      r.cx = std::uint16_t(c[4] | (c[5] << 8));
      const pc::FarPtr seg = p.data();
      r.ds = r.es = seg.seg;
      auto pick = [&](std::uint8_t v, std::uint8_t lo) -> std::uint16_t {
        if (v < 0xC0) return std::uint16_t((v % kNameCount) * kNameSlot);   // a name
        if (v < 0xE0) return std::uint16_t(kBuffer + (lo << 2));            // the buffer
        return std::uint16_t(kFree + ((v << 8 | lo) & 0x0FFF));              // the input's bytes
      };
      r.dx = pick(c[6], c[7]);
      r.di = pick(c[8], c[9]);
      r.si = std::uint16_t(c[10] | (c[11] << 8));
      p.int21(r);
    }
    return 0;
  }});
  if (dos->boot("FUZZ") == 0) m.run_until(m.now() + pc::seconds_to_cycles(30));
  // The secret never came into the PC's memory.
  const std::uint8_t* mem = m.mem.data();
  const std::size_t mem_size = pc::kMemorySize;
  if (std::search(mem, mem + mem_size, kSecret.begin(), kSecret.end()) != mem + mem_size) std::abort();
  dos.reset();
  if (sb.outside_state() != before) std::abort();  // something outside the drive changed
  return 0;
}
