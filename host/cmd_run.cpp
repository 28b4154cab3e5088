// `kx run FILE [ARG...] [--keys SCRIPT] [--for SECONDS] [--app PROGRAM]
//  [--drive DIR] [--floppy DIR] [--png FILE] [--record FILE]`: a procedure on
// the headless PC (host/run_session.h).  The final screen goes to standard
// output as `kx pc --headless` prints it, and one line on standard error
// says what happened; the exit status says it to scripts.
#include <iostream>
#include <memory>

#include "host/command.h"
#include "host/hostpty/policy.h"
#include "host/run_session.h"

namespace {

using kx::host::RunOptions;

int run(const RunOptions& o, std::ostream& out, std::ostream& err) {
  const kx::host::RunOutcome r = kx::host::run_procedure(o, err);
  for (const auto& line : r.screen) out << line << '\n';
  if (!r.summary.empty()) err << "kx run: " << r.summary << "\n";
  return r.code;
}

kx::CommandRegistrar reg{{[](CLI::App& app, int& exit_code) {
  auto opt = std::make_shared<RunOptions>();
  CLI::App* sub = app.add_subcommand("run", "Run a procedure on the headless PC with the resident modules");
  sub->add_option("file", opt->file, "Procedure: a .KXL source (compiled first) or a .KXC file")->required();
  sub->add_option("args", opt->args, "Arguments handed to the procedure");
  sub->add_option("--keys", opt->keys, "Key script file (type, key, press, release, wait, until, shot)")
      ->type_name("FILE");
  sub->add_option("--for", opt->seconds, "Virtual seconds to run (default 10)")
      ->check(kx::kSecondsCheck);
  sub->add_option("--app", opt->app, "Program started after the procedure (default: the shell)");
  sub->add_option("--drive", opt->drive, "Host folder of drive C: (default kxdrive/, created on first use)");
  sub->add_option("--floppy", opt->floppy, "Host folder in drive A: (default: no disk)");
  sub->add_option("--drive-limit", opt->drive_limit,
                  "Room for files on each drive, e.g. 500M or 2G (default 1G; 0: no limit); more is a full disk")
      ->transform(CLI::AsSizeValue(false))
      ->type_name("SIZE");
  sub->add_option("--color", opt->colour, "Colour in compile errors: never, auto or always")
      ->check(CLI::IsMember({"never", "auto", "always"}));
  sub->add_option("--png", opt->png, "Write the final screen to FILE as a PNG picture")->type_name("FILE");
  sub->add_option("--board", opt->board,
                  "Interrupt controllers: at (master and slave, the default), xt (one), tri (a third at 0x7C)")
      ->check(CLI::IsMember({"at", "xt", "tri"}));
  sub->add_option_function<std::string>(
         "--adapter", [opt](const std::string& a) { opt->mono = a == "mono"; },
         "Display adapter: colour (B800, the default) or mono (B000, ports 0x3B4/0x3BA)")
      ->check(CLI::IsMember({"colour", "mono"}));
  sub->add_option("--printer", opt->printer, "Append what the printer (LPT1, PRN) prints to FILE; without it the printer is off line")
      ->type_name("FILE");
  sub->add_option("--record", opt->record, "Record the session to FILE.cast (asciicast v2, virtual time)")
      ->type_name("FILE");
  kx::hostpty::add_allow_host_option(sub);
  sub->footer(kx::host::kRunExitHelp);
  sub->callback([opt, &exit_code] { exit_code = run(*opt, std::cout, std::cerr); });
}}};

}  // namespace
