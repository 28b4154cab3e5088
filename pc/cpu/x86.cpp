#include "pc/cpu/x86.h"

#include <x86emu.h>

#include <algorithm>

namespace pc::cpu {

namespace {

constexpr uint32_t kSentinelLinear = kReturnSentinel.linear();
// The longest instruction the processor accepts, prefixes included.
constexpr int kMaxInstructionBytes = 15;

}  // namespace

// One register file: an interpreter instance with the machine's memory and
// ports behind it.
class Core {
 public:
  explicit Core(X86& cpu) : cpu_(cpu), m_(cpu.machine()) {
    emu_ = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
    emu_->_private = this;
    x86emu_set_memio_handler(emu_, &Core::memio);
    x86emu_set_code_handler(emu_, &Core::code_check);
  }
  ~Core() { x86emu_done(emu_); }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  void load(const Regs& r) {
    x86emu_regs_t& x = emu_->x86;
    x.R_EAX = r.ax;
    x.R_EBX = r.bx;
    x.R_ECX = r.cx;
    x.R_EDX = r.dx;
    x.R_ESI = r.si;
    x.R_EDI = r.di;
    x.R_EBP = r.bp;
    x.R_ESP = r.sp;
    x.R_EIP = r.ip;
    x.R_EFLG = (r.flags & 0x0FD5) | 0x0002;
    x86emu_set_seg_register(emu_, x.R_CS_SEL, r.cs);
    x86emu_set_seg_register(emu_, x.R_DS_SEL, r.ds);
    x86emu_set_seg_register(emu_, x.R_ES_SEL, r.es);
    x86emu_set_seg_register(emu_, x.R_SS_SEL, r.ss);
    x.mode &= ~uint32_t(_MODE_HALTED);
    charged_ = x.R_TSC;
    stop_ = Stop::none;
    pending_ = nullptr;
  }

  void store(Regs& r) const {
    const x86emu_regs_t& x = emu_->x86;
    r.ax = x.R_AX;
    r.bx = x.R_BX;
    r.cx = x.R_CX;
    r.dx = x.R_DX;
    r.si = x.R_SI;
    r.di = x.R_DI;
    r.bp = x.R_BP;
    r.sp = x.R_SP;
    r.ip = x.R_IP;
    r.flags = uint16_t(x.R_FLG);
    r.cs = x.R_CS;
    r.ds = x.R_DS;
    r.es = x.R_ES;
    r.ss = x.R_SS;
  }

  uint16_t flags() const { return uint16_t(emu_->x86.R_FLG); }
  void set_flags(uint16_t f) { emu_->x86.R_EFLG = (emu_->x86.R_EFLG & ~0xFFFFu) | (f & 0x0FD5) | 0x0002; }
  FarPtr stack() const { return {emu_->x86.R_SS, emu_->x86.R_SP}; }
  void jump(FarPtr to) {
    x86emu_set_seg_register(emu_, emu_->x86.R_CS_SEL, to.seg);
    emu_->x86.R_EIP = to.off;
  }

  void push16(uint16_t v) {
    emu_->x86.R_SP = uint16_t(emu_->x86.R_SP - 2);
    m_.mem.write16(FarPtr{emu_->x86.R_SS, emu_->x86.R_SP}, v);
  }
  uint16_t pop16() {
    uint16_t v = m_.mem.read16(FarPtr{emu_->x86.R_SS, emu_->x86.R_SP});
    emu_->x86.R_SP = uint16_t(emu_->x86.R_SP + 2);
    return v;
  }

  // Runs until the code comes back to kReturnSentinel (when `nested`) or,
  // for a program, until something it calls throws.
  void run(bool nested) {
    nested_ = nested;
    cpu_.active.push_back(this);
    struct Leave {
      Core* c;
      ~Leave() {
        auto& a = c->cpu_.active;
        a.erase(std::find(a.begin(), a.end(), c));
      }
    } leave{this};
    for (;;) {
      emu_->max_instr = emu_->x86.R_TSC + slice();
      stop_ = Stop::none;
      sync_if();
      x86emu_run(emu_, X86EMU_RUN_MAX_INSTR);
      if (pending_) {
        std::exception_ptr e = pending_;
        pending_ = nullptr;
        std::rethrow_exception(e);
      }
      charge();
      switch (stop_) {
        case Stop::returned:
          return;
        case Stop::native:
          run_native();
          break;
        case Stop::divide_error:
          raise(0);
          break;
        case Stop::invalid_opcode:
          raise(6);
          break;
        case Stop::none:
          if (emu_->x86.mode & _MODE_HALTED) {
            // HLT: nothing to do until the next interrupt.
            emu_->x86.mode &= ~uint32_t(_MODE_HALTED);
            sync_if();
            m_.idle();
          }
          break;
      }
    }
  }

