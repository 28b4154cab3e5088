// System variables: their read and write rules, seen from a procedure.
#include "common/library.h"
#include "tests/runtime/fixture.h"

namespace kxtest {
namespace {

struct NumCase {
  int var;
  int written;
  int read;   // what a procedure reads back
  int slot;   // what the plain slot holds afterwards
};

TEST_F(RuntimeTest, NumericSystemVariablesReadAndWriteRules) {
  const NumCase cases[] = {
      {sv::TIMEOUT, 5, -1, 5},     // read as a value: KEYED
      {sv::DELAY, 3, -2, 3},       // TRAPPED
      {sv::AX_S, 9, -1, 9},        // AX$, BX$, CX$ as numbers: the key modes
      {sv::BX_S, 9, -2, 9},
      {sv::CX_S, 9, -3, 9},
      {sv::DX_S, 9, 9, 9},
      {sv::WHEN_TI, 18, 18, 0},    // storage of its own
      {sv::FLIP_TI, 4, 4, 0},
      {sv::BASE, 16, 16, 0},
      {sv::WIDTH, 4, 4, 0},
      {sv::BAR_W, 7, 7, 0},
      {sv::LAST_SC, 0x1E, 0x1E, 0},
      {sv::KX_VEC, 0x60, 0x80, 0},  // write ignored
      {sv::ERROR, 2, 2, 2},         // plain
      {sv::TYPE_ID, -9, -9, -9},
      {sv::DEFSEG, 0x1234, 0x1234, 0x1234},
      {sv::WINDOW, 3, 3, 3},
      {sv::STRFREE, 1, -1, 1},      // computed; the write lands in the slot
  };
  Asm a;
  for (auto& c : cases) a.let(var(c.var), num(c.written));
  int n = 0;
  for (auto& c : cases) a.let(var(n++), var(c.var));
  a.suspend();
  run(a);
  n = 0;
  for (auto& c : cases) {
    if (c.var == sv::STRFREE)
      EXPECT_EQ(rt.number(n), int(layout::image_end) - rt.heap_top());
    else
      EXPECT_EQ(rt.number(n), c.read) << "variable " << c.var;
    EXPECT_EQ(rt.number(c.var), c.slot) << "variable " << c.var;
    ++n;
  }
}

TEST_F(RuntimeTest, ResetValuesOfSystemVariables) {
  Asm a;
  a.suspend();
  run(a);
  const std::pair<int, int> reset[] = {
      {sv::DISPCOL, 0x70}, {sv::DISP_ON, 0x10}, {sv::FLIP_TI, -1}, {sv::WHEN_TI, 9},
      {sv::NOTELEN, -1},   {sv::WAIT_MT, -1},   {sv::BAR_W, -1},   {sv::BAR_X, -1},
      {sv::IF_SCRN, std::int16_t(0xB800)}, {sv::WE_SCRN, std::int16_t(0xB800)},
      {sv::DI_SCRN, std::int16_t(0xB800)}, {sv::STACK, 0}, {sv::TRACE, 0}, {sv::KX_VEC, 0x80},
  };
  for (auto [v, want] : reset) EXPECT_EQ(rt.read_number(v), want) << "variable " << v;
  EXPECT_EQ(rt.string_var(sv::PROMPT_S), ":");
  EXPECT_EQ(rt.string_var(sv::BORDER_S), "ABCDEFGH");
  EXPECT_EQ(rt.string_var(sv::VERSION_S), "2.12(US)");
  EXPECT_EQ(rt.condition(), 0xFFFF);
}

TEST_F(RuntimeTest, ClockAndCalendarVariables) {
  // 14:05:30.5 as BIOS ticks since midnight.
  const std::uint32_t ticks = std::uint32_t((14 * 3600 + 5 * 60 + 30.5) * 1573040.0 / 86400.0);
  machine.mem.write32(pc::bda::at(pc::bda::tick_count).linear(), ticks);
  rt.set_date({1994, 12, 31, 6});
  Asm a;
  a.let(var(0), var(sv::TIME));
  a.let(var(1), var(sv::HOURS));
  a.let(var(2), var(sv::MINS));
  a.let(var(3), var(sv::SECS));
  a.let(var(4), var(sv::DAY));
  a.let(var(5), var(sv::MONTH));
  a.let(var(6), var(sv::YEAR));
  a.let(svar(0), svar(sv::MONTH_S));
  a.let(svar(1), svar(sv::DAY_S));
  a.let(svar(sv::MONTH_S), a.str("May"));  // ignored
  a.suspend();
  run(a);
  EXPECT_EQ(rt.number(0), 1405);
  EXPECT_EQ(rt.number(1), 14);
  EXPECT_EQ(rt.number(2), 5);
  EXPECT_NEAR(rt.number(3), 3050, 6);
  EXPECT_EQ(rt.number(4), 31);
  EXPECT_EQ(rt.number(5), 12);
  EXPECT_EQ(rt.number(6), 1994);
  EXPECT_EQ(rt.string_var(0), "Dec");
  EXPECT_EQ(rt.string_var(1), "Sat");
  EXPECT_EQ(rt.string_var(sv::MONTH_S), "Dec");
  // The calendar goes on by itself past midnight, without a DOS call: the
  // time-of-day service reports the day change (a stand-in for the BIOS's).
  machine.set_vector(0x1A, machine.add_firmware_native([](pc::Machine& m, pc::Regs& r) {
    r.al = m.mem.read8(pc::bda::at(pc::bda::midnight_flag));
    m.mem.write8(pc::bda::at(pc::bda::midnight_flag), 0);
  }));
  EXPECT_EQ(rt.read_number(sv::DAY), 31);
  machine.mem.write8(pc::bda::at(pc::bda::midnight_flag), 1);
  EXPECT_EQ(rt.read_number(sv::DAY), 1);
  EXPECT_EQ(rt.read_number(sv::MONTH), 1);
  EXPECT_EQ(rt.read_number(sv::YEAR), 1995);
  EXPECT_EQ(rt.string_var(sv::MONTH_S), "Jan");
  EXPECT_EQ(rt.string_var(sv::DAY_S), "Sun");
  EXPECT_EQ(rt.read_number(sv::DAY), 1);  // the day counts once
}

TEST_F(RuntimeTest, CursorVariablesClampIntoTheWindow) {
  machine.mem.write16(pc::bda::at(pc::bda::cursor_pos).linear(), 0x0C22);  // row 12, column 34
  Asm a;
  a.let(var(0), var(sv::CURX));
  a.let(var(1), var(sv::CURY));
  a.window(num(3), num(5), num(10), num(30), num(8));
  a.let(var(sv::WINDOW), num(3));
  a.let(var(sv::CURX), num(100));  // beyond the screen: the window's left column
  a.let(var(sv::CURY), num(25));   // its top row
  a.let(var(sv::WINDOW), num(0));
  a.let(var(sv::CURX), num(-4));
  a.let(var(sv::CURY), num(24));
  a.suspend();
  run(a);
  EXPECT_EQ(rt.number(0), 34);
  EXPECT_EQ(rt.number(1), 12);
  EXPECT_EQ(rt.window(3).cur_x, 30);
  EXPECT_EQ(rt.window(3).cur_y, 8);
  EXPECT_EQ(rt.window(0).cur_x, 0);
  EXPECT_EQ(rt.window(0).cur_y, 24);
}

TEST_F(RuntimeTest, StringSystemVariablesKeepTheirLimits) {
  Asm a;
  a.let(svar(sv::PROMPT_S), a.str(std::string(100, 'p')));
  a.let(svar(sv::PATH_S), a.str(std::string(70, 'd')));
  a.let(svar(sv::BORDER_S), a.str("123456789"));
  a.let(svar(sv::LAST_KE_S), a.str("xyz"));
  a.let(var(0), var(sv::LAST_KE));
  a.let(svar(sv::LAST_KE_S), a.str("\xFF\x3Bq"));
  a.let(var(1), var(sv::LAST_KE));
  a.let(svar(sv::VERSION_S), a.str("9"));
  a.add(svar(sv::PATH_S), a.str("more"));  // appending respects the limit too
  a.suspend();
  run(a);
  EXPECT_EQ(rt.string_var(sv::PROMPT_S), std::string(78, 'p'));
  EXPECT_EQ(rt.string_var(sv::PATH_S), std::string(66, 'd'));
  EXPECT_EQ(rt.string_var(sv::BORDER_S), "12345678");
  EXPECT_EQ(rt.number(0), 'x');
  EXPECT_EQ(rt.string_var(sv::LAST_KE_S), "\xFF\x3B");
  EXPECT_EQ(rt.number(1), 0x3B);
  EXPECT_EQ(rt.string_var(sv::VERSION_S), "2.12(US)");
}

TEST_F(RuntimeTest, LastKeyAndBorderSurviveARestartButPromptDoesNot) {
  Asm a;
  a.let(var(sv::DEFSEG), num(0x7000));
  a.op2(Opcode::PEEK, var(0), num(0));
  a.add(var(0), num(1));
  a.op2(Opcode::POKE, var(0), num(0));
  a.compare(var(0), num(2));
  a.jump(kx::mask::eq, "done");
  a.let(svar(sv::LAST_KE_S), a.str("k"));
  a.let(svar(sv::BORDER_S), a.str("xy"));
  a.let(svar(sv::PROMPT_S), a.str("?"));
  a.restart();
  a.label("done");
  a.suspend();
  run(a);
  EXPECT_EQ(rt.string_var(sv::LAST_KE_S), "k");
  EXPECT_EQ(rt.string_var(sv::BORDER_S), "xy");
  EXPECT_EQ(rt.string_var(sv::PROMPT_S), ":");
}

TEST_F(RuntimeTest, RegisterStringsPointIntoTheRuntimeSegment) {
  machine.mem.write_string(pc::FarPtr{0x7000, 0x10}, "outside");
  Asm a;
  a.let(svar(sv::DX_S), a.str("C:\\FILE.DAT"));
  a.let(var(0), var(sv::DEFSEG));
  a.let(var(1), var(sv::DX));
  a.let(svar(0), svar(sv::DX_S));
  a.let(var(sv::DEFSEG), num(0x7000));
  a.let(var(sv::SI), num(0x10));
  a.let(svar(1), svar(sv::SI_S));
  a.suspend();
  run(a);
  EXPECT_EQ(std::uint16_t(rt.number(0)), rt.data_segment());
  EXPECT_EQ(machine.mem.read_string(pc::FarPtr{rt.data_segment(), std::uint16_t(rt.number(1))}), "C:\\FILE.DAT");
  EXPECT_EQ(rt.string_var(0), "C:\\FILE.DAT");
  EXPECT_EQ(rt.string_var(1), "outside");
}

TEST_F(RuntimeTest, WriteEffectsOfStackSavattrHotkeyAndClockRate) {
  Asm a;
  a.suspend();
  run(a);
  rt.key_trigger(0).str = 0x1234;
  rt.condition_record(0).window = 3;
  rt.write_number(sv::STACK, 7);
  EXPECT_EQ(rt.number(sv::STACK), 7);
  EXPECT_EQ(rt.key_trigger(0).str, 0);
  EXPECT_EQ(rt.condition_record(0).window, 0);
  rt.write_number(sv::CLK_RAT, 4);
  EXPECT_EQ(host.clock_rates.back(), 4);
  EXPECT_EQ(rt.read_number(sv::CLK_RAT), 4);
  rt.write_number(sv::DOS_OK, 5);
  EXPECT_EQ(rt.read_number(sv::DOS_OK), 0);
  // _SNOW is the screen library's setting: non-zero drops the retrace wait
  // on a colour adapter at once, 0 brings it back.
  rt.write_number(sv::SNOW, 1);
  EXPECT_EQ(rt.library().screen.no_snow, 1);
  EXPECT_FALSE(rt.library().screen.synced);
  rt.write_number(sv::SNOW, 0);
  EXPECT_EQ(rt.library().screen.no_snow, 0);
  EXPECT_TRUE(rt.library().screen.synced);
}

// Every numeric number from -1 to -80: write 12, read it back as a value.
TEST_F(RuntimeTest, EveryNumericSystemVariableAfterAWrite) {
  machine.mem.write8(pc::bda::at(pc::bda::video_mode).linear(), 3);
  machine.mem.write16(pc::bda::at(pc::bda::cursor_pos).linear(), 0x0605);
  rt.set_user_stack(0x1111, 0x2222);
  std::map<int, int> computed = {
      {sv::TIMEOUT, -1}, {sv::DELAY, -2}, {sv::AX_S, -1}, {sv::BX_S, -2}, {sv::CX_S, -3},
      {sv::TIME, 0},     {sv::SECS, 0},   {sv::HOURS, 0}, {sv::MINS, 0},  {sv::DAY, 1},
      {sv::MONTH, 1},    {sv::YEAR, 1980}, {sv::MODE, 3}, {sv::LAST_KE, 0}, {sv::DOS_OK, 0},
      {sv::KX_VEC, 0x80}, {sv::USER_SS, 0x1111}, {sv::USER_SP, 0x2222},
      {sv::CURX, 5},     {sv::CURY, 6},   // the hardware cursor; the write went to the window
  };
  Asm a;
  for (int n = -1; n >= -80; --n) a.let(var(n), num(12));
  for (int n = -1; n >= -80; --n) a.let(var(-n), var(n));  // user variable 1..80
  a.suspend();
  run(a);
  for (int n = -1; n >= -80; --n) {
    int want = computed.count(n) ? computed[n] : 12;
    if (n == sv::STRFREE) want = int(layout::image_end) - rt.heap_top();
    EXPECT_EQ(rt.number(-n), want) << "system variable " << n;
  }
  EXPECT_EQ(rt.window(0).cur_x, 12);
  EXPECT_EQ(rt.window(0).cur_y, 12);
  EXPECT_EQ(host.detections, 2);  // the reset, and the write of _SNOW
  EXPECT_EQ(host.clock_rates.back(), 12);
}

// The loop reads a system number whose reading is its slot by itself, and
// every other one through sys_read: either way as the handlers read it.
// (The test above writes _TRACE too, after which everything runs through
// the handlers.)
TEST_F(RuntimeTest, TheLoopReadsEverySystemNumberAsTheHandlersDo) {
  Asm a;
  for (int n = -1; n >= -80; --n)
    if (n != sv::TRACE) a.let(var(n), num(12));
  for (int n = -1; n >= -80; --n) a.let(var(-n), var(n));
  a.suspend();
  run(a);
  ASSERT_EQ(rt.number(-sv::TRACE), 0);
  for (int n = -1; n >= -80; --n) EXPECT_EQ(rt.number(-n), rt.read_number(n)) << "system variable " << n;
}

}  // namespace
}  // namespace kxtest
