// The whole substitute PC: the machine core, the devices on their ports,
// the firmware, and the program it boots.  This is the one place that knows
// the start-up order (see power_on in pc.cpp).
//
// Boot: after the power-on self test (devices reset, vector table, BIOS data
// area, video mode) the boot program runs as the foreground program on a
// fiber of its own.  Until DOS exists that is a native test program; the
// DOS layer plugs DOS and the shell in here.
//
// Restart: INT 19, Ctrl+Alt+Del and a jump to F000:FFF0 throw pc::Reboot
// from wherever they run.  run_until() catches it, calls the restart hooks
// (the DOS layer drops its programs and their fibers there), runs the
// power-on self test again and boots again.  The warm-boot flag at
// 0040:0072 survives the restart; everything else in memory is cleared.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/devices/keyboard.h"
#include "pc/devices/pic.h"
#include "pc/devices/pit.h"
#include "pc/devices/speaker.h"
#include "pc/devices/video.h"
#include "pc/machine.h"

namespace pc {

// Thrown to restart the machine.  Not a std::exception, so handlers that
// catch those let it pass; code with `catch (...)` must rethrow it.
struct Reboot {
  bool warm = true;
};

// The boards by the names the command line uses: "at" (master and slave),
// "xt" (a single controller), "tri" (a third controller at 0x7C/0x7D
// carrying the keyboard).  False for another name.
bool board_layout(std::string_view name, PicSystem::Layout& layout);

struct PcConfig {
  PicSystem::Layout pic_layout = PicSystem::Layout::at;
  bool monochrome = false;   // boot in mode 7 on the monochrome adapter
  bool num_lock = false;     // Num Lock on after power-on
  uint32_t start_ticks = 0;  // time of day at power-on, in BIOS ticks
  uint16_t memory_kb = 640;
  // INT 13 AH 04: does drive DL answer a verify?  Unset: hard disks (0x80
  // and up) do, diskette drives do not.
  std::function<bool(uint8_t drive)> disk_ready;
  size_t boot_stack = Fiber::kDefaultStack;
  // A processor halted for a key (Machine::halt) lets the timer's ticks pass
  // in one step while every handler on their way says it would only count
  // them.  Nothing a program can see differs; off, every tick runs them.
  bool quiet_ticks = true;
};

class Pc : private QuietTicks {
 public:
  using BootFn = std::function<void(Pc&)>;

  explicit Pc(PcConfig cfg = {});
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  PcConfig config;
  Machine machine;
  PicSystem pic;
  Pit8253 pit;
  KeyboardController keyboard;
  VideoAdapter video;
  Speaker speaker;
  Printer lpt1;
  CoprocessorPort coprocessor;

  Memory& mem() { return machine.mem; }
  // The board a machine belongs to (null for a bare Machine), for the
  // program catalogue's choice of what a board's drive holds.  Software on
  // the machine reaches the board through ports, vectors and memory only.
  static Pc* of(const Machine& m);

  // The program started after the self test (may be empty: the machine
  // then just runs its devices).
  void set_boot(BootFn fn) { boot_ = std::move(fn); }
  // Power-on self test, then the boot program as the foreground program.
  void power_on();
  bool powered() const { return powered_; }
  // Unwinds the boot program's fiber, wherever it is (an interrupt handler
  // it was running may have entered DOS), so that what it was using can be
  // taken down after it.  The next run powers on again.
  void power_off();

  // Runs to virtual time `limit`, restarting the machine whenever the
  // software asks for it.
  void run_until(uint64_t limit);
  void run_for(uint64_t cycles) { run_until(machine.now() + cycles); }

  // Restart from inside the machine; never returns.
  [[noreturn]] void reboot(bool warm);
  // Called on every restart before the self test, newest first.
  void on_restart(std::function<void()> fn) { restart_hooks_.push_back(std::move(fn)); }
  unsigned restarts() const { return restarts_; }

 private:
  void pass_quiet_ticks(uint64_t limit) override;
  void post();
  void restart();
  void update_speaker();

  BootFn boot_;
  std::unique_ptr<Fiber> boot_fiber_;
  std::vector<std::function<void()>> restart_hooks_;
  unsigned restarts_ = 0;
  bool powered_ = false;
};

}  // namespace pc
