// `kx pc [--headless] [--keys SCRIPT] [--for SECONDS] [--drive DIR] [--floppy DIR] [--wav FILE] [--board at|xt|tri] [--adapter colour|mono] [--printer FILE]`
#include <iostream>
#include <memory>

#include "host/command.h"
#include "host/hostpty/policy.h"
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
  sub->add_option("--drive", opt->drive, "Host folder of drive C: (default kxdrive/, created on first use)");
  sub->add_option("--floppy", opt->floppy, "Host folder in drive A: (default: no disk)");
  sub->add_option("--drive-limit", opt->drive_limit,
                  "Room for files on each drive, e.g. 500M or 2G (default 1G; 0: no limit); more is a full disk")
      ->transform(CLI::AsSizeValue(false))
      ->type_name("SIZE");
  sub->add_option("--wav", opt->wav, "Write what the PC speaker played to FILE as WAV when kx pc ends")
      ->type_name("FILE");
  sub->add_option("--png", opt->png, "Headless: write the final screen to FILE as a PNG picture")->type_name("FILE");
  sub->add_option("--board", opt->board,
                  "Interrupt controllers: at (master and slave, the default), xt (one), tri (a third at 0x7C)")
      ->check(CLI::IsMember({"at", "xt", "tri"}));
  sub->add_option_function<std::string>(
         "--adapter", [opt](const std::string& a) { opt->mono = a == "mono"; },
         "Display adapter: colour (B800, the default) or mono (B000, ports 0x3B4/0x3BA)")
      ->check(CLI::IsMember({"colour", "mono"}));
  sub->add_option("--printer", opt->printer, "Append what the printer (LPT1, PRN) prints to FILE; without it the printer is off line")
      ->type_name("FILE");
  sub->add_option("--record", opt->record, "Record the session to FILE.cast (asciicast v2)")->type_name("FILE");
  kx::hostpty::add_allow_host_option(sub);
  sub->footer(std::string("Keys a plain terminal cannot send, in the terminal: ") + kx::host::kPrefixHelp);
  sub->callback([opt, &exit_code] { exit_code = kx::run_pc(*opt, std::cout, std::cerr); });
}}};

}  // namespace
