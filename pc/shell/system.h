// DOS and the shell on a substitute PC: the boot program that starts DOS on
// the machine and COMMAND /P on DOS, the floppy drives' answer to the BIOS
// disk verify, and a fresh DOS on every restart.
//
//   pc::Headless h;
//   pc::shell::DosSystem sys(h.pc(), cfg);   // destroyed before h
//   h.boot(sys.boot_program());
#pragma once

#include <memory>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/pc.h"

namespace pc::shell {

class DosSystem {
 public:
  DosSystem(Pc& pc, dos::DosConfig cfg);
  ~DosSystem();
  DosSystem(const DosSystem&) = delete;
  DosSystem& operator=(const DosSystem&) = delete;

  // Programs every DOS this system starts gets, after COMMAND and the
  // programs registered with dos::ProgramRegistration.
  std::vector<dos::NativeProgram> programs;

  // The boot program for Pc::set_boot or Headless::boot.
  Pc::BootFn boot_program();
  // The DOS of the current boot; null before the machine has booted.
  dos::Dos* dos() { return dos_.get(); }
  // Names of the programs that stay resident, oldest first.
  std::vector<std::string> resident_programs() const;

 private:
  Pc& pc_;
  dos::DosConfig cfg_;
  std::unique_ptr<dos::Dos> dos_;
};

}  // namespace pc::shell
