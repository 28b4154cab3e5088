// `kx pc [--headless] [--keys SCRIPT] [--for SECONDS] [--drive DIR] [--floppy DIR] [--wav FILE] [--board at|xt|tri] [--adapter colour|mono] [--printer FILE] [--time HH:MM[:SS]]`
#include <iostream>
#include <memory>

#include "host/command.h"
#include "host/keydecode.h"
#include "host/pc_session.h"

namespace {

kx::CommandRegistrar reg{{[](CLI::App& app, int& exit_code) {
  auto opt = std::make_shared<kx::PcOptions>();
  CLI::App* sub = app.add_subcommand("pc", "Boot the substitute PC with DOS and the shell");
  sub->add_flag("--headless", opt->headless, "Fast virtual time, keys from --keys, final screen to stdout");
  sub->add_option("--keys", opt->keys, "Key script file (type, key, press, release, wait, until, shot)")
      ->type_name("FILE");
  sub->add_option("--for", opt->seconds, "Virtual seconds to run when headless (default 10)")
      ->check(kx::kSecondsCheck);
  kx::add_drive_option(sub, opt);
  sub->add_option("--wav", opt->wav, "Write what the PC speaker played to FILE as WAV when kx pc ends")
      ->type_name("FILE");
  sub->add_option("--png", opt->png, "Headless: write the final screen to FILE as a PNG picture")->type_name("FILE");
  kx::add_machine_options(sub, opt);
  sub->add_option("--record", opt->record, "Record the session to FILE.cast (asciicast v2)")->type_name("FILE");
  sub->footer(std::string("Keys a plain terminal cannot send, in the terminal: ") + kx::host::kPrefixHelp);
  sub->callback([opt, &exit_code] { exit_code = kx::run_pc(*opt, std::cout, std::cerr); });
}}};

}  // namespace
