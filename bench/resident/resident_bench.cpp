// The whole resident stack in fast time: the shell at its prompt, IRQBASE
// and XRUNKIT resident, and a procedure that waits an hour while a
// WHENEVER watches a window for a text and an EVERY action counts seconds.
// Reports virtual seconds per real second.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/e2e/e2e.h"

namespace {

constexpr const char* kProcedure =
    "WINDOW 1 4 79 0 10\n"
    "N = 0\n"
    "WHENEVER WINDOW 1 CONTAINS \"never shown\"\n"
    "  TYPE \"x\"\n"
    "ENDWHEN\n"
    "EVERY 1 SECS\n"
    "  N = N + 1\n"
    "ENDWHEN\n"
    "WAIT 3600 SECS\n"
    "TYPE \"echo done \"\n"
    "TYPE N\n"
    "TYPE \"{Enter}\"\n";

void BM_ResidentHour(benchmark::State& state) {
  double virtual_seconds = 0, real_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kxe2e::Session s("bench");
    if (!s.procedure("P", kProcedure) || !s.command("INKIT P")) {
      state.SkipWithError("the procedure did not start");
      return;
    }
    s.run(2);  // the procedure is waiting now
    state.ResumeTiming();
    const double v0 = s.h.seconds();
    const auto t0 = std::chrono::steady_clock::now();
    s.run(3600);
    const auto t1 = std::chrono::steady_clock::now();
    virtual_seconds += s.h.seconds() - v0;
    real_seconds += std::chrono::duration<double>(t1 - t0).count();
    state.PauseTiming();
    if (!s.until("done", 10)) state.SkipWithError("the hour's wait did not end");
    state.ResumeTiming();
  }
  state.counters["virtual_s_per_real_s"] = virtual_seconds / real_seconds;
}
BENCHMARK(BM_ResidentHour)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
