// The whole resident stack in fast time: the shell at its prompt, IRQBASE
// and XRUNKIT resident, and a procedure that waits an hour while WHENEVER
// actions watch a window for texts that never show and an EVERY action
// counts seconds.  The argument is the number of WHENEVER text conditions
// (1, 10 and 31, the most a procedure can hold): with the screen standing
// still their cost must not grow with their number.  Each runs with quiet
// ticks passed in bulk and, for comparison, tick by tick.  Reports virtual
// seconds per real second and per second of this thread's CPU time (the
// steadier figure on a busy machine), and the share of timer ticks that
// passed in bulk while every handler said it would only count them.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <string>

#include "tests/e2e/e2e.h"

namespace {

std::string procedure(int conditions) {
  std::string p =
      "WINDOW 1 4 79 0 10\n"
      "N = 0\n";
  for (int i = 0; i < conditions; ++i)
    p += "WHENEVER WINDOW 1 CONTAINS \"never shown " + std::to_string(i) +
         "\"\n"
         "  TYPE \"x\"\n"
         "ENDWHEN\n";
  p +=
      "EVERY 1 SECS\n"
      "  N = N + 1\n"
      "ENDWHEN\n"
      "WAIT 3600 SECS\n"
      "TYPE \"echo done \"\n"
      "TYPE N\n"
      "TYPE \"{Enter}\"\n";
  return p;
}

// This thread's CPU time in seconds: every fiber runs on it, and unlike the
// wall clock it does not count the time other processes had the core.
double thread_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Out of line so that a profiler can count this part alone
// (valgrind --tool=callgrind --toggle-collect='*timed_hour*').
[[gnu::noinline]] void timed_hour(kxe2e::Session& s) { s.run(3600); }

void BM_ResidentHour(benchmark::State& state) {
  const std::string text = procedure(int(state.range(0)));
  double virtual_seconds = 0, real_seconds = 0, cpu_seconds = 0, ticks = 0, passed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kxe2e::Options options;
    options.board.quiet_ticks = state.range(1) != 0;
    kxe2e::Session s("bench", options);
    if (!s.procedure("P", text) || !s.command("INKIT P")) {
      state.SkipWithError("the procedure did not start");
      return;
    }
    s.run(2);  // the procedure is waiting now
    state.ResumeTiming();
    const double v0 = s.h.seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = thread_cpu_seconds();
    const uint64_t ticks0 = s.h.pc().pit.ticks(), passed0 = s.h.pc().machine.quiet_ticks_passed();
    timed_hour(s);
    cpu_seconds += thread_cpu_seconds() - c0;
    ticks += double(s.h.pc().pit.ticks() - ticks0);
    passed += double(s.h.pc().machine.quiet_ticks_passed() - passed0);
    const auto t1 = std::chrono::steady_clock::now();
    virtual_seconds += s.h.seconds() - v0;
    real_seconds += std::chrono::duration<double>(t1 - t0).count();
    state.PauseTiming();
    if (!s.until("done", 10)) {
      state.SkipWithError("the hour's wait did not end");
      return;
    }
    state.ResumeTiming();
  }
  state.counters["virtual_s_per_real_s"] = virtual_seconds / real_seconds;
  state.counters["virtual_s_per_cpu_s"] = virtual_seconds / cpu_seconds;
  // The share of the timer's ticks that passed in bulk (Machine::halt).
  state.counters["quiet_ticks"] = ticks > 0 ? passed / ticks : 0;
}
// The second argument: 1 lets quiet ticks pass in bulk (the board's
// default), 0 runs every tick, for comparison.
BENCHMARK(BM_ResidentHour)
    ->ArgNames({"conditions", "quiet"})
    ->ArgsProduct({{1, 10, 31}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
