// The x86 processor in fast time, one run for both figures:
// - BM_X86ComputeLoop: an ADD/LOOP loop for ten virtual seconds; reports
//   x86 instructions per second of CPU time.
// - BM_X86IdleHour against BM_NativeIdleHour: one virtual hour of a
//   program waiting for a key at INT 16 AH 00, as x86 code and as native
//   code (the way the shell waits at its prompt); reports virtual seconds
//   per second of CPU time.
// The code sits at 1000:0000 and runs as the boot program; the machine is
// built and booted outside the timed part.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/cpu/x86.h"
#include "pc/headless.h"

namespace {

constexpr pc::FarPtr kCode{0x1000, 0};

// Boots a machine whose program is `code` at kCode, with a stack below it.
std::unique_ptr<pc::Headless> boot_x86(std::vector<uint8_t> code) {
  auto machine = std::make_unique<pc::Headless>();
  machine->boot([code](pc::Pc& p) {
    p.mem().write_block(kCode, code.data(), code.size());
    pc::Regs r;
    r.cs = r.ds = r.es = r.ss = kCode.seg;
    r.ip = kCode.off;
    r.sp = 0xFFFE;
    r.flags = 0x0202;
    pc::cpu::X86::of(p.machine).run_program(r);
  });
  machine->run_for(0.001);
  return machine;
}

void BM_X86ComputeLoop(benchmark::State& state) {
  // mov cx,0 / l: add ax,cx / loop l / jmp 0: 65536 turns of two
  // instructions, then two more, for ever.
  const std::vector<uint8_t> code = {0xB9, 0x00, 0x00, 0x01, 0xC8, 0xE2, 0xFC, 0xEB, 0xF7};
  uint64_t instructions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto machine = boot_x86(code);
    pc::cpu::X86& cpu = pc::cpu::X86::of(machine->pc().machine);
    const uint64_t n0 = cpu.instructions();
    state.ResumeTiming();
    machine->run_for(10.0);
    instructions += cpu.instructions() - n0;
    state.PauseTiming();
    machine.reset();
    state.ResumeTiming();
  }
  state.counters["instructions_per_s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_X86ComputeLoop)->Unit(benchmark::kMillisecond);

template <class Boot>
void idle_hour(benchmark::State& state, Boot boot) {
  double virtual_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<pc::Headless> machine = boot();
    const double v0 = machine->seconds();
    state.ResumeTiming();
    machine->run_for(3600.0);
    virtual_seconds += machine->seconds() - v0;
    benchmark::DoNotOptimize(machine->mem().read32(pc::bda::at(pc::bda::tick_count).linear()));
    state.PauseTiming();
    machine.reset();
    state.ResumeTiming();
  }
  state.counters["virtual_s_per_s"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}

void BM_X86IdleHour(benchmark::State& state) {
  // l: xor ah,ah / int 16h / jmp l
  idle_hour(state, [] { return boot_x86({0x30, 0xE4, 0xCD, 0x16, 0xEB, 0xFA}); });
}
BENCHMARK(BM_X86IdleHour)->Unit(benchmark::kMillisecond);

void BM_NativeIdleHour(benchmark::State& state) {
  idle_hour(state, [] {
    auto machine = std::make_unique<pc::Headless>();
    machine->boot([](pc::Pc& p) {
      for (;;) {
        pc::Regs r;
        r.ah = 0x00;
        p.machine.interrupt(0x16, r);
      }
    });
    machine->run_for(0.001);
    return machine;
  });
}
BENCHMARK(BM_NativeIdleHour)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
