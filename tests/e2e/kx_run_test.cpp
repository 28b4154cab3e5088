// `kx run` as a user calls it: the kx binary on a .KXL file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out;
};

Result kx(const std::string& args) {
  Result r;
  FILE* p = ::popen((std::string(KX_BINARY_DIR) + "/kx " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(KxRun, CompilesRunsAndPrintsTheScreen) {
  if (!fs::exists(fs::path(KX_BINARY_DIR) / "kx")) GTEST_SKIP() << "kx is not built";
  const fs::path dir = fs::temp_directory_path() / ("kx_run_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "c");
  // INKIT hands over the file name and the arguments: A$ and B$.
  std::ofstream(dir / "greet.kxl") << "TYPE \"echo hello \"\nTYPE A$\nTYPE \" \"\nTYPE B$\nTYPE \"{Enter}\"\n";
  std::ofstream(dir / "bad.kxl") << "TYPE\nGOTO nowhere\n";
  const std::string drive = " --drive " + (dir / "c").string();
  Result ok = kx("run " + (dir / "greet.kxl").string() + " world --for 4" + drive);
  EXPECT_EQ(ok.code, 0);
  EXPECT_NE(ok.out.find("C:\\>echo hello GREET world\nhello GREET world\n"), std::string::npos) << ok.out;
  EXPECT_TRUE(fs::exists(dir / "c" / "GREET.KXC"));
  Result bad = kx("run " + (dir / "bad.kxl").string() + drive);
  EXPECT_EQ(bad.code, 5);  // compile errors
  EXPECT_TRUE(bad.out.empty()) << bad.out;
  fs::remove_all(dir);
}

}  // namespace
