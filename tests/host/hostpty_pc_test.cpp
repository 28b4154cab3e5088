// HOST on the whole PC in one process: what the host program writes lands
// in video memory (characters in code page 437, attributes, the BIOS
// cursor), the pty has the PC's text size, and the virtual clock keeps to
// the wall clock while the program runs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "host/hostpty/policy.h"
#include "pc/bios/bios.h"
#include "pc/dos/dos.h"
#include "pc/headless.h"
#include "pc/memory.h"

namespace {

class HostOnPc : public ::testing::Test {
 protected:
  void SetUp() override { kx::hostpty::host_policy() = {true, {}}; }
  void TearDown() override {
    dos.reset();
    kx::hostpty::host_policy() = {};
  }
  // Boots with HOST as the first program, in video mode `mode`.
  void start(const std::string& tail, uint8_t mode = 3) {
    h.boot([this, tail, mode](pc::Pc& p) {
      if (mode != 3) pc::bios::set_mode(p, mode);
      dos->boot("HOST", tail);
    });
    dos = std::make_unique<pc::dos::Dos>(h.machine(), pc::dos::DosConfig{});
    for (const auto& p : pc::dos::standard_programs()) dos->catalogue().add(p);
  }
  pc::Headless h;
  std::unique_ptr<pc::dos::Dos> dos;
};

TEST_F(HostOnPc, ColoursBoxCharactersAndTheCursorInVideoMemory) {
  // printf does the escapes itself: no shell is involved.
  start(R"( printf \033[31;44mA\033[1;33;40m\342\224\214\342\225\220\033[0m\303\251\033[5;9H)");
  ASSERT_TRUE(h.run_until_text("A┌═é", 5)) << h.screen_text();
  h.run_for(0.2);
  EXPECT_EQ(h.char_at(0, 0), 'A');
  EXPECT_EQ(h.attr_at(0, 0), 0x14);  // red on blue
  EXPECT_EQ(h.char_at(0, 1), 0xDA);
  EXPECT_EQ(h.attr_at(0, 1), 0x0E);  // bold brown is yellow
  EXPECT_EQ(h.char_at(0, 2), 0xCD);
  EXPECT_EQ(h.char_at(0, 3), 0x82);
  EXPECT_EQ(h.attr_at(0, 3), 0x07);
  EXPECT_EQ(h.attr_at(0, 4), 0x07);  // the rest of the screen: blank, grey on black
  // CUP 5;9 is row 4, column 8, in the BIOS's cursor for page 0.
  EXPECT_EQ(h.machine().mem.read16(pc::bda::at(pc::bda::cursor_pos)), 0x0408);
}

TEST_F(HostOnPc, TheBellSoundsOnTheSpeaker) {
  start(R"( printf ring\a)");
  ASSERT_TRUE(h.run_until_text("ring", 5)) << h.screen_text();
  h.run_for(0.5);
  EXPECT_FALSE(h.speaker_log().empty());
}

TEST_F(HostOnPc, AFloodOfOutputScrollsToItsLastLines) {
  start(" seq 1 100000");
  ASSERT_TRUE(h.run_until_text("100000", 30)) << h.screen_text();
  h.run_for(0.2);
  EXPECT_EQ(h.row(22).substr(0, 6), "99999 ");
  EXPECT_EQ(h.row(23).substr(0, 7), "100000 ");
}

TEST_F(HostOnPc, TheTerminalHas80ColumnsInMode3) {
  start(" stty size");
  ASSERT_TRUE(h.run_until_text("25 80", 5)) << h.screen_text();
}
TEST_F(HostOnPc, TheTerminalHas40ColumnsInMode1) {
  start(" stty size", 1);
  ASSERT_TRUE(h.run_until_text("25 40", 5)) << h.screen_text();
}

TEST_F(HostOnPc, TheVirtualClockKeepsToTheWallClockWhileTheProgramRuns) {
  start(" sh -c \"sleep 1; echo done\"");
  const auto wall0 = std::chrono::steady_clock::now();
  const double virt0 = h.seconds();
  ASSERT_TRUE(h.run_until_text("done", 30)) << h.screen_text();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double virt = h.seconds() - virt0;
  EXPECT_GE(wall, 1.0);
  // Fast time would have run far ahead of the second the program slept.
  EXPECT_NEAR(virt, wall, 0.25) << "virtual " << virt << " s, wall " << wall << " s";
}

}  // namespace