  // The processor's own interrupt `n` at the instruction about to run
  // (a fault): FLAGS, CS and IP of that instruction on the stack.
  void raise(uint8_t n) {
    push16(flags());
    push16(emu_->x86.R_CS);
    push16(emu_->x86.R_IP);
    set_flags(uint16_t(flags() & ~(flag::IF | flag::TF)));
    jump(m_.get_vector(n));
  }

 private:
  enum class Stop { none, returned, native, divide_error, invalid_opcode };

  // Instructions to the next event or the run limit, at most a slice.
  uint64_t slice() const {
    const uint64_t now = m_.now();
    uint64_t until = m_.next_event_time();
    if (m_.run_limit() > now) until = std::min(until, m_.run_limit());
    uint64_t n = until > now ? (until - now + kInstructionCycles - 1) / kInstructionCycles : 1;
    return std::clamp<uint64_t>(n, 1, kSliceInstructions);
  }

  // The machine's IF follows the guest's.
  void sync_if() {
    bool on = emu_->x86.R_FLG & flag::IF;
    if (on != m_.interrupts_enabled()) on ? m_.sti() : m_.cli();
  }

  // Charges the instructions run since the last charge; pending interrupts
  // are taken here, at an instruction boundary.
  void charge() {
    uint64_t tsc = emu_->x86.R_TSC;
    uint64_t n = tsc - charged_;
    charged_ = tsc;
    cpu_.count(n);
    sync_if();
    m_.spend(n * kInstructionCycles);
  }

  // The guest reached a native entry: run it with the guest's registers,
  // then return as its kind says.  A far routine returns as RETF with the
  // flags it leaves; an interrupt handler as IRET, its flags as an
  // interrupt service returns them, IF and TF those of the frame.
  void run_native() {
    Regs r;
    store(r);
    const FarPtr at{r.cs, r.ip};
    const bool far_routine = m_.native_return(at) == Machine::NativeReturn::retf;
    m_.far_call(at, r);
    uint16_t ip = pop16();
    uint16_t cs = pop16();
    uint16_t fl = far_routine ? r.flags : pop16();
    x86emu_regs_t& x = emu_->x86;
    x.R_AX = r.ax;
    x.R_BX = r.bx;
    x.R_CX = r.cx;
    x.R_DX = r.dx;
    x.R_SI = r.si;
    x.R_DI = r.di;
    x.R_BP = r.bp;
    x86emu_set_seg_register(emu_, x.R_DS_SEL, r.ds);
    x86emu_set_seg_register(emu_, x.R_ES_SEL, r.es);
    set_flags(uint16_t((r.flags & ~(flag::IF | flag::TF)) | (fl & (flag::IF | flag::TF))));
    jump({cs, ip});
  }

  uint8_t code_byte(uint32_t lin) const { return m_.mem.read8(lin); }

  // Before every instruction: the sentinel, native entries, and the two
  // divisions the interpreter would do on the host's own divider.
  static int code_check(x86emu_t* emu) {
    Core* c = static_cast<Core*>(emu->_private);
    const uint32_t lin = emu->x86.R_CS_BASE + emu->x86.R_IP;
    if (lin == kSentinelLinear && c->nested_) return c->stop(Stop::returned);
    if (c->m_.native_at(lin)) return c->stop(Stop::native);
    if (Stop s = c->precheck(lin); s != Stop::none) return c->stop(s);
    return 0;
  }

  int stop(Stop s) {
    stop_ = s;
    return 1;
  }

