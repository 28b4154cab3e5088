#include "common/config.h"

#include <cstring>

#include "common/library.h"
#include "common/signature.h"
#include "pc/dos/constants.h"
#include "pc/fiber.h"

namespace kx::common {

std::optional<pc::FarPtr> env_find(const pc::Memory& mem, pc::FarPtr env, const char* name5) {
  // The block runs up to the first two consecutive zero bytes.
  uint16_t len = 0;
  while (len + 1 < kEnvironmentMax && !(mem.read8(env + len) == 0 && mem.read8(env + len + 1) == 0)) ++len;
  // The name is a plain substring anywhere in the block: the first
  // occurrence wins, even inside another variable's value.
  for (uint16_t i = 0; i + 5 <= len; ++i) {
    if (mem.read8(env + i) != uint8_t(name5[0])) continue;
    bool same = true;
    for (int k = 1; k < 5 && same; ++k) same = mem.read8(env + (i + k)) == uint8_t(name5[k]);
    if (same) return env + (i + 5);
  }
  return std::nullopt;
}

HexSetting parse_hex_setting(const pc::Memory& mem, pc::FarPtr pos) {
  HexSetting h;
  for (uint32_t i = 0; i < kEnvironmentMax; ++i) {
    uint8_t c = mem.read8(pos + int(i));
    if (c == 0) {
      h.ok = true;
      return h;
    }
    if (c == ' ' || c == '=') continue;
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return h;
    h.value = uint16_t(h.value * 16 + d);
  }
  return h;
}

int read_kxvec(const pc::Memory& mem, pc::FarPtr env) {
  auto pos = env_find(mem, env, "KXVEC");
  if (!pos) return -1;
  HexSetting h = parse_hex_setting(mem, *pos);
  if (!h.ok) return -1;
  int v = (h.value + 7) & 0xF8;
  if (v < kBaseVectorMin || v >= kBaseVectorLimit) return -1;
  return v;
}

uint8_t base_vector(const pc::Memory& mem, uint16_t env_seg) {
  const int v = env_seg ? read_kxvec(mem, pc::FarPtr{env_seg, 0}) : -1;
  return v < 0 ? kDefaultBaseVector : uint8_t(v);
}

uint16_t read_kxflg(const pc::Memory& mem, pc::FarPtr env) {
  auto pos = env_find(mem, env, "KXFLG");
  if (!pos) return 0;
  return parse_hex_setting(mem, *pos).value;
}

void config_read_environment(Library& lib) {
  lib.settings.base = kDefaultBaseVector;
  lib.settings.flags = 0;
  if (lib.config.psp == 0) return;
  uint16_t env_seg = lib.m.mem.read16(pc::FarPtr{lib.config.psp, pc::dos::psp::env});
  if (env_seg == 0) return;
  lib.settings.base = base_vector(lib.m.mem, env_seg);
  lib.settings.flags = read_kxflg(lib.m.mem, pc::FarPtr{env_seg, 0});
}

uint8_t module_vector(const Library& lib, int offset) { return uint8_t(lib.settings.base + offset); }

bool module_present(const pc::Machine& m, int vector) {
  pc::FarPtr entry = m.get_vector(uint8_t(vector));
  pc::FarPtr start = entry - int(kSignatureSize);
  for (size_t i = 0; i < kSignatureSize; ++i)
    if (m.mem.read8(start + int(i)) != uint8_t(kSignatureText[i])) return false;
  return true;
}

bool module_present(const Library& lib, int vector) { return module_present(lib.m, vector); }

void signature_write(pc::Memory& mem, pc::FarPtr entry) {
  pc::FarPtr start = entry - int(kSignatureSize);
  for (size_t i = 0; i < kSignatureSize; ++i) mem.write8(start + int(i), uint8_t(kSignatureText[i]));
}

int runtime_call(Library& lib, uint16_t si, uint16_t cx, uint16_t bx, uint16_t dx, uint16_t di, uint16_t ax,
                 pc::Regs* out) {
  uint8_t v = module_vector(lib, vec::runtime);
  if (!module_present(lib, v)) return 0;
  if (si != 0) {
    pc::Regs r;
    r.si = si;
    r.cx = cx;
    r.bx = bx;
    r.dx = dx;
    r.di = di;
    r.ax = ax;
    r.ds = r.es = lib.config.area.seg;
    lib.m.interrupt(v, r);
    if (out) *out = r;
  }
  return -1;
}

int workbench_put(Library& lib, const uint8_t* src, uint16_t count) {
  uint8_t v = module_vector(lib, vec::mailbox);
  if (!module_present(lib, v)) return 0;
  pc::FarPtr dst = lib.m.get_vector(v);
  for (uint16_t i = 0; i < count; ++i) lib.m.mem.write8(dst + i, src[i]);
  return -1;
}

// --- checkpoints ------------------------------------------------------------

CheckpointScope::CheckpointScope(Library& lib) : lib_(lib), id_(lib.checkpoint.next_id++) {
  CheckpointRecord& c = lib_.checkpoint;
  c.id = id_;
  c.frame_live = true;
  c.fiber = pc::Fiber::current();
}

CheckpointScope::~CheckpointScope() {
  // The record stays until the next checkpoint_set; a return to it now
  // finds its frame gone.
  if (lib_.checkpoint.id == id_) lib_.checkpoint.frame_live = false;
}

int checkpoint_return(Library& lib) {
  const CheckpointRecord& c = lib.checkpoint;
  if (c.id == 0) return 1;
  if (!c.frame_live || c.fiber != pc::Fiber::current()) return 2;
  throw CheckpointReturn{c.id};
}

void abandon(Library& lib) {
  int code = checkpoint_return(lib);
  fatal_error(lib, code);
}

void fatal_error(Library& lib, int code) {
  screen_clear(lib);
  lib.screen.current_attr |= kBlinkBit;
  console_goto(lib, 12, 20);
  const char* msg = code == 1 ? "\x07|heckpoint not set" : "\x07\x07Stack level error";
  console_printf(lib, "PC VELMARKOS - Fatal error - %s", msg);
  console_goto(lib, 13, 30);
  console_printf(lib, "Please contact Orlindor.");
  // The machine must be restarted.  A program fiber stays parked here; on
  // the host's own stack there is nobody to park for, so that is a
  // host-level fault.
  for (;;) {
    pc::Fiber* me = pc::Fiber::current();
    if (!me) throw pc::MachineError("module halted on its fatal-error screen");
    if (lib.m.foreground() == me)
      lib.m.idle();
    else
      pc::Fiber::yield();
  }
}

bool pause_prompt_quit(Library& lib) {
  ConsoleWindow& w = console_window(lib);
  console_goto(lib, 24, w.rect.cols_m1 - 42);
  lib.screen.current_attr = 0x7000;
  console_printf(lib, "%s", "Hit \xFF\x8F" "Esc\xFF\x70 to quit, any other key to continue");
  int c = console_getch(lib);
  if (c == 0) console_getch(lib);  // an extended key is read completely
  lib.screen.current_attr = lib.screen.normal_attr;
  if (c == 0x1B) return true;
  screen_write_field(lib, "", kScreenCols - 1, 0, 24);
  console_goto(lib, 24, 0);
  return false;
}

int pause_prompt(Library& lib) {
  if (pause_prompt_quit(lib)) abandon(lib);
  return 0;
}

void show_banner(Library& lib, const char* const* lines, int count, const char* version) {
  if (count <= 0) return;
  int left = (kScreenCols - visible_length(bytes(lines[0]))) / 2;
  if (left < 0) left = 0;
  uint16_t saved = lib.screen.current_attr;
  lib.screen.current_attr = lib.screen.normal_attr;
  for (int i = 0; i < count && i < kScreenRows; ++i) {
    console_goto(lib, i, left);
    console_printf(lib, "%s", lines[i]);
  }
  if (count > 1 && version) {
    lib.screen.current_attr = kBannerVersionAttr;
    console_goto(lib, 1, left + kBannerVersionColumn);
    console_printf(lib, "%s", version);
  }
  lib.screen.current_attr = saved;
}

}  // namespace kx::common
