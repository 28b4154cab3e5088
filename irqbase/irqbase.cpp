#include "irqbase/irqbase.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "common/config.h"
#include "pc/dos/process.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace kx::irqbase {

namespace {

using pc::FarPtr;
using pc::Machine;
using pc::Regs;

constexpr uint16_t kPicMasterCommand = 0x20;
constexpr uint16_t kPicMasterData = 0x21;
constexpr uint16_t kPicSlaveCommand = 0xA0;
constexpr uint16_t kPicSlaveData = 0xA1;
constexpr uint16_t kPic7cCommand = 0x7C;
constexpr uint16_t kPic7cData = 0x7D;
constexpr uint16_t kCoprocessorPort = 0xF1;
constexpr uint8_t kIcw1 = 0x11;        // edge triggered, cascade, ICW4 follows
constexpr uint8_t kIcw1Single = 0x13;  // edge triggered, single, ICW4 follows
constexpr uint8_t kMasterIcw3 = 0x04;  // the slave sits on input 2
constexpr uint8_t kMasterIcw3With7c = 0x06;  // slaves on inputs 1 (0x7C) and 2 (0xA0)
constexpr uint8_t kSlaveIcw3 = 0x02;   // its cascade identity
constexpr uint8_t k7cIcw3 = 0x01;      // the 0x7C controller's identity
constexpr uint8_t k7cBase = 0x68;
constexpr uint8_t kIcw4 = 0x01;        // 8086 mode
constexpr uint8_t kIcw4Buffered = 0x09;  // 8086 mode, buffered
constexpr uint8_t kSpecialMaskMode = 0x68;  // OCW3: set special mask mode
constexpr uint8_t kEoi7cInput1 = 0x61;      // specific end of interrupt, level 1
constexpr uint8_t kVector7cInput1 = k7cBase + 1;
constexpr uint8_t kEoiIrq0 = 0x60;     // specific end of interrupt, level 0
constexpr uint8_t kLowestPriority = 0xC0;
constexpr uint8_t kIrq0Mask = 0x01;
constexpr uint16_t kDebugCell = 0x0700;
constexpr uint16_t kDebugMarker = 0x8F0F;
// Where start-up messages are put together: past the resident part, in
// the memory given back when the program stays resident.
constexpr uint16_t kMessageArea = 0x200;
constexpr uint16_t kProgramParagraphs = 0x60;

// Calls a hook (or a handler) the way PUSHF + CALL FAR does: the flags,
// the interrupt flag among them, come back as they were when the target
// returns with IRET.
void call_interrupt_style(Machine& m, FarPtr target, Regs& r) {
  bool saved = m.interrupts_enabled();
  m.far_call(target, r);
  m.set_interrupt_flag(saved);
}

// The resident part's private side.  What other modules read and write is
// in emulated memory; the C++ object only holds the settings read at
// start-up and the handlers behind the native entries.
class Resident {
 public:
  Resident(Machine& m, uint16_t psp, uint8_t base, uint16_t flags, Build build)
      : m_(m), psp_(psp), seg_(uint16_t(psp + pc::dos::psp::kParagraphs)), base_(base), flags_(flags), build_(build) {}
  ~Resident() {
    if (!removed_) remove_entries();
  }
  Resident(const Resident&) = delete;
  Resident& operator=(const Resident&) = delete;

  uint16_t segment() const { return seg_; }
  bool second_set() const { return flags_ & kxflg::second_set; }

  void install();
  void program_controllers(uint8_t base);
  // KXFLG's lowest-priority line, set after the controllers are programmed
  // at start-up only: uninstall leaves the standard layout's priorities.
  void apply_priority();
  uint16_t resident_bytes() const { return relays_ ? layout::resident_end_relays : layout::resident_end; }

