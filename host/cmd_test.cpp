// `kx test [PATH...] [--update] [--junit FILE] [--jitter N] [--seed S]` and
// the machine options of `kx run` (--board, --printer, ...) for every case:
// every NAME.KXL under the paths that has a golden screen NAME.screen beside
// it runs on a fresh PC under `kx run` rules, and its final screen (and the
// drive files the golden names) are compared with the golden.
//
// A golden screen is a text file of sections:
//
//   === for 20              the virtual seconds to run (default 10)
//   === screen              the final screen's rows, as `kx run` prints them
//   ...
//   === file LEDGER.CSV     a file on drive C: and its expected text
//   ...                     (CR LF in the file is a line end here)
//
// NAME.keys beside the procedure, when there is one, is its key script.
// Each run gets a fresh drive: a copy of the procedure's folder.
//
// --jitter N runs each procedure N more times with the native programs'
// processing time and the key script's pace drawn at random (from --seed,
// or a seed that is printed), and fails every procedure whose screen or
// files differ between runs: one that types before its program is ready
// passes once and fails here.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/command.h"
#include "host/run_session.h"
#include "pc/host_file.h"

namespace {

namespace fs = std::filesystem;

// The machine options apply to every case (its drive C: is a copy of the
// case's folder).
struct TestOptions : kx::MachineOptions {
  std::vector<std::string> paths;
  bool update = false;
  std::string junit;
  int jitter = 0;
  std::string seed;
};

struct Golden {
  double seconds = 10;
  std::vector<std::string> rows;                           // the screen
  std::vector<std::pair<std::string, std::string>> files;  // name on C:, text with LF line ends
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::string lf_text(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
  return out;
}

bool parse_golden(const std::string& text, Golden& g, std::string& error) {
  std::istringstream in(text);
  enum { none, screen, file } section = none;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("=== ", 0) == 0) {
      std::string head = line.substr(4);
      if (head == "screen") {
        section = screen;
      } else if (head.rfind("file ", 0) == 0 && head.size() > 5) {
        section = file;
        std::string name = head.substr(5);
        if (name.rfind("C:\\", 0) == 0 || name.rfind("c:\\", 0) == 0) name = name.substr(3);
        g.files.emplace_back(name, "");
      } else if (head.rfind("for ", 0) == 0) {
        char* end = nullptr;
        g.seconds = std::strtod(head.c_str() + 4, &end);
        if (!end || *end || !(g.seconds > 0)) {
          error = fmt::format("line {}: \"=== for\" needs a number of seconds", number);
          return false;
        }
        section = none;
      } else {
        error = fmt::format("line {}: unknown section \"{}\" (screen, file NAME, for SECONDS)", number, head);
        return false;
      }
      continue;
    }
    if (section == screen) g.rows.push_back(line);
    else if (section == file) g.files.back().second += line + "\n";
    else if (!line.empty()) {
      error = fmt::format("line {}: text outside a section", number);
      return false;
    }
  }
  // A file section's last line end belongs to its text only if the file had one.
  return true;
}

std::string format_golden(const Golden& g) {
  std::string s = fmt::format("=== for {}\n=== screen\n", g.seconds);
  for (const auto& r : g.rows) s += r + "\n";
  for (const auto& [name, text] : g.files) {
    s += "=== file " + name + "\n" + text;
    if (!text.empty() && text.back() != '\n') s += "\n";
  }
  return s;
}

// The screen with 25 rows and the named files' texts, as one comparable view.
struct Observed {
  int code = 0;
  std::vector<std::string> rows;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> written;
};

std::vector<std::string> padded(std::vector<std::string> rows) {
  rows.resize(25);
  return rows;
}

