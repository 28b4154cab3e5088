// `kx run FILE [ARG...] [--keys SCRIPT] [--for SECONDS] [--app PROGRAM]
//  [--drive DIR] [--floppy DIR] [--png FILE] [--record FILE]`: a procedure on
// the headless PC (host/run_session.h).  The final screen goes to standard
// output as `kx pc --headless` prints it, and one line on standard error
// says what happened; the exit status says it to scripts.
#include <iostream>
#include <memory>

#include "host/command.h"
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
  kx::add_drive_option(sub, opt);
  sub->add_option("--color", opt->colour, "Colour in compile errors: never, auto or always")
      ->check(CLI::IsMember({"never", "auto", "always"}));
  sub->add_option("--png", opt->png, "Write the final screen to FILE as a PNG picture")->type_name("FILE");
  kx::add_machine_options(sub, opt);
  sub->add_option("--record", opt->record, "Record the session to FILE.cast (asciicast v2, virtual time)")
      ->type_name("FILE");
  sub->footer(kx::host::kRunExitHelp);
  sub->callback([opt, &exit_code] { exit_code = run(*opt, std::cout, std::cerr); });
}}};

}  // namespace
