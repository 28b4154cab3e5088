// asciicast v2 recordings: the file parsed back as JSON, its header and
// its output events checked; a headless session recorded in virtual time.
#include "host/recording.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/terminal_pc.h"
#include "pc/headless.h"

namespace {

namespace fs = std::filesystem;
using kx::host::CastRecorder;
using kx::host::ScreenModel;

std::vector<nlohmann::json> read_cast(const fs::path& p) {
  std::ifstream f(p);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(f, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

fs::path temp(const std::string& name) {
  return fs::temp_directory_path() / ("kx_cast_" + std::to_string(::getpid()) + "_" + name);
}

TEST(Recording, HeaderAndOutputEvents) {
  const fs::path path = temp("a.cast");
  CastRecorder rec;
  std::string error;
  ASSERT_TRUE(rec.open(path, "a title", error)) << error;
  ScreenModel m;
  m.cells.fill(0x0720);
  rec.frame(0.0, m);
  rec.frame(0.5, m);  // nothing changed: no event
  m.put(3, 10, "Hi \x03", 0x1E);
  rec.frame(1.25, m);
  rec.frame(1.0, m);  // earlier than the last: never goes back (and nothing changed)
  m.put(3, 10, "Ho", 0x1E);
  rec.frame(0.75, m);
  ASSERT_TRUE(rec.close(error)) << error;

  const auto lines = read_cast(path);
  fs::remove(path);
  ASSERT_EQ(lines.size(), 4u);
  const auto& h = lines[0];
  EXPECT_EQ(h["version"], 2);
  EXPECT_EQ(h["width"], 80);
  EXPECT_EQ(h["height"], 25);
  EXPECT_EQ(h["title"], "a title");
  EXPECT_TRUE(h["timestamp"].is_number_integer());
  for (size_t i = 1; i < lines.size(); ++i) {
    ASSERT_TRUE(lines[i].is_array() && lines[i].size() == 3) << lines[i];
    EXPECT_EQ(lines[i][1], "o");
  }
  EXPECT_EQ(lines[1][0], 0.0);
  EXPECT_EQ(lines[1][2].get<std::string>().rfind("\x1b[0m\x1b[2J", 0), 0u) << "the first frame clears";
  EXPECT_EQ(lines[2][0], 1.25);
  EXPECT_EQ(lines[2][2], "\x1b[4;11H\x1b[0;93;44mHi \u2665\x1b[1;1H") << "changed cells only, UTF-8 glyphs";
  EXPECT_EQ(lines[3][0], 1.25);
  EXPECT_EQ(lines[3][2], "\x1b[4;12Ho\x1b[1;1H");

  CastRecorder bad;
  EXPECT_FALSE(bad.open("/nonexistent/x.cast", "", error));
  EXPECT_NE(error.find("cannot write /nonexistent/x.cast"), std::string::npos);
}

TEST(Recording, HeadlessSessionInVirtualTime) {
  const fs::path path = temp("b.cast");
  CastRecorder rec;
  std::string error;
  ASSERT_TRUE(rec.open(path, "", error));
  pc::Headless h;
  h.boot([](pc::Pc& p) {
    // A program that writes a line at 1 s and another at 2 s.
    for (int n = 1; n <= 2; ++n) {
      while (p.machine.now() < pc::seconds_to_cycles(n)) p.machine.idle();
      for (char c : std::string(n == 1 ? "one\r\n" : "two\r\n")) {
        pc::Regs r;
        r.ah = 0x0E;
        r.al = uint8_t(c);
        p.machine.interrupt(0x10, r);
      }
    }
    for (;;) p.machine.idle();
  });
  rec.follow(h, 0.1);
  h.run_until(3);
  ASSERT_TRUE(rec.close(error));
  const auto lines = read_cast(path);
  fs::remove(path);
  double t_one = -1, t_two = -1, last = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const double t = lines[i][0];
    EXPECT_GE(t, last);
    last = t;
    const std::string text = lines[i][2];
    if (text.find("one") != std::string::npos) t_one = t;
    if (text.find("two") != std::string::npos) t_two = t;
  }
  EXPECT_NEAR(t_one, 1.0, 0.11);
  EXPECT_NEAR(t_two, 2.0, 0.11);
  EXPECT_LE(last, 3.0);
}

}  // namespace
