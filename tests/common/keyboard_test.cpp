#include <gtest/gtest.h>

#include "common/signature.h"
#include "pc/fiber.h"
#include "tests/common/bare.h"

using namespace kx::common;
using kxtest::Bare;

namespace {
constexpr uint8_t kRel = 0x80;
}

TEST(KeyTranslate, Sequences) {
  struct Case {
    const char* what;
    uint16_t shift;
    std::vector<uint8_t> scans;
    std::vector<uint16_t> keys;  // one per scan code
  };
  const Case cases[] = {
      {"a", 0, {0x1E, 0x1E | kRel}, {0x1E61, 0}},
      {"Shift a", 0, {0x2A, 0x1E, 0xAA}, {0, 0x1E41, 0}},
      {"Caps a", shift::caps, {0x1E}, {0x1E41}},
      {"Caps Shift a", shift::caps, {0x36, 0x1E}, {0, 0x1E61}},
      {"Caps 1 unchanged", shift::caps, {0x02}, {0x0231}},
      {"Alt 6 5 keypad", 0, {0x38, 0x4D, 0xCD, 0x4C, 0xCC, 0xB8}, {0, 0, 0, 0, 0, 0x0041}},
      {"Alt 2561 wraps", 0, {0x38, 0x50, 0x4C, 0x4D, 0x4F, 0xB8}, {0, 0, 0, 0, 0, 0x0001}},
      {"Alt released, nothing typed", 0, {0x38, 0xB8}, {0, 0}},
      {"Alt letter resets the number", 0, {0x38, 0x4F, 0x1E, 0xB8}, {0, 0, 0x1E00, 0}},
      {"Alt space, top row, F1", 0, {0x38, 0x39, 0x02, 0x0D, 0x3B, 0x44}, {0, 0x3920, 0x7800, 0x8300, 0x6800, 0x7100}},
      {"Alt keypad 0 via Insert", 0, {0x38, 0x50, 0x52, 0xB8}, {0, 0, 0, 0x0014}},
      {"Ctrl 2 and Ctrl 1", 0, {0x1D, 0x03, 0x02, 0x07, 0x0C}, {0, 0x0300, 0, 0x071E, 0x0C1F}},
      {"Ctrl letters, Enter, BS", 0, {0x1D, 0x2E, 0x1C, 0x0E, 0x27}, {0, 0x2E03, 0x1C0A, 0x0E7F, 0}},
      {"Ctrl PrtSc, F1, keypad", 0, {0x1D, 0x37, 0x3B, 0x47, 0x49, 0x4B, 0x4D, 0x4F, 0x51, 0x48},
       {0, 0x7200, 0x5E00, 0x7700, 0x8400, 0x7300, 0x7400, 0x7500, 0x7600, 0}},
      {"Ctrl Scroll Lock is Break", 0, {0x1D, 0x46}, {0, 0}},
      {"Ctrl Alt Del", 0, {0x1D, 0x38, 0x53}, {0, 0, 0}},
      {"F keys", 0, {0x3B, 0x44, 0x2A, 0x3B, 0x44}, {0x3B00, 0x4400, 0, 0x5400, 0x5D00}},
      {"Shift Tab, Shift PrtSc", 0, {0x2A, 0x0F, 0x37}, {0, 0x0F00, 0}},
      {"keypad 5 Num off", 0, {0x4C}, {0x4C00}},
      {"keypad 5 Num on", shift::num, {0x4C}, {0x4C35}},
      {"keypad Num on with Shift", shift::num, {0x2A, 0x47, 0x4A, 0x4E, 0x53}, {0, 0x4700, 0x4A2D, 0x4E2B, 0x5300}},
      {"keypad Num off with Shift", 0, {0x2A, 0x47, 0x53}, {0, 0x4737, 0x532E}},
      {"Insert toggles and gives 5200", 0, {0x52, 0xD2, 0x52}, {0x5200, 0, 0x5200}},
      {"Insert with Num on is keypad 0", shift::num, {0x52}, {0x5230}},
      {"Caps held down toggles once", 0, {0x3A, 0x3A, 0x3A, 0xBA, 0x1E}, {0, 0, 0, 0, 0x1E41}},
      {"Caps twice", 0, {0x3A, 0xBA, 0x3A, 0xBA, 0x1E}, {0, 0, 0, 0, 0x1E61}},
      {"SysReq and overrun", 0, {0x54, 0xFF}, {0, 0}},
      {"hold ends with any key", shift::hold, {0x1E, 0x1E}, {0, 0x1E61}},
      {"prefixed Ctrl is extended", 0, {0xE0, 0x1D, 0x2E}, {0, 0, 0x2E63}},
      {"prefixed Shift ignored", 0, {0xE0, 0x2A, 0x1E}, {0, 0, 0x1E61}},
      {"punctuation", 0, {0x29, 0x2B, 0x28, 0x35}, {0x2960, 0x2B5C, 0x2827, 0x352F}},
      {"shifted punctuation", 0, {0x36, 0x29, 0x2B, 0x28, 0x03}, {0, 0x297E, 0x2B7C, 0x2822, 0x0340}},
  };
  for (const Case& c : cases) {
    Bare b;
    b.lib.keys.shift = c.shift;
    std::vector<uint16_t> got;
    for (uint8_t s : c.scans) got.push_back(key_translate(b.lib, s));
    EXPECT_EQ(got, c.keys) << c.what;
  }
  Bare b;
  key_translate(b.lib, 0xE0);
  key_translate(b.lib, 0x1D);
  EXPECT_EQ(b.lib.keys.extended & 0x04, 0x04);
  EXPECT_EQ(b.lib.keys.shift & shift::ctrl, 0);
  key_translate(b.lib, 0x1E);
  EXPECT_EQ(b.lib.keys.last_key, 0x1E61);
}

