#include "pc/shell/command.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "pc/dos/constants.h"
#include "pc/dos/dos.h"
#include "pc/dos/names.h"
#include "pc/dos/process.h"

namespace pc::shell {

namespace {

using dos::Process;

// Ctrl-C at the shell's own prompt or in one of its commands: back to the
// prompt.  Thrown by the shell's INT 23 handler, caught in its loop, all
// on the shell's fiber.
struct ShellBreak {};

// Where the shell keeps its buffers in its data segment.
constexpr uint16_t kLineBuf = 0x000;   // 0A buffer: max, count, 128 bytes
constexpr uint16_t kDta = 0x100;       // 64 bytes
constexpr uint16_t kPath1 = 0x140;     // 128 bytes
constexpr uint16_t kPath2 = 0x1C0;     // 128 bytes
constexpr uint16_t kCwdBuf = 0x240;    // 64 bytes
constexpr uint16_t kBreakEntry = 0x2F0;
constexpr uint16_t kCritEntry = 0x2F4;
constexpr uint16_t kIoBuf = 0x300;     // 4 KiB
// What reading and parsing one batch line costs in virtual time (about a
// millisecond), so a batch file that loops ends with the run's time.
constexpr uint64_t kBatchLineCycles = kPitHz / 1000;
constexpr uint16_t kIoSize = 0x1000;
constexpr uint16_t kParagraphs = 0x200;  // the shell's block: 8 KiB

std::string upper(std::string_view s) { return dos::upper(s); }

std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

std::string with_commas(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string s;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

class Shell {
 public:
  explicit Shell(Process& p) : p_(p), mem_(p.machine().mem) {}

  int run();

 private:
  // --- DOS through registers ---
  Regs dos(Regs r) { return p_.int21(r); }
  Regs dos(uint16_t ax, uint16_t dx = 0, uint16_t bx = 0, uint16_t cx = 0) {
    Regs r;
    r.ax = ax;
    r.dx = dx;
    r.bx = bx;
    r.cx = cx;
    r.ds = data_seg();
    r.es = data_seg();
    return p_.int21(r);
  }
  uint16_t data_seg() const { return uint16_t(p_.psp() + 0x10); }
  FarPtr at(uint16_t off) const { return {data_seg(), off}; }
  void put_path(uint16_t off, std::string_view s) { mem_.write_string(at(off), s.substr(0, 127)); }
  void out(std::string_view s) { p_.print(s); }
  void outln(std::string_view s = {}) {
    out(s);
    out("\r\n");
  }

  // --- state ---
  int current_drive() { return dos(0x1900).al; }
  std::string cwd(int drive_number = 0);  // "C:\DIR"
  std::string prompt();
  std::vector<std::string> env_strings();
  bool env_store(const std::vector<std::string>& vars);
  std::optional<std::string> env_get(std::string_view name);
  void install_handlers();

  // --- commands ---
  std::string read_line();
  void execute(std::string line, bool from_batch);
  bool run_batch(const std::string& path, const std::string& args);
  void run_program(const std::string& name, const std::string& tail);
  void cmd_dir(const std::string& args);
  void cmd_cd(const std::string& args);
  void cmd_md(const std::string& args);
  void cmd_rd(const std::string& args);
  void cmd_cls();
  void cmd_type(const std::string& args);
  void cmd_echo(const std::string& args, bool from_batch);
  void cmd_set(const std::string& args);
  void cmd_mem();
  void cmd_del(const std::string& args);
  void cmd_ren(const std::string& args);
  void cmd_copy(const std::string& args);
  void cmd_date(const std::string& args);
  void cmd_time(const std::string& args);
  void cmd_path(const std::string& args);
  void cmd_help();
  bool select_drive(int d);
  std::vector<std::string> words(const std::string& s);
  std::string expand(const std::string& line, const std::vector<std::string>& params);
  // Finds matching names (with attributes) for a pattern.
  struct Found {
    std::string name;
    uint8_t attr;
    uint32_t size;
    uint16_t time, date;
  };
  uint16_t find(const std::string& pattern, uint8_t attrs, std::vector<Found>& out);
  bool is_directory(const std::string& path);
  std::string error_text(uint16_t code);

  Process& p_;
  Memory& mem_;
  bool echo_ = true;
  bool permanent_ = false;
  uint8_t errorlevel_ = 0;
  std::vector<std::string> batch_params_;
  int batch_depth_ = 0;
  // A batch file named inside a batch file takes its place: the batch file
  // and its arguments that run_batch goes on with.
  std::optional<std::pair<std::string, std::string>> chain_;
  bool exit_ = false;
};

std::string Shell::cwd(int drive_number) {
  int d = drive_number ? drive_number - 1 : current_drive();
  Regs r;
  r.ah = 0x47;
  r.dl = uint8_t(d + 1);
  r.ds = data_seg();
  r.si = kCwdBuf;
  r = dos(r);
  std::string dir = r.carry() ? std::string() : mem_.read_string(at(kCwdBuf), 64);
  return std::string(1, char('A' + d)) + ":\\" + dir;
}

std::string Shell::prompt() {
  std::string spec = env_get("PROMPT").value_or("$P$G");
  std::string s;
  for (size_t i = 0; i < spec.size(); ++i) {
    if (spec[i] != '$' || i + 1 == spec.size()) {
      s.push_back(spec[i]);
      continue;
    }
    char c = char(std::toupper(uint8_t(spec[++i])));
    switch (c) {
      case 'P': s += cwd(); break;
      case 'G': s += '>'; break;
      case 'L': s += '<'; break;
      case 'B': s += '|'; break;
      case 'Q': s += '='; break;
      case 'N': s += char('A' + current_drive()); break;
      case '$': s += '$'; break;
      case '_': s += "\r\n"; break;
      case 'V': s += kVersionText; break;
      case 'E': s += '\x1b'; break;
      default: break;
    }
  }
  return s;
}

std::vector<std::string> Shell::env_strings() { return p_.environment(); }

std::optional<std::string> Shell::env_get(std::string_view name) { return p_.getenv(name); }

bool Shell::env_store(const std::vector<std::string>& vars) {
  std::string block;
  for (const auto& v : vars) {
    block += v;
    block.push_back('\0');
  }
  block.push_back('\0');
  if (block.size() == 1) block.push_back('\0');
  std::string trailer = std::string("\x01\x00", 2) + "C:\\COMMAND.COM" + std::string(1, '\0');
  if (block.size() + trailer.size() > kEnvironmentBytes) return false;
  block += trailer;
  mem_.write_block(FarPtr{p_.env_segment(), 0}, block.data(), block.size());
  return true;
}

void Shell::install_handlers() {
  Machine& m = p_.machine();
  uint16_t self = p_.psp();
  // Ctrl-C: at our own prompt back to it; in a child program, end it.
  FarPtr brk = m.add_native(at(kBreakEntry), [self](Machine& mm, Regs& r) {
    Regs q;
    q.ah = 0x51;
    mm.interrupt(0x21, q);
    if (q.bx == self) throw ShellBreak{};
    r.set_carry(true);
  });
  // Critical errors: the question DOS users know.  Abort in the shell
  // itself fails the call instead (the shell cannot end).
  FarPtr crit = m.add_native(at(kCritEntry), [self](Machine& mm, Regs& r) {
    auto say = [&](std::string_view s) {
      for (char c : s) {
        Regs o;
        o.ah = 0x02;
        o.dl = uint8_t(c);
        mm.interrupt(0x21, o);
      }
    };
    uint8_t code = uint8_t(r.di);
    bool writing = r.ah & dos::crit::ah_write;
    std::string what;
    switch (code) {
      case dos::crit::write_protect: what = "Write protect error"; break;
      case dos::crit::not_ready: what = "Not ready"; break;
      case dos::crit::write_fault: what = "Write fault error"; break;
      case dos::crit::read_fault: what = "Read fault error"; break;
      default: what = "General failure"; break;
    }
    say(fmt::format("\r\n{} {} drive {}\r\nAbort, Retry, Fail?", what, writing ? "writing" : "reading",
                    char('A' + (r.al & 0x1F))));
    for (;;) {
      Regs k;
      k.ah = 0x07;
      mm.interrupt(0x21, k);
      char c = char(std::toupper(k.al));
      if (c != 'A' && c != 'R' && c != 'F') continue;
      say(std::string(1, c) + "\r\n");
      Regs q;
      q.ah = 0x51;
      mm.interrupt(0x21, q);
      if (c == 'R') r.al = dos::crit::retry;
      else if (c == 'F' || q.bx == self) r.al = dos::crit::fail;
      else r.al = dos::crit::abort;
      return;
    }
  });
  Regs r;
  r.ax = 0x2523;
  r.ds = brk.seg;
  r.dx = brk.off;
  dos(r);
  r.ax = 0x2524;
  r.ds = crit.seg;
  r.dx = crit.off;
  dos(r);
}

std::string Shell::read_line() {
  mem_.write8(at(kLineBuf), 128);
  Regs r;
  r.ah = 0x0A;
  r.ds = data_seg();
  r.dx = kLineBuf;
  dos(r);
  out("\n");  // DOS echoed only the CR
  uint8_t n = mem_.read8(at(kLineBuf + 1));
  std::string s(n, '\0');
  mem_.read_block(at(kLineBuf + 2), s.data(), n);
  return s;
}

int Shell::run() {
  // The master environment: a block of our own, big enough for SET.
  std::vector<std::string> vars = env_strings();
  Regs r = dos(0x4800, 0, kEnvironmentBytes / 16);
  if (!r.carry()) {
    uint16_t old = p_.env_segment();
    mem_.write16({p_.psp(), dos::psp::env}, r.ax);
    env_store(vars);
    Regs f;
    f.ah = 0x49;
    f.es = old;
    dos(f);
  }
  // The scratch area the Process helpers use stays inside our block.
  p_.set_scratch({uint16_t(p_.psp() + kParagraphs - dos::Process::kScratchSize / 16), 0});
  install_handlers();
  std::string tail = upper(p_.tail());
  permanent_ = tail.find("/P") != std::string::npos;
  if (permanent_) {
    std::vector<Found> f;
    if (find("C:\\AUTOEXEC.BAT", 0, f) == 0) {
      try {
        run_batch("C:\\AUTOEXEC.BAT", "");
      } catch (const ShellBreak&) {
      }
      echo_ = true;
    } else {
      outln();
      outln(kVersionText);
    }
  }
  while (!exit_) {
    bool broke = false;
    try {
      outln();
      out(prompt());
      std::string line = read_line();
      execute(line, false);
    } catch (const ShellBreak&) {
      broke = true;
    }
    if (broke) {
      batch_depth_ = 0;
      chain_.reset();
    }
  }
  return errorlevel_;
}

std::vector<std::string> Shell::words(const std::string& s) {
  std::vector<std::string> w;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=') {
      if (!cur.empty()) w.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) w.push_back(cur);
  return w;
}

std::string Shell::expand(const std::string& line, const std::vector<std::string>& params) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%' || i + 1 == line.size()) {
      out.push_back(line[i]);
      continue;
    }
    char n = line[i + 1];
    if (n == '%') {
      out.push_back('%');
      ++i;
    } else if (n >= '0' && n <= '9') {
      size_t k = size_t(n - '0');
      if (k < params.size()) out += params[k];
      ++i;
    } else {
      size_t end = line.find('%', i + 1);
      if (end == std::string::npos) {
        out.push_back('%');
        continue;
      }
      out += env_get(line.substr(i + 1, end - i - 1)).value_or("");
      i = end;
    }
  }
  return out;
}

