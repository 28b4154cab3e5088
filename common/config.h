// Configuration from the environment (KXVEC, KXFLG), the vector map counted
// from the base vector, resident-module detection by signature, calls into
// the runtime and the workbench mailbox, and the last-resort error
// handling: checkpoints, abandon, the pause prompt and the fatal-error
// screen.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>

#include "pc/cpu.h"
#include "pc/memory.h"

namespace pc {
class Fiber;
class Machine;
}  // namespace pc

namespace kx::common {

class Library;

inline constexpr uint8_t kDefaultBaseVector = 0x80;
inline constexpr int kBaseVectorMin = 0x48;
inline constexpr int kBaseVectorLimit = 0xF0;  // exclusive
inline constexpr uint16_t kEnvironmentMax = 0x8000;

// The vector map, as offsets from the base vector.
namespace vec {
inline constexpr int irq_first = 0;   // IRQBASE: IRQ0-7 at b .. b+7
inline constexpr int runtime = 8;     // runtime service
inline constexpr int mailbox = 9;     // workbench mailbox (a data address)
inline constexpr int kbd_port_in = 10;
inline constexpr int runtime_dos = 11;
inline constexpr int help = 12;
inline constexpr int when_use = 13;
inline constexpr int kbd_port_out = 14;
inline constexpr int irqbase = 15;
}  // namespace vec

// AX of a call to the runtime's API (base + 8) that asks for the stop state
// and requests a stop; a run request gives its mode instead (kRunMode).
inline constexpr uint16_t kRuntimeStatus = 1;

struct ConfigState {
  uint8_t base = kDefaultBaseVector;
  uint16_t flags = 0;  // KXFLG
};

// --- environment ------------------------------------------------------------
std::optional<pc::FarPtr> env_find(const pc::Memory& mem, pc::FarPtr env, const char* name5);
struct HexSetting {
  uint16_t value = 0;
  bool ok = false;
};
HexSetting parse_hex_setting(const pc::Memory& mem, pc::FarPtr pos);
// The base vector, or -1 when KXVEC is missing or unacceptable.
int read_kxvec(const pc::Memory& mem, pc::FarPtr env);
// The base vector from the environment block at `env_seg`: KXVEC's, or the
// default when the block is missing (0), has no KXVEC or an unacceptable one.
uint8_t base_vector(const pc::Memory& mem, uint16_t env_seg);
uint16_t read_kxflg(const pc::Memory& mem, pc::FarPtr env);
// Reads both settings from the environment block named in the module's PSP
// into the library (an invalid KXVEC gives the default base silently).
void config_read_environment(Library& lib);
// The absolute vector number for a vector-map offset.
uint8_t module_vector(const Library& lib, int offset);

// --- resident modules -------------------------------------------------------
bool module_present(const Library& lib, int vector);
// The same test for a module that links no library (the interrupt base).
bool module_present(const pc::Machine& m, int vector);
// Stores the signature block in the 52 bytes before `entry`.
void signature_write(pc::Memory& mem, pc::FarPtr entry);
// Calls the runtime through b + 8 with the registers (only when si != 0).
// DS and ES are the caller's data segment (the segment of the library's
// area), where SI, BX and DI point.
// -1 when the runtime is resident, 0 when not; `out` receives the registers
// after the call.
int runtime_call(Library& lib, uint16_t si, uint16_t cx, uint16_t bx, uint16_t dx, uint16_t di, uint16_t ax,
                 pc::Regs* out = nullptr);
int workbench_put(Library& lib, const uint8_t* src, uint16_t count);

// --- checkpoints ------------------------------------------------------------
// What checkpoint_return throws: it unwinds to the checkpoint's scope inside
// the same fiber.  Code that catches everything must let it through.
struct CheckpointReturn {
  uint64_t id;
};

struct CheckpointRecord {
  uint64_t id = 0;  // 0 = no checkpoint set
  bool frame_live = false;
  pc::Fiber* fiber = nullptr;
  uint64_t next_id = 1;
};

// The frame that set the checkpoint: while it lives, checkpoint_return
// unwinds to it; once it is gone, checkpoint_return reports 2.
class CheckpointScope {
 public:
  explicit CheckpointScope(Library& lib);
  ~CheckpointScope();
  CheckpointScope(const CheckpointScope&) = delete;
  CheckpointScope& operator=(const CheckpointScope&) = delete;
  bool owns(const CheckpointReturn& r) const { return r.id == id_; }

 private:
  Library& lib_;
  uint64_t id_;
};

// checkpoint_set: runs body, and runs it again each time checkpoint_return
// (or abandon) comes back to this checkpoint: "returns a second time" with
// everything called since discarded.  body may take the number of returns so
// far (0 on the first run).
template <class F>
void checkpoint_set(Library& lib, F&& body) {
  for (int returns = 0;; ++returns) {
    bool again = false;
    {
      CheckpointScope scope(lib);
      try {
        if constexpr (std::is_invocable_v<F&, int>)
          body(returns);
        else
          body();
      } catch (const CheckpointReturn& r) {
        if (!scope.owns(r)) throw;
        again = true;
      }
    }
    if (!again) return;
  }
}

// Does not return when a live checkpoint exists; else 1 (none set) or 2
// (its frame is gone, or it belongs to another fiber).
int checkpoint_return(Library& lib);
[[noreturn]] void abandon(Library& lib);
// The fatal-error screen for code 1 or 2; halts the module for good.
[[noreturn]] void fatal_error(Library& lib, int code);
int pause_prompt(Library& lib);
// The same prompt for callers that unwind by themselves (the compiler run
// by the workbench): true when the user chose to quit with Esc.
bool pause_prompt_quit(Library& lib);

// Sign-on banner: lines with attribute escapes, one per row from row 0, all
// at the column that centres the first line; then the version text over the
// "x.nn(  )" of the template on row 1.
inline constexpr char kBannerTemplate[] = "VELMARKOS kx  Vx.nn(  )";
inline constexpr char kVersionText[] = "2.12(US)";
inline constexpr int kBannerVersionColumn = 16;
inline constexpr uint16_t kBannerVersionAttr = 0x7000;
inline constexpr uint16_t kBannerModeAttr = 0x1E00;
void show_banner(Library& lib, const char* const* lines, int count, const char* version = kVersionText);

}  // namespace kx::common
