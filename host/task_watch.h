// The resident runtime's task as seen from outside the machine: whether the
// runtime is resident, how many procedures it has been handed and whether
// the current one has ended.  Read from emulated memory only, where the
// runtime publishes it (common/task_status.h).
#pragma once

#include <cstdint>

namespace pc {
class Machine;
}

namespace kx::host {

struct TaskStatus {
  bool resident = false;  // the runtime's signature stands before its API entry
  std::uint8_t state = 0; // common::task_status::State
  std::uint16_t runs = 0; // run requests taken since installation
};

TaskStatus read_task_status(const pc::Machine& m, std::uint8_t base_vector);

}  // namespace kx::host
