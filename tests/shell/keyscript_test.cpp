#include <gtest/gtest.h>

#include "host/keyscript.h"

namespace {

using kx::KeyAction;

TEST(KeyScript, ParsesEveryAction) {
  std::vector<KeyAction> a;
  std::string err;
  ASSERT_TRUE(kx::parse_key_script("# comment\n"
                                   "type \"dir\\r\"   # trailing comment\n"
                                   "type plain text\\t\\\\\n"
                                   "key ctrl+home\n"
                                   "press lshift\n"
                                   "release lshift\n"
                                   "wait 1.5\n"
                                   "until C:\\> 12\n"
                                   "until \"a # in quotes 5\"\n"
                                   "\n"
                                   "KEY F1\n",
                                   a, err))
      << err;
  ASSERT_EQ(a.size(), 9u);
  EXPECT_EQ(a[0].text, "dir\r");
  EXPECT_EQ(a[1].text, "plain text\t\\");
  EXPECT_EQ(a[2].kind, KeyAction::Kind::key);
  EXPECT_EQ(a[3].kind, KeyAction::Kind::press);
  EXPECT_EQ(a[4].kind, KeyAction::Kind::release);
  EXPECT_DOUBLE_EQ(a[5].seconds, 1.5);
  EXPECT_EQ(a[6].text, "C:\\>");
  EXPECT_DOUBLE_EQ(a[6].seconds, 12);
  EXPECT_EQ(a[7].text, "a # in quotes 5");
  EXPECT_DOUBLE_EQ(a[7].seconds, 30);
  EXPECT_EQ(a[8].line, 11);
}

TEST(KeyScript, BadLinesAreReportedWithTheirNumber) {
  struct Case {
    const char* script;
    const char* error_start;
  };
  std::vector<Case> cases = {
      {"type ok\nfly away\n", "2: unknown action"},
      {"key ctrl+nosuchkey\n", "1: unknown key"},
      {"press a+b\n", "1: unknown key"},
      {"\n\nwait soon\n", "3: wait needs"},
      {"wait -1\n", "1: wait needs"},
      {"wait 0x10\n", "1: wait needs"},
      {"wait 1e3\n", "1: wait needs"},
      {"wait 1.2.3\n", "1: wait needs"},
      {"type \"unclosed\n", "1: the closing quote"},
      {"type \"a\" b\n", "1: text after"},
      {"until\n", "1: until needs"},
      {"type\n", "1: type needs"},
      {"shot\n", "1: shot needs a file name"},
  };
  for (const auto& c : cases) {
    std::vector<KeyAction> a;
    std::string err;
    EXPECT_FALSE(kx::parse_key_script(c.script, a, err)) << c.script;
    EXPECT_EQ(err.rfind(c.error_start, 0), 0u) << c.script << " -> " << err;
    EXPECT_TRUE(a.empty());
  }
}

}  // namespace
