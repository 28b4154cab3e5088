// Sessions with the workbench resident: XTUTRIX started from AUTOEXEC.BAT
// after IRQBASE and XRUNKIT, keys given as key scripts, and the program
// text read back through the workbench's mailbox at base + 9.
#pragma once

#include <string>
#include <vector>

#include "host/keyscript.h"
#include "tests/e2e/e2e.h"
#include "workbench/program_text.h"
#include "workbench/resident.h"

namespace kxe2e {

inline const std::vector<std::string> kWithWorkbench = {"IRQBASE", "XRUNKIT", "XTUTRIX"};

class WorkbenchSession : public Session {
 public:
  explicit WorkbenchSession(const std::string& name, std::vector<std::string> autoexec = kWithWorkbench)
      : Session(name, options(std::move(autoexec))) {}
  WorkbenchSession(const std::string& name, Options o) : Session(name, std::move(o)) {}

  // Runs a key script; false (with the reason in `error`) when an `until` failed.
  bool keys(const std::string& script) {
    std::vector<kx::KeyAction> actions;
    if (!kx::parse_key_script(script, actions, error)) return false;
    return kx::run_key_script(h, actions, error) == 0;
  }
  // The main menu of the first, transient run.
  bool ready() { return keys("until \"Hit space to resume\" 20\nwait 0.2"); }
  // From the first main menu to the DOS prompt with a tap of the left
  // Shift key as the attention key.
  bool resident() {
    return ready() && keys("key space\nuntil ATTENTION 5\nwait 0.5\nkey lshift\nuntil \"C:\\\\>\" 5\nwait 0.5");
  }
  bool popup() { return keys("key lshift\nuntil \"Hit space to resume\" 5\nwait 0.3"); }

  std::size_t speaker_log_size() const { return h.speaker_log().size(); }
  int rows_showing(const std::string& t) const {
    int n = 0;
    for (int r = 0; r < 25; ++r) n += h.row(r).find(t) != std::string::npos;
    return n;
  }

  // The program text behind the mailbox (empty when the vector is clear).
  std::string text() {
    const pc::FarPtr mailbox = h.machine().get_vector(0x80 + 9);
    if (mailbox.seg == 0 && mailbox.off == 0) return {};
    const uint16_t n = h.mem().read16(mailbox);
    std::string s(n, '\0');
    h.mem().read_block(mailbox + 2, s.data(), n);
    return s;
  }
  // The lines recorded after the program header.
  std::vector<std::string> recorded() {
    std::string t = text();
    const std::string header = std::string(kx::workbench::kProgramHeader) + "\r\n";
    if (t.compare(0, header.size(), header) == 0) t.erase(0, header.size());
    std::vector<std::string> out;
    for (std::size_t at = 0; at < t.size();) {
      std::size_t e = t.find("\r\n", at);
      if (e == std::string::npos) e = t.size();
      out.push_back(t.substr(at, e - at));
      at = e + 2;
    }
    return out;
  }

  std::string error;

 private:
  static Options options(std::vector<std::string> autoexec) {
    Options o;
    o.autoexec = std::move(autoexec);
    return o;
  }
};

}  // namespace kxe2e
