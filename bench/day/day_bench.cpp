// A virtual day, twice: the idle PC (the foreground blocked in INT 16), and
// the resident stack (the shell at its prompt, IRQBASE and XRUNKIT, a
// procedure whose WHENEVER watches a window and whose EVERY counts seconds
// while it waits 24 hours).  Reports the host's memory when the day starts
// and when it ends: heap bytes in use (malloc's count) and the resident set.
// Anything that grows with virtual time shows up here; the run is reported
// as an error when the heap grew by more than kAllowedGrowth.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <time.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/e2e/e2e.h"

namespace {

constexpr double kDay = 24 * 3600.0;
// Room for allocator bookkeeping; a leak of a few bytes a tick is megabytes
// by the end of a day.
constexpr double kAllowedGrowth = 64 * 1024;

struct Footprint {
  double heap = 0;    // bytes handed out by malloc and not freed
  double rss_kb = 0;  // resident set of the process
};

Footprint footprint() {
  Footprint f;
  f.heap = double(mallinfo2().uordblks);
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) f.rss_kb = std::stod(line.substr(6));
  return f;
}

double thread_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void report(benchmark::State& state, const Footprint& a, const Footprint& b, double virtual_s, double real_s,
            double cpu_s) {
  state.counters["heap_start"] = a.heap;
  state.counters["heap_end"] = b.heap;
  state.counters["rss_kb_start"] = a.rss_kb;
  state.counters["rss_kb_end"] = b.rss_kb;
  state.counters["virtual_s_per_real_s"] = virtual_s / real_s;
  state.counters["virtual_s_per_cpu_s"] = virtual_s / cpu_s;
  if (b.heap > a.heap + kAllowedGrowth) state.SkipWithError("the heap grew during the virtual day");
}

void BM_IdleDay(benchmark::State& state) {
  for (auto _ : state) {
    pc::Headless h;
    h.boot([](pc::Pc& p) {
      for (;;) {
        pc::Regs r;
        r.ah = 0x00;
        p.machine.interrupt(0x16, r);
      }
    });
    h.run_for(1.0);  // booted and waiting for a key
    const Footprint start = footprint();
    const double v0 = h.seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = thread_cpu_seconds();
    h.run_for(kDay);
    const double c1 = thread_cpu_seconds();
    const auto t1 = std::chrono::steady_clock::now();
    report(state, start, footprint(), h.seconds() - v0, std::chrono::duration<double>(t1 - t0).count(), c1 - c0);
  }
}
BENCHMARK(BM_IdleDay)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr const char* kProcedure =
    "WINDOW 1 4 79 0 10\n"
    "N = 0\n"
    "WHENEVER WINDOW 1 CONTAINS \"never shown\"\n"
    "  TYPE \"x\"\n"
    "ENDWHEN\n"
    "EVERY 1 SECS\n"
    "  N = N + 1\n"
    "ENDWHEN\n"
    "H = 0\n"
    "REPEAT\n"
    "  WAIT 3600 SECS\n"
    "  H = H + 1\n"
    "UNTIL H = 24\n"
    "TYPE \"echo done \"\n"
    "TYPE H\n"
    "TYPE \"{Enter}\"\n";

void BM_ResidentDay(benchmark::State& state) {
  for (auto _ : state) {
    kxe2e::Session s("bench_day");
    if (!s.procedure("P", kProcedure) || !s.command("INKIT P")) {
      state.SkipWithError("the procedure did not start");
      return;
    }
    s.run(2);  // the procedure is waiting now
    const Footprint start = footprint();
    const double v0 = s.h.seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = thread_cpu_seconds();
    s.run(kDay);
    const double c1 = thread_cpu_seconds();
    const auto t1 = std::chrono::steady_clock::now();
    const Footprint end = footprint();
    if (!s.until("done 24", 10)) {
      state.SkipWithError("the day's waits did not end");
      return;
    }
    report(state, start, end, s.h.seconds() - v0, std::chrono::duration<double>(t1 - t0).count(), c1 - c0);
  }
}
BENCHMARK(BM_ResidentDay)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
