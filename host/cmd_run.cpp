// `kx run FILE [ARG...] [--keys SCRIPT] [--for SECONDS] [--app PROGRAM]
//  [--drive DIR] [--floppy DIR]`: a procedure on the headless PC.  A .KXL
// file is compiled first; the compiled image goes onto drive C: as
// NAME.KXC.  The machine boots in fast time and runs what an AUTOEXEC.BAT
// would: IRQBASE, XRUNKIT, INKIT NAME ARG..., then the application (the
// shell by default).  After SECONDS virtual seconds the final screen goes
// to standard output as `kx pc --headless` prints it.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "host/command.h"
#include "host/keyscript.h"
#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/headless.h"
#include "pc/shell/command.h"

namespace {

namespace fs = std::filesystem;

struct RunOptions {
  std::string file;
  std::vector<std::string> args;
  std::string keys;
  double seconds = 10;
  std::string app;
  std::string drive = "kxdrive";
  std::string floppy;
};

bool read_all(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  out = ss.str();
  return true;
}

// Compiler messages as `kx compile` reports them on standard error.
class ErrorsOnly : public kx::compiler::CompilerOutput {
 public:
  ErrorsOnly(std::ostream& err, std::string file) : err_(err), file_(std::move(file)) {}
  void write(std::string_view) override {}
  void new_line() override {}
  void diagnostic(kx::compiler::Severity s, int line, std::string_view text) override {
    err_ << fmt::format("{}:{}: {}: {}\n", file_, line, s == kx::compiler::Severity::Error ? "error" : "warning",
                        text);
  }

 private:
  std::ostream& err_;
  std::string file_;
};

// The 8.3 name the image takes on drive C:.
std::string dos_name(const fs::path& p) {
  std::string stem = p.stem().string();
  std::string out;
  for (char c : stem) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '_' || c == '-') out.push_back(char(std::toupper(u)));
    if (out.size() == 8) break;
  }
  return out.empty() ? std::string("PROC") : out;
}

int run(const RunOptions& o, std::ostream& out, std::ostream& err) {
  if (!(o.seconds >= 0)) {
    err << "kx run: --for needs a number of seconds\n";
    return 2;
  }
  std::string source;
  if (!read_all(o.file, source)) {
    err << fmt::format("kx run: cannot read {}: {}\n", o.file, std::strerror(errno));
    return 2;
  }
  const fs::path src(o.file);
  std::string ext = src.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  std::vector<std::uint8_t> kxc(source.begin(), source.end());
  if (ext == ".KXL") {
    ErrorsOnly diag(err, o.file);
    kx::compiler::CompileResult r = kx::compiler::compile_procedure(source, {}, diag);
    if (r.status != kx::compiler::CompileResult::Status::Accepted || r.errors) {
      err << fmt::format("kx run: {}: {} error(s)\n", o.file, r.errors);
      return 2;
    }
    kxc = kx::compiler::kxc_file_bytes(r.image);
  }

  std::string script;
  if (!o.keys.empty() && !read_all(o.keys, script)) {
    err << fmt::format("kx run: cannot read {}: {}\n", o.keys, std::strerror(errno));
    return 2;
  }
  std::vector<kx::KeyAction> actions;
  std::string error;
  if (!kx::parse_key_script(script, actions, error)) {
    err << "kx run: " << o.keys << ":" << error << "\n";
    return 2;
  }

  const std::string drive = o.drive.empty() ? std::string("kxdrive") : o.drive;
  std::error_code ec;
  fs::create_directories(drive, ec);
  const std::string name = dos_name(src);
  const fs::path target = fs::path(drive) / (name + ".KXC");
  if (!fs::exists(target) || !fs::equivalent(target, src, ec)) {
    std::ofstream f(target, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(kxc.data()), std::streamsize(kxc.size()));
    if (!f) {
      err << fmt::format("kx run: cannot write {}\n", target.string());
      return 2;
    }
  }

  pc::dos::DosConfig cfg;
  cfg.drive_c = drive;
  cfg.floppy_a = o.floppy;
  std::string tail = " " + name;
  for (const auto& a : o.args) tail += " " + a;
  const std::string app = o.app.empty() ? std::string("COMMAND") : o.app;

  pc::Headless h;
  std::unique_ptr<pc::dos::Dos> dos;
  h.pc().config.disk_ready = [&cfg](std::uint8_t d) {
    if (d >= 0x80) return d == 0x80;
    return d == 0 && !cfg.floppy_a.empty();
  };
  h.pc().on_restart([&dos] { dos.reset(); });
  // What AUTOEXEC.BAT would run, as the first program; it ends when the
  // application does.
  pc::dos::NativeProgram starter{"KXRUN", "COM", 0x100, [&](pc::dos::Process& p) {
                                   p.exec("IRQBASE", "");
                                   p.exec("XRUNKIT", "");
                                   p.exec("INKIT", tail);
                                   p.exec(app, "");
                                   return 0;
                                 }};
  h.boot([&](pc::Pc& p) {
    dos.reset();
    dos = std::make_unique<pc::dos::Dos>(p.machine, cfg);
    pc::shell::add_command(dos->catalogue());
    for (const auto& prog : pc::dos::standard_programs()) dos->catalogue().add(prog);
    dos->catalogue().add(starter);
    dos->boot("KXRUN");
    for (;;) p.machine.idle();
  });
  int rc = kx::run_key_script(h, actions, error);
  if (rc == 0 && h.seconds() < o.seconds) h.run_until(o.seconds);
  for (const auto& line : h.screen_lines()) out << line << '\n';
  if (rc == 1) err << "kx run: " << error << "\n";
  dos.reset();
  return rc;
}

kx::CommandRegistrar reg{{[](CLI::App& app, int& exit_code) {
  auto opt = std::make_shared<RunOptions>();
  CLI::App* sub = app.add_subcommand("run", "Run a procedure on the headless PC with the resident modules");
  sub->add_option("file", opt->file, "Procedure: a .KXL source (compiled first) or a .KXC file")->required();
  sub->add_option("args", opt->args, "Arguments handed to the procedure");
  sub->add_option("--keys", opt->keys, "Key script (type, key, press, release, wait, until)");
  sub->add_option("--for", opt->seconds, "Virtual seconds to run (default 10)");
  sub->add_option("--app", opt->app, "Program started after the procedure (default: the shell)");
  sub->add_option("--drive", opt->drive, "Host folder of drive C: (default kxdrive/, created on first use)");
  sub->add_option("--floppy", opt->floppy, "Host folder in drive A: (default: no disk)");
  sub->callback([opt, &exit_code] { exit_code = run(*opt, std::cout, std::cerr); });
}}};

}  // namespace
