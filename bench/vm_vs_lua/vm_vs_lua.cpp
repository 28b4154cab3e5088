// The interpreter against Lua 5.4 on the same work, in one run:
//
//   count_short   the counting loop in the short form the compiler turns into
//                 one ADD:  X + 1 ... UNTIL X = 30000, 100 times
//   count_assign  the same loop written X = X + 1 (LET, ADD, LET through a
//                 temporary, as every expression statement compiles)
//   mixed         a typical procedure body: a string concatenation, a
//                 substring, multiply and modulo, an IF, a system-variable
//                 read and a counter, 4,000 times over, 15 times
//
// Each procedure is compiled from its KXL source.  Lua runs as a subprocess;
// kx and Lua runs alternate, both sides time only their loop in CPU time,
// and the medians of kRuns runs are compared.  One line per workload:
//   vm_vs_lua: workload=W kx_ns_per_iter=A lua_ns_per_iter=B ratio=R
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "pc/machine.h"
#include "runtime/runtime.h"

namespace {

using namespace kx::runtime;

constexpr int kRuns = 7;

struct Workload {
  const char* name;
  const char* kxl;  // ends with STOP, before the closing SUSPEND the compiler adds
  const char* lua;  // the same work; it leaves `check` for the last line
  double iterations;
  // Variables the run must leave (numbers 0, 1, ... in order of first use)
  // and their values, so that both sides did the whole work.
  std::vector<std::pair<int, int>> expect;
  long lua_check;  // the value of `check` after the Lua loop
};

const Workload kWorkloads[] = {
    {"count_short",
     "N = 0\nREPEAT\n  X = 0\n  REPEAT\n    X + 1\n  UNTIL X = 30000\n  N + 1\nUNTIL N = 100\nSTOP\n",
     "local n = 0\n"
     "repeat\n  local x = 0\n  repeat x = x + 1 until x == 30000\n  n = n + 1\nuntil n == 100\n"
     "check = n\n",
     30000.0 * 100, {{0, 100}, {1, 30000}}, 100},
    {"count_assign",
     "N = 0\nREPEAT\n  X = 0\n  REPEAT\n    X = X + 1\n  UNTIL X = 30000\n  N = N + 1\nUNTIL N = 100\nSTOP\n",
     "local n = 0\n"
     "repeat\n  local x = 0\n  repeat x = x + 1 until x == 30000\n  n = n + 1\nuntil n == 100\n"
     "check = n\n",
     30000.0 * 100, {{0, 100}, {1, 30000}}, 100},
    {"mixed",
     "K = 0\nS = 0\nB$ = \"abcdef\"\n"
     "REPEAT\n"
     "  N = 0\n"
     "  REPEAT\n"
     "    A$ = B$ + \"gh\"\n"
     "    SUBSTRING C$ A$ 1 3\n"
     "    M = N * 7 % 13\n"
     "    IF M > 6\n"
     "      S = S + 1\n"
     "    ENDIF\n"
     "    E = _ERROR\n"
     "    N = N + 1\n"
     "  UNTIL N = 4000\n"
     "  K = K + 1\n"
     "UNTIL K = 15\n"
     "STOP\n",
     "local k, s = 0, 0\n"
     "local b = \"abcdef\"\n"
     "local sys = {error = 0}\n"
     "local a, c, e\n"
     "repeat\n"
     "  local n = 0\n"
     "  repeat\n"
     "    a = b .. \"gh\"\n"
     "    c = string.sub(a, 2, 4)\n"
     "    local m = n * 7 % 13\n"
     "    if m > 6 then s = s + 1 end\n"
     "    e = sys.error\n"
     "    n = n + 1\n"
     "  until n == 4000\n"
     "  k = k + 1\n"
     "until k == 15\n"
     "check = s\n",
     4000.0 * 15, {{0, 15}, {1, 27690}}, 27690},
};

class QuietOutput : public kx::compiler::CompilerOutput {
 public:
  void write(std::string_view) override {}
  void new_line() override {}
};

ProcedureImage compile(const Workload& w) {
  QuietOutput out;
  auto r = kx::compiler::compile_procedure(w.kxl, {}, out);
  if (r.errors != 0) {
    std::fprintf(stderr, "vm_vs_lua: %s did not compile\n", w.name);
    std::exit(1);
  }
  return r.image;
}

double cpu_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Vm {
  explicit Vm(const Workload& w) : work(w), image(compile(w)) {}
  const Workload& work;
  pc::Machine machine;
  Runtime rt{machine, place_data_block(machine)};
  ProcedureImage image;
  // One run of the whole procedure; returns the CPU nanoseconds spent in it.
  double run() {
    rt.run_request(image, nullptr);  // returns at the start-up wait
    const double t0 = cpu_ns();
    rt.wake(0);  // runs to STOP
    const double t1 = cpu_ns();
    for (auto [var, value] : work.expect)
      if (rt.number(var) != value) {
        std::fprintf(stderr, "vm_vs_lua: %s left variable %d = %d, not %d\n", work.name, var, rt.number(var),
                     value);
        std::exit(1);
      }
    return t1 - t0;
  }
};

void BM_Kx(benchmark::State& state, const Workload* w) {
  Vm vm(*w);
  for (auto _ : state) benchmark::DoNotOptimize(vm.run());
  state.SetItemsProcessed(std::int64_t(double(state.iterations()) * w->iterations));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One Lua run of the workload: CPU nanoseconds of its loop, and the value
// it checks.  Negative when Lua did not run.
double lua_run(const Workload& w, const std::string& path, long& check) {
  std::ofstream(path) << "local t0 = os.clock()\n"
                      << w.lua << "local t1 = os.clock()\n"
                      << "print(string.format(\"%.0f %d\", (t1 - t0) * 1e9, check))\n";
  double ns = -1;
  if (FILE* p = ::popen(("lua5.4 " + path).c_str(), "r")) {
    char line[96];
    if (std::fgets(line, sizeof line, p) && std::sscanf(line, "%lf %ld", &ns, &check) != 2) ns = -1;
    ::pclose(p);
  }
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  // --workload=NAME: compare only that workload (after the benchmarks).
  std::string only;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).rfind("--workload=", 0) == 0) {
      only = argv[i] + 11;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  for (const Workload& w : kWorkloads)
    benchmark::RegisterBenchmark((std::string("BM_Kx/") + w.name).c_str(), BM_Kx, &w)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("vm_vs_lua: build %s\n", KX_BUILD_FLAGS);
  const std::string path = "/tmp/kx_vm_vs_lua_" + std::to_string(::getpid()) + ".lua";
  int status = 0;
  for (const Workload& w : kWorkloads) {
    if (!only.empty() && only != w.name) continue;
    Vm vm(w);
    vm.run();  // warm up
    std::vector<double> kx, lua;
    long lua_check = 0;
    for (int i = 0; i < kRuns; ++i) {
      kx.push_back(vm.run());
      const double ns = lua_run(w, path, lua_check);
      if (ns < 0) {
        std::fprintf(stderr, "vm_vs_lua: lua5.4 did not run (scripts/setup.sh installs it)\n");
        return 1;
      }
      lua.push_back(ns);
    }
    if (lua_check != w.lua_check) {
      std::fprintf(stderr, "vm_vs_lua: %s: Lua computed %ld\n", w.name, lua_check);
      status = 1;
    }
    const double a = median(kx) / w.iterations, b = median(lua) / w.iterations;
    std::printf("vm_vs_lua: workload=%s kx_ns_per_iter=%.3f lua_ns_per_iter=%.3f ratio=%.3f\n", w.name, a, b, a / b);
  }
  std::remove(path.c_str());
  return status;
}
