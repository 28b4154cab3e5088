// LEDGER driven the way a user scripts it: a key script through the real
// `kx pc --headless`, the report read from the printed screen and the record
// file from the host folder behind C:.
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

TEST(LedgerCli, KeyScriptFillsTheFormAndShowsTheReport) {
  fs::path kx = fs::path(KX_BINARY_DIR) / "kx";
  ASSERT_TRUE(fs::exists(kx));
  fs::path dir = fs::temp_directory_path() / ("kx_ledger_cli_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "c");
  std::ofstream(dir / "keys.txt") << "until \"C:\\>\"\n"
                                     "type \"ledger\\r\"\n"
                                     "until \"F2 Save\"\n"
                                     "type \"2024-05-06\\tRENT\\t-700\\tMay rent\"\n"
                                     "key f2\n"
                                     "until \"Record 1 saved\"\n"
                                     "type \"2024-05-07\\tSALES\\t1250.5\\tInvoice 17\"\n"
                                     "key f2\n"
                                     "key f3\n"
                                     "until \"back to the form\"\n";
  std::string cmd = kx.string() + " pc --headless --for 20 --keys " + (dir / "keys.txt").string() + " --drive " +
                    (dir / "c").string() + " > " + (dir / "out.txt").string() + " 2>&1";
  int rc = std::system(cmd.c_str());
  std::string out = slurp(dir / "out.txt");
  ASSERT_EQ(WEXITSTATUS(rc), 0) << out;
  EXPECT_EQ(slurp(dir / "c" / "LEDGER.DAT"),
            "2024-05-06|RENT|-700.00|May rent\r\n2024-05-07|SALES|1250.50|Invoice 17\r\n");
  EXPECT_NE(out.find("   1  2024-05-06  RENT           -700.00  May rent"), std::string::npos) << out;
  EXPECT_NE(out.find("   2  2024-05-07  SALES          1250.50  Invoice 17"), std::string::npos) << out;
  EXPECT_NE(out.find("Page 1 of 1, 2 records"), std::string::npos) << out;
  fs::remove_all(dir);
}

// The example procedure a new user runs first: it drives LEDGER through the
// resident runtime and captures the report as comma-separated records.
TEST(LedgerCli, ExampleProcedureCapturesTheReportAsCsv) {
  fs::path kx = fs::path(KX_BINARY_DIR) / "kx";
  ASSERT_TRUE(fs::exists(kx));
  fs::path dir = fs::temp_directory_path() / ("kx_ledger_run_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "c");
  fs::copy_file(fs::path(KX_SOURCE_DIR) / "examples" / "LEDGER.KXL", dir / "c" / "LEDGER.KXL");
  std::string cmd = kx.string() + " run " + (dir / "c" / "LEDGER.KXL").string() + " --for 30 --drive " +
                    (dir / "c").string() + " > " + (dir / "out.txt").string() + " 2>&1";
  int rc = std::system(cmd.c_str());
  ASSERT_EQ(WEXITSTATUS(rc), 0) << slurp(dir / "out.txt");
  EXPECT_EQ(slurp(dir / "c" / "LEDGER.CSV"),
            "1,\"2024-03-01\",\"CASH\",125.50,\"Office paper\"\r\n"
            "2,\"2024-03-02\",\"BANK\",-40.00,\"Train fare\"\r\n"
            "3,\"2024-03-04\",\"CASH\",8.20,\"Coffee\"\r\n");
  EXPECT_EQ(slurp(dir / "c" / "LEDGER.DAT"),
            "2024-03-01|CASH|125.50|Office paper\r\n2024-03-02|BANK|-40.00|Train fare\r\n"
            "2024-03-04|CASH|8.20|Coffee\r\n");
  fs::remove_all(dir);
}

// What a plain terminal cannot send comes through the Ctrl-] prefix; the
// help lists its letters, and the --wav option README.md describes.
TEST(KxPcHelp, ListsThePrefixLettersAndWav) {
  fs::path kx = fs::path(KX_BINARY_DIR) / "kx";
  ASSERT_TRUE(fs::exists(kx));
  fs::path out = fs::temp_directory_path() / ("kx_pc_help_" + std::to_string(::getpid()) + ".txt");
  int rc = std::system((kx.string() + " pc --help > " + out.string() + " 2>&1").c_str());
  std::string help = slurp(out);
  fs::remove(out);
  ASSERT_EQ(WEXITSTATUS(rc), 0) << help;
  for (const char* want : {"--wav", "Ctrl-] then one letter", "Alt + right Shift", "Alt + left Shift",
                           "keypad 5", "Ctrl + Break", "q   quit"})
    EXPECT_NE(help.find(want), std::string::npos) << want << "\n" << help;
}

// --wav headless: the file covers the virtual run time.
TEST(KxPcHelp, HeadlessRunWritesTheWavFile) {
  fs::path kx = fs::path(KX_BINARY_DIR) / "kx";
  fs::path dir = fs::temp_directory_path() / ("kx_pc_wav_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "c");
  std::string cmd = kx.string() + " pc --headless --for 2 --drive " + (dir / "c").string() + " --wav " +
                    (dir / "out.wav").string() + " > " + (dir / "out.txt").string() + " 2>&1";
  int rc = std::system(cmd.c_str());
  ASSERT_EQ(WEXITSTATUS(rc), 0) << slurp(dir / "out.txt");
  std::string wav = slurp(dir / "out.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // Two virtual seconds at 22050 samples a second, give or take the boot's rounding.
  EXPECT_NEAR(double(wav.size() - 44), 44100.0, 300.0);
  fs::remove_all(dir);
}

}  // namespace
