// Whether HOST may start programs of the host, and which.  Running host
// commands is the point of HOST, but a procedure file from somewhere must
// not start them by surprise: the user turns it on for one kx process with
// --allow-host, optionally naming the only commands allowed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace kx::hostpty {

struct HostPolicy {
  bool allowed = false;
  // Empty: any command.  Otherwise COMMAND must be one of these, exactly as
  // typed after HOST (a name found on PATH, or a path).
  std::vector<std::string> commands;
};

// The policy of this kx process; the command line sets it before the PC
// starts.
HostPolicy& host_policy();

// Why `command` may not run, or "" when it may.
std::string refusal(const HostPolicy& policy, std::string_view command);

// "--allow-host" (any command) or "--allow-host=NAME,NAME" on a subcommand
// that starts the PC; the option's help says HOST runs in real time.
void add_allow_host_option(CLI::App* sub);

// Splits a command tail into an argument vector: blanks separate words,
// double quotes group them (the quotes themselves are dropped).  No shell
// ever sees the words.
std::vector<std::string> split_arguments(std::string_view tail);

}  // namespace kx::hostpty
