// A bare machine with DOS and a console of two tiny BIOS stand-ins (INT 10
// teletype into a string, INT 16 from a key queue), and a way to run test
// code as a DOS program on its own fiber.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "pc/dos/dos.h"
#include "pc/dos/process.h"

namespace kxtest {

namespace fs = std::filesystem;
using pc::FarPtr;
using pc::Regs;

inline fs::path fresh_dir(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("kx_dos_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline void spit(const fs::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary);
  f << s;
}

class DosFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fresh_dir(std::string(info->test_suite_name()) + "_" + info->name());
    drive_c = root / "c";
    pc::dos::DosConfig cfg;
    cfg.drive_c = drive_c.string();
    cfg.floppy_a = floppy_a;
    cfg.year = 1994;
    cfg.month = 3;
    cfg.day = 15;
    cfg.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"};
    cfg.drive_limit = drive_limit;
    dos = std::make_unique<pc::dos::Dos>(m, cfg);
    m.set_vector(0x10, m.add_firmware_native([this](pc::Machine&, Regs& r) {
      if (r.ah == 0x0E) screen.push_back(char(r.al));
    }));
    m.set_vector(0x16, m.add_firmware_native([this](pc::Machine& mm, Regs& r) {
      if (r.ah == 0x00 || r.ah == 0x10) {
        while (keys.empty()) mm.idle();
        r.ax = keys.front();
        keys.pop_front();
      } else if (r.ah == 0x01 || r.ah == 0x11) {
        r.set_zero(keys.empty());
        if (!keys.empty()) r.ax = keys.front();
      }
    }));
  }
  void TearDown() override {
    dos.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Runs `body` as the first program (named TEST) and the machine until it
  // has ended or a virtual second has passed.
  void run(std::function<int(pc::dos::Process&)> body, double seconds = 1.0) {
    dos->catalogue().add({"TEST", "EXE", 0x1000, std::move(body)});
    ASSERT_EQ(dos->boot("TEST"), 0);
    m.run_until(m.now() + pc::seconds_to_cycles(seconds));
  }

  void type(std::string_view text) {
    for (char c : text) keys.push_back(uint16_t(uint8_t(c)));
  }

  pc::Machine m;
  uint64_t drive_limit = pc::dos::kDefaultDriveLimit;  // set in a test's constructor
  std::unique_ptr<pc::dos::Dos> dos;
  fs::path root, drive_c;
  std::string floppy_a;
  std::string screen;
  std::deque<uint16_t> keys;
};

// Calls made from inside a test program: strings go into the program's
// memory, registers come back.
struct Caller {
  pc::dos::Process& p;
  uint16_t next = 0x100;  // bump allocation inside the data segment

  FarPtr str(std::string_view s) {
    FarPtr at = p.data(next);
    p.machine().mem.write_string(at, s);
    next = uint16_t(next + s.size() + 1);
    return at;
  }
  FarPtr buf(uint16_t n) {
    FarPtr at = p.data(next);
    next = uint16_t(next + n);
    return at;
  }
  Regs call(uint16_t ax, FarPtr dsdx = {}, uint16_t bx = 0, uint16_t cx = 0) {
    Regs r;
    r.ax = ax;
    r.ds = dsdx.seg;
    r.dx = dsdx.off;
    r.bx = bx;
    r.cx = cx;
    return p.int21(r);
  }
  // AX on success, -AX on failure: one number to compare.
  int ret(const Regs& r) const { return r.carry() ? -int(r.ax) : int(r.ax); }
  // 0 on success, -AX on failure, for calls that return nothing.
  int st(const Regs& r) const { return r.carry() ? -int(r.ax) : 0; }
  int open(std::string_view name, uint8_t mode) { return ret(call(uint16_t(0x3D00 | mode), str(name))); }
  int create(std::string_view name) { return ret(call(0x3C00, str(name))); }
  int close(int h) { return st(call(0x3E00, {}, uint16_t(h))); }
  int write(int h, std::string_view s) { return ret(call(0x4000, str(s), uint16_t(h), uint16_t(s.size()))); }
  long seek(int h, uint8_t method, int32_t off) {
    Regs r;
    r.ax = uint16_t(0x4200 | method);
    r.bx = uint16_t(h);
    r.cx = uint16_t(uint32_t(off) >> 16);
    r.dx = uint16_t(off);
    r = p.int21(r);
    return r.carry() ? -long(r.ax) : long((uint32_t(r.dx) << 16) | r.ax);
  }
  // 56: rename `from` to `to`.
  int rename(std::string_view from, std::string_view to) {
    FarPtr a = str(from), b = str(to);
    Regs r;
    r.ah = 0x56;
    r.ds = a.seg;
    r.dx = a.off;
    r.es = b.seg;
    r.di = b.off;
    return st(p.int21(r));
  }
  std::string read(int h, uint16_t n) {
    FarPtr b = buf(n);
    Regs r = call(0x3F00, b, uint16_t(h), n);
    if (r.carry()) return "<error " + std::to_string(r.ax) + ">";
    std::string s(r.ax, '\0');
    p.machine().mem.read_block(b, s.data(), r.ax);
    return s;
  }
};

}  // namespace kxtest
