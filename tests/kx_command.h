// Runs the built kx binary as a user would and collects its standard
// output and exit status; for tests of the command line.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace kx::testing {

struct KxResult {
  int code = -1;
  std::string out;
};

// `args` is passed to the shell after the binary's path; standard error is
// dropped (a sanitizer build's runtime writes its notes there), or written
// to the file `err_file` when one is named ("&1": into the output).
inline KxResult run_kx(const std::string& args, const std::string& err_file = "/dev/null") {
  KxResult r;
  FILE* p = ::popen((std::string(KX_BINARY_DIR) + "/kx " + args + " 2>" + err_file).c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace kx::testing
