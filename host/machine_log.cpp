#include "host/machine_log.h"

#include <ostream>

#include "pc/machine.h"

namespace kx::host {

void print_machine_log(const std::string& cmd, const pc::Machine& m, std::ostream& err) {
  for (const std::string& note : m.log()) err << cmd << ": " << note << "\n";
}

}  // namespace kx::host
