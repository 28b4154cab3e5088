// The files kx writes on the host as a user asks for them (--png, --record,
// kx test's golden screens and JUnit report): each goes in place whole
// through a temporary file and a rename.  A link planted at the name is
// replaced and its target left alone; a write that fails on the way (here:
// the file size limit of the shell) leaves the old file as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

struct Output {
  const char* what;
  const char* target;  // relative to the test's folder
  const char* args;    // kx's arguments, run in that folder
  const char* starts;  // how the new file begins
};

// Every output is larger than 512 bytes, the other files the commands write
// (the compiled image, the drive's copy of the procedure) are smaller: a
// file size limit of 512 bytes lets the commands run and fails only the
// output.
constexpr Output kOutputs[] = {
    {"kx run --png", "out.png", "run P.KXL --for 2 --drive c --png out.png", "\x89PNG"},
    {"kx run --record", "out.cast", "run P.KXL --for 2 --drive c --record out.cast", "{\"version\":2"},
    {"kx pc --png", "pc.png", "pc --headless --for 1 --drive c --png pc.png", "\x89PNG"},
    {"kx test --junit", "report.xml", "test procs --junit report.xml", "<?xml"},
    {"kx test --update", "procs/T.screen", "test procs --update", "=== for"},
};

// What stood at the name before; also a golden screen kx test can read.
const std::string kOld = "=== screen\nold\n";

class HostOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kx_outputs_" + std::to_string(::getpid()));
    fresh();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void fresh() {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "c");
    fs::create_directories(dir_ / "procs");
    fs::create_directories(dir_ / "outside");
    // A screenful: the listing, then two more commands.
    const std::string proc = "TYPE \"dir{Enter}\"\nTYPE \"ver{Enter}\"\nTYPE \"echo the quick brown fox{Enter}\"\n";
    std::ofstream(dir_ / "P.KXL") << proc;
    std::ofstream(dir_ / "procs" / "T.KXL") << proc;
    std::ofstream(dir_ / "procs" / "T.screen") << kOld;
  }

  // The exit status; standard output and error together in said_.  `limit`: the shell's file
  // size limit in 512-byte blocks (0: none), with SIGXFSZ ignored so an
  // oversized write fails instead of killing kx.
  int kx(const std::string& args, int limit = 0) {
    std::string cmd = "cd " + dir_.string() + " && ";
    if (limit) cmd += "trap '' XFSZ; ulimit -f " + std::to_string(limit) + "; ";
    cmd += std::string(KX_BINARY_DIR) + "/kx " + args + " > out.txt 2> err.txt";
    const int st = std::system(cmd.c_str());
    said_ = slurp(dir_ / "out.txt") + slurp(dir_ / "err.txt");
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // Names in the target's folder that are neither the target nor ours: a
  // temporary file left behind would show here.
  std::vector<std::string> strays(const fs::path& target) const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(target.parent_path())) {
      const std::string name = e.path().filename().string();
      if (name.find(".kx") != std::string::npos && name[0] == '.') n.push_back(name);
    }
    return n;
  }

  fs::path dir_;
  std::string said_;
};

TEST_F(HostOutputs, ReplacedWholeNeverThroughALinkAndKeptWhenTheWriteFails) {
  if (!fs::exists(fs::path(KX_BINARY_DIR) / "kx")) GTEST_SKIP() << "kx is not built";
  for (const Output& o : kOutputs) {
    SCOPED_TRACE(o.what);
    const fs::path target = dir_ / o.target;

    // An old file is replaced by the whole new one.
    fresh();
    std::ofstream(target, std::ios::binary) << kOld;
    const int ok_rc = kx(o.args);
    EXPECT_LE(ok_rc, 1) << said_;  // 1: kx test's verdict on T (its old golden does not match)
    std::string now = slurp(target);
    EXPECT_EQ(now.rfind(o.starts, 0), 0u) << now.substr(0, 40);
    EXPECT_EQ(now.find("\nold\n"), std::string::npos);
    EXPECT_TRUE(strays(target).empty());

    // A link at the name: replaced by the file, its target keeps its bytes.
    fresh();
    std::ofstream(dir_ / "outside" / "kept", std::ios::binary) << kOld;
    fs::remove(target);
    fs::create_symlink(dir_ / "outside" / "kept", target);
    EXPECT_EQ(kx(o.args), ok_rc) << said_;
    EXPECT_TRUE(slurp(dir_ / "outside" / "kept") == kOld) << "the link's target was written";
    EXPECT_FALSE(fs::is_symlink(target));
    now = slurp(target);
    EXPECT_EQ(now.rfind(o.starts, 0), 0u) << now.substr(0, 40);
    EXPECT_TRUE(strays(target).empty());

    // The write fails on the way: kx says so and the old file stays whole.
    fresh();
    std::ofstream(target, std::ios::binary) << kOld;
    const int rc = kx(o.args, 1);
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, ok_rc);
    EXPECT_NE(said_.find("cannot write"), std::string::npos) << said_;
    EXPECT_TRUE(slurp(target) == kOld) << "the old file was changed";
    EXPECT_TRUE(strays(target).empty());
  }
}

}  // namespace
