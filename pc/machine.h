// The substitute PC's core: memory, ports, the vector table with native
// entries, the virtual clock with its event queue, hardware-interrupt
// delivery at safe points, and the scheduling of program fibers.
//
// Time is counted in PIT input cycles (1,193,182 per second).  The machine is
// event driven: code that has nothing to do calls idle() and time jumps to
// the next device event.  A driver paces run_until() to the wall clock when
// a person is watching ("real" mode) or lets it run flat out ("fast" mode).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pc/cpu.h"
#include "pc/fiber.h"
#include "pc/memory.h"

namespace pc {

class Machine;

inline constexpr uint64_t kPitHz = 1193182;
// The BIOS's timer tick, channel 0 at its full count: 65,536 cycles, about
// 18.2 ticks a second.  The time of day counts these.
inline constexpr uint64_t kTickCycles = 65536;
inline constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
// What one port access and one software interrupt cost in virtual time;
// keeps polling loops moving.
inline constexpr uint64_t kPortAccessCycles = 1;
inline constexpr uint64_t kSoftwareInterruptCycles = 1;
// How long code outside the driver's reach may idle before the machine calls
// it a hang (one virtual hour).
inline constexpr uint64_t kUnreachableWaitLimit = 3600 * kPitHz;
// Deepest nesting of interrupt and far-call handlers before the machine
// declares the software broken (a vector chained to itself, say).
inline constexpr int kMaxHandlerNesting = 200;
// Lines the machine's log keeps at most (see Machine::unsupported).
inline constexpr size_t kMaxLogLines = 256;

// The longest run a driver may ask for (about 115 days of virtual time);
// its cycle count stays far inside 64 bits.
inline constexpr double kMaxRunSeconds = 1e7;
// Saturating: negative and NaN give 0, anything past kMaxRunSeconds (or
// infinite) gives the cycles of kMaxRunSeconds.
constexpr uint64_t seconds_to_cycles(double s) {
  if (!(s > 0)) return 0;
  if (s > kMaxRunSeconds) s = kMaxRunSeconds;
  return uint64_t(s * double(kPitHz) + 0.5);
}
constexpr double cycles_to_seconds(uint64_t c) { return double(c) / double(kPitHz); }

using NativeHandler = std::function<void(Machine&, Regs&)>;

// What a native entry can tell about its next calls, so that a halted
// processor can let timer ticks pass in one step (Machine::halt) when every
// handler they would reach only counts them.  An entry without it must run
// every time.
struct QuietCalls {
  // How many of the next calls, at most `limit`, each made with `regs` and
  // the machine as it stands, would change nothing but what skip() changes
  // (the port traffic of an end of interrupt that leaves the controllers as
  // they were aside).  A handler that calls further entries asks them with
  // quiet_calls().  Leaves in `regs` what each of those calls returns.
  std::function<uint64_t(Machine&, Regs& regs, uint64_t limit)> quiet;
  // Leaves everything as n such calls would have left it, `regs` included.
  std::function<void(Machine&, Regs& regs, uint64_t n)> skip;
};

// The board's side of Machine::halt: passes the ticks of its timer that no
// handler needs to see, up to `limit` (see Pc).
class QuietTicks {
 public:
  virtual ~QuietTicks() = default;
  virtual void pass_quiet_ticks(uint64_t limit) = 0;
};

// A fault of the host-level model (not of the emulated software's logic):
// nested handlers too deep, a fiber misused.  Ends the run.
struct MachineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A device that owns I/O ports.  Registered through Machine::register_ports,
// the one place ports are handed out.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t port_in(uint16_t port) = 0;
  virtual void port_out(uint16_t port, uint8_t value) = 0;
  // For a port whose reads have no side effects: the last virtual time up
  // to which every read gives what a read now gives, while nothing else
  // happens to the device.  Earlier than now when the device cannot tell.
  virtual uint64_t steady_until(uint16_t /*port*/) const { return 0; }
};

// A processor that runs guest code: what an address holds when no native
// entry sits there.  Native code reaches it through interrupt() and
// far_call(); it comes back when the guest code returns.
class GuestCpu {
 public:
  virtual ~GuestCpu() = default;
  // Runs the code at `target` with `regs` until it returns to the caller,
  // and leaves the registers as it left them.  The frame is the one
  // PUSHF + CALL FAR builds, so an IRET, a RETF or a RETF 2 all come back;
  // as an interrupt, IF and TF are clear on entry, as INT leaves them.
  virtual void call(FarPtr target, Regs& regs, bool as_interrupt) = 0;
};

