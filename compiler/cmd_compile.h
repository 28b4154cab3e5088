// `kx compile FILE [-o OUT] [--list] [--print] [--debug]`.
#pragma once

#include <iosfwd>
#include <string>

namespace CLI {
class App;
}

namespace kx::compiler {

struct CompileCommandOptions {
  std::string file;
  std::string output;  // empty: FILE with the extension .KXC
  bool list = false;
  bool print = false;
  bool debug = false;
};

// Compiles FILE: the compiler's own output to `out` as the console window
// would show it, every error to `err` as "FILE:LINE: error: TEXT".
// Returns 0 clean, 1 compile errors, 2 usage or unreadable file.
int cmd_compile(const CompileCommandOptions& options, std::ostream& out, std::ostream& err);

// Registers the subcommand on the kx command line; the callback runs
// cmd_compile on standard output and stores its exit status in `status`.
void add_compile_command(CLI::App& app, int& status);

}  // namespace kx::compiler
