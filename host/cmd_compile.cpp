// kx compile FILE [-o OUT] [--list] [--print] [--debug]
#include "compiler/cmd_compile.h"
#include "host/command.h"

namespace {
const kx::CommandRegistrar kCompile{kx::Command{[](CLI::App& app, int& exit_code) {
  kx::compiler::add_compile_command(app, exit_code);
}}};
}  // namespace