std::string Shell::error_text(uint16_t code) {
  switch (code) {
    case dos::err::file_not_found: return "File not found";
    case dos::err::path_not_found: return "Path not found";
    case dos::err::access_denied: return "Access denied";
    case dos::err::too_many_open_files: return "Too many open files";
    case dos::err::fail_on_int24: return "";  // the handler has said it all
    default: return fmt::format("Error {}", code);
  }
}

bool Shell::select_drive(int d) {
  int before = current_drive();
  Regs r;
  r.ah = 0x0E;
  r.dl = uint8_t(d);
  dos(r);
  if (current_drive() != d) {
    outln("Invalid drive");
    return false;
  }
  // Look at the disk: an empty drive asks the critical-error question.
  put_path(kPath1, ".");
  Regs c = dos(0x3B00, kPath1);
  if (c.carry()) {
    r.dl = uint8_t(before);
    dos(r);
    return false;
  }
  return true;
}

void Shell::execute(std::string line, bool from_batch) {
  line = trim(line);
  if (line.empty()) return;
  if (line[0] == '@') line = trim(line.substr(1));
  if (line.empty() || line[0] == ':') return;
  // The verb ends at a blank or at a character no name contains, so
  // "cd.." and "cd\" work as they always have.
  size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '/' && line[end] != '\\' &&
         line[end] != '.' && line[end] != ';' && line[end] != ',' && line[end] != '=' && line[end] != '+')
    ++end;
  std::string verb = upper(line.substr(0, end));
  std::string rest = trim(line.substr(end));
  std::string raw_rest = line.substr(end);

  if (verb.size() == 2 && verb[1] == ':' && rest.empty() && std::isalpha(uint8_t(verb[0]))) {
    select_drive(verb[0] - 'A');
    return;
  }
  if (verb == "REM") return;
  if (verb == "ECHO") return cmd_echo(raw_rest, from_batch);
  if (verb == "DIR") return cmd_dir(rest);
  if (verb == "CD" || verb == "CHDIR") return cmd_cd(rest);
  if (verb == "MD" || verb == "MKDIR") return cmd_md(rest);
  if (verb == "RD" || verb == "RMDIR") return cmd_rd(rest);
  if (verb == "CLS") return cmd_cls();
  if (verb == "TYPE") return cmd_type(rest);
  if (verb == "SET") return cmd_set(trim(raw_rest));
  if (verb == "VER") {
    outln();
    outln(kVersionText);
    return;
  }
  if (verb == "MEM") return cmd_mem();
  if (verb == "DEL" || verb == "ERASE") return cmd_del(rest);
  if (verb == "REN" || verb == "RENAME") return cmd_ren(rest);
  if (verb == "COPY") return cmd_copy(rest);
  if (verb == "DATE") return cmd_date(rest);
  if (verb == "TIME") return cmd_time(rest);
  if (verb == "PATH") return cmd_path(trim(raw_rest));
  if (verb == "HELP") return cmd_help();
  if (verb == "PAUSE") {
    out("Press any key to continue . . .");
    dos(0x0800);
    outln();
    return;
  }
  if (verb == "EXIT") {
    if (!permanent_) exit_ = true;
    return;
  }
  if (verb == "IF") {
    // IF [NOT] ERRORLEVEL n command
    std::vector<std::string> w = words(rest);
    size_t i = 0;
    bool negate = false;
    if (i < w.size() && upper(w[i]) == "NOT") {
      negate = true;
      ++i;
    }
    if (i + 2 < w.size() + 1 && i < w.size() && upper(w[i]) == "ERRORLEVEL" && i + 1 < w.size()) {
      int n = std::atoi(w[i + 1].c_str());
      bool cond = errorlevel_ >= n;
      if (cond != negate) {
        // The command is what follows the number.
        std::string up = upper(rest);
        size_t pos = up.find("ERRORLEVEL");
        pos = up.find(w[i + 1], pos + 10);
        execute(rest.substr(pos + w[i + 1].size()), from_batch);
      }
      return;
    }
    outln("Syntax error");
    return;
  }
  // A program: the name runs to the first blank or switch.
  size_t name_end = line.find_first_of(" \t/");
  std::string name = line.substr(0, name_end);
  std::string tail = name_end == std::string::npos ? std::string() : line.substr(name_end);
  run_program(name, tail);
}

