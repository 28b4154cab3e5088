#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/task_status.h"
#include "compiler/compiler.h"
#include "compiler/diagnostics.h"
#include "compiler/source_file.h"
#include "host/host_paths.h"
#include "host/keyscript.h"
#include "host/machine_log.h"
#include "host/printer_file.h"
#include "host/run_session.h"
#include "host/recording.h"
#include "host/screenshot.h"
#include "host/terminal_pc.h"
#include "host/task_watch.h"
#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/cp437.h"
#include "pc/headless.h"
#include "pc/host_file.h"
#include "pc/shell/command.h"

namespace kx::host {

namespace {

namespace fs = std::filesystem;

// The 8.3 name the image takes on drive C:.
std::string dos_name(const fs::path& p) {
  std::string stem = p.stem().string();
  std::string out;
  for (char c : stem) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '_' || c == '-') out.push_back(char(std::toupper(u)));
    if (out.size() == 8) break;
  }
  return out.empty() ? std::string("PROC") : out;
}

// What the drive folder holds, to tell afterwards which files were written.
using DriveState = std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>>;
DriveState drive_state(const fs::path& drive) {
  DriveState st;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(drive, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    st[fs::relative(it->path(), drive, ec).string()] = {it->file_size(ec), it->last_write_time(ec)};
  }
  return st;
}
std::string dos_path(const std::string& rel) {
  std::string s = "C:\\" + rel;
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

std::string seconds_text(double s) { return fmt::format("{:.1f} s", s); }

}  // namespace

const char* const kRunExitHelp =
    "Exit status: 0 the procedure ended; 1 a key script's `until` timed out; 2 bad usage, a file that\n"
    "cannot be read or an --app that does not start; 3 still running at the time limit (--for), the\n"
    "procedure or the key script; 4 no procedure started (INKIT found the image corrupt, or it did not\n"
    "load); 5 compile errors.";