// What differs, one line each ("" when nothing does).
std::string differences(const std::vector<std::string>& want_rows, const std::vector<std::string>& got_rows,
                        const std::vector<std::pair<std::string, std::string>>& want_files,
                        const std::vector<std::pair<std::string, std::string>>& got_files) {
  std::string d;
  const auto a = padded(want_rows), b = padded(got_rows);
  for (size_t r = 0; r < a.size(); ++r)
    if (a[r] != b[r]) d += fmt::format("    row {:2} expected |{}|\n           got      |{}|\n", r, a[r], b[r]);
  for (size_t i = 0; i < want_files.size(); ++i) {
    const std::string& got = i < got_files.size() ? got_files[i].second : std::string();
    if (want_files[i].second != got) {
      d += fmt::format("    file C:\\{} differs\n", want_files[i].first);
      std::istringstream wa(want_files[i].second), ga(got);
      std::string wl, gl;
      for (int n = 1;; ++n) {
        bool hw = bool(std::getline(wa, wl)), hg = bool(std::getline(ga, gl));
        if (!hw && !hg) break;
        if (!hw) wl = "(nothing)";
        if (!hg) gl = "(nothing)";
        if (wl != gl) {
          d += fmt::format("      line {} expected |{}|\n              got      |{}|\n", n, wl, gl);
          break;
        }
      }
    }
  }
  return d;
}

std::string xml(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '&': o += "&amp;"; break;
      case '"': o += "&quot;"; break;
      default:
        // XML 1.0 has no place for most control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') o += "?";
        else o.push_back(c);
    }
  }
  return o;
}

std::string first_line(const std::string& s) {
  const size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : s.substr(start, s.find('\n', start) - start);
}

struct Case {
  fs::path kxl, golden, keys;
  std::string name;
};

std::vector<Case> find_cases(const std::vector<std::string>& paths, bool update, std::ostream& err, bool& ok) {
  std::vector<Case> cases;
  auto consider = [&](const fs::path& given) {
    const fs::path p = fs::absolute(given);
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (ext != ".KXL") return;
    fs::path golden = fs::path(p).replace_extension(".screen");
    if (!fs::exists(golden) && !update) return;
    fs::path keys = fs::path(p).replace_extension(".keys");
    cases.push_back({p, golden, fs::exists(keys) ? keys : fs::path(), given.string()});
  };
  for (const auto& path : paths) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (it->is_regular_file(ec)) consider(it->path());
    } else if (fs::is_regular_file(path, ec)) {
      consider(path);
    } else {
      err << "kx test: " << path << ": no such file or folder\n";
      ok = false;
    }
  }
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.kxl < b.kxl; });
  return cases;
}

fs::file_time_type kCopyTime() {
  using namespace std::chrono;
  return file_clock::from_sys(time_point_cast<seconds>(sys_days{year{2024} / 1 / 1} + hours{12}));
}

// One run of a case on a fresh copy of its folder.
bool run_case(const Case& c, const Golden& g, const kx::MachineOptions& machine, double time_scale,
              double key_interval, const fs::path& scratch, Observed& obs, std::string& error) {
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch, ec);
  for (const auto& e : fs::directory_iterator(c.kxl.parent_path(), ec)) {
    if (!e.is_regular_file(ec)) continue;
    const std::string ext = e.path().extension().string();
    if (ext == ".screen" || ext == ".keys") continue;
    const fs::path copy = scratch / e.path().filename();
    fs::copy_file(e.path(), copy, fs::copy_options::overwrite_existing, ec);
    // One date for every copy, so DIR shows the same in every run.
    fs::last_write_time(copy, kCopyTime(), ec);
  }
  kx::host::RunOptions o;
  static_cast<kx::MachineOptions&>(o) = machine;
  o.file = (scratch / c.kxl.filename()).string();
  o.keys = c.keys.string();
  o.seconds = g.seconds;
  o.drive = scratch.string();
  o.colour = "never";
  o.program_time_scale = time_scale;
  o.key_interval = key_interval;
  std::ostringstream err;
  kx::host::RunOutcome r = kx::host::run_procedure(o, err, "kx test");
  obs.code = r.code;
  obs.rows = r.screen;
  obs.written = r.written;
  obs.files.clear();
  for (const auto& [name, text] : g.files) obs.files.emplace_back(name, lf_text(slurp(scratch / name)));
  if (r.summary.empty()) {  // it did not run at all
    error = err.str();
    if (!error.empty() && error.back() == '\n') error.pop_back();
    // The compiler names the copy it read; the user edits the procedure.
    const std::string copy = o.file, own = c.name;
    for (size_t at = error.find(copy); at != std::string::npos; at = error.find(copy, at + own.size()))
      error.replace(at, copy.size(), own);
    return false;
  }
  // A key script that failed (an `until` that never saw its text, a picture
  // not written) or an image INKIT did not start fails the case whatever the
  // screen shows: a golden would only pin the screen of a broken run.
  if (r.code == kx::host::kUntilFailed || r.code == kx::host::kUsage || r.code == kx::host::kNotStarted) {
    error = "    " + r.summary;
    return false;
  }
  return true;
}