void Shell::run_program(const std::string& name, const std::string& tail) {
  std::string up = upper(name);
  bool is_bat = up.size() > 4 && up.substr(up.size() - 4) == ".BAT";
  if (!is_bat) {
    uint16_t e = p_.exec(name, tail);
    if (e == 0) {
      errorlevel_ = dos(0x4D00).al;
      return;
    }
    if (e == dos::err::insufficient_memory) {
      outln("Program too big to fit in memory");
      return;
    }
    if (e != dos::err::file_not_found) {
      outln("Bad command or file name");
      return;
    }
  }
  // A batch file: here, then along PATH.
  std::string bat = is_bat ? name : name + ".BAT";
  std::vector<std::string> tries = {bat};
  bool has_dir = bat.find_first_of(":\\/") != std::string::npos;
  if (!has_dir) {
    std::string path = env_get("PATH").value_or("");
    size_t s = 0;
    while (s <= path.size()) {
      size_t e = path.find(';', s);
      std::string dir = path.substr(s, e == std::string::npos ? std::string::npos : e - s);
      if (!dir.empty()) tries.push_back(dir + (dir.back() == '\\' ? "" : "\\") + bat);
      if (e == std::string::npos) break;
      s = e + 1;
    }
  }
  for (const auto& t : tries) {
    std::vector<Found> f;
    if (find(t, 0, f) == 0 && !f.empty()) {
      // From a batch file, control goes to the new one for good (the rest
      // of the caller is not run), so a batch file naming itself loops
      // instead of nesting without end.
      if (batch_depth_ > 0) {
        chain_.emplace(t, tail);
      } else {
        run_batch(t, tail);
      }
      return;
    }
  }
  outln("Bad command or file name");
}