 private:
  FarPtr at(uint16_t off) const { return {seg_, off}; }
  uint8_t home_vector(int irq) const { return uint8_t((second_set() ? kRelayBase : kStandardBase) + irq); }
  // The chaining tail: the vector to pass on to is read now, patched into
  // the tail's far jump and jumped through, the interrupt frame untouched.
  void chain_through(Regs& r, uint8_t vector) {
    m_.mem.write16(at(layout::saved_ds), r.ds);
    m_.mem.write_far(at(layout::chain_target), m_.get_vector(vector));
    m_.far_call(m_.mem.read_far(at(layout::chain_target)), r);
  }
  void irq0(Regs& r);
  // irq0's promise for the next ticks (see pc::QuietCalls): the countdown
  // as it runs, the hooks for the ticks that call them, the home vector
  // for every tick.
  struct Countdown {
    int64_t first;   // the tick (from 1) that next calls the hooks
    int64_t period;  // ticks between two such calls
    uint64_t calls(uint64_t ticks) const {
      return int64_t(ticks) < first ? 0 : 1 + (ticks - uint64_t(first)) / uint64_t(period);
    }
  };
  Countdown countdown() const;
  uint64_t irq0_quiet(Regs& r, uint64_t limit);
  void irq0_skip(Regs& r, uint64_t n);
  void irq1(Regs& r);
  void serve(Regs& r);
  void debug_char(uint8_t c);
  void uninstall();
  void remove_entries();

