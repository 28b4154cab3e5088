// The three boards and IRQBASE's build for each: the controllers as the
// build leaves them, the resident stack (IRQBASE, XRUNKIT, INKIT and a
// procedure that types, waits for a trapped key and counts an EVERY timer)
// working through them, and the standard layout after an uninstall.
#include "irqbase/irqbase.h"
#include "tests/e2e/e2e.h"

namespace {

using kxe2e::Session;

struct Board {
  const char* name;
  pc::PicSystem::Layout layout;
};

constexpr char kProcedure[] =
    "N = 0\nEVERY 18 TICKS\nN = N + 1\nENDWHEN\n"
    "WHENEVER TRAPPED \"q\"\nTYPE \"echo trapped{Enter}\"\nENDWHEN\n"
    "TYPE \"echo started{Enter}\"\nWAIT 6 SECS\nTYPE \"echo ticks \"\nTYPE N\nTYPE \"{Enter}\"\n";

// What each build leaves in the controllers, with the base vector 0x80.
void expect_programmed(pc::PicSystem& pic, pc::PicSystem::Layout layout, uint8_t base) {
  pc::Pic8259& master = pic.controller(0);
  EXPECT_EQ(master.vector_base(), base);
  EXPECT_EQ(master.imr(), 0xB8);  // the BIOS's masks are kept
  switch (layout) {
    case pc::PicSystem::Layout::at:
      EXPECT_FALSE(master.single());
      EXPECT_EQ(master.cascade_mask(), 0x04);
      EXPECT_EQ(pic.controller(1).vector_base(), 0x70);
      EXPECT_EQ(pic.controller(1).slave_id(), 2);
      EXPECT_EQ(pic.controller(1).imr(), 0x9D);
      break;
    case pc::PicSystem::Layout::single:
      EXPECT_TRUE(master.single());
      break;
    case pc::PicSystem::Layout::at_7c:
      EXPECT_EQ(master.cascade_mask(), 0x06);
      EXPECT_EQ(pic.controller(2).vector_base(), 0x68);
      EXPECT_EQ(pic.controller(2).slave_id(), 1);
      EXPECT_TRUE(pic.controller(2).special_mask());
      EXPECT_EQ(pic.controller(2).imr(), 0xFD);
      EXPECT_EQ(pic.controller(1).vector_base(), 0x70);
      EXPECT_EQ(pic.controller(1).slave_id(), 2);
      break;
  }
}

TEST(Boards, ResidentStackOnEachBoardAndUninstall) {
  const Board kBoards[] = {
      {"at", pc::PicSystem::Layout::at},
      {"xt", pc::PicSystem::Layout::single},
      {"tri", pc::PicSystem::Layout::at_7c},
  };
  for (const Board& b : kBoards) {
    SCOPED_TRACE(b.name);
    kxe2e::Options o;
    o.board.pic_layout = b.layout;
    Session s(std::string("board_") + b.name, o);
    ASSERT_TRUE(s.procedure("P", kProcedure)) << s.errors;
    ASSERT_TRUE(s.command("INKIT P"));
    ASSERT_TRUE(s.until("C:\\>echo started", 10)) << s.screen();
    expect_programmed(s.h.pc().pic, b.layout, 0x80);
    s.h.type("q", s.h.seconds() + 1);
    ASSERT_TRUE(s.until("ticks ", 12)) << s.screen();
    s.run(1);
    EXPECT_TRUE(s.shows("C:\\>echo trapped")) << s.screen();
    const std::string row = s.row(s.row_of("C:\\>echo ticks "));
    const int ticks = std::atoi(row.c_str() + row.find("ticks ") + 6);
    EXPECT_GE(ticks, 3) << s.screen();  // the same on every board; typing slows the count
    EXPECT_LE(ticks, 8) << s.screen();
    // Every level the keys and ticks went through was ended (on the tri
    // board by the 0x69 handler's specific EOI at 0x7C and the BIOS's at
    // the master).
    for (int i = 0; i < 3; ++i) {
      if (s.h.pc().pic.present(i)) {
        EXPECT_EQ(s.h.pc().pic.controller(i).isr(), 0) << i;
      }
    }

    // Uninstall: the build's controllers at the standard base, and keys
    // reach the shell straight from the BIOS.
    pc::Regs r;
    r.ah = kx::irqbase::service::uninstall;
    s.h.machine().interrupt(0x80 + 15, r);
    expect_programmed(s.h.pc().pic, b.layout, 0x08);
    ASSERT_TRUE(s.command("echo after"));
    EXPECT_TRUE(s.until("C:\\>echo after", 5)) << s.screen();
  }
}

// Each build under its own name, whatever the board: the name says which.
TEST(Boards, BuildsHaveTheirNamesAndVersions) {
  const char* names[3] = {};
  for (const auto& b : kx::irqbase::kBuilds) names[int(b.build)] = b.version;
  EXPECT_STREQ(names[int(kx::irqbase::Build::b211)], "2.11(US)");
  EXPECT_STREQ(names[int(kx::irqbase::Build::b212a)], "2.12(US)");
  EXPECT_STREQ(names[int(kx::irqbase::Build::b212b)], "2.12(US)");
  kxe2e::Options o;
  o.autoexec = {"IRQB212B"};
  Session s("board_named_build", o);
  ASSERT_TRUE(s.until("C:\\>", 10)) << s.screen();
  EXPECT_TRUE(s.h.pc().pic.controller(0).single());
  EXPECT_EQ(s.h.pc().pic.controller(0).vector_base(), 0x80);
}

}  // namespace