bool Shell::run_batch(const std::string& first_path, const std::string& first_args) {
  std::vector<std::string> saved = batch_params_;
  ++batch_depth_;
  const int depth = batch_depth_;
  std::string path = first_path, args = first_args;
  bool found = true;
  for (;;) {
    // The whole file first: a batch file may rewrite itself.
    put_path(kPath1, path);
    Regs r = dos(0x3D00, kPath1);
    if (r.carry()) {
      outln("Batch file missing");
      found = false;
      break;
    }
    uint16_t h = r.ax;
    std::string text;
    for (;;) {
      Regs rd = dos(0x3F00, kIoBuf, h, kIoSize);
      if (rd.carry() || rd.ax == 0) break;
      std::string chunk(rd.ax, '\0');
      mem_.read_block(at(kIoBuf), chunk.data(), rd.ax);
      text += chunk;
      if (text.size() > 0x10000) break;
    }
    dos(0x3E00, 0, h);
    if (size_t z = text.find('\x1a'); z != std::string::npos) text.resize(z);
    std::vector<std::string> params = {path};
    for (auto& w : words(args)) params.push_back(w);
    batch_params_ = params;
    size_t pos = 0;
    while (pos < text.size() && batch_depth_ == depth && !exit_ && !chain_) {
      size_t nl = text.find('\n', pos);
      std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      pos = nl == std::string::npos ? text.size() : nl + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      p_.machine().spend(kBatchLineCycles);
      line = expand(line, params);
      std::string t = trim(line);
      if (t.empty()) continue;
      if (echo_ && t[0] != '@') {
        outln();
        out(prompt());
        outln(t);
      }
      execute(t, true);
    }
    if (!chain_ || batch_depth_ != depth || exit_) break;
    std::tie(path, args) = *chain_;
    chain_.reset();
  }
  chain_.reset();
  if (batch_depth_ == depth) --batch_depth_;
  batch_params_ = saved;
  return found;
}

uint16_t Shell::find(const std::string& pattern, uint8_t attrs, std::vector<Found>& out) {
  out.clear();
  Regs r;
  r.ah = 0x1A;
  r.ds = data_seg();
  r.dx = kDta;
  dos(r);
  put_path(kPath2, pattern);
  Regs f = dos(0x4E00, kPath2, 0, attrs);
  if (f.carry()) return f.ax;
  while (!f.carry()) {
    Found e;
    e.name = mem_.read_string(at(kDta + 0x1E), 13);
    e.attr = mem_.read8(at(kDta + 0x15));
    e.time = mem_.read16(at(kDta + 0x16));
    e.date = mem_.read16(at(kDta + 0x18));
    e.size = mem_.read32(at(kDta + 0x1A).linear());
    out.push_back(e);
    f = dos(0x4F00);
  }
  return 0;
}

