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
// The procedure is assembled by hand as the compiler emits it (ADD, COMPARE
// and a JUMP back with the negated mask).  Lua runs as a subprocess in the
// same run; both sides time only the loop, several times, and the medians
// are compared.  Last line: vm_vs_lua: kx_ns_per_iter=A lua_ns_per_iter=B ratio=R
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "runtime/opcodes.h"
#include "runtime/runtime.h"

namespace {

using namespace kx::runtime;

constexpr int kInner = 30000, kOuter = 100;
constexpr double kIterations = double(kInner) * kOuter;
constexpr int kRuns = 9;

ProcedureImage loop_image() {
  std::vector<std::uint8_t> c{0};
  auto w = [&](int v) {
    c.push_back(std::uint8_t(v));
    c.push_back(std::uint8_t(unsigned(v) >> 8));
  };
  auto op2 = [&](kx::Opcode op, std::uint8_t flags, int a, int b) {
    c.push_back(kx::op_byte(op));
    c.push_back(flags);
    w(a);
    w(b);
  };
  auto jump = [&](std::uint8_t mask, int to) {
    c.push_back(kx::op_byte(kx::Opcode::JUMP));
    c.push_back(mask);
    w(to);
  };
  const int N = 0, X = 1;
  const std::uint8_t var_num = 0x31;  // numeric variable <- numeric constant
  op2(kx::Opcode::LET, var_num, N, 0);
  const int outer = int(c.size());
  op2(kx::Opcode::LET, var_num, X, 0);
  const int inner = int(c.size());
  op2(kx::Opcode::ADD, var_num, X, 1);
  op2(kx::Opcode::COMPARE, var_num, X, kInner);
  jump(kx::mask::negate(kx::mask::eq), inner);
  op2(kx::Opcode::ADD, var_num, N, 1);
  op2(kx::Opcode::COMPARE, var_num, N, kOuter);
  jump(kx::mask::negate(kx::mask::eq), outer);
  c.push_back(kx::op_byte(kx::Opcode::STOP));
  c.push_back(kx::kCallFlags);
  return {c, {}};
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
