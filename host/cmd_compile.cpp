// kx compile FILE [-o OUT] [--list] [--print] [--debug]
#include "compiler/cmd_compile.h"
#include "host/command.h"
#include "pc/cp437.h"
#include "pc/host_file.h"

namespace {
const kx::CommandRegistrar kCompile{kx::Command{[](CLI::App& app, int& exit_code) {
  kx::compiler::add_compile_command(app, exit_code, {pc::read_host_file, pc::write_host_file, pc::quote_controls});
}}};
}  // namespace
