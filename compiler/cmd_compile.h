// `kx compile FILE [-o OUT] [--list] [--print] [--debug] [--verbose] [--color=WHEN]`.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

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
  bool verbose = false;    // the console output: statistics, errors, the continue question
  bool colour = false;     // colour in the diagnostics
};

// How the command reaches host files and the terminal.  kx hands in the
// host layer's helpers: whole-file reads of regular files only, writes
// through a temporary file renamed over the name (never through a link),
// and control characters quoted before a name or a text goes into a
// message.
struct HostAccess {
  std::function<bool(const std::string& path, std::string& bytes, std::string& error)> read;
  std::function<bool(const std::string& path, std::string_view bytes, std::string& error)> write;
  std::function<std::string(std::string_view text)> quote;
};

// Compiles FILE.  Every error and warning goes to `err` as
// "FILE:LINE:COL: error: TEXT" with the source line and a caret, then a
// one-line summary.  The compiler's console output (what the workbench's
// window shows: statistics, the listing, the continue question answered
// "no") goes to `out` only with --verbose or a listing option.
// Returns 0 clean, 1 compile errors, 2 usage or unreadable file.
int cmd_compile(const CompileCommandOptions& options, std::ostream& out, std::ostream& err, const HostAccess& host);

// Registers the subcommand on the kx command line; the callback runs
// cmd_compile on standard output and stores its exit status in `status`.
void add_compile_command(CLI::App& app, int& status, HostAccess host);

}  // namespace kx::compiler
