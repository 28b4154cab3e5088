// kx: the host command line.  Subcommands live in host/cmd_*.cpp and
// register themselves (host/command.h).
#include <cstdio>
#include <string>

#include "host/command.h"
#include "host/version.h"
#include "pc/cp437.h"
#include "pc/machine.h"

namespace kx {
std::vector<Command>& commands() {
  static std::vector<Command> list;
  return list;
}
}  // namespace kx

namespace {

// "kx" or "kx SUBCOMMAND": the name every error line of that command starts with.
std::string command_name(const CLI::App& app) {
  std::string name = "kx";
  for (const CLI::App* sub : app.get_subcommands()) name += " " + sub->get_name();
  return name;
}

// Usage errors read as every other kx error: one line with the command's
// name, then where the usage is described.
std::string usage_error(const CLI::App* app, const CLI::Error& e) {
  const std::string name = command_name(*app);
  return name + ": " + e.what() + "\n" + name + ": see '" + name + " --help'\n";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kx: keyboard-and-screen automation on a substitute text-mode PC", "kx"};
  app.set_version_flag("-V,--version", std::string("kx ") + kx::kVersion);
  app.require_subcommand(0, 1);
  app.failure_message(usage_error);
  app.footer("Run 'kx help COMMAND' (or 'kx COMMAND --help') for the options of one command.");
  int exit_code = 0;
  for (auto& c : kx::commands()) c.install(app, exit_code);

  // `kx help [COMMAND]`: the help text users of command-line tools look for.
  std::string topic;
  CLI::App* help = app.add_subcommand("help", "Show the help of kx or of one COMMAND");
  help->add_option("command", topic, "A kx command");
  help->callback([&] {
    if (topic.empty()) {
      // app.help() would show the help of the command being run: `help`.
      std::fputs(app.get_formatter()->make_help(&app, "kx", CLI::AppFormatMode::Normal).c_str(), stdout);
      return;
    }
    for (CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == topic && sub != help) {
        std::fputs(sub->help("kx").c_str(), stdout);
        return;
      }
    }
    std::fprintf(stderr, "kx help: no command '%s' (see 'kx help')\n", topic.c_str());
    exit_code = 2;
  });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion&) {
    std::printf("kx %s\n", kx::kVersion);
    return 0;
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    // Usage errors are exit 2 throughout kx; --help and --version are 0.
    return rc == 0 ? 0 : 2;
  } catch (const pc::MachineError& e) {
    // The substitute PC gave up (software wedged it beyond repair): one
    // line, quoted, instead of an abort.
    std::fprintf(stderr, "kx: the PC stopped: %s\n", pc::quote_controls(e.what()).c_str());
    return 1;
  }
  if (app.get_subcommands().empty()) std::fputs(app.help().c_str(), stdout);
  return exit_code;
}
