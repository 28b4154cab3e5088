// `kx programs`: the native programs this build puts in the catalogue, one
// NAME.EXT a line.  The drive seeding script asks it which resident modules
// AUTOEXEC.BAT can load.
#include <cstdio>

#include "host/command.h"
#include "pc/dos/catalogue.h"

namespace {
kx::CommandRegistrar reg{{[](CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("programs", "List the native programs in the DOS program catalogue");
  cmd->callback([&exit_code] {
    for (const auto& p : pc::dos::standard_programs()) std::printf("%s.%s\n", p.name.c_str(), p.extension.c_str());
    exit_code = 0;
  });
}}};
}  // namespace