int run_tests(const TestOptions& o, std::ostream& out, std::ostream& err) {
  if (o.jitter < 0) {
    err << "kx test: --jitter needs a number of runs\n";
    return 2;
  }
  bool paths_ok = true;
  const std::vector<std::string> paths = o.paths.empty() ? std::vector<std::string>{"."} : o.paths;
  std::vector<Case> cases = find_cases(paths, o.update, err, paths_ok);
  if (!paths_ok) return 2;
  if (cases.empty()) {
    err << "kx test: no procedure with a golden screen (NAME.KXL beside NAME.screen) under "
        << fmt::format("{}", fmt::join(paths, " ")) << "\n";
    return 2;
  }
  std::uint64_t seed = 0;
  if (o.jitter > 0) {
    if (!o.seed.empty()) {
      char* end = nullptr;
      seed = std::strtoull(o.seed.c_str(), &end, 10);
      if (!end || *end) {
        err << "kx test: --seed needs a whole number\n";
        return 2;
      }
    } else {
      seed = (std::uint64_t(std::random_device{}()) << 32) | std::random_device{}();
    }
    out << fmt::format("kx test: timing-luck runs: {} per procedure, seed {} (again with --seed {})\n", o.jitter,
                       seed, seed);
  }
  // Each case runs on a copy in a folder of our own: mkdtemp makes it with a
  // name nobody can guess beforehand and access for us alone, so nothing
  // planted in the shared temporary folder is followed or cleared.
  std::string root_template = (fs::temp_directory_path() / "kx_test_XXXXXX").string();
  if (!::mkdtemp(root_template.data())) {
    err << fmt::format("kx test: cannot make a scratch folder in {}: {}\n", fs::temp_directory_path().string(),
                       std::strerror(errno));
    return 1;
  }
  const fs::path scratch_root = root_template;
  const fs::path scratch = scratch_root / "drive";

  struct Verdict {
    std::string name, detail;
    bool pass = true;
    double seconds = 0;
  };
  std::vector<Verdict> verdicts;
  int failed = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Verdict v{c.name, "", true, 0};
    out << fmt::format("[{}/{}] {} ... ", i + 1, cases.size(), c.name) << std::flush;
    Golden g;
    std::string error;
    if (fs::exists(c.golden) && !parse_golden(slurp(c.golden), g, error)) {
      v.pass = false;
      v.detail = c.golden.string() + ": " + error;
    }
    Observed base;
    if (v.pass && !run_case(c, g, o, 1.0, 0.02, scratch, base, error)) {
      v.pass = false;
      v.detail = error;
    }
    if (v.pass && o.update) {
      Golden next = g;
      next.rows = base.rows;
      while (!next.rows.empty() && next.rows.back().empty()) next.rows.pop_back();
      if (!fs::exists(c.golden)) {
        // A new golden names the files the procedure wrote, its image aside.
        for (const auto& w : base.written) {
          std::string up = w;
          std::transform(up.begin(), up.end(), up.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
          if (up.size() > 4 && up.substr(up.size() - 4) == ".KXC") continue;
          next.files.emplace_back(w, lf_text(slurp(scratch / w)));
        }
      } else {
        for (size_t k = 0; k < next.files.size(); ++k) next.files[k].second = base.files[k].second;
      }
      std::string why;
      if (pc::write_host_file(c.golden.string(), format_golden(next), why)) {
        out << "updated\n";
      } else {
        v.pass = false;
        v.detail = "    cannot write " + c.golden.string() + ": " + why + "\n";
        ++failed;
        out << "FAIL\n" << v.detail;
      }
      verdicts.push_back(v);
      continue;
    }
    if (v.pass) {
      v.detail = differences(g.rows, base.rows, g.files, base.files);
      if (!v.detail.empty()) v.pass = false;
    }
    // Timing-luck runs: every one must look like the first.
    for (int k = 0; v.pass && k < o.jitter; ++k) {
      std::mt19937_64 rng(seed ^ (std::uint64_t(i + 1) * 0x9E3779B97F4A7C15ull) ^ std::uint64_t(k + 1));
      // The programs between four times faster and four times slower; the
      // typing between 100 and 12 strokes a second.
      const double scale = std::exp2(std::uniform_real_distribution<double>(-2, 2)(rng));
      const double pace = std::uniform_real_distribution<double>(0.01, 0.08)(rng);
      Observed run;
      if (!run_case(c, g, o, scale, pace, scratch, run, error)) {
        v.pass = false;
        v.detail = fmt::format("    timing-dependent: run {} of {} (programs' time x{:.2f}, a key every {:.3f} s) "
                               "failed where the first run did not:\n{}",
                               k + 1, o.jitter, scale, pace, error);
        break;
      }
      std::string d = differences(base.rows, run.rows, base.files, run.files);
      if (!d.empty()) {
        v.pass = false;
        v.detail = fmt::format("    timing-dependent: run {} of {} (programs' time x{:.2f}, a key every {:.3f} s) "
                               "differs from the first run:\n{}",
                               k + 1, o.jitter, scale, pace, d);
      }
    }
    out << (v.pass ? "ok\n" : "FAIL\n");
    if (!v.pass) {
      ++failed;
      out << v.detail << (v.detail.empty() || v.detail.back() == '\n' ? "" : "\n");
    }
    verdicts.push_back(v);
  }
  std::error_code ec;
  fs::remove_all(scratch_root, ec);

  if (!o.junit.empty()) {
    std::string j = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    j += fmt::format("<testsuite name=\"kx test\" tests=\"{}\" failures=\"{}\" errors=\"0\">\n", verdicts.size(),
                     failed);
    for (const auto& v : verdicts) {
      j += fmt::format("  <testcase classname=\"kx\" name=\"{}\"", xml(v.name));
      if (v.pass) {
        j += "/>\n";
      } else {
        j += fmt::format(">\n    <failure message=\"{}\">{}</failure>\n  </testcase>\n",
                         xml(first_line(v.detail)), xml(v.detail));
      }
    }
    j += "</testsuite>\n";
    std::string why;
    if (!pc::write_host_file(o.junit, j, why)) {
      err << "kx test: cannot write " << o.junit << ": " << why << "\n";
      return 2;
    }
  }
  if (!o.update) out << fmt::format("{} passed, {} failed\n", verdicts.size() - size_t(failed), failed);
  return failed ? 1 : 0;
}

kx::CommandRegistrar reg{{[](CLI::App& app, int& exit_code) {
  auto opt = std::make_shared<TestOptions>();
  CLI::App* sub = app.add_subcommand("test", "Run procedures and compare their final screens with golden screens");
  sub->add_option("paths", opt->paths, "Procedures or folders to look in (default: the current folder)");
  sub->add_flag("--update", opt->update, "Write the golden screens (NAME.screen) from this run");
  sub->add_option("--junit", opt->junit, "Write a JUnit XML report to FILE")->type_name("FILE");
  sub->add_option("--jitter", opt->jitter, "Run each procedure N more times with random program and typing times")
      ->type_name("N");
  sub->add_option("--seed", opt->seed, "The seed of the timing-luck runs (printed when not given)");
  kx::add_machine_options(sub, opt);
  sub->footer(
      "A golden screen NAME.screen beside NAME.KXL holds sections: '=== for SECONDS', '=== screen' and the\n"
      "rows, '=== file NAME' and the file's text. NAME.keys beside it is its key script.\n"
      "Exit status: 0 all passed; 1 one or more failed; 2 bad usage.");
  sub->callback([opt, &exit_code] { exit_code = run_tests(*opt, std::cout, std::cerr); });
}}};

}  // namespace