bool Shell::is_directory(const std::string& path) {
  std::string p = path;
  if (p.size() == 2 && p[1] == ':') return true;
  if (!p.empty() && (p.back() == '\\' || p.back() == '/')) return true;
  if (p == "." || p == ".." || (p.size() > 2 && (p.substr(p.size() - 2) == "\\." || p.substr(p.size() - 3) == "\\.."))) return true;
  std::vector<Found> f;
  if (dos::has_wildcards(p)) return false;
  if (find(p, dos::attr::directory, f) != 0 || f.empty()) return false;
  return f[0].attr & dos::attr::directory;
}

void Shell::cmd_dir(const std::string& args) {
  std::string spec;
  bool wide = false;
  for (auto& w : words(args)) {
    if (w[0] != '/') spec = w;
    else if (upper(w) == "/W") wide = true;
  }
  std::string pattern;
  if (spec.empty()) {
    pattern = "*.*";
  } else if (is_directory(spec)) {
    pattern = spec + (spec.back() == '\\' || spec.back() == ':' ? "" : "\\") + "*.*";
  } else {
    pattern = spec;
    size_t slash = pattern.find_last_of("\\:");
    std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (last.find('.') == std::string::npos) pattern += ".*";
  }
  // The directory's full name for the heading.
  dos::DosPath full;
  int cur = current_drive();
  auto cwd_of = [&](int d) {
    std::string c = cwd(d + 1);
    std::vector<std::string> parts;
    std::string rest = c.substr(3);
    size_t s = 0;
    while (!rest.empty() && s <= rest.size()) {
      size_t e = rest.find('\\', s);
      parts.push_back(rest.substr(s, e == std::string::npos ? std::string::npos : e - s));
      if (e == std::string::npos) break;
      s = e + 1;
    }
    return parts;
  };
  if (dos::parse_path(pattern, cur, cwd_of, dos::LastPart::pattern, full) != 0) {
    outln("Invalid directory");
    return;
  }
  std::vector<Found> found;
  uint16_t e = find(pattern, dos::attr::directory, found);
  if (e == dos::err::fail_on_int24) return;
  if (!full.parts.empty()) full.parts.pop_back();  // "\\." and the like name the root itself
  outln();
  outln(fmt::format(" Volume in drive {} has no label", char('A' + full.drive)));
  outln(fmt::format(" Directory of {}", full.text().substr(0, full.parts.empty() ? 3 : std::string::npos)));
  outln();
  if (e || found.empty()) {
    outln("File not found");
    return;
  }
  uint64_t bytes = 0;
  if (wide) {
    // Five names a row, 16 columns each; directories in brackets.
    std::string row;
    for (size_t i = 0; i < found.size(); ++i) {
      const Found& f = found[i];
      std::string n = (f.attr & dos::attr::directory) ? "[" + f.name + "]" : f.name;
      row += fmt::format("{:<16}", n);
      if (!(f.attr & dos::attr::directory)) bytes += f.size;
      if (i % 5 == 4 || i + 1 == found.size()) {
        outln(row.substr(0, row.find_last_not_of(' ') + 1));
        row.clear();
      }
    }
  }
  for (const auto& f : found) {
    if (wide) break;
    std::string base = f.name, ext;
    if (f.name != "." && f.name != "..") {
      size_t dot = f.name.find('.');
      if (dot != std::string::npos) {
        base = f.name.substr(0, dot);
        ext = f.name.substr(dot + 1);
      }
    }
    int year = ((f.date >> 9) + 1980) % 100, month = (f.date >> 5) & 15, day = f.date & 31;
    int hour = f.time >> 11, minute = (f.time >> 5) & 63;
    char ampm = hour >= 12 ? 'p' : 'a';
    int h12 = hour % 12 == 0 ? 12 : hour % 12;
    std::string size = (f.attr & dos::attr::directory) ? "<DIR>    " : fmt::format("{:>9}", with_commas(f.size));
    outln(fmt::format("{:<8} {:<3} {:<9} {:02}-{:02}-{:02}  {:>2}:{:02}{}", base, ext, size, month, day, year, h12,
                      minute, ampm));
    if (!(f.attr & dos::attr::directory)) bytes += f.size;
  }
  Regs fr;
  fr.ah = 0x36;
  fr.dl = uint8_t(full.drive + 1);
  fr = dos(fr);
  uint64_t free_bytes = fr.ax == 0xFFFF ? 0 : uint64_t(fr.ax) * fr.bx * fr.cx;
  outln(fmt::format("{:>9} file(s) {:>14} bytes", found.size(), with_commas(bytes)));
  outln(fmt::format("{:>24} {:>14} bytes free", "", with_commas(free_bytes)));
}

void Shell::cmd_cd(const std::string& args) {
  if (args.empty()) {
    outln(cwd());
    return;
  }
  if (args.size() == 2 && args[1] == ':') {
    outln(cwd(std::toupper(uint8_t(args[0])) - 'A' + 1));
    return;
  }
  put_path(kPath1, args);
  Regs r = dos(0x3B00, kPath1);
  if (r.carry() && r.ax != dos::err::fail_on_int24) outln("Invalid directory");
}