  Machine& m_;
  uint16_t psp_;
  uint16_t seg_;
  uint8_t base_;
  uint16_t flags_;
  Build build_;
  FarPtr saved_69_;  // build 2.11: what vector 0x69 held before
  bool relays_ = false;
  bool removed_ = false;
};

void Resident::install() {
  pc::Memory& mem = m_.mem;
  mem.write_far(at(layout::timer_hook_a), at(layout::default_far_return));
  mem.write_far(at(layout::timer_hook_b), at(layout::default_iret));
  mem.write_far(at(layout::keyboard_hook_a), at(layout::default_iret));
  mem.write_far(at(layout::keyboard_hook_b), at(layout::default_iret));
  mem.write16(at(layout::default_far_offset), layout::default_far_return);
  mem.write16(at(layout::default_iret_offset), layout::default_iret);
  mem.write16(at(layout::saved_ds), 0);
  mem.write16(at(layout::vector_segment), 0);
  mem.write16(at(layout::base_vector), base_);
  mem.write8(at(layout::second_set), second_set() ? 1 : 0);
  mem.write8(at(layout::keyboard_busy), 0);
  // The default routines' bytes, so a slot put back to its default points
  // at real code: CLC RETF and IRET.
  mem.write8(at(layout::default_far_return), 0xF8);
  mem.write8(at(layout::default_far_return + 1), 0xCB);
  mem.write8(at(layout::default_iret), 0xCF);
  mem.write16(at(layout::tick_period), 1);
  mem.write16(at(layout::tick_countdown), 0);
  kx::common::signature_write(mem, at(layout::irq_entry));
  mem.write16(at(layout::debug_offset), 0);
  mem.write16(at(layout::debug_segment), 0xB800);
  mem.write8(at(layout::debug_row_length), 160);

  m_.add_native(at(layout::default_far_return), [](Machine&, Regs& r) { r.set_carry(false); });
  m_.set_quiet(at(layout::default_far_return), {[](Machine&, Regs& r, uint64_t limit) {
                                                  r.set_carry(false);
                                                  return limit;
                                                },
                                                [](Machine&, Regs& r, uint64_t) { r.set_carry(false); }});
  m_.add_native(at(layout::default_iret), Machine::bare_return());
  m_.add_native(at(layout::irq_entry), [this](Machine&, Regs& r) { irq0(r); });
  m_.set_quiet(at(layout::irq_entry), {[this](Machine&, Regs& r, uint64_t limit) { return irq0_quiet(r, limit); },
                                       [this](Machine&, Regs& r, uint64_t n) { irq0_skip(r, n); }});
  m_.add_native(at(layout::irq_entry + layout::entry_step), [this](Machine&, Regs& r) { irq1(r); });
  for (int n = 2; n < 8; ++n)
    m_.add_native(at(uint16_t(layout::irq_entry + n * layout::entry_step)),
                  [this, n](Machine&, Regs& r) { chain_through(r, home_vector(n)); });
  m_.add_native(at(layout::service_entry), [this](Machine&, Regs& r) { serve(r); });
  if (build_ == Build::b211)
    m_.add_native(at(layout::vector_69_entry), [this](Machine&, Regs& r) {
      m_.out(kPic7cCommand, kEoi7cInput1);
      chain_through(r, uint8_t(base_ + 1));
    });

  bool saved = m_.interrupts_enabled();
  m_.cli();
  for (int n = 0; n < 8; ++n) m_.set_vector(uint8_t(base_ + n), at(uint16_t(layout::irq_entry + n * layout::entry_step)));
  m_.set_vector(uint8_t(base_ + common::vec::irqbase), at(layout::service_entry));
  if (build_ == Build::b211) {
    saved_69_ = m_.get_vector(kVector7cInput1);
    m_.set_vector(kVector7cInput1, at(layout::vector_69_entry));
  }
  // An existing owner of the relay vectors is left alone.
  if (second_set() && m_.get_vector(kRelayBase).off == 0) {
    relays_ = true;
    for (int n = 0; n < 8; ++n) {
      FarPtr e = at(uint16_t(layout::relay_entry + n * layout::entry_step));
      m_.add_native(e, [this, n](Machine&, Regs& r) { chain_through(r, uint8_t(kStandardBase + n)); });
      m_.set_vector(uint8_t(kRelayBase + n), e);
    }
  }
  m_.set_interrupt_flag(saved);
}

void Resident::program_controllers(uint8_t base) {
  // Each mask is read first and written back last; the initialisation
  // words in between would otherwise leave every line unmasked.
  auto init = [this](uint16_t command, uint8_t icw1, uint8_t icw2, int icw3, uint8_t icw4) {
    m_.out(command, icw1);
    m_.out(uint16_t(command + 1), icw2);
    if (icw3 >= 0) m_.out(uint16_t(command + 1), uint8_t(icw3));
    m_.out(uint16_t(command + 1), icw4);
  };
  uint8_t master_mask = m_.in(kPicMasterData);
  switch (build_) {
    case Build::b211: {
      uint8_t mask_7c = m_.in(kPic7cData);
      uint8_t slave_mask = m_.in(kPicSlaveData);
      init(kPicMasterCommand, kIcw1, base, kMasterIcw3With7c, kIcw4);
      init(kPic7cCommand, kIcw1, k7cBase, k7cIcw3, kIcw4);
      m_.out(kPic7cCommand, kSpecialMaskMode);
      init(kPicSlaveCommand, kIcw1, kSlaveBase, kSlaveIcw3, kIcw4);
      m_.out(kPicMasterData, master_mask);
      m_.out(kPic7cData, mask_7c);
      m_.out(kPicSlaveData, slave_mask);
      m_.sti();  // this build ends its programming with interrupts on
      return;
    }
    case Build::b212a: {
      uint8_t slave_mask = m_.in(kPicSlaveData);
      m_.out(kCoprocessorPort, 0);
      init(kPicMasterCommand, kIcw1, base, kMasterIcw3, kIcw4);
      init(kPicSlaveCommand, kIcw1, kSlaveBase, kSlaveIcw3, kIcw4);
      m_.out(kPicMasterData, master_mask);
      m_.out(kPicSlaveData, slave_mask);
      return;
    }
    case Build::b212b:
      init(kPicMasterCommand, kIcw1Single, base, -1, kIcw4Buffered);
      m_.out(kPicMasterData, master_mask);
      return;
  }
}

void Resident::apply_priority() {
  if (flags_ & kxflg::priority) {
    uint8_t line = uint8_t((flags_ >> 2) & 7);
    if (line) m_.out(kPicMasterCommand, uint8_t(kLowestPriority + line));
  }
}

void Resident::irq0(Regs& r) {
  pc::Memory& mem = m_.mem;
  int16_t count = int16_t(mem.read16(at(layout::tick_countdown)) - 1);
  mem.write16(at(layout::tick_countdown), uint16_t(count));
  if (count > 0) {
    chain_through(r, home_vector(0));
    return;
  }
  mem.write16(at(layout::tick_countdown), mem.read16(at(layout::tick_period)));
  if (flags_ & kxflg::mask_timer) m_.out(kPicMasterData, uint8_t(m_.in(kPicMasterData) | kIrq0Mask));
  m_.out(kPicMasterCommand, kEoiIrq0);
  if (!(flags_ & kxflg::timer_hook_cli)) m_.sti();
  m_.far_call(mem.read_far(at(layout::timer_hook_a)), r);
  bool swallowed = r.carry();
  m_.out(kPicMasterData, uint8_t(m_.in(kPicMasterData) & ~kIrq0Mask));
  if (swallowed) return;  // the BIOS does not see this tick
  call_interrupt_style(m_, mem.read_far(at(layout::timer_hook_b)), r);
  m_.cli();
  chain_through(r, home_vector(0));
}

// The countdown word as irq0 treats it: a value c calls the hooks at the
// c-th tick from now when 2 <= c <= 0x8000 (the decrement stays positive
// until then, in 16 bits), at the next tick otherwise; the hooks set it to
// the period again.
Resident::Countdown Resident::countdown() const {
  auto ticks_to_hooks = [](uint16_t c) -> int64_t { return c >= 2 && c <= 0x8000 ? c : 1; };
  return {ticks_to_hooks(m_.mem.read16(at(layout::tick_countdown))),
          ticks_to_hooks(m_.mem.read16(at(layout::tick_period)))};
}

uint64_t Resident::irq0_quiet(Regs& r, uint64_t limit) {
  pc::Memory& mem = m_.mem;
  const Countdown cd = countdown();
  const Regs plain = r;
  Regs hooked = r;
  if (const uint64_t calls = cd.calls(limit); calls > 0) {
    uint64_t q = m_.quiet_calls(mem.read_far(at(layout::timer_hook_a)), hooked, calls);
    if (q > 0 && hooked.carry()) q = 0;  // hook A would keep those ticks from the BIOS
    if (q > 0) q = m_.quiet_calls(mem.read_far(at(layout::timer_hook_b)), hooked, q);
    // Up to the tick before the first hook call that is not quiet.
    if (q < calls) limit = uint64_t(cd.first - 1) + q * uint64_t(cd.period);
  }
  // Every tick goes on to the home vector, after the hooks or without them;
  // the registers come back as the last tick leaves them.
  const FarPtr home = m_.get_vector(home_vector(0));
  Regs unhooked = plain;
  if (cd.calls(limit) > 0) limit = m_.quiet_calls(home, hooked, limit);
  if (cd.calls(limit) < limit) limit = m_.quiet_calls(home, unhooked, limit);
  const bool last_hooked = limit > 0 && cd.calls(limit) > cd.calls(limit - 1);
  r = last_hooked ? hooked : unhooked;
  return limit;
}

void Resident::irq0_skip(Regs& r, uint64_t n) {
  pc::Memory& mem = m_.mem;
  const Countdown cd = countdown();
  const uint64_t calls = cd.calls(n);
  const Regs plain = r;
  bool last_hooked = false;
  if (calls == 0) {
    mem.write16(at(layout::tick_countdown), uint16_t(mem.read16(at(layout::tick_countdown)) - n));
  } else {
    // After the last hook call the countdown starts again from the period.
    const uint64_t last = uint64_t(cd.first) + (calls - 1) * uint64_t(cd.period);
    mem.write16(at(layout::tick_countdown), uint16_t(mem.read16(at(layout::tick_period)) - (n - last)));
    m_.skip_calls(mem.read_far(at(layout::timer_hook_a)), r, calls);
    m_.skip_calls(mem.read_far(at(layout::timer_hook_b)), r, calls);
    last_hooked = last == n;
  }
  if (!last_hooked) r = plain;
  // What chain_through leaves behind at the last tick, then the home
  // vector's share of all of them.
  const uint8_t home = home_vector(0);
  mem.write16(at(layout::saved_ds), r.ds);
  mem.write_far(at(layout::chain_target), m_.get_vector(home));
  m_.skip_calls(m_.get_vector(home), r, n);
}

void Resident::irq1(Regs& r) {
  pc::Memory& mem = m_.mem;
  if (flags_ & kxflg::keyboard_sti) m_.sti();
  call_interrupt_style(m_, mem.read_far(at(layout::keyboard_hook_a)), r);
  call_interrupt_style(m_, mem.read_far(at(layout::keyboard_hook_b)), r);
  // The BIOS handler is called, not jumped to, so that the busy count
  // covers exactly its run.
  FarPtr busy = at(layout::keyboard_busy);
  mem.write8(busy, uint8_t(mem.read8(busy) + 1));
  call_interrupt_style(m_, m_.get_vector(home_vector(1)), r);
  mem.write8(busy, uint8_t(mem.read8(busy) - 1));
}

void Resident::debug_char(uint8_t c) {
  pc::Memory& mem = m_.mem;
  uint16_t pos = mem.read16(at(layout::debug_offset));
  FarPtr screen{mem.read16(at(layout::debug_segment)), 0};
  if (c == 0x0D) {
    uint8_t row = mem.read8(at(layout::debug_row_length));
    if (row == 0) row = 160;
    pos = uint16_t((pos / row + 1) * row);
  } else {
    mem.write16(screen + pos, uint16_t(kDebugCell | c));
    mem.write16(screen + uint16_t(pos + 2), kDebugMarker);
    pos = uint16_t(pos + 2);
  }
  if (pos >= kDebugScreenBytes) pos = 0;
  mem.write16(at(layout::debug_offset), pos);
}

void Resident::serve(Regs& r) {
  pc::Memory& mem = m_.mem;
  switch (r.ah) {
    case service::debug_clear: {
      FarPtr screen{mem.read16(at(layout::debug_segment)), 0};
      for (uint16_t i = 0; i < kDebugScreenBytes; i += 2) mem.write16(screen + i, 0x0720);
      mem.write16(at(layout::debug_offset), 0);
      break;
    }
    case service::debug_char: debug_char(r.al); break;
    case service::debug_hex: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uint8_t b = r.al;
      debug_char(uint8_t(kHex[b >> 4]));
      debug_char(uint8_t(kHex[b & 15]));
      break;
    }
    case service::set_tick_period: mem.write16(at(layout::tick_period), r.al ? r.al : 1); break;
    case service::keyboard_busy: r.al = mem.read8(at(layout::keyboard_busy)); break;
    case service::uninstall: uninstall(); break;
    default: break;
  }
}

