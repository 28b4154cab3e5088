// `kx pc` in a real terminal: tmux runs it, keys go in with send-keys, the
// screen comes back with capture-pane.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

class TmuxPc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
    kx = std::string(KX_BINARY_DIR) + "/kx";
    if (!fs::exists(kx)) GTEST_SKIP() << "no kx executable in " << KX_BINARY_DIR;
    if (run(kx + " pc --help").find("--drive") == std::string::npos)
      GTEST_SKIP() << "this kx has no `pc` command with --drive yet";
    socket = "kx_e2e_" + std::to_string(::getpid());
    drive = fs::temp_directory_path() / (socket + "_drive");
    fs::remove_all(drive);
    fs::create_directories(drive);
    std::ofstream(drive / "AUTOEXEC.BAT") << "";  // just the shell
  }
  void TearDown() override {
    if (!socket.empty()) run(tmux() + " kill-server");
    std::error_code ec;
    fs::remove_all(drive, ec);
  }
  std::string tmux() const { return "tmux -L " + socket + " -f /dev/null"; }
  void start(int cols, int rows) {
    // Started in the drive folder's parent, where Ctrl-] p leaves its pictures.
    run(tmux() + " new-session -d -c " + drive.parent_path().string() + " -x " + std::to_string(cols) + " -y " +
        std::to_string(rows) + " '" + kx +
        " pc --drive " + drive.string() + "; sleep 5'");
  }
  std::string screen() const { return run(tmux() + " capture-pane -p -t 0"); }
  bool wait_for(const std::string& text, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void keys(const std::string& args) { run(tmux() + " send-keys -t 0 " + args); }
  bool pane_alive() const { return run(tmux() + " list-panes -F '#{pane_current_command}'").find("kx") != std::string::npos; }

  std::string kx, socket;
  fs::path drive;
};

}  // namespace

TEST_F(TmuxPc, LedgerThroughTheTerminal) {
  start(130, 30);
  if (!wait_for("C:\\>", 10)) {
    std::string s = screen();
    if (s.find("not there yet") != std::string::npos) GTEST_SKIP() << "kx pc has no terminal mode in this build";
    FAIL() << "no DOS prompt:\n" << s;
  }
  EXPECT_TRUE(wait_for("keys: legacy")) << "status line:\n" << screen();
  // The first screen tells a newcomer how to leave and where the keys are,
  // at the right edge of the full-width status line, beside the drive.
  EXPECT_TRUE(wait_for("Ctrl-] q quit \u00b7 Ctrl-] ? keys")) << screen();
  EXPECT_NE(screen().find("C: " + drive.string()), std::string::npos) << screen();
  keys("C-]");
  keys("'?'");
  ASSERT_TRUE(wait_for("Ctrl-] then one of these keys")) << screen();
  EXPECT_NE(screen().find("Alt + keypad digits"), std::string::npos) << screen();
  keys("x");  // closes the list; the PC does not get the x
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (screen().find("Ctrl-] then one") != std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(screen().find("Ctrl-] then one of these keys"), std::string::npos) << screen();
  EXPECT_EQ(screen().find("C:\\>x"), std::string::npos) << screen();

  // Ctrl-] p: a picture of the screen in the current folder, named on the status line.
  keys("C-]");
  keys("p");
  ASSERT_TRUE(wait_for("Ctrl-] saved kx-")) << screen();
  const std::string status = screen();
  const size_t at = status.find("saved kx-") + 6;
  const std::string name = status.substr(at, status.find(".png", at) + 4 - at);
  const fs::path picture = drive.parent_path() / name;
  EXPECT_TRUE(fs::exists(picture)) << picture;
  std::ifstream png(picture, std::ios::binary);
  std::string magic(8, '\0');
  png.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
  fs::remove(picture);

  keys("LEDGER Enter");
  ASSERT_TRUE(wait_for("journal entry")) << screen();
  keys("'2024-03-01' Tab CASH Tab '125.50' Tab 'Office paper'");
  keys("F2");
  ASSERT_TRUE(wait_for("Record 1 saved")) << screen();
  keys("F3");
  ASSERT_TRUE(wait_for("Office paper")) << screen();
  EXPECT_NE(screen().find("   1  2024-03-01  CASH            125.50  Office paper"), std::string::npos) << screen();

  // A terminal too small gets a message; growing it back redraws the PC.
  run(tmux() + " resize-window -t 0 -x 60 -y 20");
  EXPECT_TRUE(wait_for("needs at least 80 x 25")) << screen();
  run(tmux() + " resize-window -t 0 -x 130 -y 30");
  EXPECT_TRUE(wait_for("Office paper")) << screen();

  keys("Escape");
  ASSERT_TRUE(wait_for("journal entry")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("C:\\>")) << screen();

  keys("C-]");
  keys("q");
  end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pane_alive() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(pane_alive()) << "Ctrl-] q ends kx pc";

  std::ifstream f(drive / "LEDGER.DAT", std::ios::binary);
  std::string saved{std::istreambuf_iterator<char>(f), {}};
  EXPECT_EQ(saved, "2024-03-01|CASH|125.50|Office paper\r\n");
}

// The runtime's hot keys through the prefix: Ctrl-] l (Alt + left Shift)
// ends the procedure's WAIT, Ctrl-] r (Alt + right Shift) opens the file
// menu.  The runtime looks for the first at timer ticks, so the prefix
// holds the combination down long enough to be seen.
TEST_F(TmuxPc, HotKeysThroughThePrefix) {
  std::ofstream(drive / "P.KXL") << "TYPE \"echo waiting{Enter}\"\nWAIT 600 SECS\nTYPE \"echo went on{Enter}\"\n";
  ASSERT_EQ(run(kx + " compile " + (drive / "P.KXL").string() + " -o " + (drive / "P.KXC").string()).find("error"),
            std::string::npos);
  std::ofstream(drive / "AUTOEXEC.BAT") << "IRQBASE\r\nXRUNKIT\r\nINKIT P\r\n";
  start(100, 27);
  ASSERT_TRUE(wait_for("\nwaiting", 10)) << screen();  // its output, after the Enter
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the procedure is in its WAIT
  keys("C-]");
  keys("l");
  EXPECT_TRUE(wait_for("went on", 5)) << screen();
  keys("C-]");
  keys("r");
  EXPECT_TRUE(wait_for(".KXC files in directory", 5)) << screen();
}