void Shell::cmd_md(const std::string& args) {
  if (args.empty()) {
    outln("Required parameter missing");
    return;
  }
  put_path(kPath1, args);
  Regs r = dos(0x3900, kPath1);
  if (r.carry() && r.ax != dos::err::fail_on_int24) outln("Unable to create directory");
}

void Shell::cmd_rd(const std::string& args) {
  if (args.empty()) {
    outln("Required parameter missing");
    return;
  }
  put_path(kPath1, args);
  Regs r = dos(0x3A00, kPath1);
  if (r.carry() && r.ax != dos::err::fail_on_int24) {
    if (r.ax == dos::err::current_directory) outln("Attempt to remove current directory - " + args);
    else outln("Invalid path, not directory,\r\nor directory not empty");
  }
}

void Shell::cmd_cls() {
  Machine& m = p_.machine();
  Regs r;
  r.ah = 0x0F;
  m.interrupt(0x10, r);
  uint8_t cols = r.ah ? r.ah : 80, page = r.bh;
  uint8_t rows = uint8_t(m.mem.read8(bda::at(bda::video_rows)) ? m.mem.read8(bda::at(bda::video_rows)) : 24);
  Regs s;
  s.ax = 0x0600;
  s.bh = 0x07;
  s.cx = 0;
  s.dh = rows;
  s.dl = uint8_t(cols - 1);
  m.interrupt(0x10, s);
  Regs c;
  c.ah = 0x02;
  c.bh = page;
  c.dx = 0;
  m.interrupt(0x10, c);
}

void Shell::cmd_type(const std::string& args) {
  std::vector<std::string> w = words(args);
  if (w.empty()) {
    outln("Required parameter missing");
    return;
  }
  put_path(kPath1, w[0]);
  Regs r = dos(0x3D00, kPath1);
  if (r.carry()) {
    if (std::string t = error_text(r.ax); !t.empty()) outln(t + " - " + upper(w[0]));
    return;
  }
  uint16_t h = r.ax;
  for (;;) {
    Regs rd = dos(0x3F00, kIoBuf, h, kIoSize);
    if (rd.carry() || rd.ax == 0) break;
    // Text ends at Ctrl-Z.
    uint16_t n = rd.ax;
    bool eof = false;
    for (uint16_t i = 0; i < n; ++i)
      if (mem_.read8(at(uint16_t(kIoBuf + i))) == 0x1A) {
        n = i;
        eof = true;
        break;
      }
    dos(0x4000, kIoBuf, 1, n);
    if (eof) break;
  }
  dos(0x3E00, 0, h);
}

void Shell::cmd_echo(const std::string& raw, bool) {
  if (!raw.empty() && (raw[0] == '.' || raw[0] == '/')) {
    outln(raw.substr(1));
    return;
  }
  std::string t = trim(raw);
  std::string u = upper(t);
  if (t.empty()) {
    outln(echo_ ? "ECHO is on" : "ECHO is off");
  } else if (u == "ON") {
    echo_ = true;
  } else if (u == "OFF") {
    echo_ = false;
  } else {
    outln(raw.substr(1));  // one separator goes, the rest is the text
  }
}

void Shell::cmd_set(const std::string& args) {
  std::vector<std::string> vars = env_strings();
  if (args.empty()) {
    for (const auto& v : vars) outln(v);
    return;
  }
  size_t eq = args.find('=');
  if (eq == std::string::npos) {
    outln("Syntax error");
    return;
  }
  std::string name = upper(trim(args.substr(0, eq)));
  std::string value = args.substr(eq + 1);
  if (name.empty()) {
    outln("Syntax error");
    return;
  }
  std::vector<std::string> next;
  for (const auto& v : vars)
    if (upper(v.substr(0, v.find('='))) != name) next.push_back(v);
  if (!value.empty()) next.push_back(name + "=" + value);
  if (!env_store(next)) outln("Out of environment space");
}

// DATE [mm-dd-yy]: without a date it shows today's and asks for a new one;
// an empty answer keeps it.
void Shell::cmd_date(const std::string& args) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string text = args;
  for (;;) {
    if (text.empty()) {
      Regs r = dos(0x2A00);
      outln(fmt::format("Current date is {} {:02}-{:02}-{:04}", kDays[r.al % 7], r.dh, r.dl, r.cx));
      out("Enter new date (mm-dd-yy): ");
      text = trim(read_line());
      if (text.empty()) return;
    }
    unsigned month = 0, day = 0, year = 0;
    char a = 0, b = 0;
    if (std::sscanf(text.c_str(), "%u%c%u%c%u", &month, &a, &day, &b, &year) == 5 && (a == '-' || a == '/' || a == '.') &&
        a == b) {
      if (year < 80) year += 2000;
      else if (year < 100) year += 1900;
      Regs r;
      r.ah = 0x2B;
      r.cx = uint16_t(year);
      r.dh = uint8_t(month);
      r.dl = uint8_t(day);
      if (month <= 255 && day <= 255 && dos(r).al == 0) return;
    }
    outln("Invalid date");
    text.clear();
  }
}