void Resident::uninstall() {
  m_.cli();
  program_controllers(kStandardBase);
  m_.sti();
  for (int n = 0; n < 8; ++n) m_.set_vector(uint8_t(base_ + n), {});
  m_.set_vector(uint8_t(base_ + common::vec::runtime_dos), {});
  // Vector 0x69 gets back what it held: the keyboard arrives there on this
  // hardware, and the entry behind it goes with the block freed below.
  if (build_ == Build::b211 && m_.get_vector(kVector7cInput1) == at(layout::vector_69_entry))
    m_.set_vector(kVector7cInput1, saved_69_);
  pc::dos::free_program_memory(m_, psp_);
  // The block is free for the next program: no entry of ours may answer
  // from it any more.  Vectors that still point here (the relays, base +
  // 15) then reach nothing and return at once.
  remove_entries();
}

void Resident::remove_entries() {
  removed_ = true;
  m_.remove_native(at(layout::default_far_return));
  m_.remove_native(at(layout::default_iret));
  for (int n = 0; n < 8; ++n) m_.remove_native(at(uint16_t(layout::irq_entry + n * layout::entry_step)));
  m_.remove_native(at(layout::service_entry));
  if (build_ == Build::b211) m_.remove_native(at(layout::vector_69_entry));
  if (relays_)
    for (int n = 0; n < 8; ++n) m_.remove_native(at(uint16_t(layout::relay_entry + n * layout::entry_step)));
}

