#include <gtest/gtest.h>

#include "pc/dos/names.h"

namespace {

using pc::dos::DosPath;
using pc::dos::LastPart;

TEST(Names, PathsResolveAgainstTheCurrentDirectory) {
  auto cwd = [](int d) { return d == 2 ? std::vector<std::string>{"WORK", "SUB"} : std::vector<std::string>{}; };
  struct Case {
    const char* in;
    uint16_t err;
    const char* out;
  };
  std::vector<Case> cases = {
      {"file.txt", 0, "C:\\WORK\\SUB\\FILE.TXT"},
      {"..\\x", 0, "C:\\WORK\\X"},
      {"..\\..\\x", 0, "C:\\X"},
      {"..\\..\\..\\x", 3, ""},
      {"\\a/b\\c.d", 0, "C:\\A\\B\\C.D"},
      {"a:x", 0, "A:\\X"},
      {"a:\\.\\x.", 0, "A:\\X"},
      {"1:\\x", 3, ""},
      {"toolongname", 0, "C:\\WORK\\SUB\\TOOLONGN"},  // cut to 8.3, as DOS cuts it
      {"x.abcd", 0, "C:\\WORK\\SUB\\X.ABC"},
      {"a\\\\b", 3, ""},
      {"a b", 3, ""},
      {"a+b", 3, ""},
      {"*.txt", 2, ""},
      {"dir*\\x", 3, ""},
      {"", 3, ""},
  };
  for (const auto& c : cases) {
    DosPath p;
    uint16_t e = pc::dos::parse_path(c.in, 2, cwd, LastPart::name, p);
    EXPECT_EQ(e, c.err) << c.in;
    if (!e) {
      EXPECT_EQ(p.text(), c.out) << c.in;
    }
  }
}

TEST(Names, PatternsMatchAsDosDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  std::vector<Case> cases = {
      {"*.*", "A.TXT", true},    {"*.*", "README", true},    {"*", "README", true},
      {"*", "A.TXT", false},     {"?.TXT", "AB.TXT", false}, {"A?.T*", "AB.TXT", true},
      {"*.T", "A.TXT", false},   {"AB*X.*", "ABC.D", true},  // a star ends its field
      {"????????.???", "X", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pc::dos::fcb_match(pc::dos::to_fcb(c.pattern), pc::dos::to_fcb(c.name)), c.match)
        << c.pattern << " vs " << c.name;
}

}  // namespace
