// kx compile FILE [-o OUT] [--list] [--print] [--debug]
#include "compiler/cmd_compile.h"
#include "host/command.h"
#include "host/host_paths.h"
#include "pc/cp437.h"
#include "pc/host_file.h"

namespace {
const kx::CommandRegistrar kCompile{kx::Command{[](CLI::App& app, int& exit_code) {
  auto read_source = [](const std::string& path, std::string& bytes, std::string& error) {
    if (!pc::read_host_file(path, bytes, error)) return false;
    bytes = kx::host::kxl_text_from_host(std::move(bytes));
    return true;
  };
  kx::compiler::add_compile_command(app, exit_code, {read_source, pc::write_host_file, pc::quote_controls});
}}};
}  // namespace