RunOutcome run_procedure(const RunOptions& o, std::ostream& err, const std::string& cmd) {
  RunOutcome res;
  if (!(o.seconds >= 0)) {
    err << cmd << ": --for needs a number of seconds\n";
    return res.code = kUsage, res;
  }
  const std::string drive = o.drive.empty() ? std::string("kxdrive") : o.drive;
  if (!kx::host::prepare_drive(cmd, drive, err) || !kx::host::check_floppy(cmd, o.floppy, err))
    return res.code = kUsage, res;
  std::string source, why;
  if (!pc::read_host_file(o.file, source, why)) {
    err << fmt::format("{}: cannot read {}: {}\n", cmd, pc::quote_controls(o.file), why);
    return res.code = kUsage, res;
  }
  const fs::path src(o.file);
  std::string ext = src.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  std::vector<std::uint8_t> kxc(source.begin(), source.end());
  if (ext == ".KXL") {
    const kx::compiler::LoadedSource text = kx::compiler::load_kxl_source(kx::host::kxl_text_from_host(source));
    bool colour = false;
    kx::compiler::parse_colour_choice(o.colour, 2, colour);
    kx::compiler::DiagnosticPrinter diag(err, o.file, text.text, colour);
    kx::compiler::CompileResult r = kx::compiler::compile_procedure(text.text, {}, diag);
    if (r.status != kx::compiler::CompileResult::Status::Accepted || r.errors) {
      err << fmt::format("{}: {}: {} error{}, nothing run\n", cmd, pc::quote_controls(o.file), r.errors,
                         r.errors == 1 ? "" : "s");
      return res.code = kCompileError, res;
    }
    kxc = kx::compiler::kxc_file_bytes(r.image);
  }
  // An image compiled here is one INKIT takes (the compiler's areas are far
  // smaller than INKIT's buffer): if it has not started by the end, the time
  // ran out first.  A .KXC from elsewhere INKIT may refuse (its lengths
  // promise more than the file holds, or more than its buffer).
  const bool image_compiled = ext == ".KXL";

  std::string script;
  if (!o.keys.empty() && !kx::host::read_key_script_file(cmd, o.keys, script, err)) return res.code = kUsage, res;
  std::vector<kx::KeyAction> actions;
  std::string error;
  if (!kx::parse_key_script(script, actions, error)) {
    err << cmd << ": " << pc::quote_controls(o.keys) << ":" << error << "\n";
    return res.code = kUsage, res;
  }

  const std::string name = dos_name(src);
  const fs::path target = fs::path(drive) / (name + ".KXC");
  std::error_code ec;
  if (!fs::exists(target) || !fs::equivalent(target, src, ec)) {
    std::string before, unused;
    const bool existed = pc::read_host_file(target.string(), before, unused);
    if (existed && before != std::string(kxc.begin(), kxc.end()))
      err << fmt::format("{}: C:\\{}.KXC replaced by the image of {}\n", cmd, name, pc::quote_controls(o.file));
    if (!pc::write_host_file(target.string(), {reinterpret_cast<const char*>(kxc.data()), kxc.size()}, why)) {
      err << fmt::format("{}: cannot write {}: {}\n", cmd, pc::quote_controls(target.string()), why);
      return res.code = kUsage, res;
    }
  }
  const DriveState before = drive_state(drive);

  pc::dos::DosConfig cfg;
  cfg.drive_c = drive;
  cfg.floppy_a = o.floppy;
  if (o.drive_limit) cfg.drive_limit = *o.drive_limit;
  std::string tail = " " + name;
  for (const auto& a : o.args) tail += " " + a;
  const std::string app = o.app.empty() ? std::string("COMMAND") : o.app;

  // Declared before the machine: its sampling events point at it.
  kx::host::CastRecorder recorder;
  if (!o.record.empty() && !recorder.open(o.record, cmd + " " + o.file, error)) {
    err << cmd << ": " << error << "\n";
    return res.code = kUsage, res;
  }
  kx::host::PrinterFile printer;  // outlives the machine, whose printer writes into it
  if (!o.printer.empty() && !printer.open(o.printer, error)) {
    err << cmd << ": " << error << "\n";
    return res.code = kUsage, res;
  }
  pc::PcConfig board;
  board.monochrome = o.mono;
  board.start_ticks = start_ticks(o, std::nullopt);  // headless: a fixed start unless --time
  if (!pc::board_layout(o.board, board.pic_layout)) {
    err << cmd << ": --board " << o.board << ": at, xt or tri\n";
    return res.code = kUsage, res;
  }
  pc::Headless h(board);
  if (printer.is_open()) printer.connect(h.pc());
  h.key_interval = o.key_interval;
  h.machine().program_time_scale = o.program_time_scale;
  std::unique_ptr<pc::dos::Dos> dos;
  h.pc().config.disk_ready = [&cfg](std::uint8_t d) {
    if (d >= 0x80) return d == 0x80;
    return d == 0 && !cfg.floppy_a.empty();
  };
  h.pc().on_restart([&dos] { dos.reset(); });
  auto task = [&h] { return kx::host::read_task_status(h.machine(), kx::common::kDefaultBaseVector); };
  // What AUTOEXEC.BAT would run, as the first program; it ends when the
  // application does.  Whether INKIT handed the runtime an image shows in
  // the runtime's count of run requests.
  bool inkit_done = false, started = false;
  std::uint16_t app_error = 0;  // the DOS error of starting the application
  pc::dos::NativeProgram starter{"KXRUN", "COM", 0x100, [&](pc::dos::Process& p) {
                                   p.exec("IRQBASE", "");
                                   p.exec("XRUNKIT", "");
                                   const std::uint16_t runs = task().runs;
                                   p.exec("INKIT", tail);
                                   inkit_done = true;
                                   started = task().resident && task().runs != runs;
                                   app_error = p.exec(app, "");
                                   // What the shell says when a batch line names no program.
                                   if (app_error) p.print("Bad command or file name\r\n");
                                   return 0;
                                 }};
  h.boot([&](pc::Pc& p) {
    dos.reset();
    dos = std::make_unique<pc::dos::Dos>(p.machine, cfg);
    pc::shell::add_command(dos->catalogue());
    for (const auto& prog : pc::dos::standard_programs()) dos->catalogue().add(prog);
    dos->catalogue().add(starter);
    dos->boot("KXRUN");
    for (;;) p.machine.idle();
  });

  // The procedure's end is looked for every few hundredths of a virtual
  // second, so the summary can say when it came.
  const std::uint64_t slice = pc::seconds_to_cycles(0.05);
  double ended_at = -1;
  std::function<void()> watch = [&] {
    if (ended_at < 0 && started && task().state != kx::common::task_status::kRunning) ended_at = h.seconds();
    if (ended_at < 0) h.machine().schedule(h.machine().now() + slice, watch);
  };
  h.machine().schedule(h.machine().now() + slice, watch);
  if (recorder.is_open()) recorder.follow(h);
  int script_rc = kx::run_key_script(h, actions, error, o.seconds);
  if ((script_rc == kx::kScriptDone || script_rc == kx::kScriptCutOff) && h.seconds() < o.seconds)
    h.run_until(o.seconds);
  res.screen = h.screen_lines();
  std::string png_error;
  bool png_ok = recorder.close(png_error) && printer.flush(png_error);
  if (png_ok && !o.png.empty()) {
    kx::host::ScreenModel m;
    kx::host::read_screen(h.pc(), m);
    png_ok = kx::host::save_screenshot(m, o.png, png_error);
  }

  // Files the run wrote on the drive.
  std::vector<std::string> written;
  for (const auto& [rel, st] : drive_state(drive)) {
    auto it = before.find(rel);
    if (it == before.end() || it->second != st) {
      written.push_back(dos_path(rel));
      res.written.push_back(fs::path(rel).generic_string());
    }
  }
  std::string files = written.empty() ? "no file written" : "wrote ";
  for (size_t i = 0; i < written.size(); ++i) files += (i ? ", " : "") + written[i];

  int rc;
  std::string what;
  if (script_rc == kx::kScriptUntilFailed || script_rc == kx::kScriptShotFailed) {
    rc = script_rc == kx::kScriptUntilFailed ? kUntilFailed : kUsage;
    what = "key script failed: " + error;
  } else if (!png_ok) {
    rc = kUsage;
    what = png_error;
  } else if (app_error) {
    rc = kUsage;
    what = fmt::format("--app {} did not start (DOS error {}{})", app, app_error,
                       app_error == pc::dos::err::file_not_found ? ": no such program" : "");
  } else if (!started && !inkit_done && image_compiled) {
    rc = kStillRunning;
    what = fmt::format("still running at the time limit of {}: INKIT had not yet handed the procedure over",
                       seconds_text(o.seconds));
  } else if (!started) {
    rc = kNotStarted;
    what = !inkit_done ? "no procedure started: INKIT did not finish (see its message on the screen)"
                       : "no procedure started (INKIT could not hand it to the runtime)";
  } else if (ended_at < 0) {
    rc = kStillRunning;
    what = fmt::format("still running at the time limit of {}", seconds_text(o.seconds));
  } else if (script_rc == kx::kScriptCutOff) {
    rc = kStillRunning;
    what = fmt::format("the procedure ended at {}, but {}", seconds_text(ended_at), error);
  } else {
    rc = kEnded;
    what = fmt::format("the procedure ended at {}", seconds_text(ended_at));
  }
  res.code = rc;
  kx::host::print_machine_log(cmd, h.machine(), err);
  res.summary = fmt::format("{}; ran {} virtual; {}", what, seconds_text(h.seconds()), files);
  // The boot program first: an interrupt hook may have taken it into DOS.
  h.pc().power_off();
  dos.reset();
  return res;
}

}  // namespace kx::host
