// The .KXC file form.
#include "tests/runtime/fixture.h"

namespace kxtest {
namespace {

struct KxcCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool ok;
  std::size_t code, strings;
};

TEST(Kxc, ShortFieldsMakeTheFileCorrupt) {
  const KxcCase cases[] = {
      {"empty", {}, false, 0, 0},
      {"half a header", {3, 0, 0}, false, 0, 0},
      {"code short", {3, 0, 0, 0, 0, 7}, false, 0, 0},
      {"strings short", {2, 0, 3, 0, 0, 7, 'a', 0}, false, 0, 0},
      {"exact", {2, 0, 2, 0, 0, 7, 'a', 0}, true, 2, 2},
      {"trailing bytes ignored", {1, 0, 0, 0, 0, 9, 9, 9}, true, 1, 0},
      {"empty areas", {0, 0, 0, 0}, true, 0, 0},
      {"huge lengths", {0xFF, 0xFF, 0xFF, 0xFF, 0}, false, 0, 0},
  };
  for (auto& c : cases) {
    KxcResult r = parse_kxc(c.bytes);
    EXPECT_EQ(r.status == KxcStatus::Ok, c.ok) << c.name;
    EXPECT_EQ(r.image.code.size(), c.code) << c.name;
    EXPECT_EQ(r.image.strings.size(), c.strings) << c.name;
  }
}

TEST(Kxc, WriteAndParseAreInverse) {
  Asm a;
  a.let(svar(0), a.str("hello"));
  a.let(svar(1), a.str("hello"));  // shared constant
  a.let(svar(2), a.str("lo"));     // a tail is not shared
  a.stop();
  const ProcedureImage img = a.image();
  EXPECT_EQ(img.strings.size(), 9u);
  KxcResult r = parse_kxc(write_kxc(img));
  ASSERT_EQ(r.status, KxcStatus::Ok);
  EXPECT_EQ(r.image.code, img.code);
  EXPECT_EQ(r.image.strings, img.strings);
}

TEST_F(RuntimeTest, InstallLaysOutCodeStringsAndParameters) {
  Asm a;
  a.str("k");
  a.suspend();
  std::vector<std::string> params{"P0", "name", std::string("a\0hidden", 8)};
  run(a, &params);
  const std::uint16_t base = layout::image_area;
  EXPECT_EQ(rt.code_length(), 3);
  EXPECT_EQ(rt.string_base(), base + 3);
  const auto rd = [&](int i) {
    return machine.mem.read16(pc::FarPtr{rt.data_segment(), std::uint16_t(layout::param_table + 2 * i)});
  };
  EXPECT_EQ(rd(0), base + 5);
  EXPECT_EQ(rd(1), base + 8);
  EXPECT_EQ(rd(2), base + 13);  // a parameter ends at its first NUL
  EXPECT_EQ(rd(3), 0);
  EXPECT_EQ(rt.heap_start(), base + 15);
  EXPECT_EQ(rt.string_var(0), "name");
  EXPECT_EQ(rt.string_var(1), "a");
}

}  // namespace
}  // namespace kxtest
