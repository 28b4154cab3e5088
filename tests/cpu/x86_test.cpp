// Real x86 programs on the substitute PC: .COM and .EXE files on the drive,
// assembled from programs/*.asm, started through EXEC and checked on the
// screen, by their return codes and on the machine's clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "pc/cpu/x86.h"
#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/headless.h"

namespace {

namespace fs = std::filesystem;
using pc::Regs;
using pc::dos::Process;

class X86Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    drive = fs::temp_directory_path() / ("kx_x86_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(drive);
    fs::create_directories(drive);
    for (const auto& f : fs::directory_iterator(KX_X86_PROGRAMS)) fs::copy_file(f.path(), drive / f.path().filename());
  }
  void TearDown() override {
    dos.reset();
    h.reset();
    fs::remove_all(drive);
  }

  // Boots DOS with `body` as the first program and runs until it has
  // ended (or `seconds` of virtual time).
  void run(std::function<int(Process&)> body, double seconds = 5) {
    h = std::make_unique<pc::Headless>();
    pc::dos::DosConfig cfg;
    cfg.drive_c = drive.string();
    h->boot([this, cfg, body](pc::Pc& p) {
      dos = std::make_unique<pc::dos::Dos>(p.machine, cfg);
      dos->catalogue().add({"STARTER", "COM", 0x100, [this, body](Process& pr) {
                              int code = body(pr);
                              done = true;
                              return code;
                            }});
      dos->boot("STARTER");
      for (;;) p.machine.idle();
    });
    for (int i = 0; i < int(seconds * 10) && !done; ++i) h->run_for(0.1);
    ASSERT_TRUE(done) << h->screen_text();
  }
  // EXEC of `name` with `tail`: the DOS error, or 0 and the return code.
  static int exec(Process& p, const std::string& name, const std::string& tail, int& code) {
    uint16_t e = p.exec(name, tail);
    Regs r;
    r.ah = 0x4D;
    code = p.int21(r).al;
    return e;
  }
  pc::Machine& machine() { return h->pc().machine; }

  fs::path drive;
  std::unique_ptr<pc::Headless> h;
  std::unique_ptr<pc::dos::Dos> dos;
  bool done = false;
};

TEST_F(X86Programs, ComAndExeRunThroughExecAndEndWithTheirReturnCodes) {
  struct Case {
    const char* name;
    int code;
    const char* shows;
  };
  const Case cases[] = {
      {"HELLO.COM", 7, "hello from x86"},
      {"HELLO", 7, "hello from x86"},  // no extension: .COM, then .EXE
      {"MZEXE.EXE", 42, "exe loaded"},
  };
  for (const Case& c : cases) {
    int err = -1, code = -1;
    run([&](Process& p) {
      err = exec(p, c.name, "", code);
      return 0;
    });
    EXPECT_EQ(err, 0) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_TRUE(h->screen_contains(c.shows)) << c.name << "\n" << h->screen_text();
    EXPECT_GT(pc::cpu::X86::of(machine()).instructions(), 0u);
    done = false;
  }
}

TEST_F(X86Programs, AFaultEndsTheProgramWithAMessageAndThePcGoesOn) {
  struct Case {
    const char* tail;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {" D", 0xFF, "Divide overflow"},     {" A", 0xFF, "Divide overflow"},
      {" V", 0xFF, "Divide overflow"},     {" W", 0xFF, "Divide overflow"},
      {" I", 0xFF, "Invalid instruction"}, {" H", 0x11, nullptr},
      {" N", 0x00, nullptr},
  };
  for (const Case& c : cases) {
    int err = -1, code = -1, after = -1;
    run([&](Process& p) {
      err = exec(p, "FAULT.COM", c.tail, code);
      exec(p, "HELLO.COM", "", after);
      return 0;
    });
    EXPECT_EQ(err, 0) << c.tail;
    EXPECT_EQ(code, c.code) << c.tail;
    if (c.message) {
      EXPECT_TRUE(h->screen_contains(c.message)) << c.tail << "\n" << h->screen_text();
    } else {
      EXPECT_FALSE(h->screen_contains("Divide overflow")) << c.tail;
    }
    EXPECT_EQ(after, 7) << c.tail << ": the next program runs";
    done = false;
  }
}

TEST_F(X86Programs, BrokenProgramFilesAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    int err;
  };
  std::string big_com(0xFF01, '\x90');
  std::string short_header = "MZ" + std::string(26, '\0');  // no pages at all
  const Case cases[] = {
      {"TINY.EXE", "MZ", 11},
      {"NOPAGES.EXE", short_header, 11},
      {"BIG.COM", big_com, 8},
  };
  for (const Case& c : cases) {
    std::ofstream(drive / c.name, std::ios::binary) << c.bytes;
    int err = -1, code = -1;
    run([&](Process& p) {
      err = exec(p, c.name, "", code);
      return 0;
    });
    EXPECT_EQ(err, c.err) << c.name;
    done = false;
  }
}

}  // namespace
