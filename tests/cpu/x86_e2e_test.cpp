// x86 programs under `kx run`, as a user calls it: a KXL procedure drives a
// full-screen x86 program through its menus and captures a screen to CSV;
// another loads an x86 resident program with hooks on INT 21 and INT 09 at
// the prompt and types into an x86 program behind them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/kx_command.h"

namespace {

namespace fs = std::filesystem;

using Result = kx::testing::KxResult;
Result kx(const std::string& args) { return kx::testing::run_kx(args); }

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

class KxRunX86 : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("kx_x86_e2e_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "c");
    for (const auto& f : fs::directory_iterator(KX_X86_PROGRAMS)) fs::copy_file(f.path(), dir / "c" / f.path().filename());
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(KxRunX86, AProcedureDrivesAFullScreenProgramAndCapturesItsScreenToCsv) {
  std::ofstream(dir / "menu.kxl") << "WINDOW 1 24 79 0 0\n"
                                     "WAIT UNTIL WINDOW 1 CONTAINS \"MAIN MENU\"\n"
                                     "TYPE \"1\"\n"
                                     "WAIT UNTIL WINDOW 1 CONTAINS \"CUSTOMERS\"\n"
                                     "_SAVATTR = 17\n"
                                     "WINDOW 2 2 79 0 3\n"
                                     "ROWS$ = WINDOW 2\n"
                                     "WRITE FILE \"C:\\CUST.CSV\" FROM ROWS$ DELIMITER 10\n"
                                     "TYPE \"{Esc}\"\n"
                                     "WAIT UNTIL WINDOW 1 CONTAINS \"MAIN MENU\"\n"
                                     "TYPE \"2\"\n"
                                     "WAIT UNTIL WINDOW 1 CONTAINS \"no orders\"\n";
  Result r = kx("run " + (dir / "menu.kxl").string() + " --app MENUAPP.COM --for 6 --drive " + (dir / "c").string());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("ORDERS"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(dir / "c" / "CUST.CSV"),
            "\"Acme Tools\",\"Springfield\",1200\r\n"
            "\"Bolt and Nut\",\"Shelbyville\",340\r\n"
            "\"Cog Works\",\"Capital City\",75\r\n\n");
}

TEST_F(KxRunX86, XrunkitTypesIntoAnX86ProgramBehindAnX86ResidentProgramsHooks) {
  std::ofstream(dir / "tsr.kxl") << "WINDOW 1 24 79 0 0\n"
                                    "WAIT UNTIL WINDOW 1 CONTAINS \"C:\\>\"\n"
                                    "TYPE \"HOOK{Enter}\"\n"
                                    "WAIT UNTIL WINDOW 1 CONTAINS \"hooks installed\"\n"
                                    "TYPE \"GETLINE{Enter}\"\n"
                                    "WAIT UNTIL WINDOW 1 CONTAINS \"line?\"\n"
                                    "TYPE \"typed by a procedure{Enter}\"\n"
                                    "WAIT UNTIL WINDOW 1 CONTAINS \"(hooked)\"\n"
                                    "TYPE \"{Enter}ECHO back at the prompt{Enter}\"\n";
  Result r = kx("run " + (dir / "tsr.kxl").string() + " --for 6 --drive " + (dir / "c").string());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("got: typed by a procedure (hooked)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nback at the prompt"), std::string::npos) << r.out;
}

// DANGLE.COM ends with a hook on INT 08 left behind that waits for a key
// inside DOS: the boot program is in DOS when the session ends, and the
// session ends cleanly all the same (under the sanitizers too).
TEST_F(KxRunX86, ASessionEndsCleanlyWithTheBootProgramInsideDos) {
  std::ofstream(dir / "wait.kxl") << "WAIT 1 SECS\n";
  Result r = kx("run " + (dir / "wait.kxl").string() + " --app DANGLE.COM --for 3 --drive " + (dir / "c").string());
  EXPECT_EQ(r.code, 0) << r.out;
}

}  // namespace
