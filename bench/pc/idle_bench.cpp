// One virtual hour of an idle machine: the foreground program blocked in
// INT 16 AH 00, the BIOS timer ticking 18.2 times a second (65,520 ticks).
// Reports virtual seconds per real second.
#include <benchmark/benchmark.h>

#include "pc/headless.h"

namespace {

void BM_IdleHour(benchmark::State& state) {
  double virtual_seconds = 0;
  for (auto _ : state) {
    pc::Headless h;
    h.boot([](pc::Pc& p) {
      for (;;) {
        pc::Regs r;
        r.ah = 0x00;
        p.machine.interrupt(0x16, r);
      }
    });
    h.run_for(3600.0);
    virtual_seconds += h.seconds();
    benchmark::DoNotOptimize(h.mem().read32(pc::bda::at(pc::bda::tick_count).linear()));
  }
  state.counters["virtual_s_per_s"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleHour)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