// The CPU's view of the interrupt controller: the INTR line and the
// acknowledge cycle that yields a vector number.
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  virtual bool intr() const = 0;
  virtual uint8_t inta() = 0;
  // A count that moves on whenever INTR may have changed, so that the
  // machine asks intr() only then (it is asked at every safe point); null,
  // the default, means that it must be asked every time.
  virtual const uint32_t* intr_changes() const { return nullptr; }
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Memory mem;

  // How long the native demo programs take for their work (loading a file,
  // saving a record), as a multiple of their usual time: a slower or faster
  // PC.  `kx test --jitter` varies it to find procedures that type before a
  // program is ready.
  double program_time_scale = 1.0;

  // --- ports -------------------------------------------------------------
  // Throws MachineError when a port in the range is already owned.
  void register_ports(uint16_t first, uint16_t count, PortDevice* device);
  void unregister_ports(PortDevice* device);
  // A read of a port nobody owns gives 0xFF, as an open bus does.
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  // A polling loop: reads `port` until (value & mask) != 0 is `set`, at
  // most `max_reads` times, and returns the last value read.  The same as
  // that loop of in() calls -- every read costs its cycles, interrupts are
  // taken between reads, the driver gets control at the run limit -- except
  // that a stretch of reads the device promises will give the same value
  // (steady_until), with nothing due on the way, is counted in one step.
  uint8_t in_until(uint16_t port, uint8_t mask, bool set, int max_reads);

  // --- native code behind real addresses ---------------------------------
  // Registers handler at address `at`; calls through a vector or a hook slot
  // that holds this address reach it.
  // How a native entry goes back when x86 code reached it: a handler
  // behind a vector as IRET does (its flags as an interrupt service returns
  // them), a far routine as RETF.
  enum class NativeReturn : uint8_t { iret, retf };
  FarPtr add_native(FarPtr at, NativeHandler handler, NativeReturn ret = NativeReturn::iret);
  NativeReturn native_return(FarPtr at) const;
  // The handler of an entry that holds a bare IRET or RETF (the default of
  // a vector nobody serves): a call returns at once without running
  // anything, the flags as they were.
  static NativeHandler bare_return() { return {}; }
  void remove_native(FarPtr at);
  bool has_native(FarPtr at) const;
  // What the entry at `at` (added before) says about its next calls.
  void set_quiet(FarPtr at, QuietCalls quiet);
  // The next calls of `target` that would only count, at most `limit`: a
  // null target or a bare return is quiet for ever, x86 code and an entry
  // without QuietCalls never.
  uint64_t quiet_calls(FarPtr target, Regs& regs, uint64_t limit);
  // Makes the state what n quiet calls of `target` would have made it.
  void skip_calls(FarPtr target, Regs& regs, uint64_t n);
  // The same question by linear address, cheap enough for a processor to
  // ask before every instruction.
  bool native_at(uint32_t lin) const { return lin < kMemorySize && ((native_bits_[lin >> 6] >> (lin & 63)) & 1); }
  // Handlers for the machine's own firmware live in segment F000; this hands
  // out the next free entry there.
  FarPtr add_firmware_native(NativeHandler handler);

  FarPtr get_vector(uint8_t n) const { return mem.read_far({0, uint16_t(n * 4)}); }
  void set_vector(uint8_t n, FarPtr p) { mem.write_far({0, uint16_t(n * 4)}, p); }

  // INT n: reads the vector now, clears IF for the handler and restores it
  // afterwards (as IRET restores the flags).  A vector of 0:0, or one whose
  // address holds no native entry, returns at once (the IRET a real BIOS
  // keeps at such places).  The handler's carry and zero flags stay in regs.
  void interrupt(uint8_t n, Regs& regs);
  // CALL FAR to target; a null or unknown target returns at once.
  void far_call(FarPtr target, Regs& regs);

  bool interrupts_enabled() const { return if_; }
  void cli() { if_ = false; }
  void sti() {
    if_ = true;
    safe_point();
  }
  void set_interrupt_flag(bool on) { on ? sti() : cli(); }
  int handler_depth() const { return depth_; }

  // The processor behind addresses that hold no native entry (none until
  // one is fitted: such an address then returns at once).
  void fit_guest_cpu(std::unique_ptr<GuestCpu> cpu) { guest_ = std::move(cpu); }
  GuestCpu* guest_cpu() const { return guest_.get(); }

  void set_interrupt_controller(InterruptController* pic) {
    pic_ = pic;
    intr_changes_ = pic ? pic->intr_changes() : nullptr;
    if (intr_changes_) intr_seen_ = ~*intr_changes_;  // not yet asked
  }
  // Delivers pending hardware interrupts if IF is set.  Every platform call
  // passes through here.
  void safe_point() {
    if (if_ && pic_ && intr()) deliver();
  }

  // --- functions nobody serves -------------------------------------------
  // A BIOS or DOS function the PC does not provide (`sub` >= 0: AH's
  // subfunction in AL): the call fails as DOS fails an invalid function,
  // carry set and AX = 1, and the first such call of each (vector,
  // function) goes to the log.  A program that probes for extensions in a
  // loop costs one line, not one a call.
  void unsupported(uint8_t vector, uint8_t function, int sub, Regs& regs);
  // The machine's notes in the order made; `on_log` sees each as it comes.
  const std::vector<std::string>& log() const { return log_; }
  std::function<void(const std::string&)> on_log;

  // --- time --------------------------------------------------------------
  using EventFn = std::function<void()>;
  uint64_t now() const { return now_; }
  // Schedules fn at absolute cycle `at` (not before now).  Events at the
  // same time run in the order they were scheduled.
  uint64_t schedule(uint64_t at, EventFn fn);
  void cancel(uint64_t id);
  uint64_t next_event_time() const;

  // A device's own event that it arms again and again (the timer's tick):
  // one fixed slot, set up once, that is either armed for one time or idle.
  // An armed slot takes its place among the scheduled events exactly as
  // schedule() would give it (same time: in the order armed), without a
  // queue entry or a callback object per firing.  reset() disarms every
  // slot and keeps them.
  using SlotFn = void (*)(void* ctx);
  int add_slot(SlotFn fn, void* ctx);
  void arm_slot(int slot, uint64_t at);
  void disarm_slot(int slot);
  bool slot_armed(int slot) const { return slots_fixed_[size_t(slot)].armed; }

  // Code took `cycles` of virtual time.
  void spend(uint64_t cycles) {
    uint64_t t = now_ + cycles;
    // Nothing falls due on the way: the clock just moves.
    if (t < next_due_) {
      now_ = t;
    } else {
      advance_to(t);
    }
    safe_point();
    maybe_yield_to_driver();
  }
  // The running code has nothing to do until something happens: time jumps
  // to the next event (or to the run limit, where the program -- or a task
  // running nested inside it -- yields to the driver until the next
  // run_until).
  void idle();
  // idle() for code that waits with interrupts on for what an interrupt
  // handler leaves in memory (a key in the BIOS buffer) and does not look at
  // the clock until then, as a processor in HLT: the board may first let
  // pass, in one step, the timer ticks that every handler on their way only
  // counts (see QuietTicks; nothing a program can see differs).
  void halt() {
    if (quiet_ticks_ && if_ && !stop_ && driver_reachable()) quiet_ticks_->pass_quiet_ticks(limit_);
    idle();
  }
  void set_quiet_ticks(QuietTicks* q) { quiet_ticks_ = q; }
  // For the board's QuietTicks: when an armed slot falls due, the next
  // event but that slot's, and the clock put on to the last tick passed.
  uint64_t slot_time(int slot) const { return slots_fixed_[size_t(slot)].at; }
  uint64_t next_event_time_except(int slot) const;
  void ticks_passed(uint64_t last_at, uint64_t n);
  // Timer ticks passed in bulk so far (statistics, tests).
  uint64_t quiet_ticks_passed() const { return quiet_passed_; }

  // --- programs ----------------------------------------------------------
  // The foreground program is the fiber on top of the program stack; the
  // driver resumes it.  push_program makes `f` the foreground program; when
  // called from the current foreground it returns once `f` has finished or
  // left the stack (stay resident), i.e. when the caller is on top again.
  void push_program(Fiber* f);
  // The current foreground program leaves the stack without finishing (it
  // stays resident, suspended where it is).  Does not return until somebody
  // resumes the fiber again.
  void park_program();
  Fiber* foreground() const { return programs_.empty() ? nullptr : programs_.back(); }
  size_t program_depth() const { return programs_.size(); }

  // Runs the machine until virtual time `limit` (or until stop()).
  void run_until(uint64_t limit);
  void run_for(uint64_t cycles) { run_until(now_ + cycles); }
  // Ends the current run_until as soon as the running code reaches a safe
  // point (used by the driver's "until" checks and by power-off).
  void stop() { stop_ = true; }
  bool stop_requested() const { return stop_; }
  uint64_t run_limit() const { return limit_; }

  // Power-on state for a restart: drops every event, native entry and
  // program, sets IF.  Memory, ports and the clock are left alone (the
  // caller clears memory; time keeps running across a warm restart).
  void reset();

  // Called from inside a program fiber: give control back to the driver if
  // the run limit has been reached or a stop was requested.
  void maybe_yield_to_driver() {
    if ((now_ >= limit_ || stop_) && driver_reachable()) Fiber::yield_to_root();
  }

 private:
  // The event queue: a binary heap of (time, sequence, slot) over a pool of
  // slots holding the callbacks.  Slots are reused through a free list and
  // carry a generation so a stale id or heap entry is recognised; a device
  // that reschedules itself every tick allocates nothing.
  struct Event {
    uint64_t at;
    uint64_t seq;
    uint32_t slot;
    uint32_t gen;
    bool operator>(const Event& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };
  struct EventSlot {
    EventFn fn;
    uint32_t gen = 1;
    bool live = false;
  };
  bool event_live(const Event& e) const { return slots_[e.slot].live && slots_[e.slot].gen == e.gen; }
  void release_slot(uint32_t slot);
  void advance_to(uint64_t t);
  // The earliest armed fixed slot, or -1.
  int first_fixed() const { return first_fixed_; }
  void find_first_fixed();
  void update_next_due();
  bool on_foreground() const;
  bool driver_reachable() const;
  // The controller's INTR, asked again only when its change count moved.
  bool intr() {
    if (!intr_changes_) return pic_->intr();
    if (*intr_changes_ != intr_seen_) {
      intr_ = pic_->intr();
      intr_seen_ = *intr_changes_;
    }
    return intr_;
  }
  void deliver();
  // Counts events run and interrupts delivered: equal readings mean nothing
  // happened in between.
  uint64_t activity_ = 0;

  // A native entry.  A handler may remove or replace its own entry while it
  // runs: the entry is pinned for the duration of every call and a removed
  // pinned entry waits in retired_ until its last call has returned.
  struct Native {
    NativeHandler fn;
    QuietCalls quiet;
    NativeReturn ret = NativeReturn::iret;
    uint32_t lin = 0;
    int pins = 0;
    bool removed = false;
  };
  // A direct-mapped cache in front of the map: a vector or hook slot calls
  // the same few addresses over and over.
  static constexpr size_t kNativeCacheLines = 1024;
  static constexpr uint32_t kNoLinear = ~0u;
  static size_t cache_line(uint32_t lin) { return ((lin >> 2) ^ (lin >> 12)) & (kNativeCacheLines - 1); }
  struct CacheLine {
    uint32_t lin = kNoLinear;
    Native* native = nullptr;
  };

  Native* find_native(uint32_t lin) {
    const CacheLine& line = native_cache_[cache_line(lin)];
    return line.lin == lin ? line.native : find_native_slow(lin);
  }
  Native* find_native_slow(uint32_t lin);
  void drop_native(std::unique_ptr<Native> n);
  void free_retired(Native* n);
  void uncache_native(uint32_t lin);
  void call_native(FarPtr target, Regs& regs, bool as_interrupt);

  std::vector<PortDevice*> ports_;
  std::unordered_map<uint32_t, std::unique_ptr<Native>> natives_;
  std::vector<std::unique_ptr<Native>> retired_;
  std::array<CacheLine, kNativeCacheLines> native_cache_{};
  uint16_t next_firmware_off_ = 0x1000;
  std::vector<uint64_t> native_bits_ = std::vector<uint64_t>(kMemorySize / 64);
  void mark_native(uint32_t lin, bool on) {
    if (lin >= kMemorySize) return;
    uint64_t bit = uint64_t(1) << (lin & 63);
    native_bits_[lin >> 6] = on ? (native_bits_[lin >> 6] | bit) : (native_bits_[lin >> 6] & ~bit);
  }
  std::unique_ptr<GuestCpu> guest_;
  InterruptController* pic_ = nullptr;
  QuietTicks* quiet_ticks_ = nullptr;
  uint64_t quiet_passed_ = 0;
  const uint32_t* intr_changes_ = nullptr;
  uint32_t intr_seen_ = 0;
  bool intr_ = false;
  bool if_ = true;
  int depth_ = 0;
  bool delivering_ = false;

  uint64_t now_ = 0;
  uint64_t limit_ = 0;
  bool stop_ = false;
  uint64_t next_seq_ = 0;
  mutable std::vector<Event> heap_;
  std::vector<EventSlot> slots_;
  std::vector<uint32_t> free_slots_;
  struct FixedSlot {
    SlotFn fn = nullptr;
    void* ctx = nullptr;
    uint64_t at = 0;
    uint64_t seq = 0;
    bool armed = false;
  };
  std::vector<FixedSlot> slots_fixed_;
  int first_fixed_ = -1;
  // No event of the queue or of a fixed slot is due before this time (it
  // may be earlier than the first live event: a cancelled one stays in the
  // heap until it comes up).
  uint64_t next_due_ = 0;

  std::vector<Fiber*> programs_;
  std::vector<std::string> log_;
  std::unordered_set<uint32_t> unsupported_seen_;
};

}  // namespace pc
