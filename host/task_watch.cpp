#include "host/task_watch.h"

#include <cstring>

#include "common/config.h"
#include "common/signature.h"
#include "common/task_status.h"
#include "pc/machine.h"

namespace kx::host {

TaskStatus read_task_status(const pc::Machine& m, std::uint8_t base_vector) {
  TaskStatus st;
  const pc::FarPtr entry = m.get_vector(std::uint8_t(base_vector + common::vec::runtime));
  if (entry.off < common::kSignatureSize) return st;
  char sig[common::kSignatureSize];
  m.mem.read_block(pc::FarPtr{entry.seg, std::uint16_t(entry.off - common::kSignatureSize)}, sig, sizeof sig);
  if (std::memcmp(sig, common::kSignatureText, sizeof sig) != 0) return st;
  st.resident = true;
  st.state = m.mem.read8(pc::FarPtr{entry.seg, common::task_status::kState});
  st.runs = m.mem.read16(pc::FarPtr{entry.seg, common::task_status::kRuns});
  return st;
}

}  // namespace kx::host
