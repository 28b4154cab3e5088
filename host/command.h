// Subcommands of `kx` register themselves: each host/cmd_*.cpp defines one
// static Command, so adding a subcommand never touches main.cpp.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "host/hostpty/policy.h"
#include "host/machine_options.h"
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

// --time HH:MM[:SS] (24-hour): seconds after midnight, none when malformed.
inline std::optional<std::uint32_t> parse_time_of_day(const std::string& s) {
  unsigned h = 0, m = 0, sec = 0;
  char end = 0;
  int n = std::sscanf(s.c_str(), "%2u:%2u:%2u%c", &h, &m, &sec, &end);
  if (n == 2) n = std::sscanf(s.c_str(), "%2u:%2u%c", &h, &m, &end) == 2 ? 3 : 0;
  if (n != 3 || h > 23 || m > 59 || sec > 59) return std::nullopt;
  return h * 3600 + m * 60 + sec;
}
inline const CLI::Validator kTimeOfDayCheck(
    [](std::string& s) -> std::string { return parse_time_of_day(s) ? std::string() : "needs a time HH:MM or HH:MM:SS"; },
    "HH:MM[:SS]");

// Drive C: for the commands that take it from the user (`kx pc`, `kx run`).
template <class Opt>
void add_drive_option(CLI::App* sub, const std::shared_ptr<Opt>& opt) {
  sub->add_option("--drive", opt->drive, "Host folder of drive C: (default kxdrive/, created on first use)");
}

// The machine's other options (MachineOptions, which Opt derives from) and
// --allow-host: the same for every command that boots a PC.
template <class Opt>
void add_machine_options(CLI::App* sub, const std::shared_ptr<Opt>& opt) {
  static_assert(std::is_base_of_v<MachineOptions, Opt>);
  sub->add_option("--floppy", opt->floppy, "Host folder in drive A: (default: no disk)");
  sub->add_option("--drive-limit", opt->drive_limit,
                  "Room for files on each drive, e.g. 500M or 2G (default 1G; 0: no limit); more is a full disk")
      ->transform(CLI::AsSizeValue(false))
      ->type_name("SIZE");
  sub->add_option("--board", opt->board,
                  "Interrupt controllers: at (master and slave, the default), xt (one), tri (a third at 0x7C)")
      ->check(CLI::IsMember({"at", "xt", "tri"}));
  sub->add_option_function<std::string>(
         "--adapter", [opt](const std::string& a) { opt->mono = a == "mono"; },
         "Display adapter: colour (B800, the default) or mono (B000, ports 0x3B4/0x3BA)")
      ->check(CLI::IsMember({"colour", "mono"}));
  sub->add_option("--printer", opt->printer, "Append what the printer (LPT1, PRN) prints to FILE; without it the printer is off line")
      ->type_name("FILE");
  sub->add_option_function<std::string>(
         "--time", [opt](const std::string& t) { opt->start_time = parse_time_of_day(t); },
         "The clock's time of day at power-on (default: 0:00 headless, the host's time in the terminal)")
      ->check(kTimeOfDayCheck)
      ->type_name("HH:MM[:SS]");
  hostpty::add_allow_host_option(sub);
}

struct CommandRegistrar {
  explicit CommandRegistrar(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace kx