// TIME [hh:mm[:ss[.cc]]]: as DATE, for the clock.
void Shell::cmd_time(const std::string& args) {
  std::string text = args;
  for (;;) {
    if (text.empty()) {
      Regs r = dos(0x2C00);
      outln(fmt::format("Current time is {:2}:{:02}:{:02}.{:02}", r.ch, r.cl, r.dh, r.dl));
      out("Enter new time: ");
      text = trim(read_line());
      if (text.empty()) return;
    }
    unsigned h = 0, m = 0, sec = 0, cs = 0;
    int n = std::sscanf(text.c_str(), "%u:%u:%u.%u", &h, &m, &sec, &cs);
    if (n >= 2 && h < 24 && m < 60 && sec < 60 && cs < 100) {
      Regs r;
      r.ah = 0x2D;
      r.ch = uint8_t(h);
      r.cl = uint8_t(m);
      r.dh = uint8_t(sec);
      r.dl = uint8_t(cs);
      if (dos(r).al == 0) return;
    }
    outln("Invalid time");
    text.clear();
  }
}

// PATH shows the search path, PATH DIR;DIR sets it, PATH ; clears it.
void Shell::cmd_path(const std::string& args) {
  if (args.empty()) {
    std::optional<std::string> path = env_get("PATH");
    outln(path && !path->empty() ? "PATH=" + *path : std::string("No Path"));
    return;
  }
  std::string value = args[0] == '=' ? trim(args.substr(1)) : args;
  cmd_set("PATH=" + (value == ";" ? std::string() : upper(value)));
}

