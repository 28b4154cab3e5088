// The kx command line as a shell script or a CI job sees it: arguments in,
// exit status and the first line of standard error out.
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

class KxCli : public ::testing::Test {
 protected:
  void SetUp() override {
    kx_ = (fs::path(KX_BINARY_DIR) / "kx").string();
    ASSERT_TRUE(fs::exists(kx_));
    dir_ = fs::temp_directory_path() / ("kx_cli_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "c");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void put(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }

  struct Result {
    int code = -1;
    std::string out, err;
    std::string first_err() const { return err.substr(0, err.find('\n')); }
  };
  // The sanitizer build's runtime writes its own notes ("==PID==WARNING: ...",
  // about the fiber switches) into standard error; what kx says comes after.
  static std::string without_sanitizer_notes(const std::string& err) {
    std::string kept;
    for (std::size_t at = 0; at < err.size();) {
      std::size_t end = err.find('\n', at);
      end = end == std::string::npos ? err.size() : end + 1;
      if (err.compare(at, 2, "==") != 0) kept.append(err, at, end - at);
      at = end;
    }
    return kept;
  }
  // Runs `kx ARGS` in the test's folder, standard input from /dev/null.
  Result kx(const std::string& args) {
    const std::string cmd = "cd " + dir_.string() + " && " + kx_ + " " + args + " < /dev/null > out.txt 2> err.txt";
    int st = std::system(cmd.c_str());
    Result r;
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(dir_ / "out.txt");
    r.err = without_sanitizer_notes(slurp(dir_ / "err.txt"));
    return r;
  }

  std::string kx_;
  fs::path dir_;
};

struct Case {
  const char* args;
  int code;
  const char* first_err;  // the start of standard error's first line ("" = empty)
};

TEST_F(KxCli, ArgumentsExitStatusAndFirstErrorLine) {
  put("notadir", "x");
  put("keys.txt", "bogus\n");
  put("ok.kxl", "TYPE \"x\"\n");
  const Case cases[] = {
      {"-V", 0, ""},
      {"--version", 0, ""},
      {"help", 0, ""},
      {"help run", 0, ""},
      {"help nosuch", 2, "kx help: no command 'nosuch'"},
      {"nosuch", 2, "kx: The following argument was not expected: nosuch"},
      {"run", 2, "kx run: file is required"},
      {"pc --for x", 2, "kx pc: Could not convert: --for = x"},
      {"compile", 2, "kx compile: FILE is required"},
      {"compile missing.kxl", 2, "kx compile: cannot read missing.kxl: No such file or directory"},
      {"run missing.kxl --drive c", 2, "kx run: cannot read missing.kxl: No such file or directory"},
      {"run ok.kxl --drive notadir", 2, "kx run: --drive notadir is not a folder"},
      {"pc --headless --drive notadir", 2, "kx pc: --drive notadir is not a folder"},
      {"pc --headless --floppy nowhere --drive c", 2, "kx pc: --floppy nowhere is not a folder"},
      {"pc --headless --keys 'type hello' --drive c", 2, "kx pc: cannot read the key script type hello:"},
      {"pc --headless --keys keys.txt --drive c", 2, "kx pc: keys.txt:1: unknown action \"bogus\""},
      {"pc --keys keys.txt --drive c", 2, "kx pc: --keys needs --headless"},
      {"pc --record /nonexistent/r.cast --drive c", 2, "kx pc: cannot write /nonexistent/r.cast"},
      {"pc --headless --record /nonexistent/r.cast --drive c", 2, "kx pc: cannot write /nonexistent/r.cast"},
      {"run ok.kxl --color=sometimes --drive c", 2, "kx run: --color: sometimes not in"},
  };
  for (const Case& c : cases) {
    Result r = kx(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_EQ(r.first_err().rfind(c.first_err, 0), 0u) << c.args << "\n" << r.err;
    if (c.code == 2) {
      EXPECT_EQ(r.first_err().rfind("kx", 0), 0u) << c.args;
    }
  }
  EXPECT_EQ(kx("-V").out, "kx 0.1.0\n");
  EXPECT_NE(kx("help").out.find("Subcommands:"), std::string::npos);
  EXPECT_NE(kx("help run").out.find("Exit status: 0 the procedure ended"), std::string::npos);
  // The key-script hint names the option's argument.
  EXPECT_NE(kx("pc --headless --keys nofile --drive c").err.find("--keys takes the name of a key-script file"),
            std::string::npos);
}

// PNG pictures: the final screen with --png, one mid-run with `shot`.
TEST_F(KxCli, PicturesOfTheScreen) {
  put("ok.kxl", "TYPE \"echo hi{Enter}\"\n");
  put("shot.txt", "until \"C:\\>\"\nshot mid.png\n");
  auto png_size = [&](const std::string& name) {
    const std::string d = slurp(dir_ / name);
    if (d.size() < 24 || d.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::string("not a PNG");
    auto be32 = [&](size_t at) { return (uint8_t(d[at]) << 24) | (uint8_t(d[at + 1]) << 16) | (uint8_t(d[at + 2]) << 8) | uint8_t(d[at + 3]); };
    return std::to_string(be32(16)) + "x" + std::to_string(be32(20));
  };
  Result run = kx("run ok.kxl --for 3 --drive c --png final.png");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(png_size("final.png"), "640x400");
  Result pc = kx("pc --headless --keys shot.txt --for 2 --drive c --png end.png");
  EXPECT_EQ(pc.code, 0) << pc.err;
  EXPECT_EQ(png_size("mid.png"), "640x400");
  EXPECT_EQ(png_size("end.png"), "640x400");
  Result bad = kx("run ok.kxl --for 1 --drive c --png /nonexistent/x.png");
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("cannot write /nonexistent/x.png"), std::string::npos) << bad.err;
  // A recording of the same run, in virtual time: the echo shows in an event.
  Result rec = kx("run ok.kxl --for 3 --drive c --record run.cast");
  EXPECT_EQ(rec.code, 0) << rec.err;
  const std::string cast = slurp(dir_ / "run.cast");
  EXPECT_EQ(cast.rfind("{\"version\":2,\"width\":80,\"height\":25,", 0), 0u) << cast.substr(0, 200);
  EXPECT_NE(cast.find("\"o\",\"echo"), std::string::npos) << cast;  // the typed command in an output event
  EXPECT_EQ(kx("run ok.kxl --for 1 --drive c --record /nonexistent/r.cast").code, 2);
  EXPECT_EQ(kx("pc --png x.png --drive c").first_err(), "kx pc: --png needs --headless (in the terminal Ctrl-] p takes a picture)");
}

// Standard output that is not a terminal: no escape codes into the pipe.
TEST_F(KxCli, TerminalModeRefusesAPipe) {
  Result r = kx("pc --drive c");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("kx pc: standard"), std::string::npos) << r.err;
}

// What `kx run` reports: the exit status a CI job branches on and the
// summary line on standard error.
TEST_F(KxCli, RunExitStatusSaysWhatHappened) {
  put("c/ok.kxl", "TYPE \"echo hi{Enter}\"\n");
  put("c/stop.kxl", "TYPE \"x\"\nSTOP\n");
  put("c/long.kxl", "WAIT 30\nTYPE \"late\"\n");
  put("c/bad.kxl", "GOTO\n");
  put("c/file.kxl", "WRITE FILE \"C:\\OUT.TXT\" FROM \"hello\"\n");
  put("c/short.kxc", std::string("\x10\x00\x02", 3));  // cut off inside the length words
  // Whole, but more than INKIT's buffer holds: refused like a short one.
  put("c/big.kxc", std::string("\xFF\xFF\x00\x00", 4) + std::string(0xFFFF, '\0'));
  put("longwait.txt", "wait 20\n");
  put("untilnot.txt", "until \"never shown\" 2\n");
  const Case cases[] = {
      {"run c/ok.kxl --for 3 --drive c", 0, "kx run: the procedure ended at"},
      {"run c/stop.kxl --for 3 --drive c", 0, "kx run: the procedure ended at"},
      {"run c/long.kxl --for 3 --drive c", 3, "kx run: still running at the time limit of 3.0 s"},
      {"run c/ok.kxl --for 3 --keys longwait.txt --drive c", 3, "kx run: the procedure ended at"},
      {"run c/ok.kxl --for 5 --keys untilnot.txt --drive c", 1, "kx run: key script failed: line 1"},
      {"run c/short.kxc --for 3 --drive c", 4, "kx run: no procedure started"},
      {"run c/big.kxc --for 3 --drive c", 4, "kx run: no procedure started"},
      // A whole image that INKIT has not handed over yet: the time ran out.
      {"run c/ok.kxl --for 0.1 --drive c", 3, "kx run: still running at the time limit of 0.1 s: INKIT had not yet"},
      {"run c/bad.kxl --drive c", 5, "c/bad.kxl:1:1: error: Nowhere to go to"},
      {"run c/file.kxl --for 3 --drive c", 0, "kx run: the procedure ended at"},
      {"run c/ok.kxl --for 3 --app NOSUCH --drive c", 2, "kx run: --app NOSUCH did not start (DOS error 2: no such"},
  };
  for (const Case& c : cases) {
    Result r = kx(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_EQ(r.first_err().rfind(c.first_err, 0), 0u) << c.args << "\n" << r.err;
  }
  Result cut = kx("run c/ok.kxl --for 3 --keys longwait.txt --drive c");
  EXPECT_NE(cut.err.find("the time limit of 3 seconds came during the wait on line 1"), std::string::npos) << cut.err;
  Result file = kx("run c/file.kxl --for 3 --drive c");
  EXPECT_NE(file.err.find("; ran 3.0 s virtual; wrote C:\\OUT.TXT\n"), std::string::npos) << file.err;
  EXPECT_EQ(slurp(dir_ / "c" / "OUT.TXT").rfind("hello", 0), 0u);
  Result no_app = kx("run c/ok.kxl --for 3 --app NOSUCH --drive c");
  EXPECT_NE(no_app.out.find("Bad command or file name"), std::string::npos) << no_app.out;
  Result corrupt = kx("run c/short.kxc --for 3 --drive c");
  EXPECT_NE(corrupt.out.find("is corrupt"), std::string::npos) << corrupt.out;

  // An image already on the drive under the same name is replaced, and said so.
  put("c/OK.KXC", "old");
  Result replaced = kx("run c/ok.kxl --for 3 --drive c");
  EXPECT_EQ(replaced.first_err(), "kx run: C:\\OK.KXC replaced by the image of c/ok.kxl") << replaced.err;
  EXPECT_EQ(kx("run c/ok.kxl --for 3 --drive c").first_err().rfind("kx run: the procedure ended", 0), 0u);
}

}  // namespace

namespace {

// A .KXL written on this machine in UTF-8 compiles as the same text in code
// page 437 would: é is the PC's 0x82 (with or without a byte-order mark in
// front); a character the PC lacks leaves the file's bytes as they are.
TEST_F(KxCli, Utf8SourcesBecomeCodePage437) {
  put("cp.kxl", "TYPE \"caf\x82\"\n");
  const struct {
    const char* name;
    std::string text;
    bool same_as_cp437;
  } cases[] = {
      {"utf8.kxl", "TYPE \"caf\xC3\xA9\"\n", true},
      {"bom.kxl", "\xEF\xBB\xBFTYPE \"caf\xC3\xA9\"\n", true},
      {"euro.kxl", "TYPE \"caf\xE2\x82\xAC\"\n", false},
  };
  ASSERT_EQ(kx("compile cp.kxl -o cp.kxc").code, 0);
  const std::string cp437 = slurp(dir_ / "cp.kxc");
  for (const auto& c : cases) {
    put(c.name, c.text);
    Result r = kx(std::string("compile ") + c.name + " -o out.kxc");
    ASSERT_EQ(r.code, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(slurp(dir_ / "out.kxc") == cp437, c.same_as_cp437) << c.name;
  }
  EXPECT_NE(slurp(dir_ / "out.kxc").find("caf\xE2\x82\xAC"), std::string::npos);
  // kx run reads its source the same way.
  put("c/run.kxl", "TYPE \"echo caf\xC3\xA9{Enter}\"\n");
  Result run = kx("run c/run.kxl --for 3 --drive c");
  EXPECT_NE(run.out.find("C:\\>echo caf\xC3\xA9\ncaf\xC3\xA9"), std::string::npos) << run.out;
}

}  // namespace
