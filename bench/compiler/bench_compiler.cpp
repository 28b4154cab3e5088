// Time to compile a full program text: 16,000 bytes of KXL, the most the
// workbench holds, written to make the compiler work hard per byte
// (expressions with parentheses over many variables, blocks, key names,
// distinct strings, forward jumps), yet small enough in code and strings to
// compile to the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "compiler/compiler.h"

namespace {

class NullOutput : public kx::compiler::CompilerOutput {
 public:
  void write(std::string_view t) override { bytes += t.size(); }
  void new_line() override { ++bytes; }
  size_t bytes = 0;
};

std::string worst_case_program() {
  std::string p;
  int n = 0;
  while (true) {
    std::string v = std::to_string(n % 10);
    std::string block;
    block += fmt::format("L{0}: A{1} = (B{1} + C{1}) * (D{1} - 3) / (E{1} % 7) + F{1}\r\n", n, v);
    block += "IF A" + v + " >= B" + v + " GOTO L" + std::to_string(n + 1) + "\r\n";
    block += "TYPE \"{Ctrl A}{Home}x" + std::to_string(n) + "{Enter}\" S" + v + "$(2)\r\n";
    block += "X$ = \"ab\" + Y$ + Z$ ; comment\r\nWAIT UNTIL WINDOW 1 CONTAINS \"OK\"\r\n";
    if (p.size() + block.size() > 15980) break;
    p += block;
    ++n;
  }
  p += fmt::format("L{}:\r\n", n);
  while (p.size() < 15998) p += ";";
  p += "\r\n";
  return p;
}

void BM_CompileWorstCase(benchmark::State& state) {
  const std::string program = worst_case_program();
  kx::compiler::CompileSettings settings;
  settings.listing.debug = state.range(0) != 0;
  int errors = 0;
  size_t code = 0;
  for (auto _ : state) {
    NullOutput out;
    auto r = kx::compiler::compile_procedure(program, settings, out);
    errors = r.errors;
    code = r.image.code.size();
    benchmark::DoNotOptimize(r.image.code.data());
  }
  state.counters["source_bytes"] = static_cast<double>(program.size());
  state.counters["code_bytes"] = static_cast<double>(code);
  state.counters["errors"] = errors;
  if (errors) state.SkipWithError("the benchmark program must compile cleanly");
}
BENCHMARK(BM_CompileWorstCase)->Arg(0)->Arg(1)->ArgName("debug")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