TEST(KeyFilter, QueueModeConsumesEverythingUntilTheSwitch) {
  Bare b;
  key_mode_set(b.lib, KeyMode::Queue);
  b.lib.keys.reader_active = true;
  auto feed = [&](uint8_t s) {
    b.ports.p60 = s;
    return key_filter(b.lib);
  };
  EXPECT_TRUE(feed(0x1E));
  EXPECT_TRUE(feed(0x9E));  // releases too
  EXPECT_TRUE(feed(0x2A));  // and shift keys
  EXPECT_TRUE(feed(0x30));
  EXPECT_TRUE(feed(0xAA));
  EXPECT_EQ(key_read(b.lib, 0), 0x1E61);
  EXPECT_EQ(key_read(b.lib, 0), 0x3042);
  EXPECT_TRUE(feed(0x1D));
  EXPECT_FALSE(feed(0x4E));  // Ctrl + keypad plus: to BIOS mode, passed on
  EXPECT_EQ(b.lib.keys.mode, KeyMode::Bios);
  EXPECT_FALSE(feed(0xCE));
  EXPECT_FALSE(feed(0x9D));
  EXPECT_FALSE(feed(0x1E));
  EXPECT_FALSE(feed(0x9E));
  EXPECT_EQ(console_kbhit(b.lib), 0);  // the queue no longer serves
  EXPECT_TRUE(feed(0x38) == false);
  EXPECT_FALSE(feed(0x4E));  // Alt + keypad plus: back to queue mode (emptied)
  EXPECT_EQ(b.lib.keys.mode, KeyMode::Queue);
  EXPECT_TRUE(feed(0xB8));
  b.lib.keys.reader_active = false;  // gone to the background: everything passes
  EXPECT_FALSE(feed(0x1E));
}

TEST(KeyFilter, AckUnmasksAndAcknowledges) {
  Bare b;
  b.ports.p21 = 0xFF;
  b.ports.p61 = 0x0C;
  key_ack(b.lib);
  EXPECT_EQ(b.ports.p21, 0xFD);
  EXPECT_EQ(b.ports.written_to(0x20), (std::vector<uint8_t>{0x61}));
  EXPECT_EQ(b.ports.written_to(0x61), (std::vector<uint8_t>{0x8C, 0x0C}));
}

