// The status line's list of resident modules, read from DOS: which of the
// five programs are still in memory.  Header-only so the front-end library
// need not link DOS.
#pragma once

#include <string>
#include <vector>

#include "host/terminal_pc.h"
#include "pc/dos/dos.h"

namespace kx::host {

inline ResidentFn resident_from_dos(pc::dos::Dos& dos) {
  return [&dos] {
    static constexpr const char* kModules[] = {"IRQBASE", "XRUNKIT", "XTUTRIX", "INKIT", "KXHELP"};
    std::vector<std::string> out;
    std::vector<uint16_t> live = dos.live_programs();
    for (const char* name : kModules) {
      for (uint16_t psp : live) {
        const pc::dos::NativeProgram* p = dos.program_of(psp);
        if (p && p->name == name) {
          out.push_back(name);
          break;
        }
      }
    }
    return out;
  };
}

}  // namespace kx::host