// DOS string output of `text` (it must not hold a '$').
void print(pc::dos::Process& p, std::string_view text) {
  FarPtr buf = p.data(kMessageArea);
  for (size_t i = 0; i < text.size(); ++i) p.machine().mem.write8(buf + int(i), uint8_t(text[i]));
  p.machine().mem.write8(buf + int(text.size()), '$');
  Regs r;
  r.ah = 0x09;
  r.ds = buf.seg;
  r.dx = buf.off;
  p.int21(r);
}

}  // namespace

int irqbase_main(pc::dos::Process& p, Build build) {
  Machine& m = p.machine();
  const pc::FarPtr env{p.env_segment(), 0};
  const uint8_t base = common::base_vector(m.mem, env.seg);
  if (common::module_present(m, base)) {
    print(p, kAlreadyLoaded);
    return 0;
  }
  uint16_t flags = env.seg ? common::read_kxflg(m.mem, env) : 0;
  // The relay vectors must not be any of the sixteen counted from the base:
  // at 0x50 they would be IRQBASE's own, at 0x48 the runtime's entries and
  // the service at base + 15 (IRQ0 would chain into the runtime's API).
  bool overlap = base <= kRelayBase + 7 && base + 15 >= kRelayBase;
  if ((flags & kxflg::second_set) && overlap) {
    print(p, kIncompatible);
    flags = uint16_t(flags & ~kxflg::second_set);
  }

  // The resident part's handlers live as long as this fiber: staying
  // resident parks it below, and DOS unwinds it when the machine stops.
  auto resident = std::make_unique<Resident>(m, p.psp(), base, flags, build);
  resident->install();
  bool saved = m.interrupts_enabled();
  m.cli();
  m.mem.write8(pc::FarPtr{resident->segment(), layout::keyboard_busy}, 0);
  resident->program_controllers(base);
  resident->apply_priority();
  m.set_interrupt_flag(saved);

  uint16_t paragraphs = uint16_t(0x10 + (resident->resident_bytes() + 15) / 16);
  p.stay_resident(paragraphs, pc::dos::Process::Output::close);
  return 0;  // only reached if DOS refused to keep the program
}

namespace {
// The build for the board the program runs on: what its drive would hold.
Build board_build(const Machine& m) {
  const pc::Pc* board = pc::Pc::of(m);
  if (!board) return Build::b212a;
  if (board->pic.present(2)) return Build::b211;
  if (!board->pic.present(1)) return Build::b212b;
  return Build::b212a;
}
}  // namespace

pc::dos::NativeProgram irqbase_program() {
  return {"IRQBASE", "EXE", kProgramParagraphs,
          [](pc::dos::Process& p) { return irqbase_main(p, board_build(p.machine())); }};
}

pc::dos::NativeProgram irqbase_program(Build build) {
  for (const BuildInfo& b : kBuilds)
    if (b.build == build)
      return {b.program, "EXE", kProgramParagraphs, [build](pc::dos::Process& p) { return irqbase_main(p, build); }};
  return irqbase_program();
}

}  // namespace kx::irqbase
