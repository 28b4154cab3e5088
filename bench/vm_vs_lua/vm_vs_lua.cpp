// The interpreter against Lua 5.4 on the same counting loop:
//
//   N = 0                       local n = 0
//   REPEAT                      repeat
//     X = 0                       local x = 0
//     REPEAT                      repeat x = x + 1 until x == 30000
//       X + 1                     n = n + 1
//     UNTIL X = 30000           until n == 100
//     N + 1
//   UNTIL N = 100
//
// The procedure is compiled from its KXL source.  Lua runs as a subprocess in the
// same run; both sides time only the loop, several times, and the medians
// are compared.  Last line: vm_vs_lua: kx_ns_per_iter=A lua_ns_per_iter=B ratio=R
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "pc/machine.h"
#include "runtime/runtime.h"

namespace {

using namespace kx::runtime;

constexpr int kInner = 30000, kOuter = 100;
constexpr double kIterations = double(kInner) * kOuter;
constexpr int kRuns = 9;

// The loop as KXL source, compiled by the compiler: the same instructions
// a user's procedure gets (ADD, COMPARE and a JUMP back with the negated
// mask). STOP ends it before the closing SUSPEND the compiler adds.
constexpr const char* kLoopSource =
    "N = 0\n"
    "REPEAT\n"
    "  X = 0\n"
    "  REPEAT\n"
    "    X + 1\n"
    "  UNTIL X = 30000\n"
    "  N + 1\n"
    "UNTIL N = 100\n"
    "STOP\n";

class QuietOutput : public kx::compiler::CompilerOutput {
 public:
  void write(std::string_view) override {}
  void new_line() override {}
};

ProcedureImage loop_image() {
  QuietOutput out;
  auto r = kx::compiler::compile_procedure(kLoopSource, {}, out);
  if (r.errors != 0) {
    std::fprintf(stderr, "vm_vs_lua: the loop did not compile\n");
    std::exit(1);
  }
  return {r.image.code, r.image.strings};
}

struct Vm {
  pc::Machine machine;
  Runtime rt{machine, place_data_block(machine)};
  ProcedureImage image = loop_image();
  // One run of the whole loop; returns nanoseconds spent in it.
  double run() {
    rt.run_request(image, nullptr);  // returns at the start-up wait
    const auto t0 = std::chrono::steady_clock::now();
    rt.wake(0);  // runs to STOP
    const auto t1 = std::chrono::steady_clock::now();
    if (rt.number(0) != kOuter || rt.number(1) != kInner) {
      std::fprintf(stderr, "vm_vs_lua: the procedure computed N=%d X=%d\n", rt.number(0), rt.number(1));
      std::exit(1);
    }
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
  }
};

void BM_KxCountingLoop(benchmark::State& state) {
  Vm vm;
  for (auto _ : state) benchmark::DoNotOptimize(vm.run());
  state.SetItemsProcessed(std::int64_t(state.iterations() * kIterations));
}
BENCHMARK(BM_KxCountingLoop)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char* kLuaLoop = R"(
local runs = tonumber(arg[1]) or 7
for r = 1, runs do
  local t0 = os.clock()
  local n = 0
  repeat
    local x = 0
    repeat x = x + 1 until x == 30000
    n = n + 1
  until n == 100
  local t1 = os.clock()
  print(string.format("%.0f", (t1 - t0) * 1e9))
end
)";

std::vector<double> lua_runs() {
  const std::string path = "/tmp/kx_vm_vs_lua_" + std::to_string(::getpid()) + ".lua";
  std::ofstream(path) << kLuaLoop;
  std::vector<double> ns;
  const std::string cmd = "lua5.4 " + path + " " + std::to_string(kRuns);
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char line[64];
    while (std::fgets(line, sizeof line, p)) ns.push_back(std::stod(line));
    ::pclose(p);
  }
  std::remove(path.c_str());
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  Vm vm;
  vm.run();  // warm up
  std::vector<double> kx;
  for (int i = 0; i < kRuns; ++i) kx.push_back(vm.run());
  const std::vector<double> lua = lua_runs();
  if (lua.empty()) {
    std::fprintf(stderr, "vm_vs_lua: lua5.4 did not run (scripts/setup.sh installs it)\n");
    return 1;
  }
  const double a = median(kx) / kIterations, b = median(lua) / kIterations;
  std::printf("vm_vs_lua: kx_ns_per_iter=%.3f lua_ns_per_iter=%.3f ratio=%.3f\n", a, b, a / b);
  return 0;
}
