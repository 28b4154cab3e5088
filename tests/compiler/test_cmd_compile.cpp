// `kx compile`: the source file form, the .KXC file, the exit status and the
// editor-style diagnostics.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "compiler/cmd_compile.h"
#include "pc/cp437.h"
#include "pc/host_file.h"
#include "compiler/diagnostics.h"
#include "compiler/image.h"
#include "compiler/source_file.h"

namespace kx::compiler::testing {
namespace {

namespace fs = std::filesystem;

class CmdCompile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kx_cmd_compile_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static std::vector<uint8_t> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  int run(CompileCommandOptions o) {
    out_.str("");
    err_.str("");
    return cmd_compile(o, out_, err_, {pc::read_host_file, pc::write_host_file, pc::quote_controls});
  }

  fs::path dir_;
  std::ostringstream out_, err_;
};

TEST_F(CmdCompile, WritesTheKxcFileNextToTheSource) {
  std::string src = write("prog.kxl", "X = 5\r\nTYPE \"hi\"\r\n\x1a" "GOTO IGNORED_AFTER_CTRL_Z\r\n");
  ASSERT_EQ(run({src, "", false, false, false}), 0) << err_.str();
  auto kxc = read((dir_ / "prog.KXC").string());
  auto image = parse_kxc_file(kxc);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->code, (std::vector<uint8_t>{0, 0x0b, 0x31, 0, 0, 5, 0, 0x11, 0, 0, 0, 0x09, 0x10, 0x16, 0}));
  EXPECT_EQ(image->strings, (std::vector<uint8_t>{'h', 'i', 0}));
  EXPECT_EQ(kxc[0], 15);
  EXPECT_EQ(kxc[2], 3);
  EXPECT_EQ(kxc.size(), 4u + 15 + 3);
  // Quiet by default: nothing on standard output, one summary line.
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "kx compile: " + src + " -> " + (dir_ / "prog.KXC").string() + " (15 bytes of code, 3 of strings)\n")
      << err_.str();
  CompileCommandOptions verbose{src, "", false, false, false};
  verbose.verbose = true;
  ASSERT_EQ(run(verbose), 0);
  EXPECT_NE(out_.str().find("Compilation completed"), std::string::npos);
}

TEST_F(CmdCompile, OutputNameAndListing) {
  std::string src = write("a.kxl", "X = 1\n");
  std::string dst = (dir_ / "out.bin").string();
  ASSERT_EQ(run({src, dst, true, false, false}), 0);
  EXPECT_TRUE(fs::exists(dst));
  EXPECT_NE(out_.str().find("   1 0001: X = 1\n"), std::string::npos) << out_.str();
}

