// kx: the host command line.  Subcommands live in host/cmd_*.cpp and
// register themselves (host/command.h).
#include <cstdio>
#include <string>

#include "host/command.h"
#include "host/version.h"

namespace kx {
std::vector<Command>& commands() {
  static std::vector<Command> list;
  return list;
}
}  // namespace kx

int main(int argc, char** argv) {
  CLI::App app{"kx: keyboard-and-screen automation on a substitute text-mode PC", "kx"};
  app.set_version_flag("--version", std::string("kx ") + kx::kVersion);
  app.require_subcommand(0, 1);
  int exit_code = 0;
  for (auto& c : kx::commands()) c.install(app, exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    // Usage errors are exit 2 throughout kx; --help and --version are 0.
    return rc == 0 ? 0 : 2;
  }
  if (app.get_subcommands().empty()) std::fputs(app.help().c_str(), stdout);
  return exit_code;
}
