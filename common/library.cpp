#include "common/library.h"

namespace kx::common {

Library::Library(pc::Machine& machine, LibraryConfig cfg) : m(machine), config(cfg) {
  picker.handles.fill(-1);
  // The library's own entries, reachable by far address from other modules
  // (the help viewer reads keys through key_service) and from DOS (the
  // break handlers once installed).
  m.add_native(area_at(area::key_service_entry), [this](pc::Machine&, pc::Regs& r) { key_service(*this, r); });
  m.add_native(area_at(area::break_entry), [this](pc::Machine&, pc::Regs& r) { ctrl_break_handler(*this, r); });
  m.add_native(area_at(area::crit_entry), [this](pc::Machine&, pc::Regs& r) { critical_error_handler(*this, r); });
}

Library::~Library() {
  m.remove_native(area_at(area::key_service_entry));
  m.remove_native(area_at(area::break_entry));
  m.remove_native(area_at(area::crit_entry));
}

}  // namespace kx::common
