#include "host/hostpty/policy.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

namespace kx::hostpty {

HostPolicy& host_policy() {
  static HostPolicy p;
  return p;
}

std::string refusal(const HostPolicy& policy, std::string_view command) {
  if (!policy.allowed)
    return "HOST: host programs are off; start kx with --allow-host (or --allow-host=NAME,...)";
  if (policy.commands.empty()) return {};
  if (std::find(policy.commands.begin(), policy.commands.end(), command) != policy.commands.end()) return {};
  std::string list;
  for (const auto& c : policy.commands) list += (list.empty() ? "" : ", ") + c;
  return "HOST: " + std::string(command) + " is not among the commands --allow-host names (" + list + ")";
}

namespace {
// The flag's default value ("*": any command) is no part of its name in the
// help.
class AllowHostFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* opt, bool positional) const override {
    if (!positional && opt->check_lname("allow-host")) return "--allow-host";
    return CLI::Formatter::make_option_name(opt, positional);
  }
};
}  // namespace

void add_allow_host_option(CLI::App* sub) {
  // A flag that may carry a value: "--allow-host" alone never swallows the
  // next word of the command line (a procedure's file name, say).
  auto text = std::make_shared<std::string>();
  sub->add_flag("--allow-host{*}", *text,
                "Let HOST start programs of this machine (NAMES: only these, comma-separated). HOST runs in "
                "real time: while a host program runs, the PC is paced to the wall clock")
      ->option_text("[=NAMES]");
  sub->formatter(std::make_shared<AllowHostFormatter>());
  sub->parse_complete_callback([sub, text] {
    if (sub->count("--allow-host") == 0) return;
    HostPolicy& p = host_policy();
    p.allowed = true;
    p.commands.clear();
    if (*text == "*") return;
    std::string_view s = *text;
    while (!s.empty()) {
      size_t comma = s.find(',');
      std::string_view name = s.substr(0, comma);
      if (!name.empty()) p.commands.emplace_back(name);
      s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    }
    // "--allow-host=" with nothing after it names no command at all.
    if (p.commands.empty()) p.allowed = false;
  });
}

std::vector<std::string> split_arguments(std::string_view tail) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : tail) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) out.push_back(word), word.clear(), in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) out.push_back(word);
  return out;
}

}  // namespace kx::hostpty
