// The x86 processor: real 16-bit code from program files runs on a packaged
// interpreter (libx86emu) over the machine's own memory and ports, side by
// side with the native entries behind the vectors.
//
// - Every memory access of the guest goes through Memory (so video writes
//   are counted); IN and OUT go through Machine::in/out and reach the
//   devices.
// - An instruction costs kInstructionCycles of virtual time.  The clock is
//   charged between slices of instructions and before every call out of
//   guest code, so events, hardware interrupts and the driver's run limit
//   fall on instruction boundaries.  HLT idles the machine to the next
//   event.
// - Guest code that reaches an address holding a native entry (through
//   INT, a far jump or call to a saved vector, ...) runs that native with
//   its registers, then returns from the frame on the stack as the entry's
//   kind says: IRET for a handler behind a vector, RETF for a far routine.
// - Native code that calls an address holding guest code (a vector an x86
//   resident program has taken) runs it on a spare register file until it
//   comes back to a return address of the firmware's (kReturnSentinel).
// - Faults: an invalid opcode is INT 6 and a divide error INT 0 through the
//   vector table, as on the processor; AAM 0 and the IDIV that overflows
//   are turned into INT 0, and an instruction longer than 15 bytes into
//   INT 6, before the interpreter sees them.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "pc/machine.h"

struct x86emu_s;

namespace pc::cpu {

// Virtual time of one instruction, in PIT cycles: about 1.19 million
// instructions per virtual second, the pace of an early AT.
inline constexpr uint64_t kInstructionCycles = 1;
// Instructions run between two looks at the clock when nothing falls due
// sooner.
inline constexpr uint64_t kSliceInstructions = 4096;
// Where native code's calls into guest code come back to: a firmware
// address that holds no native entry and no code of anybody's.
inline constexpr FarPtr kReturnSentinel{0xF000, 0x0F00};
// The stack guest code called from native code gets when no guest code is
// running to lend its own: the firmware's, below the sentinel.
inline constexpr FarPtr kNativeCallStack{0xF000, 0x0F00};

// Thrown by a fault handler that cannot end the program through DOS (guest
// code called from a resident module's background task, a program that
// made another PSP the current one): the call into guest code, or the
// program's run, ends there.  Only while running_here().
struct GuestFault {};

class Core;

class X86 : public GuestCpu {
 public:
  explicit X86(Machine& m);
  ~X86() override;

  // The processor of a machine, fitted on first use.
  static X86& of(Machine& m);

  // Runs a program's code from `start` (CS:IP, SS:SP and the rest) on a
  // register file of its own, for as long as the program runs: it ends
  // only by an exception from a native it calls (DOS ending the program,
  // the fiber being unwound, a restart).
  void run_program(const Regs& start);

  void call(FarPtr target, Regs& regs, bool as_interrupt) override;

  // Whether guest code runs on the current fiber (a program's run or a
  // call from native code), so that a GuestFault has a place to end.
  bool running_here() const;

  // Instructions executed by all register files since the processor was
  // fitted.
  uint64_t instructions() const { return instructions_; }

  // Internal to the cores.
  Machine& machine() { return m_; }
  void count(uint64_t n) { instructions_ += n; }
  // The guest stack a call from native code borrows: that of the guest code
  // entered last and still running, or kNativeCallStack.
  FarPtr borrowed_stack() const;
  std::vector<Core*> active;

 private:
  std::unique_ptr<Core> acquire();
  void release(std::unique_ptr<Core> c);

  Machine& m_;
  std::vector<std::unique_ptr<Core>> spare_;
  // The fiber of every program run and call into guest code under way.
  std::vector<Fiber*> frames_;
  struct Frame {
    X86& cpu;
    explicit Frame(X86& c) : cpu(c) { cpu.frames_.push_back(Fiber::current()); }
    ~Frame() {
      auto& f = cpu.frames_;
      for (auto it = f.end(); it != f.begin();)
        if (*--it == Fiber::current()) {
          f.erase(it);
          break;
        }
    }
  };
  uint64_t instructions_ = 0;
};

}  // namespace pc::cpu