TEST(KeyQueue, TwentiethKeyIsDropped) {
  Bare b;
  key_mode_set(b.lib, KeyMode::Queue);
  for (int i = 0; i < 20; ++i) key_enqueue(b.lib, uint16_t(0x1E00 + i + 1));
  std::vector<uint16_t> got;
  while (key_read(b.lib, 1)) got.push_back(key_read(b.lib, 0));
  ASSERT_EQ(got.size(), 19u);
  EXPECT_EQ(got.front(), 0x1E01);
  EXPECT_EQ(got.back(), 0x1E13);
  EXPECT_EQ(key_read(b.lib, 2), b.lib.keys.shift);
}

TEST(KeyRead, HelpKeyGoesToTheResidentViewer) {
  Bare b;
  b.bios_keys = {0x4C00, 0x1E61};
  EXPECT_EQ(key_read(b.lib, 0), 0x4C00);  // no viewer: an ordinary key
  pc::FarPtr entry{0x6000, 0x0080};
  std::vector<pc::Regs> calls;
  b.m.add_native(entry, [&](pc::Machine&, pc::Regs& r) { calls.push_back(r); });
  signature_write(b.m.mem, entry);
  b.m.set_vector(b.lib.settings.base + 12, entry);
  b.lib.keys.help_context = 42;
  b.bios_keys = {0x4C00, 0x1E61};
  EXPECT_EQ(key_read(b.lib, 0), 0x1E61);  // the help key was consumed
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ah, 1);
  EXPECT_EQ(calls[0].bx, 42);
  pc::FarPtr svc{calls[0].es, calls[0].di};
  EXPECT_EQ(svc, b.m.get_vector(0x16));  // BIOS mode: the BIOS service itself
  key_mode_set(b.lib, KeyMode::Queue);
  key_enqueue(b.lib, 0x4C00);
  key_enqueue(b.lib, 0x3062);
  EXPECT_EQ(key_read(b.lib, 0), 0x3062);
  pc::FarPtr qsvc{calls[1].es, calls[1].di};
  EXPECT_EQ(qsvc, Bare::kArea);
  // The viewer reads keys through the far address it was given.
  key_enqueue(b.lib, 0x1F73);
  pc::Regs r;
  r.ah = 0;
  b.m.far_call(qsvc, r);
  EXPECT_EQ(r.ax, 0x1F73);
}

TEST(ConsoleInput, GetchUngetchAndPendingScanCodes) {
  Bare b;
  b.bios_keys = {0x3B00, 0x1E61};
  EXPECT_EQ(console_getch(b.lib), 0);
  EXPECT_EQ(console_getch(b.lib), 0x3B);
  EXPECT_EQ(b.lib.keys.last_scan, 0x3B);
  console_ungetch(b.lib, 'z');
  EXPECT_EQ(console_kbhit(b.lib), 'z');
  EXPECT_EQ(console_getch(b.lib), 'z');
  EXPECT_NE(console_kbhit(b.lib), 0);
  EXPECT_EQ(console_getch(b.lib), 'a');
  console_ungetch(b.lib, 0);
  EXPECT_EQ(console_kbhit(b.lib), 0);  // a pushed-back 0 reads as nothing waiting
  EXPECT_EQ(console_getch(b.lib), 0);
}

namespace {
struct LineCase {
  const char* what;
  int16_t limit;
  bool caret;
  bool password;
  std::vector<uint16_t> keys;
  int result;
  std::string stored;
  std::string echo;  // row 24 from column 0
  int bells;
};
}  // namespace