void Shell::cmd_help() {
  // Two columns, so the list fits on one screen with the prompt below it.
  static constexpr const char* kCommands[][2] = {
      {"CD", "show or change the directory"}, {"CLS", "clear the screen"},
      {"COPY", "copy files"},                 {"DATE", "show or set the date"},
      {"DEL", "delete files (ERASE)"},        {"DIR", "list files; /W: names only"},
      {"ECHO", "show a text; ON / OFF"},      {"EXIT", "leave a second COMMAND"},
      {"HELP", "this list"},                  {"IF", "IF [NOT] ERRORLEVEL n cmd"},
      {"MD", "make a directory (MKDIR)"},     {"MEM", "show the memory blocks"},
      {"PATH", "show or set the search path"}, {"PAUSE", "wait for a key"},
      {"RD", "remove a directory (RMDIR)"},   {"REM", "a remark in a batch file"},
      {"REN", "rename files (RENAME)"},       {"SET", "show or set the environment"},
      {"TIME", "show or set the time"},       {"TYPE", "show a text file"},
      {"VER", "show the DOS version"},
  };
  constexpr size_t n = sizeof kCommands / sizeof kCommands[0];
  for (size_t i = 0; i < n; i += 2) {
    std::string line = fmt::format("{:<7}{:<33}", kCommands[i][0], kCommands[i][1]);
    if (i + 1 < n) line += fmt::format("{:<7}{}", kCommands[i + 1][0], kCommands[i + 1][1]);
    outln(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  outln("Other names run a program (.COM, .EXE) or a batch file (.BAT).");
  outln("Ctrl-C cancels the line being typed.");
}

void Shell::cmd_mem() {
  Regs r = dos(0x5200);
  uint16_t mcb = mem_.read16(FarPtr{r.es, uint16_t(r.bx - 2)});
  outln();
  outln("Segment     Size  Owner");
  outln("-------  -------  ----------------------");
  uint32_t free_total = 0, largest = 0;
  for (int guard = 0; guard < 4096; ++guard) {
    uint8_t kind = mem_.read8(FarPtr{mcb, dos::mcb_field::kind});
    if (kind != dos::kMcbMiddle && kind != dos::kMcbLast) {
      outln("Memory allocation error");
      return;
    }
    uint16_t owner = mem_.read16(FarPtr{mcb, dos::mcb_field::owner});
    uint16_t size = mem_.read16(FarPtr{mcb, dos::mcb_field::size});
    uint16_t seg = uint16_t(mcb + 1);
    std::string who;
    if (owner == dos::kOwnerFree) {
      who = "(free)";
      free_total += uint32_t(size) * 16;
      largest = std::max(largest, uint32_t(size) * 16);
    } else if (owner == dos::kOwnerDos) {
      who = "DOS";
    } else {
      std::string name;
      for (uint16_t i = 0; i < dos::kMcbNameSize; ++i) {
        char c = char(mem_.read8(FarPtr{uint16_t(owner - 1), uint16_t(dos::mcb_field::name + i)}));
        if (!c) break;
        name.push_back(c);
      }
      who = name.empty() ? fmt::format("{:04X}", owner) : name;
      if (seg == owner) {
        // the program itself
      } else if (mem_.read16({owner, dos::psp::env}) == seg) {
        who += " (environment)";
      } else {
        who += " (data)";
      }
    }
    outln(fmt::format(" {:04X}  {:>8}  {}", seg, with_commas(uint32_t(size) * 16), who));
    if (kind == dos::kMcbLast) break;
    mcb = uint16_t(mcb + 1 + size);
  }
  outln();
  outln(fmt::format("{:>9} bytes free", with_commas(free_total)));
  outln(fmt::format("{:>9} bytes in the largest free block", with_commas(largest)));
}

void Shell::cmd_del(const std::string& args) {
  std::vector<std::string> w = words(args);
  if (w.empty()) {
    outln("Required parameter missing");
    return;
  }
  std::string spec = w[0];
  if (is_directory(spec)) spec += (spec.back() == '\\' || spec.back() == ':' ? "" : "\\") + std::string("*.*");
  std::string dir;
  if (size_t s = spec.find_last_of("\\:"); s != std::string::npos) dir = spec.substr(0, s + 1);
  std::string last = spec.substr(dir.size());
  if (last == "*.*") {
    out("All files in directory will be deleted!\r\nAre you sure (Y/N)?");
    std::string answer = upper(trim(read_line()));
    if (answer != "Y") return;
  }
  std::vector<Found> found;
  uint16_t e = find(spec, 0, found);
  if (e) {
    if (std::string t = error_text(e); !t.empty()) outln(t);
    return;
  }
  for (const auto& f : found) {
    put_path(kPath1, dir + f.name);
    Regs r = dos(0x4100, kPath1);
    if (r.carry() && r.ax != dos::err::fail_on_int24) outln(error_text(r.ax) + " - " + f.name);
  }
}

void Shell::cmd_ren(const std::string& args) {
  std::vector<std::string> w = words(args);
  if (w.size() < 2) {
    outln("Required parameter missing");
    return;
  }
  // The new name stays in the old one's directory.
  std::string dir;
  if (size_t s = w[0].find_last_of("\\:"); s != std::string::npos) dir = w[0].substr(0, s + 1);
  if (w[1].find_first_of("\\:") != std::string::npos) {
    outln("Invalid parameter");
    return;
  }
  put_path(kPath1, w[0]);
  put_path(kPath2, dir + w[1]);
  Regs r;
  r.ah = 0x56;
  r.ds = data_seg();
  r.dx = kPath1;
  r.es = data_seg();
  r.di = kPath2;
  r = dos(r);
  if (r.carry() && r.ax != dos::err::fail_on_int24) outln("Duplicate file name or file not found");
}

void Shell::cmd_copy(const std::string& args) {
  std::vector<std::string> w;
  for (auto& x : words(args))
    if (x[0] != '/') w.push_back(x);
  if (w.empty()) {
    outln("Required parameter missing");
    return;
  }
  std::string src = w[0];
  std::string dst = w.size() > 1 ? w[1] : ".";
  std::string src_dir;
  if (size_t s = src.find_last_of("\\:"); s != std::string::npos) src_dir = src.substr(0, s + 1);
  std::vector<Found> found;
  if (uint16_t e = find(src, 0, found)) {
    if (std::string t = error_text(e); !t.empty()) outln(t + " - " + upper(src));
    outln("        0 file(s) copied");
    return;
  }
  bool to_dir = is_directory(dst);
  int copied = 0;
  for (const auto& f : found) {
    std::string from = src_dir + f.name;
    std::string to = to_dir ? dst + (dst.back() == '\\' || dst.back() == ':' ? "" : "\\") + f.name : dst;
    // Copying a file onto itself would empty it.
    dos::DosPath a, b;
    int cur = current_drive();
    auto cw = [&](int d) {
      std::string c = cwd(d + 1).substr(3);
      std::vector<std::string> parts;
      size_t s = 0;
      while (!c.empty()) {
        size_t e = c.find('\\', s);
        parts.push_back(c.substr(s, e == std::string::npos ? std::string::npos : e - s));
        if (e == std::string::npos) break;
        s = e + 1;
      }
      return parts;
    };
    if (dos::parse_path(from, cur, cw, dos::LastPart::name, a) == 0 &&
        dos::parse_path(to, cur, cw, dos::LastPart::name, b) == 0 && a.text() == b.text()) {
      outln("File cannot be copied onto itself");
      continue;
    }
    put_path(kPath1, from);
    Regs o = dos(0x3D00, kPath1);
    if (o.carry()) {
      if (std::string t = error_text(o.ax); !t.empty()) outln(t + " - " + from);
      continue;
    }
    uint16_t in = o.ax;
    put_path(kPath1, to);
    Regs c = dos(0x3C00, kPath1);
    if (c.carry()) {
      dos(0x3E00, 0, in);
      if (std::string t = error_text(c.ax); !t.empty()) outln(t + " - " + to);
      continue;
    }
    uint16_t outh = c.ax;
    bool ok = true;
    for (;;) {
      Regs rd = dos(0x3F00, kIoBuf, in, kIoSize);
      if (rd.carry()) {
        ok = false;
        break;
      }
      if (rd.ax == 0) break;
      Regs wr = dos(0x4000, kIoBuf, outh, rd.ax);
      if (wr.carry() || wr.ax != rd.ax) {
        outln("Insufficient disk space");
        ok = false;
        break;
      }
    }
    dos(0x3E00, 0, in);
    dos(0x3E00, 0, outh);
    if (ok) ++copied;
    if (found.size() > 1) outln(upper(from));
  }
  outln(fmt::format("{:>9} file(s) copied", copied));
}

}  // namespace

void add_command(dos::ProgramCatalogue& catalogue) {
  catalogue.add({"COMMAND", "COM", kParagraphs, [](Process& p) { return Shell(p).run(); }});
}

}  // namespace pc::shell
