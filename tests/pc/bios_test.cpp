#include <gtest/gtest.h>

#include "pc/headless.h"
#include "tests/pc/fixtures.h"

using namespace pc;

namespace {

// Feeds scan bytes to a machine with nobody reading the keyboard and
// returns the key words the BIOS put into its ring.
std::vector<uint16_t> words_for(const std::vector<uint8_t>& bytes) {
  Headless h;
  h.boot(nullptr);
  h.scan_bytes(bytes, 0.01);
  h.run_for(0.5);
  std::vector<uint16_t> out;
  while (bios::buffer_count(h.mem()) > 0) out.push_back(pctest::int16(h.pc(), 0x00));
  return out;
}

using W = std::vector<uint16_t>;
using B = std::vector<uint8_t>;

}  // namespace

TEST(BiosKeyboard, ScanSequencesGiveTheKeyWords) {
  const B kNumOn{0x45, 0xC5}, kCapsOn{0x3A, 0xBA};
  auto with = [](B a, const B& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    B bytes;
    W words;
  } cases[] = {
      {"a", {0x1E, 0x9E}, {0x1E61}},
      {"Shift+a", {0x2A, 0x1E, 0x9E, 0xAA}, {0x1E41}},
      {"right Shift+a", {0x36, 0x1E, 0x9E, 0xB6}, {0x1E41}},
      {"Caps Lock a", with(kCapsOn, {0x1E, 0x9E}), {0x1E41}},
      {"Caps Lock Shift+a", with(kCapsOn, {0x2A, 0x1E, 0x9E, 0xAA}), {0x1E61}},
      {"Caps Lock leaves digits", with(kCapsOn, {0x02, 0x82}), {0x0231}},
      {"Shift+1 Shift+6 Shift+=", {0x2A, 0x02, 0x82, 0x07, 0x87, 0x0D, 0x8D, 0xAA}, {0x0221, 0x075E, 0x0D2B}},
      {"Shift+Tab", {0x2A, 0x0F, 0x8F, 0xAA}, {0x0F00}},
      {"Enter Esc Backspace", {0x1C, 0x9C, 0x01, 0x81, 0x0E, 0x8E}, {0x1C0D, 0x011B, 0x0E08}},
      {"Ctrl+c Ctrl+2 Ctrl+6 Ctrl+Enter Ctrl+Backspace",
       {0x1D, 0x2E, 0xAE, 0x03, 0x83, 0x07, 0x87, 0x1C, 0x9C, 0x0E, 0x8E, 0x9D},
       {0x2E03, 0x0300, 0x071E, 0x1C0A, 0x0E7F}},
      {"Ctrl+1 gives nothing", {0x1D, 0x02, 0x82, 0x9D}, {}},
      {"Alt+x Alt+1 Alt+= Alt+Space", {0x38, 0x2D, 0xAD, 0x02, 0x82, 0x0D, 0x8D, 0x39, 0xB9, 0xB8},
       {0x2D00, 0x7800, 0x8300, 0x3920}},
      {"F1 Shift+F1 Ctrl+F1 Alt+F10",
       {0x3B, 0xBB, 0x2A, 0x3B, 0xBB, 0xAA, 0x1D, 0x3B, 0xBB, 0x9D, 0x38, 0x44, 0xC4, 0xB8},
       {0x3B00, 0x5400, 0x5E00, 0x7100}},
      {"keypad without Num Lock", {0x47, 0xC7, 0x48, 0xC8, 0x4C, 0xCC, 0x4A, 0xCA, 0x53, 0xD3},
       {0x4700, 0x4800, 0x4A2D, 0x5300}},
      {"keypad with Num Lock", with(kNumOn, {0x47, 0xC7, 0x4C, 0xCC, 0x52, 0xD2, 0x53, 0xD3}),
       {0x4737, 0x4C35, 0x5230, 0x532E}},
      {"Shift inverts Num Lock", with(kNumOn, {0x2A, 0x48, 0xC8, 0xAA}), {0x4800}},
      {"Ctrl+keypad", {0x1D, 0x47, 0xC7, 0x49, 0xC9, 0x4B, 0xCB, 0x4D, 0xCD, 0x4F, 0xCF, 0x51, 0xD1, 0x9D},
       {0x7700, 0x8400, 0x7300, 0x7400, 0x7500, 0x7600}},
      {"grey cursor keys ignore Num Lock",
       with(kNumOn, {0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x53, 0xE0, 0xD3, 0xE0, 0x4F, 0xE0, 0xCF}),
       {0x4800, 0x5300, 0x4F00}},
      {"fake shifts around a grey key", {0xE0, 0x2A, 0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0xAA}, {0x4700}},
      {"keypad Enter and keypad /", {0xE0, 0x1C, 0xE0, 0x9C, 0xE0, 0x35, 0xE0, 0xB5}, {0x1C0D, 0x352F}},
      {"right Ctrl and right Alt", {0xE0, 0x1D, 0x2E, 0xAE, 0xE0, 0x9D, 0xE0, 0x38, 0x2D, 0xAD, 0xE0, 0xB8},
       {0x2E03, 0x2D00}},
      {"Ctrl+grey Home", {0x1D, 0xE0, 0x47, 0xE0, 0xC7, 0x9D}, {0x7700}},
      {"Ctrl+PrtSc on both keyboards", {0x1D, 0x37, 0xB7, 0xE0, 0x37, 0xE0, 0xB7, 0x9D}, {0x7200, 0x7200}},
      {"Alt+keypad 65", {0x38, 0x4D, 0xCD, 0x4C, 0xCC, 0xB8}, {0x0041}},
      {"Alt+keypad 1 3 0", {0x38, 0x4F, 0xCF, 0x51, 0xD1, 0x52, 0xD2, 0xB8}, {0x0082}},
      {"Alt+keypad 256 wraps to nothing", {0x38, 0x50, 0xD0, 0x4C, 0xCC, 0x4D, 0xCD, 0xB8}, {}},
      {"Insert toggles and gives 5200", {0x52, 0xD2}, {0x5200}},
      {"releases alone give nothing", {0x9E, 0xAA, 0xC8}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(words_for(c.bytes), c.words) << c.what;
}

// The standard functions (00h read, 01h test) give the 84-key keyboard's
// words, the enhanced ones (10h, 11h) the 101-key keyboard's.  Each row is
// read twice up to an end key put behind it: through the read function
// alone, and through the test function before every read (the test shows
// the word the read then takes, and drops on its own the words the
// standard functions pass over).
TEST(BiosKeyboard, StandardAndEnhancedFunctionsGiveTheirKeyboardsWords) {
  constexpr uint16_t kEnd = 0x2C7A;  // z
  struct Case {
    const char* what;
    B bytes;       // scan bytes through INT 09
    W stored;      // or words stored with INT 16 05h
    uint8_t read;  // 00h or 10h
    W words;
  } cases[] = {
      {"F11 F12", {0x57, 0xD7, 0x58, 0xD8}, {}, 0x00, {}},
      {"F11 F12", {0x57, 0xD7, 0x58, 0xD8}, {}, 0x10, {0x8500, 0x8600}},
      {"Shift, Ctrl, Alt+F11", {0x2A, 0x57, 0xD7, 0xAA, 0x1D, 0x57, 0xD7, 0x9D, 0x38, 0x57, 0xD7, 0xB8}, {}, 0x00, {}},
      {"Shift, Ctrl, Alt+F11", {0x2A, 0x57, 0xD7, 0xAA, 0x1D, 0x57, 0xD7, 0x9D, 0x38, 0x57, 0xD7, 0xB8}, {}, 0x10,
       {0x8700, 0x8900, 0x8B00}},
      {"F12 between two keys", {0x1E, 0x9E, 0x58, 0xD8, 0x30, 0xB0}, {}, 0x00, {0x1E61, 0x3062}},
      {"grey Up, Del", {0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x53, 0xE0, 0xD3}, {}, 0x00, {0x4800, 0x5300}},
      {"grey Up, Del", {0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x53, 0xE0, 0xD3}, {}, 0x10, {0x48E0, 0x53E0}},
      {"keypad Up", {0x48, 0xC8}, {}, 0x10, {0x4800}},
      {"Ctrl+grey Left", {0x1D, 0xE0, 0x4B, 0xE0, 0xCB, 0x9D}, {}, 0x00, {0x7300}},
      {"Ctrl+grey Left", {0x1D, 0xE0, 0x4B, 0xE0, 0xCB, 0x9D}, {}, 0x10, {0x73E0}},
      {"keypad Enter, Ctrl+keypad Enter, keypad /",
       {0xE0, 0x1C, 0xE0, 0x9C, 0x1D, 0xE0, 0x1C, 0xE0, 0x9C, 0x9D, 0xE0, 0x35, 0xE0, 0xB5}, {}, 0x00,
       {0x1C0D, 0x1C0A, 0x352F}},
      {"keypad Enter, Ctrl+keypad Enter, keypad /",
       {0xE0, 0x1C, 0xE0, 0x9C, 0x1D, 0xE0, 0x1C, 0xE0, 0x9C, 0x9D, 0xE0, 0x35, 0xE0, 0xB5}, {}, 0x10,
       {0xE00D, 0xE00A, 0xE02F}},
      // 0xF0 marks a key only the enhanced functions give; with scan code 0
      // it is the character 0xF0 typed on the keypad.
      {"stored Alt+[ and Alt+keypad 240", {}, {0x1AF0, 0x00F0}, 0x00, {0x00F0}},
      {"stored Alt+[ and Alt+keypad 240", {}, {0x1AF0, 0x00F0}, 0x10, {0x1A00, 0x00F0}},
      {"stored Alt+keypad 224", {}, {0x00E0}, 0x00, {0x00E0}},
  };
  auto call = [](Headless& h, uint8_t ah, uint16_t cx = 0) {
    Regs r;
    r.ah = ah;
    r.cx = cx;
    h.machine().interrupt(0x16, r);
    return r;
  };
  for (const Case& c : cases) {
    for (bool test_first : {false, true}) {
      Headless h;
      h.boot(nullptr);
      h.scan_bytes(c.bytes, 0.01);
      h.run_for(0.5);
      for (uint16_t w : c.stored) call(h, 0x05, w);
      call(h, 0x05, kEnd);
      W got;
      for (int i = 0; i < 16; ++i) {
        if (test_first) {
          Regs t = call(h, uint8_t(c.read + 1));
          ASSERT_FALSE(t.zero()) << c.what;
          Regs r = call(h, c.read);
          EXPECT_EQ(t.ax, r.ax) << c.what;
          if (r.ax == kEnd) break;
          got.push_back(r.ax);
        } else {
          uint16_t w = call(h, c.read).ax;
          if (w == kEnd) break;
          got.push_back(w);
        }
      }
      EXPECT_EQ(got, c.words) << c.what << (test_first ? ", tested first" : "") << ", function " << int(c.read);
      EXPECT_EQ(bios::buffer_count(h.mem()), 0) << c.what;
    }
  }
}

TEST(BiosKeyboard, ShiftFlagsAndToggles) {
  Headless h;
  h.boot(nullptr);
  auto flags = [&] { return h.mem().read8(bda::at(bda::shift_flags)); };
  h.scan_bytes({0x2A, 0x1D, 0x38});
  h.run_for(0.1);
  EXPECT_EQ(flags(), 0x02 | 0x04 | 0x08);
  h.scan_bytes({0xB8, 0x9D, 0xAA, 0x3A, 0x3A, 0x3A, 0xBA});  // repeated Caps make toggles once
  h.run_for(0.1);
  EXPECT_EQ(flags(), 0x40);
  h.scan_bytes({0x52, 0xD2, 0x45, 0xC5, 0x46, 0xC6});
  h.run_for(0.1);
  EXPECT_EQ(flags(), 0x40 | 0x80 | 0x20 | 0x10);
  pc::Regs r;
  r.ah = 0x02;
  h.machine().interrupt(0x16, r);
  EXPECT_EQ(r.al, flags());
}

TEST(BiosKeyboard, CtrlBreakCallsInt1BAndSetsTheBreakFlag) {
  Headless h;
  h.boot(nullptr);
  int breaks = 0;
  h.machine().set_vector(0x1B, h.machine().add_native({0x5000, 0}, [&](Machine&, Regs&) { ++breaks; }));
  h.type("xab");
  h.run_for(0.5);
  EXPECT_EQ(pctest::int16(h.pc(), 0x00), 0x2D78);  // the ring's head moves on
  h.scan_bytes({0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D});
  h.run_for(0.5);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(h.mem().read8(bda::at(bda::break_flag)), 0x80);
  // The ring was flushed back to its start; a zero word wakes a waiting
  // reader.
  EXPECT_EQ(bios::buffer_count(h.mem()), 1);
  EXPECT_EQ(h.mem().read16(bda::at(bda::kbd_head)), bda::kbd_buffer);
  EXPECT_EQ(pctest::int16(h.pc(), 0x00), 0x0000);
}

TEST(BiosKeyboard, PauseHoldsUntilAKeyThatIsNotAShiftKey) {
  Headless h;
  pctest::KeyRecorder rec;
  h.boot(std::ref(rec));
  auto held = [&] { return (h.mem().read8(bda::at(bda::shift_flags2)) & 0x08) != 0; };
  h.scan_bytes({0x1D, 0x45, 0xC5, 0x9D});  // Ctrl+Num Lock
  h.run_for(0.2);
  EXPECT_TRUE(held());
  // Shift, Ctrl, Alt, Caps Lock and Num Lock itself leave the pause on
  // (Caps Lock still toggles); a release ends nothing either.
  h.scan_bytes({0x2A, 0xAA, 0x1D, 0x9D, 0x38, 0xB8, 0x3A, 0xBA, 0x45, 0xC5, 0x9E});
  h.run_for(0.5);
  EXPECT_TRUE(held());
  EXPECT_EQ(h.mem().read8(bda::at(bda::shift_flags)) & 0x60, 0x60);
  EXPECT_TRUE(rec.words.empty());
  // The first ordinary key ends it and is thrown away.
  h.scan_bytes({0x1E, 0x9E, 0x30, 0xB0});
  h.run_for(0.5);
  EXPECT_FALSE(held());
  EXPECT_EQ(rec.words, (W{0x3042}));  // Caps Lock is on: B

  // The pause loop acknowledged the keyboard interrupt itself; leaving it
  // sends no second EOI that would end a lower level still in service.
  Machine& m = h.machine();
  m.set_vector(0x0E, m.add_native({0x5000, 0}, [](Machine&, Regs&) {}));  // IRQ6, never ended
  h.pc().pic.raise(6);
  h.run_for(0.1);
  ASSERT_TRUE(h.pc().pic.in_service(6));
  h.scan_bytes({0x1D, 0x45, 0xC5, 0x9D, 0x1E, 0x9E});
  h.run_for(0.5);
  EXPECT_FALSE(held());
  EXPECT_TRUE(h.pc().pic.in_service(6));
  EXPECT_FALSE(h.pc().pic.in_service(1));
}

TEST(BiosKeyboard, PauseWithNoProgramRunningDoesNotHoldTheDriver) {
  Headless h;
  h.boot(nullptr);  // the keyboard interrupt runs on the driver's own stack
  h.scan_bytes({0x1D, 0x45, 0xC5, 0x9D});
  h.run_for(1.0);  // returns: nothing to suspend, the pause is only marked
  EXPECT_NE(h.mem().read8(bda::at(bda::shift_flags2)) & 0x08, 0);
  EXPECT_GE(h.seconds(), 1.0);
  EXPECT_LT(h.seconds(), 1.1);
  h.scan_bytes({0x1E, 0x9E, 0x30, 0xB0});
  h.run_for(0.5);
  EXPECT_EQ(h.mem().read8(bda::at(bda::shift_flags2)) & 0x08, 0);
  EXPECT_EQ(bios::buffer_count(h.mem()), 1);  // the a ended it, the b is kept
}

TEST(BiosKeyboard, RingHoldsFifteenKeysAndBeepsWhenFull) {
  Headless h;
  h.boot(nullptr);
  h.key_interval = 0.2;  // a dropped key's beep is over before the next
  h.type("abcdefghijklmnopq");  // 17 keys, nobody reading
  h.run_for(5.0);
  EXPECT_EQ(bios::buffer_count(h.mem()), 15);
  std::string got;
  while (bios::buffer_count(h.mem()) > 0) got.push_back(char(pctest::int16(h.pc(), 0x00)));
  EXPECT_EQ(got, "abcdefghijklmno");
  // Two dropped keys: two beeps, each switched off again.
  int on = 0, off = 0;
  for (const auto& e : h.speaker_log()) (e.on ? on : off)++;
  EXPECT_EQ(on, 2);
  EXPECT_EQ(off, 2);
  pc::Regs r;
  r.ah = 0x01;
  uint64_t t0 = h.machine().now();
  h.machine().interrupt(0x16, r);
  EXPECT_TRUE(r.zero());              // empty
  EXPECT_GT(h.machine().now(), t0);   // and the test was an idle
}

TEST(BiosKeyboard, ReadWaitsWithoutSpinningAndWakesOnAKey) {
  Headless h;
  pctest::KeyRecorder rec;
  h.boot(std::ref(rec));
  h.run_for(60.0);  // a blocked reader costs nothing
  EXPECT_TRUE(rec.words.empty());
  EXPECT_TRUE(h.key("ctrl+home"));
  EXPECT_TRUE(h.key("f12"));  // not a key of the 84-key keyboard: 00h passes over it
  EXPECT_TRUE(h.type("Z"));
  h.run_for(1.0);
  EXPECT_EQ(rec.words, (W{0x7700, 0x2C5A}));
  EXPECT_FALSE(h.key("nosuchkey"));
}

TEST(BiosVideo, TeletypeWrapsScrollsAndRingsTheBell) {
  Headless h;
  h.boot(nullptr);
  Pc& p = h.pc();
  for (int i = 0; i < 24; ++i) pctest::print(p, "line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(h.screen_lines()[0], "line 0");
  EXPECT_EQ(h.cursor().row, 24);
  pctest::print(p, std::string(85, 'x'));  // wraps onto a new line: one scroll
  auto lines = h.screen_lines();
  EXPECT_EQ(lines[0], "line 1");
  EXPECT_EQ(lines[23], std::string(80, 'x'));
  EXPECT_EQ(lines[24], "xxxxx");
  EXPECT_EQ(h.cursor().row, 24);
  EXPECT_EQ(h.cursor().col, 5);
  pctest::print(p, "\b\bY");
  EXPECT_EQ(h.screen_lines()[24], "xxxYx");
  uint64_t t0 = h.machine().now();
  pctest::teletype(p, 0x07);
  ASSERT_EQ(h.speaker_log().size(), 2u);
  EXPECT_EQ(h.speaker_log()[0].divisor, bios::kBeepDivisor);
  EXPECT_GE(h.machine().now() - t0, bios::kBellCycles);
  EXPECT_EQ(h.screen_lines()[24], "xxxYx");  // the bell prints nothing
}

TEST(BiosVideo, ScrollWindowsCursorAndCharacters) {
  Headless h;
  h.boot(nullptr);
  Pc& p = h.pc();
  Machine& m = p.machine;
  for (int row = 0; row < 5; ++row) {
    Regs r;
    r.ah = 0x02;
    r.dh = uint8_t(row);
    r.dl = 10;
    m.interrupt(0x10, r);
    r.ah = 0x09;
    r.al = uint8_t('A' + row);
    r.bl = 0x1E;
    r.cx = 5;
    m.interrupt(0x10, r);
  }
  EXPECT_EQ(h.screen_lines()[2], "          CCCCC");
  EXPECT_EQ(h.attr_at(2, 12), 0x1E);
  Regs r;
  r.ah = 0x06;  // up one line in rows 1-3, columns 11-13
  r.al = 1;
  r.bh = 0x70;
  r.cx = 0x010B;
  r.dx = 0x030D;
  m.interrupt(0x10, r);
  EXPECT_EQ(h.screen_lines()[1], "          BCCCB");
  EXPECT_EQ(h.screen_lines()[2], "          CDDDC");
  EXPECT_EQ(h.screen_lines()[3], "          D   D");
  EXPECT_EQ(h.attr_at(3, 12), 0x70);
  r = Regs();
  r.ah = 0x07;  // down two in rows 0-4 full width
  r.al = 2;
  r.bh = 0x07;
  r.cx = 0x0000;
  r.dx = 0x044F;
  m.interrupt(0x10, r);
  EXPECT_EQ(h.screen_lines()[0], "");
  EXPECT_EQ(h.screen_lines()[2], "          AAAAA");
  EXPECT_EQ(h.screen_lines()[5], "");
  // Read back through AH 08 at the cursor; AH 03 reports it.
  r = Regs();
  r.ah = 0x02;
  r.dx = 0x020A;
  m.interrupt(0x10, r);
  r.ah = 0x08;
  m.interrupt(0x10, r);
  EXPECT_EQ(r.ax, 0x1E41);
  r.ah = 0x03;
  m.interrupt(0x10, r);
  EXPECT_EQ(r.dx, 0x020A);
  EXPECT_EQ(r.cx, 0x0607);
  EXPECT_EQ(h.cursor().row, 2);
  EXPECT_EQ(h.cursor().col, 10);
  // Cursor shape through the CRTC; start line bit 5 hides it.
  r.ah = 0x01;
  r.cx = 0x2000;
  m.interrupt(0x10, r);
  EXPECT_FALSE(h.cursor().visible);
  // AL = 0 clears the window.
  r.ah = 0x06;
  r.al = 0;
  r.bh = 0x07;
  r.cx = 0;
  r.dx = 0x184F;
  m.interrupt(0x10, r);
  EXPECT_EQ(h.screen_text(), std::string(25, '\n'));
}

TEST(BiosVideo, ModesPagesAndGlyphs) {
  Headless h;
  h.boot(nullptr);
  Machine& m = h.machine();
  Regs r;
  r.ah = 0x0F;
  m.interrupt(0x10, r);
  EXPECT_EQ(r.al, 3);
  EXPECT_EQ(r.ah, 80);
  // Glyphs, never control bytes.
  h.mem().write16(FarPtr{0xB800, 0}, 0x0701);
  h.mem().write16(FarPtr{0xB800, 2}, 0x077F);
  h.mem().write16(FarPtr{0xB800, 4}, 0x07C9);
  EXPECT_EQ(h.screen_lines()[0], "☺⌂╔");
  // Page 1 is shown through the CRTC start address.
  h.mem().write8(FarPtr{0xB800, 4096}, 'P');
  r.ah = 0x05;
  r.al = 1;
  m.interrupt(0x10, r);
  EXPECT_EQ(h.screen_lines()[0], "P");
  // Monochrome mode 7 at B000.
  r.ah = 0x00;
  r.al = 7;
  m.interrupt(0x10, r);
  pctest::print(h.pc(), "mono");
  EXPECT_EQ(h.mem().read8(FarPtr{0xB000, 0}), 'm');
  EXPECT_EQ(h.screen_lines()[0], "mono");
  EXPECT_EQ(h.mem().read16(bda::at(bda::crtc_port)), 0x3B4);
  // A graphics mode keeps its number and shows nothing.
  r.ah = 0x00;
  r.al = 0x12;
  m.interrupt(0x10, r);
  pctest::print(h.pc(), "hidden");
  r.ah = 0x0F;
  m.interrupt(0x10, r);
  EXPECT_EQ(r.al, 0x12);
  EXPECT_EQ(h.screen_text(), std::string(25, '\n'));
}

TEST(BiosClock, MidnightFlagAfterAFullDayOfTicks) {
  Headless h;
  h.boot(nullptr);
  Machine& m = h.machine();
  Regs r;
  r.ah = 0x01;
  r.cx = uint16_t((bios::kTicksPerDay - 2) >> 16);
  r.dx = uint16_t(bios::kTicksPerDay - 2);
  m.interrupt(0x1A, r);
  h.run_for(0.06);  // one tick: 0x1800AF, not yet midnight
  r.ah = 0x00;
  m.interrupt(0x1A, r);
  EXPECT_EQ(r.al, 0);
  EXPECT_EQ((uint32_t(r.cx) << 16) | r.dx, bios::kTicksPerDay - 1);
  h.run_for(0.06);
  EXPECT_EQ(h.mem().read8(bda::at(bda::midnight_flag)), 1);
  r.ah = 0x00;
  m.interrupt(0x1A, r);
  EXPECT_EQ(r.al, 1);
  EXPECT_EQ(r.cx, 0);
  EXPECT_EQ(r.dx, 0);
  r.ah = 0x00;
  m.interrupt(0x1A, r);
  EXPECT_EQ(r.al, 0);  // reading cleared it
}

// While the foreground waits in INT 16 and every handler on the timer's way
// says it would only count the ticks, the board lets them pass in one step.
// What is read at any moment -- by an event of the machine's own in the
// middle of a stretch, after a key, at the end of runs of every length,
// across midnight -- is what the ticks run one by one leave.  A handler on
// INT 1C that cannot say so sees every tick.
TEST(BiosClock, QuietTicksPassInBulkAsTheyWouldOneByOne) {
  enum class Hook { none, counting, unknown };
  struct Case {
    const char* name;
    Hook hook;
    bool passes;
  };
  for (Case c : {Case{"the BIOS's own IRET", Hook::none, true}, Case{"a hook that says it counts", Hook::counting, true},
                 Case{"a hook that cannot say", Hook::unknown, false}}) {
    SCOPED_TRACE(c.name);
    struct Seen {
      uint32_t bios = 0;
      uint64_t timer = 0, now = 0;
      uint8_t midnight = 0;
    };
    struct Outcome {
      Seen at_event, after_key, at_end;
      uint64_t hook_calls = 0, passed = 0;
    } out[2];
    for (int quiet = 0; quiet < 2; ++quiet) {
      PcConfig cfg;
      cfg.quiet_ticks = quiet == 1;
      cfg.start_ticks = bios::kTicksPerDay - 100;
      Headless h(cfg);
      Outcome& o = out[quiet];
      auto seen = [&h] {
        return Seen{h.mem().read32(bda::at(bda::tick_count).linear()), h.pc().pit.ticks(), h.machine().now(),
                    h.mem().read8(bda::at(bda::midnight_flag))};
      };
      h.boot([&](Pc& p) {
        Machine& m = p.machine;
        if (c.hook != Hook::none) {
          const FarPtr entry = m.add_native({0x9000, 0}, [&o](Machine&, Regs&) { ++o.hook_calls; });
          if (c.hook == Hook::counting)
            m.set_quiet(entry, {[](Machine&, Regs&, uint64_t limit) { return limit; },
                                [&o](Machine&, Regs&, uint64_t n) { o.hook_calls += n; }});
          m.set_vector(0x1C, entry);
        }
        m.schedule(m.now() + seconds_to_cycles(3.7), [&] { o.at_event = seen(); });
        pctest::int16(p, 0x00);
        o.after_key = seen();
        for (;;) pctest::int16(p, 0x00);
      });
      h.type("k", 9.0);
      for (double t : {2.5, 0.03, 4.0, 0.3, 8.0}) h.run_for(t);
      o.at_end = seen();
      o.passed = h.machine().quiet_ticks_passed();
    }
    EXPECT_EQ(out[0].passed, 0u);
    EXPECT_EQ(out[1].passed > 100, c.passes) << out[1].passed;
    EXPECT_EQ(out[0].at_end.midnight, 1) << "the day turned";
    EXPECT_GT(out[0].at_end.timer, 250u);
    for (auto p : {&Outcome::at_event, &Outcome::after_key, &Outcome::at_end}) {
      EXPECT_EQ((out[1].*p).bios, (out[0].*p).bios);
      EXPECT_EQ((out[1].*p).timer, (out[0].*p).timer);
      EXPECT_EQ((out[1].*p).now, (out[0].*p).now);
      EXPECT_EQ((out[1].*p).midnight, (out[0].*p).midnight);
    }
    EXPECT_EQ(out[1].hook_calls, out[0].hook_calls);
  }
}

TEST(BiosClock, ProgramsPollingTheBiosMoveTheClock) {
  // Delay loops that poll the tick count or the shift state and make no
  // other call: each BIOS call costs time, so the loop ends.
  Headless h;
  int polls = 0;
  bool done = false;
  h.boot([&](Pc& p) {
    Regs r;
    r.ah = 0x00;
    p.machine.interrupt(0x1A, r);
    uint16_t start = r.dx;
    do {
      r.ah = 0x02;
      p.machine.interrupt(0x16, r);
      r.ah = 0x00;
      p.machine.interrupt(0x1A, r);
      ++polls;
    } while (uint16_t(r.dx - start) < 3);
    done = true;
    for (;;) pctest::int16(p, 0x00);
  });
  h.run_for(1.0);
  EXPECT_TRUE(done);
  EXPECT_GT(polls, 0);
}

TEST(BiosDisk, VerifyAnswersAsConfigured) {
  PcConfig cfg;
  cfg.disk_ready = [](uint8_t d) { return d == 0x00 || d == 0x80; };
  Headless h(cfg);
  h.boot(nullptr);
  for (auto [drive, ok] : {std::pair{0x00, true}, {0x01, false}, {0x80, true}, {0x81, false}}) {
    Regs r;
    r.ah = 0x04;
    r.al = 1;
    r.dl = uint8_t(drive);
    h.machine().interrupt(0x13, r);
    EXPECT_EQ(!r.carry(), ok) << drive;
    EXPECT_EQ(r.ah, ok ? 0 : 0x80) << drive;
  }
}

TEST(BiosRestart, CtrlAltDelAndInt19RestartWarmAndBootAgain) {
  Headless h;
  int boots = 0;
  h.pc().on_restart([&] { h.mem().write8(FarPtr{0x9000, 0}, 1); });
  h.boot([&](Pc& p) {
    ++boots;
    pctest::print(p, "boot " + std::to_string(boots));
    for (;;) {
      uint16_t w = pctest::int16(p, 0x00);
      if (w == 0x1372) {  // 'r': restart through INT 19 after setting the flag
        p.mem().write16(bda::at(bda::warm_boot), 0x1234);
        Regs r;
        p.machine.interrupt(0x19, r);
        ADD_FAILURE() << "INT 19 returned";
      }
    }
  });
  h.run_for(0.5);
  EXPECT_EQ(h.screen_lines()[0], "boot 1");
  h.key("ctrl+alt+del");
  h.run_for(0.5);
  EXPECT_EQ(boots, 2);
  EXPECT_EQ(h.pc().restarts(), 1u);
  EXPECT_EQ(h.screen_lines()[0], "boot 2");
  EXPECT_EQ(h.mem().read16(bda::at(bda::warm_boot)), 0x1234);
  EXPECT_EQ(h.mem().read8(FarPtr{0x9000, 0}), 0);  // memory cleared after the hook
  h.type("r");
  h.run_for(0.5);
  EXPECT_EQ(boots, 3);
  EXPECT_EQ(h.screen_lines()[0], "boot 3");
}

// AH 13 in its four modes: one colour or character-attribute pairs, the
// cursor left where it was or after the string; control bytes act as the
// teletype's, and the last row scrolls.
TEST(BiosVideo, WriteStringInItsFourModes) {
  struct Case {
    uint8_t al;
    std::string bytes;  // characters, or character-attribute pairs for AL 2 and 3
    uint8_t row, col;
    std::string line;   // the row afterwards
    uint8_t attr_second;  // attribute of the string's second cell
    uint8_t cursor_row, cursor_col;
  };
  const std::vector<Case> cases = {
      {0, "abc", 3, 5, "     abc", 0x1E, 0, 0},
      {1, "abc", 3, 5, "     abc", 0x1E, 3, 8},
      {2, "x\x4Fy\x21", 4, 0, "xy", 0x21, 0, 0},
      {3, "x\x4Fy\x21", 4, 0, "xy", 0x21, 4, 2},
      {1, "ab\rc", 6, 2, "c ab", 0x1E, 6, 1},
  };
  for (const Case& k : cases) {
    Headless h;
    h.boot(nullptr);
    Machine& m = h.machine();
    const FarPtr s{0x2000, 0};
    h.mem().write_block(s.linear(), k.bytes.data(), k.bytes.size());
    Regs r;
    r.ah = 0x13;
    r.al = k.al;
    r.bh = 0;
    r.bl = 0x1E;
    r.cx = uint16_t(k.al & 2 ? k.bytes.size() / 2 : k.bytes.size());
    r.dh = k.row;
    r.dl = k.col;
    r.es = s.seg;
    r.bp = s.off;
    m.interrupt(0x10, r);
    EXPECT_EQ(h.screen_lines()[k.row], k.line) << int(k.al) << " " << k.bytes;
    EXPECT_EQ(h.attr_at(k.row, k.col + 1), k.attr_second) << int(k.al) << " " << k.bytes;
    EXPECT_EQ(h.cursor().row, k.cursor_row) << int(k.al) << " " << k.bytes;
    EXPECT_EQ(h.cursor().col, k.cursor_col) << int(k.al) << " " << k.bytes;
  }
  // On the last row a line feed scrolls the page up.
  Headless h;
  h.boot(nullptr);
  const FarPtr s{0x2000, 0};
  h.mem().write_block(s.linear(), "top\n", 4);
  Regs r;
  r.ax = 0x1301;
  r.bl = 0x07;
  r.cx = 4;
  r.dx = 0x1800;
  r.es = s.seg;
  r.bp = s.off;
  h.machine().interrupt(0x10, r);
  EXPECT_EQ(h.screen_lines()[23], "top");
  EXPECT_EQ(h.cursor().row, 24);
}

// The equipment and memory services answer from the BIOS data area; a
// function the BIOS does not have fails with carry and AX = 1 and is
// logged once, however often a program tries it.
TEST(BiosServices, EquipmentMemoryAndUnknownFunctions) {
  Headless h;
  h.boot(nullptr);
  Machine& m = h.machine();
  Regs r;
  m.interrupt(0x11, r);
  EXPECT_EQ(r.ax, h.mem().read16(bda::at(bda::equipment)));
  EXPECT_EQ(r.ax & 0x30, 0x20);  // 80-column colour
  r = Regs();
  m.interrupt(0x12, r);
  EXPECT_EQ(r.ax, 640);
  struct Case {
    uint8_t vector, ah;
  };
  const std::vector<Case> unknown = {{0x10, 0x1A}, {0x10, 0x1A}, {0x16, 0x09}, {0x1A, 0x02}, {0x16, 0x09}};
  for (const Case& k : unknown) {
    Regs u;
    u.ah = k.ah;
    u.bx = 0x1234;
    m.interrupt(k.vector, u);
    EXPECT_TRUE(u.carry()) << int(k.vector) << " " << int(k.ah);
    EXPECT_EQ(u.ax, 1) << int(k.vector) << " " << int(k.ah);
    EXPECT_EQ(u.bx, 0x1234) << int(k.vector) << " " << int(k.ah);
  }
  EXPECT_EQ(m.log(), (std::vector<std::string>{"INT 10 function 1Ah is not supported",
                                               "INT 16 function 09h is not supported",
                                               "INT 1A function 02h is not supported"}));
}
