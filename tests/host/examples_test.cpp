// The example procedures a newcomer learns from, each run as README.md
// shows it: `kx run examples/NAME.KXL` on a fresh drive, sometimes with a
// key script for the user's part.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

struct Example {
  std::string name;
  std::string keys;                 // key script; empty: none
  std::vector<std::string> shown;   // texts on the final screen
  std::string file, contents;       // a file the procedure writes, and its contents
};

class Examples : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kx_examples_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // kx run on the example; the exit status, the screen in `out`.
  int run(const Example& e, const fs::path& drive, std::string& out) {
    fs::create_directories(drive);
    std::string cmd = std::string(KX_BINARY_DIR) + "/kx run " + (fs::path(KX_SOURCE_DIR) / "examples" / e.name).string() +
                      " --for 20 --drive " + drive.string();
    if (!e.keys.empty()) {
      std::ofstream(dir_ / "keys.txt") << e.keys;
      cmd += " --keys " + (dir_ / "keys.txt").string();
    }
    cmd += " > " + (dir_ / "out.txt").string() + " 2>&1";
    int st = std::system(cmd.c_str());
    out = slurp(dir_ / "out.txt");
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  fs::path dir_;
};

TEST_F(Examples, EachRunsToItsEnd) {
  const Example examples[] = {
      {"WATCH.KXL", "wait 2\ntype \"frobnicate\\r\"\nwait 2\n",
       {"Bad command or file name", "C:\\>HELP", "DIR    list files"}, "", ""},
      // The menu starts on its first choice; one Down is the second.
      {"MENU.KXL", "wait 2\nkey down\nkey enter\nwait 2\n", {"C:\\>DATE", "Current date is"}, "", ""},
      {"MENU.KXL", "wait 2\nkey enter\nwait 2\n", {"C:\\>DIR /W", "COMMAND.COM"}, "", ""},
      // The one .KXC on a fresh drive is the example's own image.
      {"DIRCSV.KXL", "", {"1 rows written to C:\\DIR.CSV", "\"DIRCSV\",\"KXC\","}, "", ""},
      {"LEDGER.KXL", "", {"report in C:\\LEDGER.CSV, records in C:\\LEDGER.DAT"}, "LEDGER.CSV",
       "1,\"2024-03-01\",\"CASH\",125.50,\"Office paper\"\r\n"
       "2,\"2024-03-02\",\"BANK\",-40.00,\"Train fare\"\r\n"
       "3,\"2024-03-04\",\"CASH\",8.20,\"Coffee\"\r\n"},
  };
  int n = 0;
  for (const Example& e : examples) {
    const fs::path drive = dir_ / fs::path("c").concat(std::to_string(n++));
    std::string out;
    EXPECT_EQ(run(e, drive, out), 0) << e.name << "\n" << out;
    for (const auto& s : e.shown) EXPECT_NE(out.find(s), std::string::npos) << e.name << ": " << s << "\n" << out;
    if (!e.file.empty()) {
      EXPECT_EQ(slurp(drive / e.file), e.contents) << e.name;
    }
  }
  // DIRCSV's record: name, extension and size first, the size of the image
  // kx run put on the drive.
  const std::string csv = slurp(dir_ / "c3" / "DIR.CSV");
  const std::string size = std::to_string(fs::file_size(dir_ / "c3" / "DIRCSV.KXC"));
  EXPECT_EQ(csv.rfind("\"DIRCSV\",\"KXC\"," + size + ",\"", 0), 0u) << csv;
  EXPECT_EQ(csv.find("\r\n"), csv.size() - 2) << "one record\n" << csv;
}

// A listing longer than the screen: DIRCSV writes every file row still on
// it, from the top row on (the header has scrolled away), and says so.
TEST_F(Examples, DircsvOnAListingLongerThanTheScreen) {
  const fs::path drive = dir_ / "c";
  fs::create_directories(drive);
  for (int i = 10; i < 40; ++i) std::ofstream(drive / ("F" + std::to_string(i) + ".KXC")) << "image";
  std::string out;
  ASSERT_EQ(run({"DIRCSV.KXL", "", {}, "", ""}, drive, out), 0) << out;
  EXPECT_NE(out.find(" rows written to C:\\DIR.CSV, the listing's first rows had scrolled away"), std::string::npos)
      << out;
  // 31 files, then the count, the bytes free, a blank row and the prompt:
  // of 25 rows the first 21 hold the last 21 files.
  const std::string csv = slurp(drive / "DIR.CSV");
  std::vector<std::string> records;
  for (size_t at = 0, end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2)
    records.push_back(csv.substr(at, end - at));
  ASSERT_EQ(records.size(), 21u) << csv;
  for (const auto& r : records) EXPECT_EQ(r.rfind("\"F", 0), 0u) << r;
  EXPECT_EQ(records.back().rfind("\"F39\",\"KXC\",5,", 0), 0u) << csv;
}

// LEDGER run twice on one drive starts from a clean report each time: the
// capture does not grow with repeated record numbers.
TEST_F(Examples, LedgerTwiceGivesTheSameReport) {
  const fs::path drive = dir_ / "c";
  const Example ledger{"LEDGER.KXL", "", {}, "", ""};
  std::string out;
  ASSERT_EQ(run(ledger, drive, out), 0) << out;
  const std::string first = slurp(drive / "LEDGER.CSV"), data = slurp(drive / "LEDGER.DAT");
  ASSERT_EQ(run(ledger, drive, out), 0) << out;
  EXPECT_EQ(slurp(drive / "LEDGER.CSV"), first);
  EXPECT_EQ(slurp(drive / "LEDGER.DAT"), data);
}

}  // namespace
