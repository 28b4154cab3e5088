#include "compiler/cmd_compile.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <iostream>
#include <iterator>
#include <memory>

#include "compiler/compiler.h"
#include "compiler/diagnostics.h"
#include "compiler/limits.h"
#include "compiler/source_file.h"

namespace kx::compiler {
namespace {

// Standard output as the console: no pagination, no pause, the continue
// question answered "no". Bells are not sent to the terminal.
class StreamOutput : public CompilerOutput {
 public:
  explicit StreamOutput(std::ostream& out) : out_(out) {}
  // Attribute escapes (0xFF and the attribute) change colours in the
  // console window; on a terminal they are left out, as are bells.
  void write(std::string_view text) override {
    for (size_t i = 0; i < text.size(); ++i) {
      if (static_cast<uint8_t>(text[i]) == 0xFF) ++i;
      else if (text[i] != '\a') out_.put(text[i]);
    }
  }
  void new_line() override { out_.put('\n'); }
  void progress(std::string_view) override {}
  int continue_answer() override {
    out_ << "N";
    return 'n';
  }

 private:
  std::ostream& out_;
};

std::string default_output(const std::string& file) {
  size_t slash = file.find_last_of('/');
  size_t dot = file.find_last_of('.');
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? file.substr(0, dot) : file;
  return base + ".KXC";
}

}  // namespace

int cmd_compile(const CompileCommandOptions& o, std::ostream& out, std::ostream& err, const HostAccess& host) {
  std::string bytes, why;
  if (!host.read(o.file, bytes, why)) {
    err << fmt::format("kx compile: cannot read {}: {}\n", host.quote(o.file), why);
    return 2;
  }
  // The loader counts the closing Ctrl-Z against the room; the program text
  // itself may hold the full 16,000 bytes.
  LoadedSource src = load_kxl_source(bytes, limits::kProgramText + 1);
  if (!src.complete) {
    err << fmt::format("kx compile: {} is TOO LARGE (a program text holds at most {} bytes)\n", host.quote(o.file),
                       limits::kProgramText);
    return 2;
  }

  CompileSettings settings;
  settings.listing = {o.list, o.print, o.debug};
  StreamOutput console(out);
  const bool show_console = o.verbose || o.list || o.print || o.debug;
  DiagnosticPrinter sink(err, o.file, src.text, o.colour, show_console ? &console : nullptr);
  CompileResult r = compile_procedure(src.text, settings, sink);
  out.flush();
  auto count = [](int n, const char* what) { return fmt::format("{} {}{}", n, what, n == 1 ? "" : "s"); };
  if (r.errors > 0 || r.status != CompileResult::Status::Accepted) {
    err << fmt::format("kx compile: {}: {}, nothing written\n", host.quote(o.file), count(r.errors, "error"));
    return 1;
  }

  const std::string target = o.output.empty() ? default_output(o.file) : o.output;
  std::vector<uint8_t> kxc = kxc_file_bytes(r.image);
  if (!host.write(target, {reinterpret_cast<const char*>(kxc.data()), kxc.size()}, why)) {
    err << fmt::format("kx compile: cannot write {}: {}\n", host.quote(target), why);
    return 2;
  }
  std::string warned = sink.warnings() ? ", " + count(sink.warnings(), "warning") : std::string();
  err << fmt::format("kx compile: {} -> {} ({} bytes of code, {} of strings{})\n", host.quote(o.file), host.quote(target),
                     r.image.code.size(), r.image.strings.size(), warned);
  return 0;
}

void add_compile_command(CLI::App& app, int& status, HostAccess host) {
  auto opts = std::make_shared<CompileCommandOptions>();
  CLI::App* sub = app.add_subcommand("compile", "Compile a KXL procedure into a .KXC file");
  sub->add_option("FILE", opts->file, "KXL source file")->required();
  sub->add_option("-o,--output", opts->output, "output file (default: FILE with the extension .KXC)");
  sub->add_flag("--list", opts->list, "source listing");
  sub->add_flag("--print", opts->print, "listing echoed to the printer");
  sub->add_flag("--debug", opts->debug, "generated code, symbol table and strings");
  sub->add_flag("-v,--verbose", opts->verbose, "the compiler's console output: statistics, errors, the continue question");
  auto colour = std::make_shared<std::string>("auto");
  sub->add_option("--color", *colour, "colour in the diagnostics: never, auto (on a terminal) or always")
      ->check(CLI::IsMember({"never", "auto", "always"}));
  sub->footer("Exit status: 0 compiled, 1 compile errors (nothing written), 2 bad usage or an unreadable file.");
  sub->callback([opts, colour, host, &status]() {
    parse_colour_choice(*colour, 2, opts->colour);
    status = cmd_compile(*opts, std::cout, std::cerr, host);
  });
}

}  // namespace kx::compiler