TEST_F(CmdCompile, ErrorsGoToStandardErrorAndNoFileIsWritten) {
  std::string src = write("bad.kxl", "X = 1\n  GOTO\nTIME = 2\nGOTO NOWHERE\n\tY = 3 +\n");
  EXPECT_EQ(run({src, "", false, false, false}), 1);
  const std::string e = err_.str();
  // FILE:LINE:COL, the source line and a caret under the column.
  EXPECT_NE(e.find(src + ":2:3: error: Nowhere to go to\n"
                         "    2 |   GOTO\n"
                         "      |   ^\n"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find(src + ":3:1: warning: 'TIME' - Name clashes with system variable\n"), std::string::npos) << e;
  // A tab counts to the next multiple of 8, in the column and in the shown line.
  EXPECT_NE(e.find(src + ":5:15: error: Expression has no second operand\n"
                         "    5 |         Y = 3 +\n"
                         "      |               ^\n"),
            std::string::npos)
      << e;
  // Found only at the end, at the place that named the label first.
  EXPECT_NE(e.find(src + ":4:6: error: Undefined label 'NOWHERE' at location"), std::string::npos) << e;
  EXPECT_NE(e.find("kx compile: " + src + ": 3 errors, nothing written\n"), std::string::npos) << e;
  EXPECT_FALSE(fs::exists(dir_ / "bad.KXC"));
  EXPECT_EQ(out_.str(), "");  // the listing and the question only with --verbose

  CompileCommandOptions verbose{src, "", false, false, false};
  verbose.verbose = true;
  EXPECT_EQ(run(verbose), 1);
  EXPECT_NE(out_.str().find("3 errors were detected, do you want to continue ?"), std::string::npos) << out_.str();
  // Standard output never receives the bell characters.
  EXPECT_EQ(out_.str().find('\a'), std::string::npos);
}

TEST_F(CmdCompile, ColourOnlyWhenAsked) {
  std::string src = write("c.kxl", "GOTO\n");
  CompileCommandOptions o{src, "", false, false, false};
  o.colour = true;
  EXPECT_EQ(run(o), 1);
  EXPECT_NE(err_.str().find("\x1b[1;31merror:\x1b[0m"), std::string::npos) << err_.str();
  EXPECT_EQ(run({src, "", false, false, false}), 1);
  EXPECT_EQ(err_.str().find('\x1b'), std::string::npos) << err_.str();
  struct Case { const char* word; bool ok; bool colour; };
  for (const Case& c : {Case{"never", true, false}, Case{"always", true, true}, Case{"sometimes", false, false}}) {
    bool colour = false;
    EXPECT_EQ(parse_colour_choice(c.word, -1, colour), c.ok) << c.word;
    EXPECT_EQ(colour, c.colour) << c.word;
  }
  bool colour = true;
  EXPECT_TRUE(parse_colour_choice("auto", -1, colour));  // not a terminal
  EXPECT_FALSE(colour);
}

TEST_F(CmdCompile, WarningAloneStillWritesTheFile) {
  std::string src = write("w.kxl", "TIME = 2\n");
  EXPECT_EQ(run({src, "", false, false, false}), 0);
  EXPECT_TRUE(fs::exists(dir_ / "w.KXC"));
}

TEST_F(CmdCompile, FatalStopIsAnError) {
  std::string src = write("f.kxl", "DIM A(250)\n");
  EXPECT_EQ(run({src, "", false, false, false}), 1);
  EXPECT_NE(err_.str().find(":1: error: Fatal error - More than 200 numeric variables"), std::string::npos)
      << err_.str();
  EXPECT_FALSE(fs::exists(dir_ / "f.KXC"));
}

TEST_F(CmdCompile, UnreadableOrTooLargeFiles) {
  EXPECT_EQ(run({(dir_ / "missing.kxl").string(), "", false, false, false}), 2);
  EXPECT_NE(err_.str().find("cannot read"), std::string::npos);

  std::string full = write("full.kxl", std::string(16000, ';'));
  EXPECT_EQ(run({full, "", false, false, false}), 0) << err_.str();
  std::string big = write("big.kxl", std::string(16001, 'x'));
  EXPECT_EQ(run({big, "", false, false, false}), 2);
  EXPECT_NE(err_.str().find("is TOO LARGE"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "big.KXC"));
}

TEST(SourceFile, LoadsAsTheWorkbenchDoes) {
  struct Case { std::string file; std::string text; bool complete; };
  const Case cases[] = {
      {"A\nB\n", "A\r\nB\r\n", true},
      {"A\r\nB", "A\r\nB", true},
      {"{k1F}x{K70}y{kab", "\xff\x1fx\xff\x70y\xff\xab", true},
      {"{x}", "{x}", true},
      {"ab\x1a" "cd", "ab", true},
      {std::string("a\0b", 3), "a", true},
      {std::string(15999, 'x'), std::string(15999, 'x'), true},
      {std::string(16000, 'x'), std::string(16000, 'x'), false},
  };
  for (const auto& k : cases) {
    LoadedSource s = load_kxl_source(k.file);
    EXPECT_EQ(s.text, k.text) << k.file.substr(0, 20);
    EXPECT_EQ(s.complete, k.complete) << k.file.size();
  }
}

}  // namespace
}  // namespace kx::compiler::testing