  // What the interpreter must not see.  AAM 0, and IDIV of the most
  // negative dividend by -1: the processor raises a divide error; the
  // host's divider would trap.  More prefixes than an instruction may be
  // long: the processor refuses it; the interpreter would keep them all.
  Stop precheck(uint32_t lin) const {
    const x86emu_regs_t& x = emu_->x86;
    bool data32 = false, addr32 = false;
    int seg = -1;
    uint32_t p = lin;
    uint8_t op = 0;
    for (int i = 0;; ++i, ++p) {
      if (i == kMaxInstructionBytes) return Stop::invalid_opcode;
      op = code_byte(p);
      if (op == 0x66) data32 = !data32;
      else if (op == 0x67) addr32 = !addr32;
      else if (op == 0x26) seg = R_ES_INDEX;
      else if (op == 0x2E) seg = R_CS_INDEX;
      else if (op == 0x36) seg = R_SS_INDEX;
      else if (op == 0x3E) seg = R_DS_INDEX;
      else if (op == 0x64) seg = R_FS_INDEX;
      else if (op == 0x65) seg = R_GS_INDEX;
      else if (op != 0xF0 && op != 0xF2 && op != 0xF3) break;
    }
    if (op == 0xD4) return code_byte(p + 1) == 0 ? Stop::divide_error : Stop::none;
    if (op != 0xF7) return Stop::none;
    const uint8_t modrm = code_byte(p + 1);
    if (((modrm >> 3) & 7) != 7) return Stop::none;  // only IDIV overflows on the host
    uint32_t divisor = 0;
    if ((modrm >> 6) == 3) {
      uint32_t v = 0;
      switch (modrm & 7) {
        case 0: v = x.R_EAX; break;
        case 1: v = x.R_ECX; break;
        case 2: v = x.R_EDX; break;
        case 3: v = x.R_EBX; break;
        case 4: v = x.R_ESP; break;
        case 5: v = x.R_EBP; break;
        case 6: v = x.R_ESI; break;
        case 7: v = x.R_EDI; break;
      }
      divisor = v;
    } else {
      uint32_t at = effective_address(p + 1, addr32, seg);
      divisor = data32 ? m_.mem.read32(at) : m_.mem.read16(at);
    }
    const bool overflows = data32 ? divisor == 0xFFFFFFFFu && x.R_EDX == 0x80000000u && x.R_EAX == 0
                                  : uint16_t(divisor) == 0xFFFF && x.R_DX == 0x8000 && x.R_AX == 0;
    return overflows ? Stop::divide_error : Stop::none;
  }

  // The linear address of the memory operand whose ModRM byte is at `p`.
  uint32_t effective_address(uint32_t p, bool addr32, int seg) const {
    const x86emu_regs_t& x = emu_->x86;
    const uint8_t modrm = code_byte(p);
    const uint8_t mod = modrm >> 6, rm = modrm & 7;
    uint32_t off = 0;
    int def = R_DS_INDEX;
    auto disp8 = [&](uint32_t at) { return uint32_t(int32_t(int8_t(code_byte(at)))); };
    auto disp16 = [&](uint32_t at) { return uint32_t(code_byte(at) | (code_byte(at + 1) << 8)); };
    auto disp32 = [&](uint32_t at) { return disp16(at) | (disp16(at + 2) << 16); };
    if (!addr32) {
      static constexpr int kBase[8][2] = {{3, 6}, {3, 7}, {5, 6}, {5, 7}, {6, -1}, {7, -1}, {5, -1}, {3, -1}};
      auto reg = [&](int r) -> uint32_t {
        switch (r) {
          case 3: return x.R_BX;
          case 5: return x.R_BP;
          case 6: return x.R_SI;
          case 7: return x.R_DI;
          default: return 0;
        }
      };
      if (mod == 0 && rm == 6) {
        off = disp16(p + 1);
      } else {
        off = reg(kBase[rm][0]) + (kBase[rm][1] >= 0 ? reg(kBase[rm][1]) : 0);
        if (rm == 2 || rm == 3 || rm == 6) def = R_SS_INDEX;
        if (mod == 1) off += disp8(p + 1);
        if (mod == 2) off += disp16(p + 1);
      }
      off &= 0xFFFF;
    } else {
      auto reg32 = [&](int r) -> uint32_t {
        switch (r) {
          case 0: return x.R_EAX;
          case 1: return x.R_ECX;
          case 2: return x.R_EDX;
          case 3: return x.R_EBX;
          case 4: return x.R_ESP;
          case 5: return x.R_EBP;
          case 6: return x.R_ESI;
          default: return x.R_EDI;
        }
      };
      uint32_t q = p + 1;
      if (rm == 4) {
        const uint8_t sib = code_byte(q++);
        const int base = sib & 7, index = (sib >> 3) & 7, scale = sib >> 6;
        if (index != 4) off = reg32(index) << scale;
        if (base == 5 && mod == 0) {
          off += disp32(q);
          q += 4;
        } else {
          off += reg32(base);
          if (base == 4 || base == 5) def = R_SS_INDEX;
        }
      } else if (rm == 5 && mod == 0) {
        off = disp32(q);
        q += 4;
      } else {
        off = reg32(rm);
        if (rm == 5) def = R_SS_INDEX;
      }
      if (mod == 1) off += disp8(q);
      if (mod == 2) off += disp32(q);
    }
    return x.seg[seg >= 0 ? seg : def].base + off;
  }

