#include "pc/shell/system.h"

#include "pc/shell/command.h"

namespace pc::shell {

DosSystem::DosSystem(Pc& pc, dos::DosConfig cfg) : pc_(pc), cfg_(std::move(cfg)) {
  // The BIOS verify answers for the disks DOS has: C: (0x80) always, the
  // floppies when a folder is in them.
  pc_.config.disk_ready = [this](uint8_t d) {
    if (d >= 0x80) return d == 0x80;
    if (d == 0) return !cfg_.floppy_a.empty();
    if (d == 1) return !cfg_.floppy_b.empty();
    return false;
  };
  pc_.on_restart([this] { dos_.reset(); });
}

DosSystem::~DosSystem() { dos_.reset(); }

Pc::BootFn DosSystem::boot_program() {
  return [this](Pc& p) {
    dos_.reset();
    dos_ = std::make_unique<dos::Dos>(p.machine, cfg_);
    add_command(dos_->catalogue());
    for (const auto& prog : dos::standard_programs()) dos_->catalogue().add(prog);
    for (const auto& prog : programs) dos_->catalogue().add(prog);
    dos_->boot("COMMAND", " /P");
    // The permanent shell never ends; if it does, the machine just idles.
    for (;;) p.machine.idle();
  };
}

std::vector<std::string> DosSystem::resident_programs() const {
  std::vector<std::string> out;
  if (!dos_) return out;
  for (uint16_t psp : dos_->resident_programs())
    if (const dos::NativeProgram* p = dos_->program_of(psp)) out.push_back(p->name);
  return out;
}

}  // namespace pc::shell
