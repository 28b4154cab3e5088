// `kx run` and `kx pc` as a user calls them: the kx binary on a .KXL file,
// and the printer behind --printer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/kx_command.h"

namespace {

namespace fs = std::filesystem;

using Result = kx::testing::KxResult;
Result kx(const std::string& args) { return kx::testing::run_kx(args); }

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

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// A WRITE to PRN lands in the --printer file, appended to what it held; with
// no printer the write fails as a write fault (29) after one time-out.
TEST(KxPrinter, ProcedureWriteToPrnAppendsToTheFile) {
  if (!fs::exists(fs::path(KX_BINARY_DIR) / "kx")) GTEST_SKIP() << "kx is not built";
  const fs::path dir = fs::temp_directory_path() / ("kx_prn_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "c");
  std::ofstream(dir / "toprn.kxl") << "_FILE_ER = 0\nWRITE FILE \"PRN\" FROM \"hello printer\" DELIMITER 10\n"
                                    "E = _FILE_ER\nTYPE \"echo E=\"\nTYPE E\nTYPE \"{Enter}\"\n";
  std::ofstream(dir / "out.txt") << "before\n";
  const std::string run = "run " + (dir / "toprn.kxl").string() + " --for 6 --drive " + (dir / "c").string();
  Result on = kx(run + " --printer " + (dir / "out.txt").string());
  EXPECT_EQ(on.code, 0) << on.out;
  EXPECT_NE(on.out.find("\nE=0\n"), std::string::npos) << on.out;
  EXPECT_EQ(slurp(dir / "out.txt"), "before\nhello printer\n");
  Result off = kx(run);
  EXPECT_EQ(off.code, 0) << off.out;
  EXPECT_NE(off.out.find("\nE=29\n"), std::string::npos) << off.out;
  // A link in the file's place is refused, not followed.
  fs::create_symlink(dir / "out.txt", dir / "link.txt");
  Result link = kx(run + " --printer " + (dir / "link.txt").string());
  EXPECT_EQ(link.code, 2);
  EXPECT_EQ(slurp(dir / "out.txt"), "before\nhello printer\n");
  fs::remove_all(dir);
}

// The workbench's Print switch: the compiler's listing goes to the printer
// with CR LF line ends and a form feed after the statistics.
TEST(KxPrinter, WorkbenchPrintListingLandsInTheFile) {
  if (!fs::exists(fs::path(KX_BINARY_DIR) / "kx")) GTEST_SKIP() << "kx is not built";
  const fs::path dir = fs::temp_directory_path() / ("kx_lst_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "c");
  std::ofstream(dir / "c" / "AUTOEXEC.BAT") << "@ECHO OFF\r\nIRQBASE\r\nXRUNKIT\r\nXTUTRIX\r\n";
  // Files & Options, Listing options, Print on (cell 7), back, Run.
  std::ofstream(dir / "keys") << "until \"Hit space to resume\" 20\nwait 0.3\n"
                                 "key kp2\nuntil \"Files & Options\" 5\nkey kp6\nuntil \"Listing options\" 5\n"
                                 "key kp1\nwait 0.3\nkey kp9\nwait 0.3\nkey kp3\nuntil continue 10\n";
  Result r = kx("pc --headless --for 1 --drive " + (dir / "c").string() + " --keys " + (dir / "keys").string() +
                " --printer " + (dir / "listing.txt").string());
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string listing = slurp(dir / "listing.txt");
  EXPECT_NE(listing.find("Free space = "), std::string::npos) << listing;
  EXPECT_NE(listing.find("bytes\r\n\f"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Compilation completed"), std::string::npos) << listing;
  fs::remove_all(dir);
}

// A function the PC does not have is noted once, and `kx pc` lists the
// notes when it ends as `kx run` does.
TEST(KxPc, UnknownFunctionsAreListedAtTheEndLikeKxRun) {
  if (!fs::exists(fs::path(KX_BINARY_DIR) / "kx")) GTEST_SKIP() << "kx is not built";
  const fs::path dir = fs::temp_directory_path() / ("kx_log_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "c");
  // MOV AH,63h  INT 21h  INT 20h: a DOS function this DOS does not have.
  std::ofstream(dir / "c" / "ASK.COM", std::ios::binary) << "\xB4\x63\xCD\x21\xCD\x20";
  std::ofstream(dir / "keys.txt") << "until \"C:\\\\>\"\ntype \"ask\\r\"\nwait 1\ntype \"ask\\r\"\nwait 1\n";
  std::ofstream(dir / "ask.kxl") << "TYPE \"ask{Enter}\"\nWAIT 1 SECS\nTYPE \"ask{Enter}\"\n";
  const std::string drive = " --drive " + (dir / "c").string(), err = (dir / "err.txt").string();
  struct Case {
    std::string args, note;
  } cases[] = {
      {"pc --headless --for 4 --keys " + (dir / "keys.txt").string(), "kx pc: INT 21 function 63h is not supported\n"},
      {"run " + (dir / "ask.kxl").string() + " --for 4", "kx run: INT 21 function 63h is not supported\n"},
  };
  for (const Case& c : cases) {
    Result r = kx::testing::run_kx(c.args + drive, err);
    EXPECT_NE(r.out.find("C:\\>ask\n\nC:\\>ask\n"), std::string::npos) << c.args << "\n" << r.out;
    std::ifstream f(err);
    const std::string notes{std::istreambuf_iterator<char>(f), {}};
    const size_t at = notes.find(c.note);
    EXPECT_NE(at, std::string::npos) << c.args << "\n" << notes;
    EXPECT_EQ(notes.find(c.note, at + 1), std::string::npos) << "noted twice: " << notes;
  }
  fs::remove_all(dir);
}

TEST(KxPc, AdapterOption) {
  if (!fs::exists(fs::path(KX_BINARY_DIR) / "kx")) GTEST_SKIP() << "kx is not built";
  const fs::path dir = fs::temp_directory_path() / ("kx_adapter_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "c");
  const std::string drive = " --drive " + (dir / "c").string();
  Result mono = kx("pc --headless --for 2 --adapter mono" + drive);
  EXPECT_EQ(mono.code, 0);
  EXPECT_NE(mono.out.find("C:\\>"), std::string::npos) << mono.out;
  EXPECT_NE(kx("pc --headless --for 1 --adapter vga" + drive).code, 0);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// What kx refuses before it boots anything: a directory or a FIFO as the
// source, and run times that are not a finite number of seconds.
TEST(KxRun, RefusesInputsThatAreNotFilesAndTimesThatAreNotSeconds) {
  if (!fs::exists(fs::path(KX_BINARY_DIR) / "kx")) GTEST_SKIP() << "kx is not built";
  const fs::path dir = fs::temp_directory_path() / ("kx_refuse_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "c");
  fs::create_directories(dir / "sub.kxl");
  ASSERT_EQ(::mkfifo((dir / "pipe.kxl").c_str(), 0600), 0);
  std::ofstream(dir / "ok.kxl") << "TYPE \"x\"\n";
  const std::string d = dir.string(), drive = " --drive " + d + "/c";
  struct Case {
    std::string args;
    int code;
  } cases[] = {
      {"compile " + d + "/sub.kxl", 2},
      {"compile " + d + "/pipe.kxl", 2},
      {"run " + d + "/sub.kxl" + drive, 2},
      {"run " + d + "/pipe.kxl" + drive, 2},
      {"run " + d + "/ok.kxl --for inf" + drive, 2},
      {"run " + d + "/ok.kxl --for 1e300" + drive, 2},
      {"run " + d + "/ok.kxl --for nan" + drive, 2},
      {"run " + d + "/ok.kxl --for -1" + drive, 2},
      {"pc --headless --for inf" + drive, 2},
      {"run " + d + "/ok.kxl --for 5" + drive, 0},
  };
  for (const auto& c : cases) {
    Result r = kx(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
  }
  fs::remove_all(dir);
}

}  // namespace