TEST(ConsoleInput, ReadLine) {
  const LineCase cases[] = {
      {"plain", 10, false, false, {0x1E61, 0x3062, 0x1C0D}, 2, "ab", "ab", 0},
      {"limit 5 beeps", 5, false, false, {0x1E61, 0x1E61, 0x1E61, 0x1E61, 0x1E61, 0x3062, 0x1C0D}, 5, "aaaaa",
       "aaaaa", 1},
      {"limit -5 ends alone", -5, false, false, {0x1E61, 0x1E61, 0x1E61, 0x1E61, 0x1E61, 0x3062}, 5, "aaaaa",
       "aaaaa", 0},
      {"Esc", 10, false, false, {0x1E61, 0x011B}, -1, "a", "a", 0},
      {"backspace and Del", 10, false, false, {0x1E61, 0x3062, 0x0E08, 0x5300, 0x2E63, 0x1C0D}, 1, "c", "c", 0},
      {"backspace on empty", 10, false, false, {0x0E08, 0x1E61, 0x1C0D}, 1, "a", "a", 0},
      {"password", 10, false, true, {0x1E61, 0x3062, 0x1C0D}, 2, "ab", "**", 0},
      {"extended key beeps", 10, false, false, {0x3B00, 0x1E61, 0x1C0D}, 1, "a", "a", 1},
      {"Ctrl+Break beeps, the next key counts", 10, false, false, {0x0000, 0x3062, 0x1C0D}, 1, "b", "b", 1},
      {"caret Ctrl+Break beeps", 10, true, false, {0x0000, 0x3062, 0x1C0D}, 1, "b", "b", 1},
      {"control key beeps", 10, false, false, {0x2E03, 0x1C0D}, 0, "", "", 1},
      {"caret F1", 10, true, false, {0x3B00, 0x1C0D}, 2, "\xFF\x3B", "~;", 0},
      {"caret F1 rubbed out as a pair", 10, true, false, {0x1E61, 0x3B00, 0x0E08, 0x1C0D}, 1, "a", "a", 0},
      {"caret control and caret", 10, true, false, {0x1E01, 0x075E, 0x1C0D}, 4, "^A^^", "^A^^", 0},
      {"caret at the limit", 3, true, false, {0x1E61, 0x1E01, 0x1C0D}, 3, "a^A", "a^A", 0},
      {"caret over the limit", 2, true, false, {0x1E61, 0x1E01, 0x1C0D}, 2, "a^", "a^", 1},
  };
  for (const LineCase& c : cases) {
    Bare b;
    b.lib.screen.no_snow = 1;
    b.lib.keys.caret_mode = c.caret;
    b.lib.keys.password_echo = c.password;
    b.bios_keys.assign(c.keys.begin(), c.keys.end());
    console_goto(b.lib, 24, 0);
    uint8_t buf[16];
    std::memset(buf, 0xEE, sizeof buf);
    int n = console_read_line(b.lib, buf, c.limit);
    EXPECT_EQ(n, c.result) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), c.stored) << c.what;
    std::string row = b.row_text(24, 0, 10);
    while (!row.empty() && (row.back() == ' ' || row.back() == 0)) row.pop_back();
    EXPECT_EQ(row, c.echo) << c.what;
    EXPECT_EQ(b.bells, c.bells) << c.what;
    int room = c.limit < 0 ? -c.limit : c.limit;
    EXPECT_EQ(buf[room + 1], 0xEE) << "wrote past the buffer: " << c.what;
  }
}

TEST(ConsoleInput, AbortFlagAbandonsAWaitingLine) {
  Bare b;
  b.lib.screen.no_snow = 1;
  b.bios_keys = {0x1E61};
  uint8_t buf[8];
  int result = 99;
  pc::Fiber f([&] { result = console_read_line(b.lib, buf, 5); });
  b.m.push_program(&f);
  b.m.run_for(1000);  // "a" read, now waiting
  EXPECT_FALSE(f.finished());
  b.lib.keys.input_abort = 1;
  b.m.run_for(1000);
  EXPECT_TRUE(f.finished());
  EXPECT_EQ(result, 0);
}

TEST(ShiftFlags, SetWritesBiosAndTranslator) {
  Bare b;
  shift_flags_set(b.lib, shift::caps | shift::num);
  EXPECT_EQ(b.m.mem.read16(pc::bda::at(pc::bda::shift_flags)), shift::caps | shift::num);
  EXPECT_EQ(shift_flags_get(b.lib), shift::caps | shift::num);
  EXPECT_EQ(key_translate(b.lib, 0x1E), 0x1E41);
  b.m.mem.write16(pc::bda::at(pc::bda::shift_flags), 0);
  keyboard_start(b.lib);
  EXPECT_EQ(key_translate(b.lib, 0x1E), 0x1E61);
}
