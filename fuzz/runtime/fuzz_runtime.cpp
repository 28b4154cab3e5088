// Random procedure images through the whole runtime: run request, start-up,
// the interpreter loop for a bounded number of instructions, DO of further
// files (the same bytes again), RESTART, SUSPEND wake-ups.  Whatever the
// bytes, the runtime must stay inside its data block and never crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "runtime/runtime.h"

namespace {

using namespace kx::runtime;

struct Host : RuntimeHost {
  std::vector<std::uint8_t> file;
  int reads = 0;
  std::optional<std::vector<std::uint8_t>> read_file(const std::string&) override {
    if (++reads > 8) return std::nullopt;
    return file;
  }
};

constexpr std::uint64_t kInstructionBudget = 20000;
constexpr int kWakeUps = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A whole board, powered on afresh for every input: the runtime's screen
  // and keyboard services need the adapter, timer and BIOS to behave.
  pc::Pc board;
  board.power_on();
  pc::Machine* machine = &board.machine;
  Host host;
  host.file.assign(data, data + size);

  // The input is a .KXC file when it parses as one, else raw code bytes
  // whose first two bytes pick a split into code and strings.
  ProcedureImage image;
  KxcResult r = parse_kxc(host.file);
  if (r.status == KxcStatus::Ok) {
    image = std::move(r.image);
  } else {
    const std::size_t split = size >= 2 ? (data[0] | (data[1] << 8)) % (size + 1) : size;
    image.code.assign(data, data + split);
    image.strings.assign(data + split, data + size);
  }
  std::vector<std::string> params{"C:\\FUZZ\\", "FUZZ", "arg1", "arg2"};

  // ACCEPT and a menu's selection wait for keys without yielding: a key
  // comes every fifth of a virtual second, Enter and Esc by turns, so they
  // end instead of waiting (an hour of virtual time, seconds of host time)
  // for a key that never comes.
  struct Feeder {
    pc::Pc* board;
    int n = 0;
    void operator()() {
      static constexpr std::uint8_t kKeys[] = {0x1C, 0x01};  // Enter, Esc
      const std::uint8_t key = kKeys[n++ % 2];
      const std::uint64_t now = board->machine.now();
      board->keyboard.queue(key, now);
      board->keyboard.queue(std::uint8_t(key | 0x80), now + pc::kPitHz / 100);
      board->machine.schedule(now + pc::kPitHz / 5, *this);
    }
  };
  machine->schedule(machine->now() + pc::kPitHz / 5, Feeder{&board});

  Runtime rt(*machine, place_data_block(*machine), &host);
  rt.set_instruction_budget(kInstructionBudget);
  // A procedure may POKE the vector table or reprogram the timer and so
  // wedge the machine it runs on; the machine then stops the run with a
  // MachineError (a restart with Reboot) instead of hanging -- both are
  // controlled outcomes, not faults of the runtime.
  try {
    if (rt.run_request(image, &params) != RunStatus::Started) return 0;
    // Instructions can cost much virtual time each (a RESTART over a
    // screen read and written cell by cell in step with the retrace when
    // _SNOW is on, and RESTART clears a stop request): after ten virtual
    // seconds the machine gives up, as it does on a wedged machine.
    machine->schedule(machine->now() + 10 * pc::kPitHz,
                      [] { throw pc::MachineError("the input's ten virtual seconds are up"); });
    for (int i = 0; i < kWakeUps && rt.task_alive(); ++i) rt.wake(std::int16_t(i % 3 == 2 ? -1 : 0));
  } catch (const pc::MachineError&) {
  } catch (const pc::Reboot&) {
  }
  return 0;
}
