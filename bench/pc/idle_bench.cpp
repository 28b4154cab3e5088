// One virtual hour of an idle machine: the foreground program blocked in
// INT 16 AH 00, the BIOS timer ticking 18.2 times a second (65,520 ticks).
// The machine is built and booted outside the timed part; the hour alone
// is timed.  Reports virtual seconds per second of CPU time.
#include <benchmark/benchmark.h>

#include <memory>

#include "pc/headless.h"

namespace {

void BM_IdleHour(benchmark::State& state) {
  double virtual_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto machine = std::make_unique<pc::Headless>();
    pc::Headless& h = *machine;
    h.boot([](pc::Pc& p) {
      for (;;) {
        pc::Regs r;
        r.ah = 0x00;
        p.machine.interrupt(0x16, r);
      }
    });
    h.run_for(0.001);  // powered on, the program waiting for a key
    const double v0 = h.seconds();
    state.ResumeTiming();
    h.run_for(3600.0);
    virtual_seconds += h.seconds() - v0;
    benchmark::DoNotOptimize(h.mem().read32(pc::bda::at(pc::bda::tick_count).linear()));
    state.PauseTiming();  // the machine's teardown is not part of the hour
    machine.reset();
    state.ResumeTiming();
  }
  state.counters["virtual_s_per_s"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleHour)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
