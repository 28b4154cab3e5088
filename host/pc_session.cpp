#include "host/pc_session.h"

#include <fmt/format.h>

#include <ctime>
#include <ostream>

#include "host/host_paths.h"
#include "host/keyscript.h"
#include "host/machine_log.h"
#include "host/printer_file.h"
#include "host/recording.h"
#include "host/screenshot.h"
#include "host/terminal_pc.h"
#include "pc/headless.h"
#include "pc/cp437.h"
#include "pc/host_file.h"
#include "pc/shell/system.h"

namespace kx {

namespace {
pc::dos::DosConfig dos_config(const PcOptions& opt) {
  pc::dos::DosConfig cfg;
  cfg.drive_c = opt.drive.empty() ? "kxdrive" : opt.drive;
  cfg.floppy_a = opt.floppy;
  if (opt.drive_limit) cfg.drive_limit = *opt.drive_limit;
  return cfg;
}
}  // namespace

pc::PcConfig pc_config(const PcOptions& opt, std::optional<std::uint32_t> host_time) {
  pc::PcConfig cfg;
  cfg.monochrome = opt.mono;
  pc::board_layout(opt.board, cfg.pic_layout);  // the option's check allows only known names
  cfg.start_ticks = start_ticks(opt, host_time);
  return cfg;
}

std::uint32_t host_time_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

int run_pc_headless(const PcOptions& opt, const std::string& script, std::string& screen, std::string& error,
                    std::ostream& notes) {
  std::vector<KeyAction> actions;
  if (!parse_key_script(script, actions, error)) {
    error = (opt.keys.empty() ? std::string("keys") : opt.keys) + ":" + error;
    return 2;
  }
  kx::host::CastRecorder recorder;  // outlives the machine, whose events point at it
  if (!opt.record.empty() && !recorder.open(opt.record, "kx pc", error)) return 2;
  kx::host::PrinterFile printer;  // outlives the machine, whose printer writes into it
  if (!opt.printer.empty() && !printer.open(opt.printer, error)) return 2;
  pc::Headless h(pc_config(opt, std::nullopt));
  if (printer.is_open()) printer.connect(h.pc());
  pc::shell::DosSystem sys(h.pc(), dos_config(opt));  // goes before the machine
  h.boot(sys.boot_program());
  if (recorder.is_open()) recorder.follow(h);
  int rc = run_key_script(h, actions, error);
  if (rc == 0 && h.seconds() < opt.seconds) h.run_until(opt.seconds);
  kx::host::print_machine_log("kx pc", h.machine(), notes);
  std::string wav_error;
  if (!opt.wav.empty() && !kx::host::write_pc_wav(h.pc(), opt.wav, wav_error)) {
    error = wav_error;
    rc = 2;
  }
  if (!recorder.close(error)) rc = 2;
  if (!printer.flush(error)) rc = 2;
  if (!opt.png.empty()) {
    kx::host::ScreenModel m;
    kx::host::read_screen(h.pc(), m);
    std::string png_error;
    if (!kx::host::save_screenshot(m, opt.png, png_error)) {
      error = png_error;
      rc = 2;
    }
  }
  std::string text;
  for (const auto& line : h.screen_lines()) {
    text += line;
    text += '\n';
  }
  screen = std::move(text);
  return rc;
}

int run_pc(const PcOptions& opt, std::ostream& out, std::ostream& err) {
  if (!(opt.seconds >= 0)) {
    err << "kx pc: --for needs a number of seconds\n";
    return 2;
  }
  if (!kx::host::prepare_drive("kx pc", opt.drive.empty() ? "kxdrive" : opt.drive, err) ||
      !kx::host::check_floppy("kx pc", opt.floppy, err))
    return 2;
  if (!opt.headless) {
    if (!opt.keys.empty() || !opt.png.empty()) {
      err << (opt.keys.empty() ? "kx pc: --png needs --headless (in the terminal Ctrl-] p takes a picture)\n"
                               : "kx pc: --keys needs --headless\n");
      return 2;
    }
    std::string error;
    // A recording that cannot be written is refused before the terminal is taken.
    if (!opt.record.empty()) {
      kx::host::CastRecorder probe;
      if (!probe.open(opt.record, "kx pc", error)) {
        err << "kx pc: " << error << "\n";
        return 2;
      }
      probe.discard();
    }
    kx::host::PrinterFile printer;
    if (!opt.printer.empty() && !printer.open(opt.printer, error)) {
      err << "kx pc: " << error << "\n";
      return 2;
    }
    // As a PC reads its clock chip at boot, the time of day starts at the host's.
    pc::Pc machine(pc_config(opt, host_time_of_day()));
    if (printer.is_open()) printer.connect(machine);
    pc::shell::DosSystem sys(machine, dos_config(opt));
    machine.set_boot(sys.boot_program());
    kx::host::TerminalOptions topt;
    topt.wav = opt.wav;
    topt.drive = opt.drive.empty() ? "kxdrive" : opt.drive;
    topt.record = opt.record;
    const int rc = kx::host::run_terminal(machine, topt, [&sys] { return sys.resident_programs(); });
    // The terminal is the user's again: the notes go after the session.
    kx::host::print_machine_log("kx pc", machine.machine, err);
    return rc;
  }
  std::string script;
  if (!opt.keys.empty() && !kx::host::read_key_script_file("kx pc", opt.keys, script, err)) return 2;
  std::string screen, error;
  int rc = run_pc_headless(opt, script, screen, error, err);
  if (rc == 2) {
    err << "kx pc: " << error << "\n";
    return 2;
  }
  out << screen;
  if (rc == 1) err << "kx pc: " << error << "\n";
  return rc;
}

}  // namespace kx
