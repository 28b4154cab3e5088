#include "host/keyscript.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "host/screenshot.h"
#include "host/terminal_pc.h"
#include "pc/cp437.h"
#include "pc/headless.h"
#include "pc/keys.h"

namespace kx {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The line without its comment.
std::string_view strip_comment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      ++i;
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == '#' && !quoted && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  }
  return line;
}

bool unescape(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i + 1 == in.size()) {
      out.push_back('\\');
      break;
    }
    switch (in[++i]) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'e': out.push_back('\x1b'); break;
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      default:  // not an escape: "C:\>" means what it says
        out.push_back('\\');
        out.push_back(in[i]);
        break;
    }
  }
  return true;
}

// Text, optionally in quotes.  `rest` gets what follows a closing quote.
bool parse_text(std::string_view arg, std::string& text, std::string_view& rest, bool& quoted, std::string& error) {
  quoted = !arg.empty() && arg.front() == '"';
  rest = {};
  if (!quoted) return unescape(arg, text);
  size_t i = 1;
  for (; i < arg.size(); ++i) {
    if (arg[i] == '\\') {
      ++i;
      continue;
    }
    if (arg[i] == '"') break;
  }
  if (i >= arg.size()) {
    error = "the closing quote is missing";
    return false;
  }
  rest = trim(arg.substr(i + 1));
  return unescape(arg.substr(1, i - 1), text);
}

bool parse_seconds(std::string_view s, double& out) {
  // Plain decimals only: strtod alone would also take "0x10", "1e3" or "inf".
  if (s.empty() || s.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  if (s.find('.') != s.rfind('.') || s == ".") return false;
  std::string str(s);
  char* end = nullptr;
  out = std::strtod(str.c_str(), &end);
  return end && *end == 0 && out >= 0 && out <= pc::kMaxRunSeconds && (std::isdigit(uint8_t(str[0])) || str[0] == 0x2E);
}

bool typeable(const std::string& text) {
  for (char32_t u : pc::utf8_decode(text)) {
    if (u < 0x80) {
      if (!pc::key_for_char(uint8_t(u))) return false;
    } else if (!pc::unicode_to_cp437(u)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool parse_key_script(std::string_view script, std::vector<KeyAction>& out, std::string& error) {
  out.clear();
  std::vector<KeyAction> actions;
  int number = 0;
  size_t pos = 0;
  while (pos <= script.size()) {
    size_t nl = script.find('\n', pos);
    std::string_view line = script.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? script.size() + 1 : nl + 1;
    ++number;
    line = trim(strip_comment(line));
    if (line.empty()) continue;
    size_t sp = line.find_first_of(" \t");
    std::string verb(line.substr(0, sp));
    for (char& c : verb) c = char(std::tolower(uint8_t(c)));
    std::string_view arg = sp == std::string_view::npos ? std::string_view{} : trim(line.substr(sp));
    KeyAction a;
    a.line = number;
    std::string why;
    auto bad = [&](const std::string& reason) {
      error = fmt::format("{}: {}", number, pc::quote_controls(reason));
      return false;
    };
    if (verb == "type") {
      a.kind = KeyAction::Kind::type;
      std::string_view rest;
      bool quoted;
      if (arg.empty()) return bad("type needs a text");
      if (!parse_text(arg, a.text, rest, quoted, why)) return bad(why);
      if (!rest.empty()) return bad("text after the closing quote");
      if (!typeable(a.text)) return bad("the text has a character no key types");
    } else if (verb == "key" || verb == "press" || verb == "release") {
      a.kind = verb == "key" ? KeyAction::Kind::key : verb == "press" ? KeyAction::Kind::press : KeyAction::Kind::release;
      a.text = std::string(arg);
      if (a.text.empty()) return bad(verb + " needs a key name");
      if (a.kind == KeyAction::Kind::key ? !pc::parse_combo(a.text) : !pc::key_by_name(a.text))
        return bad(fmt::format("unknown key \"{}\"", a.text));
    } else if (verb == "wait") {
      a.kind = KeyAction::Kind::wait;
      if (!parse_seconds(arg, a.seconds)) return bad("wait needs a number of seconds");
    } else if (verb == "until") {
      a.kind = KeyAction::Kind::until;
      a.seconds = 30;
      std::string_view rest;
      bool quoted;
      if (arg.empty()) return bad("until needs a text");
      if (!parse_text(arg, a.text, rest, quoted, why)) return bad(why);
      if (quoted) {
        if (!rest.empty() && !parse_seconds(rest, a.seconds)) return bad("until: the time limit is not a number");
      } else {
        size_t last = arg.find_last_of(" \t");
        double s;
        if (last != std::string_view::npos && parse_seconds(arg.substr(last + 1), s)) {
          a.seconds = s;
          if (!unescape(trim(arg.substr(0, last)), a.text)) return bad(why);
        }
      }
      if (a.text.empty()) return bad("until needs a text");
    } else if (verb == "shot") {
      a.kind = KeyAction::Kind::shot;
      std::string_view rest;
      bool quoted;
      if (arg.empty()) return bad("shot needs a file name");
      if (!parse_text(arg, a.text, rest, quoted, why)) return bad(why);
      if (!rest.empty()) return bad("text after the closing quote");
    } else {
      return bad(fmt::format("unknown action \"{}\"", verb));
    }
    actions.push_back(std::move(a));
  }
  out = std::move(actions);
  return true;
}

int run_key_script(pc::Headless& h, const std::vector<KeyAction>& actions, std::string& error, double limit) {
  for (const auto& a : actions) {
    const double left = limit - h.seconds();
    if (left <= 0) {
      error = fmt::format("the time limit of {} seconds came before line {} of the key script", limit, a.line);
      return kScriptCutOff;
    }
    switch (a.kind) {
      case KeyAction::Kind::type: h.type(a.text); break;
      case KeyAction::Kind::key: h.key(a.text); break;
      case KeyAction::Kind::press: h.press(a.text); break;
      case KeyAction::Kind::release: h.release(a.text); break;
      case KeyAction::Kind::wait:
        if (a.seconds > left) {
          h.run_for(left);
          error = fmt::format("the time limit of {} seconds came during the wait on line {} of the key script",
                              limit, a.line);
          return kScriptCutOff;
        }
        h.run_for(a.seconds);
        break;
      case KeyAction::Kind::shot: {
        host::ScreenModel m;
        host::read_screen(h.pc(), m);
        std::string why;
        if (!host::save_screenshot(m, a.text, why)) {
          error = fmt::format("line {}: {}", a.line, why);
          return kScriptShotFailed;
        }
        break;
      }
      case KeyAction::Kind::until:
        if (!h.run_until_text(a.text, std::min(a.seconds, left))) {
          if (a.seconds > left) {
            error = fmt::format("the time limit of {} seconds came while line {} waited for \"{}\"", limit, a.line,
                                pc::quote_controls(a.text));
            return kScriptCutOff;
          }
          error = fmt::format("line {}: \"{}\" did not show within {} seconds", a.line, pc::quote_controls(a.text),
                              a.seconds);
          return kScriptUntilFailed;
        }
        break;
    }
  }
  return kScriptDone;
}

}  // namespace kx
