#include <gtest/gtest.h>

#include <cstring>

#include "common/signature.h"
#include "pc/fiber.h"
#include "tests/common/bare.h"

using namespace kx::common;
using kxtest::Bare;

namespace {
constexpr pc::FarPtr kEnv{0x3000, 0};

void write_env(pc::Memory& mem, std::initializer_list<std::string> vars) {
  uint16_t off = 0;
  for (const std::string& v : vars) {
    mem.write_string(kEnv + off, v);
    off = uint16_t(off + v.size() + 1);
  }
  mem.write8(kEnv + off, 0);
}
}  // namespace

TEST(Settings, KxvecAndKxflgStrings) {
  struct Case {
    std::vector<std::string> env;
    int kxvec;  // -1 invalid
    uint16_t kxflg;
  };
  const Case cases[] = {
      {{"KXVEC=80"}, 0x80, 0},
      {{"KXVEC=8 5"}, 0x88, 0},
      {{"KXVEC==81"}, 0x88, 0},
      {{"KXVEC=47"}, 0x48, 0},
      {{"KXVEC=E9"}, -1, 0},   // 0xF0: too high
      {{"KXVEC=1F9"}, -1, 0},  // 0x200 AND 0xF8 = 0
      {{"KXVEC=8G"}, -1, 0},
      {{"KXVEC=e8", "KXFLG=2G"}, 0xE8, 2},  // a bad character ends KXFLG with what it has
      {{"KXFLG= 1 4 0"}, -1, 0x140},
      {{"PATH=C:\\KXVECTOR", "KXVEC=90"}, -1, 0},  // the first occurrence wins
      {{"PATH=C:\\KXVEC", "KXVEC=90"}, -1, 0},
      {{"COMSPEC=KXVEC98", "KXVEC=90"}, 0x98, 0},
      {{}, -1, 0},
  };
  for (const Case& c : cases) {
    Bare b;
    b.m.mem.fill(kEnv, 0, 256);
    write_env(b.m.mem, {});
    uint16_t off = 0;
    for (const std::string& v : c.env) {
      b.m.mem.write_string(kEnv + off, v);
      off = uint16_t(off + v.size() + 1);
    }
    b.m.mem.write8(kEnv + off, 0);
    std::string label = c.env.empty() ? "(empty)" : c.env.back();
    EXPECT_EQ(read_kxvec(b.m.mem, kEnv), c.kxvec) << label;
    EXPECT_EQ(read_kxflg(b.m.mem, kEnv), c.kxflg) << label;
    EXPECT_EQ(base_vector(b.m.mem, kEnv.seg), c.kxvec < 0 ? kDefaultBaseVector : c.kxvec) << label;
  }
}

TEST(Settings, ModuleReadsItsEnvironmentThroughThePsp) {
  pc::Machine m;
  m.mem.write16(pc::FarPtr{0x1000, 0x2C}, kEnv.seg);
  write_env(m.mem, {"A=1", "KXVEC=E9", "KXFLG=41"});
  Library lib(m, {Bare::kArea, 0x1000});
  config_read_environment(lib);
  EXPECT_EQ(lib.settings.base, 0x80);  // invalid: the default, silently
  EXPECT_EQ(lib.settings.flags, 0x41);
  write_env(m.mem, {"KXVEC=A0"});
  config_read_environment(lib);
  EXPECT_EQ(module_vector(lib, vec::help), 0xAC);
}

TEST(Modules, SignatureBeforeTheEntryMakesAModulePresent) {
  Bare b;
  const uint8_t base = b.lib.settings.base;
  EXPECT_FALSE(module_present(b.lib, base + 8));  // 0:0
  pc::FarPtr entry{0x4000, 0x0100};
  int calls = 0;
  pc::Regs seen;
  b.m.add_native(entry, [&](pc::Machine&, pc::Regs& r) {
    ++calls;
    seen = r;
    r.ax = 0x1234;
  });
  b.m.set_vector(base + 8, entry);
  EXPECT_FALSE(module_present(b.lib, base + 8));  // entry without signature
  EXPECT_EQ(runtime_call(b.lib, 1, 2, 3, 4, 5, 6), 0);
  signature_write(b.m.mem, entry);
  EXPECT_EQ(b.m.mem.read_string(entry - 52), kSignatureText);
  EXPECT_TRUE(module_present(b.lib, base + 8));
  b.m.mem.write8(entry - 1, 'x');  // the zero byte belongs to the block
  EXPECT_FALSE(module_present(b.lib, base + 8));
  signature_write(b.m.mem, entry);
  pc::Regs out;
  EXPECT_EQ(runtime_call(b.lib, 0, 2, 3, 4, 5, 6), -1);  // SI = 0: test only
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(runtime_call(b.lib, 1, 2, 3, 4, 5, 6, &out), -1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.si, 1);
  EXPECT_EQ(seen.cx, 2);
  EXPECT_EQ(seen.bx, 3);
  EXPECT_EQ(seen.dx, 4);
  EXPECT_EQ(seen.di, 5);
  EXPECT_EQ(seen.ax, 6);
  EXPECT_EQ(out.ax, 0x1234);
  // The mailbox: a data address with the signature before it.
  const uint8_t text[] = "hello";
  EXPECT_EQ(workbench_put(b.lib, text, 5), 0);
  pc::FarPtr box{0x5000, 0x0200};
  signature_write(b.m.mem, box);
  b.m.set_vector(base + 9, box);
  EXPECT_EQ(workbench_put(b.lib, text, 5), -1);
  EXPECT_EQ(b.m.mem.read_string(box, 5), "hello");
}

