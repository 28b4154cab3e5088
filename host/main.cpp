// kx: the host command line.  Each subcommand lives in a file of its own
// and registers itself here.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "host/version.h"

int main(int argc, char** argv) {
  CLI::App app{"kx — keyboard-and-screen automation on a substitute text-mode PC", "kx"};
  app.set_version_flag("--version", std::string("kx ") + kx::kVersion);
  app.require_subcommand(0, 1);
  CLI11_PARSE(app, argc, argv);
  if (argc == 1) {
    std::fputs(app.help().c_str(), stdout);
  }
  return 0;
}
