// Timer ticks passed in one step while the processor waits for a key
// (Machine::halt): a whole session gives what it gives tick by tick, and an
// x86 handler on the timer's way sees every tick.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "tests/e2e/e2e.h"

namespace {

namespace fs = std::filesystem;

void copy_program(const kxe2e::Session& s, const std::string& name) {
  fs::copy_file(fs::path(KX_X86_PROGRAMS) / name, s.drive / name, fs::copy_options::overwrite_existing);
}

// TICKREAD.COM in the foreground shows the BIOS tick count at every key it
// reads; the procedure types into it from an EVERY action, which also
// beeps, watches its window with a WHENEVER, flips the cursor and waits in
// between (once for a count of ticks that the check interval does not
// divide).  The day starts half a minute before midnight, so the count
// passes midnight on the way.
constexpr const char* kDriver =
    "WINDOW 1 24 79 0 0\n"
    "TYPE \"TICKREAD{Enter}\"\n"
    "WAIT 2 SECS\n"
    "_FLIP_TI = 3\n"
    "N = 0\n"
    "M = 0\n"
    "WHENEVER WINDOW 1 CONTAINS \"c 00\"\n"
    "  M = M + 1\n"
    "ENDWHEN\n"
    "EVERY 3 SECS\n"
    "  N = N + 1\n"
    "  TYPE \"a\"\n"
    "  IF N = 4\n"
    "    BEEP \"AB\"\n"
    "  ENDIF\n"
    "ENDWHEN\n"
    "WAIT 40 SECS\n"
    "WAIT 13 TICKS\n"
    "TYPE \"c\"\n"
    "WAIT 17 SECS\n"
    "TYPE \"{Esc}\"\n"
    "WAIT 2 SECS\n"
    "TYPE \"echo N=\"\n"
    "TYPE N\n"
    "TYPE \" M=\"\n"
    "TYPE M\n"
    "TYPE \"{Enter}\"\n";

struct Outcome {
  std::string screen;
  std::vector<int> cursor_starts;  // sampled every 1.3 seconds
  std::vector<pc::SpeakerEvent> speaker;
  uint32_t bios_ticks = 0;
  uint64_t timer_ticks = 0, now = 0, passed = 0;
};

Outcome drive_session(pc::PicSystem::Layout layout, bool quiet_ticks) {
  kxe2e::Options o;
  o.board.pic_layout = layout;
  o.board.quiet_ticks = quiet_ticks;
  o.board.start_ticks = pc::bios::kTicksPerDay - 30 * 18;
  kxe2e::Session s(quiet_ticks ? "quiet_on" : "quiet_off", o);
  copy_program(s, "TICKREAD.COM");
  Outcome out;
  if (!s.procedure("P", kDriver) || !s.command("INKIT P")) return out;
  for (int i = 0; i < 54; ++i) {
    s.run(1.3);
    out.cursor_starts.push_back(s.h.cursor().start);
  }
  pc::Pc& board = s.h.pc();
  out.screen = s.screen();
  out.speaker = s.h.speaker_log();
  out.bios_ticks = board.mem().read32(pc::bda::at(pc::bda::tick_count).linear());
  out.timer_ticks = board.pit.ticks();
  out.now = board.machine.now();
  out.passed = board.machine.quiet_ticks_passed();
  return out;
}

// On each board (IRQBASE's build for it programs its controllers).
TEST(QuietTicks, ASessionGivesWhatItGivesTickByTick) {
  for (const char* board : {"at", "xt", "tri"}) {
    SCOPED_TRACE(board);
    pc::PicSystem::Layout layout{};
    ASSERT_TRUE(pc::board_layout(board, layout));
    const Outcome each = drive_session(layout, false);
    const Outcome quiet = drive_session(layout, true);
    ASSERT_NE(each.screen.find("N=16 M=1"), std::string::npos) << each.screen;
    ASSERT_NE(each.screen.find("a 00000"), std::string::npos) << "the count after midnight\n" << each.screen;
    EXPECT_EQ(each.passed, 0u);
    EXPECT_GT(quiet.passed, quiet.timer_ticks / 2) << "most ticks pass in bulk";
    EXPECT_GE(each.speaker.size(), 2u) << "the beep";
    EXPECT_EQ(quiet.screen, each.screen);
    EXPECT_EQ(quiet.cursor_starts, each.cursor_starts);
    EXPECT_EQ(quiet.speaker, each.speaker);
    EXPECT_EQ(quiet.bios_ticks, each.bios_ticks);
    EXPECT_EQ(quiet.timer_ticks, each.timer_ticks);
    EXPECT_EQ(quiet.now, each.now);
  }
}

// TICKHOOK.COM counts the calls of its handler on INT 08 (behind IRQBASE,
// which passes every tick on to it) or on INT 1C (behind the BIOS's INT 08).
// Before it is loaded the resident stack's ticks pass in bulk; from then on
// none does, and the handler sees every tick the timer makes.
TEST(QuietTicks, AnX86HandlerOnTheTimersWaySeesEveryTick) {
  for (const auto& [tail, vector] : {std::pair{"8", uint8_t(0x08)}, std::pair{"C", uint8_t(0x1C)}}) {
    SCOPED_TRACE(tail);
    kxe2e::Session s("quiet_hook");
    copy_program(s, "TICKHOOK.COM");
    ASSERT_TRUE(s.procedure("P", "EVERY 1 SECS\n  N = N + 1\nENDWHEN\nWAIT 100 SECS\n"));
    ASSERT_TRUE(s.command("INKIT P"));
    s.run(10);
    pc::Pc& board = s.h.pc();
    EXPECT_GT(board.machine.quiet_ticks_passed(), 0u);
    ASSERT_TRUE(s.command(std::string("TICKHOOK ") + tail));
    ASSERT_TRUE(s.until("tick hook installed"));
    s.run(1);
    const pc::FarPtr handler = board.machine.get_vector(vector);
    const pc::FarPtr count{handler.seg, uint16_t(handler.off - 2)};
    const uint16_t count0 = board.mem().read16(count);
    const uint64_t ticks0 = board.pit.ticks(), passed0 = board.machine.quiet_ticks_passed();
    s.run(30);
    EXPECT_EQ(board.machine.quiet_ticks_passed(), passed0);
    EXPECT_EQ(uint64_t(uint16_t(board.mem().read16(count) - count0)), board.pit.ticks() - ticks0);
    EXPECT_GT(board.pit.ticks() - ticks0, 500u);
  }
}

}  // namespace
