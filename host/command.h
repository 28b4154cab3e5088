// Subcommands of `kx` register themselves: each host/cmd_*.cpp defines one
// static Command, so adding a subcommand never touches main.cpp.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

#include "pc/machine.h"

namespace kx {

struct Command {
  // Adds the subcommand (options, callback) to the application.  The
  // callback stores its exit code through `exit_code`.
  std::function<void(CLI::App& app, int& exit_code)> install;
};

std::vector<Command>& commands();

// --for and the like: a finite number of virtual seconds from 0 up to
// pc::kMaxRunSeconds (CLI::Range would let NaN through).
inline const CLI::Validator kSecondsCheck(
    [](std::string& s) -> std::string {
      double v = 0;
      if (!CLI::detail::lexical_cast(s, v)) return {};  // not a number: the conversion says so
      if (!(v >= 0 && v <= pc::kMaxRunSeconds))
        return "needs a number of seconds from 0 to " + std::to_string(long(pc::kMaxRunSeconds));
      return {};
    },
    "SECONDS");

struct CommandRegistrar {
  explicit CommandRegistrar(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace kx
