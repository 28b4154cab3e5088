// Subcommands of `kx` register themselves: each host/cmd_*.cpp defines one
// static Command, so adding a subcommand never touches main.cpp.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace kx {

struct Command {
  // Adds the subcommand (options, callback) to the application.  The
  // callback stores its exit code through `exit_code`.
  std::function<void(CLI::App& app, int& exit_code)> install;
};

std::vector<Command>& commands();

struct CommandRegistrar {
  explicit CommandRegistrar(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace kx
