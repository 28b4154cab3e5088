// The editor on the headless PC with a full program text (16,000 bytes):
//   BM_ReplaceAll   one replace-all without confirmation (Shift+F6, options
//                   NG) over the whole text, 2,000 matches;
//   BM_Keystroke    one keystroke at a time (type a letter, Backspace, PgDn,
//                   PgUp in turn), each followed by the redraw that the
//                   editor makes when no further key is waiting.
// Host time is what Google Benchmark reports; the counters give the virtual
// time the machine spent per keystroke (the screen's retrace-synchronised
// writes cost virtual time), to compare with one timer tick (54,925 us).
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>

#include "common/library.h"
#include "pc/headless.h"
#include "workbench/editor/editor.h"

namespace {

using kx::workbench::EditDescriptor;

constexpr uint16_t kDs = 0x6000, kRect = 0, kText = 0x100;
constexpr double kTickUs = 1e6 * 65536.0 / double(pc::kPitHz);

struct Host : kx::workbench::EditorHost {
  kx::common::Library* lib = nullptr;
  kx::common::ConsoleWindow box{};
  std::string_view program_header() const override { return ";\r\n"; }
  void recorder_reset() override {}
  void prompt_box_open(int top) override {
    box = {{2, 69, 6, int16_t(top)}, 6, int16_t(top)};
    kx::common::console_set_window(*lib, &box);
  }
  void dialog_closed() override {}
  uint8_t choose_colour(uint8_t c) override { return c; }
};

// A full text: lines of 78 letters with an "a" every eighth byte.
std::string full_text() {
  std::string t;
  while (t.size() + 80 <= 16000) {
    for (int i = 0; i < 78; ++i) t.push_back(i % 8 == 0 ? 'a' : char('b' + i % 20));
    t += "\r\n";
  }
  return t;
}

// The editor on its own board, reading keys from a list through INT 16 as
// soon as they are given; the time a blocking read starts is when the
// previous key has been handled.
class Bench {
 public:
  pc::Headless h;
  Host host;
  EditDescriptor d{};
  std::unique_ptr<kx::common::Library> lib;
  std::deque<uint16_t> keys;
  bool waiting = false;
  bool done = false;
  bool ready = false;  // the text and the descriptor are in place
  uint64_t wait_started = 0, key_given = 0;

  explicit Bench(const std::string& text) {
    h.boot([this](pc::Pc& p) {
      lib = std::make_unique<kx::common::Library>(p.machine, kx::common::LibraryConfig{{0x5000, 0}, 0});
      host.lib = lib.get();
      p.machine.set_vector(0x16, p.machine.add_firmware_native([this](pc::Machine& m, pc::Regs& r) {
        // The library's key reader polls AH 01 until a key is there:
        // the first empty poll after a key is where the editor waits.
        if (r.ah == 0 && !keys.empty()) {
          key_given = m.now();
          waiting = false;
          r.ax = keys.front();
          keys.pop_front();
        } else if (r.ah == 1 || r.ah == 0) {
          if (keys.empty() && !waiting) {
            wait_started = m.now();
            waiting = true;
          }
          r.set_zero(keys.empty());
          if (!keys.empty()) r.ax = keys.front();
        } else {
          r.ax = 0;
        }
      }));
      while (!ready) p.machine.idle();
      kx::workbench::edit_text(*lib, kDs, d, host);
      done = true;
      for (;;) p.machine.idle();
    });
    h.run_for(0.01);
    pc::Memory& mem = h.mem();
    for (size_t i = 0; i < text.size(); ++i) mem.write8(pc::FarPtr{kDs, uint16_t(kText + i)}, uint8_t(text[i]));
    mem.write8(pc::FarPtr{kDs, uint16_t(kText + text.size())}, 0);
    pc::FarPtr rect{kDs, kRect};
    mem.write16(rect, 24);
    mem.write16(rect + 2, 79);
    d.text = kText;
    d.window = kRect;
    d.text_attr = 0x0700;
    d.capacity = 16000;
    d.current_line = 100;
    d.top_line = 90;
    ready = true;
  }
  // Gives the keys and runs until the editor waits for the next one (or
  // has left).
  void strike(std::initializer_list<uint16_t> ks) {
    for (uint16_t k : ks) keys.push_back(k);
    do h.run_for(0.0005);
    while (!done && !(waiting && keys.empty()));
  }
};

void BM_ReplaceAll(benchmark::State& state) {
  const std::string text = full_text();
  double virtual_us = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Bench b(text);
    b.strike({});
    b.strike({0x5900, 'a', '\r', 'b', '\r', 'n', 'g'});  // Shift+F6 a Enter b Enter N G
    state.ResumeTiming();
    uint64_t t0 = b.h.machine().now();
    b.strike({'\r'});
    virtual_us += 1e6 * pc::cycles_to_seconds(b.h.machine().now() - t0);
    state.PauseTiming();
    if (b.h.mem().read8(pc::FarPtr{kDs, kText}) != 'b') {
      state.SkipWithError("nothing was replaced");
      break;
    }
    b.strike({0x011B});
    state.ResumeTiming();
  }
  state.counters["virtual_ms"] = benchmark::Counter(virtual_us / 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond);

// Arg 0: a letter and Backspace in turn (the current line and the status
// line are drawn); Arg 1: PgDn and PgUp in turn (the whole window).
void BM_Keystroke(benchmark::State& state) {
  Bench b(full_text().substr(0, 15990));
  b.strike({});
  const uint16_t typing[] = {0x2D78, 0x0E08}, paging[] = {0x5100, 0x4900};
  const uint16_t* cycle = state.range(0) ? paging : typing;
  size_t i = 0;
  double sum_us = 0, max_us = 0;
  for (auto _ : state) {
    b.strike({cycle[i++ % 2]});
    double us = 1e6 * pc::cycles_to_seconds(b.wait_started - b.key_given);
    sum_us += us;
    max_us = std::max(max_us, us);
  }
  state.counters["virtual_us"] = benchmark::Counter(sum_us, benchmark::Counter::kAvgIterations);
  state.counters["virtual_max_us"] = max_us;
  state.counters["tick_us"] = kTickUs;
}
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
