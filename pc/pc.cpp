#include "pc/pc.h"

#include <algorithm>
#include <unordered_map>

namespace pc {

namespace {
std::unordered_map<const Machine*, Pc*>& boards() {
  static std::unordered_map<const Machine*, Pc*> map;
  return map;
}
}  // namespace

bool board_layout(std::string_view name, PicSystem::Layout& layout) {
  if (name == "at") return layout = PicSystem::Layout::at, true;
  if (name == "xt") return layout = PicSystem::Layout::single, true;
  if (name == "tri") return layout = PicSystem::Layout::at_7c, true;
  return false;
}

Pc* Pc::of(const Machine& m) {
  auto it = boards().find(&m);
  return it == boards().end() ? nullptr : it->second;
}

Pc::Pc(PcConfig cfg) : config(std::move(cfg)), pic(config.pic_layout) {
  boards()[&machine] = this;
  // Every device claims its ports here and nowhere else.
  pic.attach(machine);
  pit.attach(machine, [this] { pic.raise(0); });
  keyboard.attach(machine);
  video.attach(machine, config.monochrome);
  lpt1.attach(machine, 0x378);
  coprocessor.attach(machine);

  // Wiring: the keyboard interrupt (on the 0x7C controller where that
  // hardware has it), the speaker from timer channel 2 and port 0x61.
  if (config.pic_layout == PicSystem::Layout::at_7c) {
    keyboard.raise_irq = [this] { pic.pulse_7c(1); };
    keyboard.irq_in_service = [this] { return (pic.controller(2).isr() & 0x02) || pic.in_service(1); };
  } else {
    keyboard.raise_irq = [this] { pic.raise(1); };
    keyboard.irq_in_service = [this] { return pic.in_service(1); };
  }
  keyboard.on_speaker_bits = [this] { update_speaker(); };
  keyboard.timer2_output = [this] { return pit.channel2_output(keyboard.port61() & 0x01); };
  pit.on_channel2_change = [this] { update_speaker(); };
  machine.set_quiet_ticks(this);
}

Pc::~Pc() {
  // Program fibers go before the machine they point into.
  boot_fiber_.reset();
  boards().erase(&machine);
}

void Pc::update_speaker() {
  uint8_t p = keyboard.port61();
  bool on = (p & 0x03) == 0x03 && pit.channel2_tone();
  speaker.update(machine.now(), on, pit.divisor(2));
}

// The timer's ticks while the processor is halted: when nothing else falls
// due (no other event, not the run limit) before a tick's period has gone
// by, IRQ0 would be taken at once and alone, and the handler behind its
// vector -- asking everything it would call -- says it would only count the
// next n ticks, those n pass in one step: the handlers make their state
// what n calls would have made it, the timer counts n edges, the clock
// moves to the last.  The halted code looks neither at the clock nor at
// the controllers in between, so it sees what it would have seen.
void Pc::pass_quiet_ticks(uint64_t limit) {
  if (!config.quiet_ticks) return;
  const int slot = pit.tick_slot();
  const uint64_t period = pit.steady_period();
  if (slot < 0 || period == 0 || !machine.slot_armed(slot)) return;
  const uint64_t first = machine.slot_time(slot);
  const uint64_t horizon = std::min(limit, machine.next_event_time_except(slot));
  if (horizon < first || horizon - first < period) return;
  const int vector = pic.quiet_vector(0);
  if (vector < 0) return;
  const FarPtr handler = machine.get_vector(uint8_t(vector));
  Regs r;
  const uint64_t n = machine.quiet_calls(handler, r, (horizon - first) / period);
  if (n == 0) return;
  r = Regs{};
  machine.skip_calls(handler, r, n);
  pit.pass_ticks(n);
  machine.ticks_passed(first + (n - 1) * period, n);
}

// Start-up order: machine state, then the devices in port order (interrupt
// controllers first, so a device raising a line finds them ready), then the
// firmware, which programs the devices as the BIOS leaves them, then the
// boot program.
void Pc::post() {
  uint16_t warm = machine.mem.read16(bda::at(bda::warm_boot));
  machine.reset();
  machine.mem.clear();
  // Above the adapters' memory and below the firmware no memory is fitted:
  // the open bus reads all ones there, so code that jumps into it meets an
  // invalid opcode (FF FF) instead of running on for ever.
  for (uint32_t a = kNoMemoryStart; a < kNoMemoryEnd; ++a) machine.mem.data()[a] = 0xFF;
  machine.mem.write16(bda::at(bda::warm_boot), warm);
  pic.reset();
  pit.reset();
  keyboard.reset();
  video.reset();
  update_speaker();
  bios::install(*this);
}

void Pc::power_on() {
  post();
  powered_ = true;
  boot_fiber_.reset();
  if (boot_) {
    boot_fiber_ = std::make_unique<Fiber>([this] { boot_(*this); }, config.boot_stack, "boot");
    machine.push_program(boot_fiber_.get());
  }
}

void Pc::power_off() {
  boot_fiber_.reset();
  powered_ = false;
}

void Pc::reboot(bool warm) { throw Reboot{warm}; }

void Pc::restart() {
  ++restarts_;
  // The boot program goes before what the hooks drop: an interrupt hook
  // may have taken it into DOS.
  boot_fiber_.reset();
  for (auto it = restart_hooks_.rbegin(); it != restart_hooks_.rend(); ++it) (*it)();
  power_on();
}

void Pc::run_until(uint64_t limit) {
  if (!powered_) power_on();
  for (;;) {
    try {
      machine.run_until(limit);
      return;
    } catch (const Reboot&) {
      restart();
    }
  }
}

}  // namespace pc