  static unsigned memio(x86emu_t* emu, u32 addr, u32* val, unsigned type) {
    Core* c = static_cast<Core*>(emu->_private);
    Memory& mem = c->m_.mem;
    const unsigned width = type & 0xFF;
    switch (type & ~0xFFu) {
      case X86EMU_MEMIO_R:
      case X86EMU_MEMIO_X:
        *val = width == X86EMU_MEMIO_16 ? mem.read16(addr) : width == X86EMU_MEMIO_32 ? mem.read32(addr) : mem.read8(addr);
        return 0;
      case X86EMU_MEMIO_W:
        if (width == X86EMU_MEMIO_16) mem.write16(addr, uint16_t(*val));
        else if (width == X86EMU_MEMIO_32) mem.write32(addr, *val);
        else mem.write8(addr, uint8_t(*val));
        return 0;
      case X86EMU_MEMIO_I:
      case X86EMU_MEMIO_O:
        return c->port(uint16_t(addr), val, width, (type & ~0xFFu) == X86EMU_MEMIO_O);
      default:
        return 0;
    }
  }

  // IN and OUT: the clock is charged up to here first, so the device sees
  // the time of this instruction.  A byte port at a time, as the bus does
  // it.  Whatever the machine throws (the fiber unwound, a restart) waits
  // until the interpreter has returned.
  unsigned port(uint16_t p, u32* val, unsigned width, bool out) {
    if (pending_) return 0;
    const int bytes = width == X86EMU_MEMIO_16 ? 2 : width == X86EMU_MEMIO_32 ? 4 : 1;
    try {
      charge();
      uint32_t v = out ? *val : 0;
      for (int i = 0; i < bytes; ++i) {
        if (out) {
          m_.out(uint16_t(p + i), uint8_t(v >> (8 * i)));
        } else {
          v |= uint32_t(m_.in(uint16_t(p + i))) << (8 * i);
        }
      }
      if (!out) *val = v;
    } catch (...) {
      pending_ = std::current_exception();
      x86emu_stop(emu_);
    }
    return 0;
  }

  X86& cpu_;
  Machine& m_;
  x86emu_t* emu_ = nullptr;
  uint64_t charged_ = 0;
  bool nested_ = false;
  Stop stop_ = Stop::none;
  std::exception_ptr pending_;
};

X86::X86(Machine& m) : m_(m) {}

X86::~X86() = default;

X86& X86::of(Machine& m) {
  if (auto* x = dynamic_cast<X86*>(m.guest_cpu())) return *x;
  auto cpu = std::make_unique<X86>(m);
  X86& ref = *cpu;
  m.fit_guest_cpu(std::move(cpu));
  return ref;
}

FarPtr X86::borrowed_stack() const { return active.empty() ? kNativeCallStack : active.back()->stack(); }

std::unique_ptr<Core> X86::acquire() {
  if (spare_.empty()) return std::make_unique<Core>(*this);
  std::unique_ptr<Core> c = std::move(spare_.back());
  spare_.pop_back();
  return c;
}

void X86::release(std::unique_ptr<Core> c) { spare_.push_back(std::move(c)); }

bool X86::running_here() const {
  return std::find(frames_.begin(), frames_.end(), Fiber::current()) != frames_.end();
}

void X86::run_program(const Regs& start) {
  Frame frame(*this);
  Core core(*this);
  core.load(start);
  core.run(false);
}

void X86::call(FarPtr target, Regs& regs, bool as_interrupt) {
  struct Lease {
    X86& cpu;
    std::unique_ptr<Core> core;
    ~Lease() { cpu.release(std::move(core)); }
  } lease{*this, acquire()};
  Frame frame(*this);
  Core& c = *lease.core;
  const FarPtr stack = borrowed_stack();
  Regs r = regs;
  r.ss = stack.seg;
  r.sp = stack.off;
  r.cs = target.seg;
  r.ip = target.off;
  const uint16_t fl = uint16_t((regs.flags & ~flag::IF) | (m_.interrupts_enabled() ? flag::IF : 0));
  r.flags = fl;
  c.load(r);
  c.push16(fl);
  c.push16(kReturnSentinel.seg);
  c.push16(kReturnSentinel.off);
  if (as_interrupt) c.set_flags(uint16_t(fl & ~(flag::IF | flag::TF)));
  try {
    c.run(true);
  } catch (const GuestFault&) {
    return;  // the fault handler has said so on the screen
  }
  Regs out;
  c.store(out);
  regs.ax = out.ax;
  regs.bx = out.bx;
  regs.cx = out.cx;
  regs.dx = out.dx;
  regs.si = out.si;
  regs.di = out.di;
  regs.bp = out.bp;
  regs.ds = out.ds;
  regs.es = out.es;
  regs.flags = out.flags;
}

}  // namespace pc::cpu