TEST(Checkpoint, ReturnsTwiceThenReportsTheFrameGone) {
  Bare b;
  EXPECT_EQ(checkpoint_return(b.lib), 1);
  std::vector<int> passes;
  int deep_calls = 0;
  std::function<void(int)> deep = [&](int n) {
    ++deep_calls;
    if (n == 0) abandon(b.lib);
    deep(n - 1);
  };
  checkpoint_set(b.lib, [&](int returns) {
    passes.push_back(returns);
    if (returns < 2) deep(3);  // unwinds through four frames back here
  });
  EXPECT_EQ(passes, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(deep_calls, 8);
  EXPECT_EQ(checkpoint_return(b.lib), 2);  // the function that set it has returned
  // A nested checkpoint replaces the outer one; once it is gone the outer is
  // not used either.
  int outer = 0;
  checkpoint_set(b.lib, [&](int returns) {
    ++outer;
    if (returns) return;
    checkpoint_set(b.lib, [&] {});
    EXPECT_EQ(checkpoint_return(b.lib), 2);
  });
  EXPECT_EQ(outer, 1);
}

TEST(Checkpoint, AbandonWithoutUsableCheckpointShowsTheFatalScreen) {
  for (int code : {1, 2}) {
    Bare b;
    b.lib.screen.no_snow = 1;
    if (code == 2) checkpoint_set(b.lib, [] {});
    pc::Fiber f([&] { abandon(b.lib); });
    b.m.push_program(&f);
    b.m.run_for(pc::kPitHz);
    EXPECT_FALSE(f.finished());  // halted for good
    std::string msg = code == 1 ? "|heckpoint not set" : "Stack level error";
    EXPECT_EQ(b.row_text(12, 20, 29 + int(msg.size())), "PC VELMARKOS - Fatal error - " + msg);
    EXPECT_EQ(b.row_text(13, 30, 24), "Please contact Orlindor.");
    EXPECT_EQ(b.attr(12, 20), 0x8F);  // blinking
    EXPECT_EQ(b.bells, code);
  }
  // On the host's own stack there is nothing to park: a host-level error.
  Bare b;
  EXPECT_THROW(abandon(b.lib), pc::MachineError);
}

TEST(PausePrompt, PositionKeysAndEsc) {
  Bare b;
  b.lib.screen.no_snow = 1;
  b.bios_keys = {0x3B00, 0x1E61};  // F1 (read completely), then a
  b.lib.screen.current_attr = 0x1E00;
  b.lib.screen.normal_attr = 0x0F00;
  screen_write_field(b.lib, "old text", 79, 0, 24);
  EXPECT_EQ(pause_prompt(b.lib), 0);
  EXPECT_EQ(b.lib.keys.pending_scan, -1);
  EXPECT_EQ(b.bios_keys.size(), 1u);
  EXPECT_EQ(b.row_text(24), std::string(80, ' '));  // the row is blanked afterwards
  EXPECT_EQ(cursor_get(b.lib), 24 << 8);
  EXPECT_EQ(b.lib.screen.current_attr, 0x0F00);
  // Esc abandons to the checkpoint; the prompt stood at column 37.
  b.bios_keys = {0x011B};
  int runs = 0;
  std::string shown;
  checkpoint_set(b.lib, [&](int returns) {
    ++runs;
    if (returns) return;
    pause_prompt(b.lib);
  });
  shown = b.row_text(24, 37, 42);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(shown, "Hit Esc to quit, any other key to continue");
  EXPECT_EQ(b.attr(24, 37), 0x70);
  EXPECT_EQ(b.attr(24, 41), 0x8F);
  EXPECT_EQ(b.attr(24, 44), 0x70);
}

TEST(Banner, CentredLinesAndVersionOverTheTemplate) {
  Bare b;
  b.lib.screen.no_snow = 1;
  b.lib.screen.normal_attr = 0x1E00;
  const char* lines[] = {"\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
                         "\xBA\xFF\x70VELMARKOS kx  Vx.nn(  )\xFF\xFF \xBA",
                         "\xBA MODE: \xFF\x1ETutrix kx\xFF\xFF       \xBA"};
  show_banner(b.lib, lines, 3);
  int left = (80 - visible_length(bytes(lines[0]))) / 2;
  EXPECT_EQ(b.row_text(0, left, 1), "\xC9");
  EXPECT_EQ(b.row_text(1, left, 24), "\xBAVELMARKOS kx  V2.12(US)");
  EXPECT_EQ(b.attr(1, left + 16), 0x70);
  EXPECT_EQ(b.row_text(2, left, 17), "\xBA MODE: Tutrix kx");
}

// A DOS that reports more bytes read than were asked for (here: none
// installed, so AX comes back as it went in) never makes file_read write
// past the caller's buffer.
TEST(DosWrappers, ReadCountAboveTheRequestIsCut) {
  pc::Machine m;
  Library lib(m, {Bare::kArea, 0x1000});
  m.set_vector(0x21, m.add_firmware_native([](pc::Machine&, pc::Regs& r) {
    r.ax = 0x3F00;  // "read 16,128 bytes"
    r.set_carry(false);
  }));
  uint8_t buf[5] = {};
  EXPECT_EQ(kx::common::file_read(lib, 5, buf, sizeof buf), 5);
}
