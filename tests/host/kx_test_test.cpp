// `kx test` on a folder with a passing, a failing and a timing-lucky
// procedure (tests/host/kxtest/): the verdicts, the exit statuses, the
// JUnit report, --update and the timing-luck runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

class KxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kx_test_cmd_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy(fs::path(KX_SOURCE_DIR) / "tests" / "host" / "kxtest", dir_ / "procs");
    fs::create_directories(dir_ / "tmp");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Standard output in `out`; standard error (where a sanitizer build's
  // runtime also writes its notes) in err_.
  int kx(const std::string& args, std::string& out) {
    const std::string cmd =
        "cd " + dir_.string() + " && TMPDIR=" + (dir_ / "tmp").string() + " " + KX_BINARY_DIR + "/kx test " + args + " > out.txt 2> err.txt";
    int st = std::system(cmd.c_str());
    out = slurp(dir_ / "out.txt");
    err_ = slurp(dir_ / "err.txt");
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  static bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

  fs::path dir_;
  std::string err_;
};

TEST_F(KxTest, VerdictsExitStatusAndJunit) {
  std::string out;
  EXPECT_EQ(kx("procs --junit report.xml", out), 1) << out;
  EXPECT_TRUE(has(out, "[1/3] procs/FAIL.KXL ... FAIL\n    row  2 expected |FAIL|\n           got      |fail|\n"))
      << out;
  EXPECT_TRUE(has(out, "[2/3] procs/LUCKY.KXL ... ok\n")) << out;  // lucky once
  EXPECT_TRUE(has(out, "[3/3] procs/PASS.KXL ... ok\n")) << out;
  EXPECT_TRUE(has(out, "2 passed, 1 failed\n")) << out;

  const std::string xml = slurp(dir_ / "report.xml");
  EXPECT_TRUE(has(xml, "<testsuite name=\"kx test\" tests=\"3\" failures=\"1\" errors=\"0\">")) << xml;
  EXPECT_TRUE(has(xml, "<testcase classname=\"kx\" name=\"procs/PASS.KXL\"/>")) << xml;
  EXPECT_TRUE(has(xml, "<testcase classname=\"kx\" name=\"procs/FAIL.KXL\">\n    <failure message=\"row  2 "
                       "expected |FAIL|\">"))
      << xml;

  // One procedure alone, and one that passes: exit 0.
  EXPECT_EQ(kx("procs/PASS.KXL", out), 0) << out;
  EXPECT_TRUE(has(out, "1 passed, 0 failed")) << out;

  // A file the golden names is compared too.
  std::ofstream(dir_ / "procs" / "PASS.screen", std::ios::app) << "and more\n";
  EXPECT_EQ(kx("procs/PASS.KXL", out), 1) << out;
  EXPECT_TRUE(has(out, "    file C:\\OUT.TXT differs\n      line 2 expected |and more|\n")) << out;

  EXPECT_EQ(kx("nowhere", out), 2);
  EXPECT_TRUE(has(err_, "kx test: nowhere: no such file or folder")) << err_;

  // The cases ran in a scratch folder of kx's own under TMPDIR, gone again.
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(KxTest, UpdateWritesTheGoldens) {
  fs::remove(dir_ / "procs" / "PASS.screen");
  std::string out;
  EXPECT_EQ(kx("procs --update", out), 0) << out;
  EXPECT_TRUE(has(out, "[3/3] procs/PASS.KXL ... updated")) << out;
  // The new golden names the file the procedure wrote; the failing one now passes.
  const std::string golden = slurp(dir_ / "procs" / "PASS.screen");
  EXPECT_EQ(golden.rfind("=== for 10\n=== screen\n\nC:\\>echo pass\npass\n", 0), 0u) << golden;
  EXPECT_TRUE(has(golden, "=== file OUT.TXT\nwritten\n")) << golden;
  EXPECT_EQ(kx("procs", out), 0) << out;
}

// The timing-lucky procedure types the form after a fixed wait instead of
// waiting for LEDGER: with slower programs its keys are lost, and the
// timing-luck runs say so; the others stay the same in every run.
TEST_F(KxTest, JitterFindsTheTimingLuckyProcedure) {
  std::string out;
  EXPECT_EQ(kx("procs/PASS.KXL procs/LUCKY.KXL --jitter 6 --seed 7", out), 1) << out;
  EXPECT_TRUE(has(out, "timing-luck runs: 6 per procedure, seed 7 (again with --seed 7)")) << out;
  EXPECT_TRUE(has(out, "procs/LUCKY.KXL ... FAIL\n    timing-dependent: run ")) << out;
  EXPECT_TRUE(has(out, "file C:\\LEDGER.DAT differs")) << out;
  EXPECT_TRUE(has(out, "procs/PASS.KXL ... ok")) << out;
  // The same seed, the same verdict and the same runs.
  std::string again;
  EXPECT_EQ(kx("procs/PASS.KXL procs/LUCKY.KXL --jitter 6 --seed 7", again), 1);
  EXPECT_EQ(again, out);
  EXPECT_EQ(kx("procs --jitter -1", out), 2);
  EXPECT_EQ(kx("procs --jitter 1 --seed x", out), 2);
}

// A run that went wrong fails whatever its screen shows, and --update writes
// no golden for it: a key script whose `until` never saw its text, and a
// procedure that does not compile (the error names the user's file, not
// the scratch copy kx test compiled).
TEST_F(KxTest, BrokenRunsFailAndGetNoGolden) {
  fs::create_directories(dir_ / "broken");
  std::ofstream(dir_ / "broken" / "UNTIL.KXL") << "TYPE \"echo hi{Enter}\"\n";
  std::ofstream(dir_ / "broken" / "UNTIL.keys") << "until \"never shown\" 2\n";
  std::ofstream(dir_ / "broken" / "BAD.KXL") << "TYPE \"echo hi{Enter}\"\nFOO BAR\n";
  std::string out;
  EXPECT_EQ(kx("broken --update", out), 1) << out;
  EXPECT_TRUE(has(out, "broken/UNTIL.KXL ... FAIL\n    key script failed: line 1: \"never shown\" did not show"))
      << out;
  EXPECT_TRUE(has(out, "broken/BAD.KXL ... FAIL\nbroken/BAD.KXL:2:5: error:")) << out;
  EXPECT_FALSE(has(out, dir_.string() + "/tmp")) << out;
  EXPECT_FALSE(fs::exists(dir_ / "broken" / "UNTIL.screen"));
  EXPECT_FALSE(fs::exists(dir_ / "broken" / "BAD.screen"));
  // With a golden that matches the screen of the failed run, still a failure.
  std::ofstream(dir_ / "broken" / "UNTIL.screen") << "=== for 5\n=== screen\n\nC:\\>echo hi\nhi\n\nC:\\>\n";
  EXPECT_EQ(kx("broken/UNTIL.KXL", out), 1) << out;
  EXPECT_TRUE(has(out, "0 passed, 1 failed")) << out;
}

// The machine options of `kx run` hold for every case: a procedure that
// writes to PRN passes with --printer (the file gets the line) and fails
// without it (no printer: a write fault).
TEST_F(KxTest, MachineOptionsApplyToEveryCase) {
  fs::create_directories(dir_ / "prn");
  std::ofstream(dir_ / "prn" / "TOPRN.KXL") << "_FILE_ER = 0\nWRITE FILE \"PRN\" FROM \"hello printer\" DELIMITER 10\n"
                                             "E = _FILE_ER\nTYPE \"echo E=\"\nTYPE E\nTYPE \"{Enter}\"\n";
  std::ofstream(dir_ / "prn" / "TOPRN.screen") << "=== for 6\n=== screen\n\nC:\\>echo E=0\nE=0\n\nC:\\>\n";
  std::string out;
  EXPECT_EQ(kx("prn --printer printed.txt --jitter 1 --seed 3", out), 0) << out << err_;
  // Both runs printed.
  EXPECT_EQ(slurp(dir_ / "printed.txt"), "hello printer\nhello printer\n");
  EXPECT_EQ(kx("prn", out), 1) << out;
  EXPECT_TRUE(has(out, "got      |E=29|")) << out;
  EXPECT_EQ(kx("prn --board nosuch", out), 2) << out;
}

}  // namespace
