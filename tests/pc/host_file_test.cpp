// Host files as kx reads and writes them: regular files only, writes
// through a temporary file and a rename, links replaced and never
// followed; and the quoting of control characters in messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pc/cp437.h"
#include "pc/host_file.h"

namespace {

namespace fs = std::filesystem;

class HostFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("kx_host_file_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "drive");
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  // The names in `d` (temporary files would show here).
  static std::vector<std::string> names(const fs::path& d) {
    std::vector<std::string> n;
    for (auto& e : fs::directory_iterator(d)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
  fs::path dir;
};

// A link planted at the name is replaced by the file; its target outside
// the folder keeps its bytes.
TEST_F(HostFile, AWriteReplacesALinkAndNeverItsTarget) {
  std::ofstream(dir / "outside.txt") << "keep";
  fs::create_symlink(dir / "outside.txt", dir / "drive" / "P.KXC");
  std::string error;
  ASSERT_TRUE(pc::write_host_file((dir / "drive" / "P.KXC").string(), "image", error)) << error;
  EXPECT_EQ(slurp(dir / "outside.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "drive" / "P.KXC"));
  EXPECT_EQ(slurp(dir / "drive" / "P.KXC"), "image");
  EXPECT_EQ(names(dir / "drive"), (std::vector<std::string>{"P.KXC"}));
}

// Until the commit the old file is whole; a writer dropped without one
// leaves it as it was and no temporary file behind.
TEST_F(HostFile, TheOldFileStaysWholeUntilTheNewOneIsInPlace) {
  const std::string path = (dir / "drive" / "OUT.KXC").string();
  std::ofstream(path) << "old contents";
  std::string error;
  {
    pc::HostFileWriter w;
    ASSERT_TRUE(w.open(path, error)) << error;
    ASSERT_TRUE(w.write("new", error)) << error;
    EXPECT_EQ(slurp(path), "old contents");  // a kill here loses nothing
  }
  EXPECT_EQ(slurp(path), "old contents");
  EXPECT_EQ(names(dir / "drive"), (std::vector<std::string>{"OUT.KXC"}));
  pc::HostFileWriter w;
  ASSERT_TRUE(w.open(path, error) && w.write("new", error) && w.commit(error)) << error;
  EXPECT_EQ(slurp(path), "new");
}

TEST_F(HostFile, RefusalsSayWhy) {
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::ofstream(dir / "ok.txt") << "text";
  struct Case {
    const char* what;
    bool ok;
    std::string error;
  };
  std::string bytes, error;
  auto read = [&](const fs::path& p) { return Case{"", pc::read_host_file(p.string(), bytes, error), error}; };
  auto write = [&](const fs::path& p) { return Case{"", pc::write_host_file(p.string(), "x", error), error}; };
  const std::pair<Case, Case> cases[] = {
      {read(dir / "ok.txt"), {"a file", true, ""}},
      {read(dir / "drive"), {"a folder", false, "is a directory"}},
      {read(dir / "pipe"), {"a FIFO (read without waiting for a writer)", false, "is not a regular file"}},
      {read(dir / "none"), {"a missing file", false, "No such file or directory"}},
      {write(dir / "drive"), {"a folder as target", false, "is a directory"}},
      {write(dir / "nodir" / "x"), {"a missing folder", false, "No such file or directory"}},
  };
  for (const auto& [got, want] : cases) {
    EXPECT_EQ(got.ok, want.ok) << want.what;
    if (!want.ok) {
      EXPECT_EQ(got.error, want.error) << want.what;
    }
  }
  EXPECT_TRUE(pc::read_host_file((dir / "ok.txt").string(), bytes, error));
  EXPECT_EQ(bytes, "text");
}

TEST(QuoteControls, ControlCharactersAndBadBytesAreShownAsHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"a\x1b]0;title\x07z", "a\\x1B]0;title\\x07z"},
      {"line\nnext\ttab\r", "line\\x0Anext\\x09tab\\x0D"},
      {"del\x7f", "del\\x7F"},
      {"caf\xc3\xa9 \xe2\x94\x80", "caf\xc3\xa9 \xe2\x94\x80"},  // UTF-8 stays
      {"c1 \xc2\x9b", "c1 \\xC2\\x9B"},                          // CSI as a C1 control
      {"bad \xff\xc3", "bad \\xFF\\xC3"},                        // not UTF-8, cut off
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {"C:\\DIR\\FILE", "C:\\DIR\\FILE"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pc::quote_controls(in), out) << in;
}

}  // namespace
