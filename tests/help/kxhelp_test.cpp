// KXHELP on the whole PC with DOS: start-up and its messages, the help
// service's functions, a second start, uninstalling, and the keypad 5 key
// word it gives programs that read the keyboard through the BIOS.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/signature.h"
#include "help/kxhelp.h"
#include "tests/irqbase/on_dos.h"

namespace {

using namespace kx::help;
using pc::FarPtr;
using pc::Regs;

constexpr uint8_t kHelpVector = 0x80 + 12;
constexpr uint16_t kTestSeg = 0x9F00;

std::string topics(const std::string& first_title) {
  return "!0 " + first_title + " KEY 3 40 10 5\r\n!1\r\nIndex text\r\n!1 One ONE 2 30 5 5\r\n!0\r\nOne's text\r\n";
}

class Kxhelp : public kxtest::OnDos {
 protected:
  // Boots and runs KXHELP once for each tail, keeping the return words.
  void boot_with(const std::vector<std::string>& tails) {
    boot({}, [this, tails](pc::dos::Process& p) {
      for (const auto& t : tails) returns.push_back(exec(p, "KXHELP", t));
      if (after) after(p);
      return 0;
    });
  }
  void start(const std::vector<std::string>& tails) {
    boot_with(tails);
    ASSERT_TRUE(run_to_end(5));
    ASSERT_EQ(returns.size(), tails.size());
  }
  FarPtr service_entry() { return h.machine().get_vector(kHelpVector); }
  uint16_t psp() { return uint16_t(service_entry().seg - 0x10); }
  Regs call(uint8_t ah, uint16_t bx = 0, uint8_t al = 0) {
    Regs r;
    r.ah = ah;
    r.al = al;
    r.bx = bx;
    r.es = kTestSeg;
    r.di = 0;
    h.machine().interrupt(kHelpVector, r);
    return r;
  }
  std::string lookup_title(int n) {
    Regs r = call(service::lookup, uint16_t(n));
    return h.mem().read_string(FarPtr{r.es, r.bx}, 80);
  }
  // A key service for the viewer at kTestSeg:0000 that hands out `keys`,
  // then Esc.
  void key_service() {
    h.machine().add_native({kTestSeg, 0}, [this](pc::Machine&, Regs& r) {
      ++key_reads;
      if (r.ah == 0) {
        r.ax = keys.empty() ? 0x011B : keys.front();
        if (!keys.empty()) keys.pop_front();
      }
    });
  }

  std::vector<uint16_t> returns;
  std::function<void(pc::dos::Process&)> after;
  std::deque<uint16_t> keys;
  int key_reads = 0;
};

TEST_F(Kxhelp, WithoutItsFileItSaysSoAndLeaves) {
  start({""});
  EXPECT_EQ(returns[0], 0x0001) << "ended with exit code 1";
  EXPECT_TRUE(h.screen_contains("Velmarkos kx² - Help program"));
  EXPECT_TRUE(h.screen_contains("Help file (KXHELP.TXT) is missing or invalid"));
  EXPECT_TRUE(service_entry().is_null());
}

TEST_F(Kxhelp, AFileWithoutTopicsIsInvalid) {
  file("KXHELP.TXT", "just text\r\n!C only a comment\r\n");
  start({""});
  EXPECT_EQ(returns[0], 0x0001);
  EXPECT_TRUE(h.screen_contains("Help file (KXHELP.TXT) is missing or invalid"));
}

struct BadFileCase {
  const char* name;
  std::string bytes;
  bool resident;
  const char* shown;
};

// Whatever the file holds, KXHELP either stays with the topics it found or
// says the file is no help file; only the first 39,999 bytes are read.
TEST_F(Kxhelp, FilesOfAnyBytes) {
  std::string binary(70000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = char((i * 7919u) >> 3);
  std::string big = topics("Big") + std::string(10 * 1024 * 1024, 'x');
  std::string late = std::string(39990, 'x') + "\r\n" + topics("Late");
  const BadFileCase cases[] = {
      {"binary", binary, false, "Help file (KXHELP.TXT) is missing or invalid"},
      {"10 MB", big, true, "Loading text please wait ........."},
      {"a topic past the bytes read", late, false, "missing or invalid"},
      {"topic 70", "!70 T K 1 1 1 1\r\n!\r\n", false, "missing or invalid"},
      {"a window larger than the screen", "!0 T K 300 300 -9 -9\r\n!\r\ntext\r\n", true, "Loading text please wait"},
      {"empty", "", false, "missing or invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dos.reset();
    finished = false;
    returns.clear();
    file("KXHELP.TXT", c.bytes);
    start({""});
    EXPECT_EQ(returns[0] >> 8, c.resident ? 3 : 0);
    EXPECT_TRUE(h.screen_contains(c.shown)) << h.screen_text();
    if (!c.resident) continue;
    key_service();
    call(service::help, 0);  // drawn and taken down again, whatever the window
    EXPECT_EQ(key_reads, 1);
    key_reads = 0;
    call(service::uninstall);
  }
}

TEST_F(Kxhelp, LoadsItsFileAndStaysResident) {
  // Two dots: the file is over 8 KiB.
  file("KXHELP.TXT", topics("First") + std::string(9000, 'x'));
  start({""});
  EXPECT_EQ(returns[0] >> 8, 3) << "stays resident";
  EXPECT_TRUE(h.screen_contains("Loading text please wait .."));
  EXPECT_FALSE(h.screen_contains("missing or invalid"));
  ASSERT_FALSE(service_entry().is_null());
  std::string sig(kx::common::kSignatureSize, '\0');
  h.mem().read_block(service_entry() - int(kx::common::kSignatureSize), sig.data(), sig.size());
  EXPECT_EQ(0, std::memcmp(sig.data(), kx::common::kSignatureText, sig.size()));
  EXPECT_TRUE(kx::common::module_present(h.machine(), kHelpVector));
  EXPECT_EQ(lookup_title(0), "First");
}

TEST_F(Kxhelp, TheCommandLineNamesTheFile) {
  file("KXHELP.TXT", topics("Default"));
  file("OTHER.TXT", topics("Other"));
  start({" \t OTHER.TXT"});
  EXPECT_EQ(returns[0] >> 8, 3);
  EXPECT_EQ(lookup_title(0), "Other");
  EXPECT_EQ(h.mem().read_string(FarPtr{service_entry().seg, layout::file_name}), "OTHER.TXT");
}

TEST_F(Kxhelp, ASecondStartHandsItsFileToTheResidentCopy) {
  file("KXHELP.TXT", topics("Default"));
  file("B.TXT", topics("Bee"));
  start({"", "B.TXT", "NONE.TXT"});
  EXPECT_EQ(returns[0] >> 8, 3);
  EXPECT_EQ(returns[1], 0) << "the second start ends with exit code 0";
  EXPECT_EQ(returns[2], 0);
  EXPECT_TRUE(h.screen_contains("Help file (NONE.TXT) is missing or invalid"));
  // The last file was missing: the viewer is left without topics.
  Regs r = call(service::lookup, 0);
  EXPECT_TRUE(r.carry());
}

TEST_F(Kxhelp, ASecondStartLoadsTheNewFile) {
  file("KXHELP.TXT", topics("Default"));
  file("B.TXT", topics("Bee"));
  start({"", "B.TXT"});
  EXPECT_EQ(lookup_title(0), "Bee");
}

TEST_F(Kxhelp, TopicLookupPointsIntoTheViewersMemory) {
  file("KXHELP.TXT", topics("First"));
  start({""});
  Regs r = call(service::lookup, 1);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(r.es, service_entry().seg);
  EXPECT_EQ(h.mem().read_string(FarPtr{r.es, r.si}), "One's text\r\n");
  EXPECT_EQ(h.mem().read_string(FarPtr{r.es, r.bx}), "One");
  for (int n : {2, 69, 70, -1}) {
    r = call(service::lookup, uint16_t(n));
    EXPECT_TRUE(r.carry()) << n;
    EXPECT_EQ(h.mem().read_string(FarPtr{r.es, r.si}), "") << n;
    EXPECT_EQ(h.mem().read_string(FarPtr{r.es, r.bx}), "") << n;
  }
}

TEST_F(Kxhelp, ShowingATopicWithoutKeys) {
  file("KXHELP.TXT", topics("First"));
  start({""});
  key_service();
  call(service::show, 1);
  EXPECT_EQ(key_reads, 0);
  EXPECT_EQ(h.char_at(4, 4), 0xDA);  // the frame's corner
  EXPECT_NE(h.row(5).find("One's text"), std::string::npos) << h.screen_text();
}

TEST_F(Kxhelp, InteractiveHelpReadsTheCallersKeysAndReloadsWhenAsked) {
  file("KXHELP.TXT", topics("First"));
  start({""});
  key_service();
  const std::string before = h.screen_text();
  // Function 1 does not read the file again; function 0 with AL = 0 does.
  file("KXHELP.TXT", topics("Changed"));
  keys = {0x1C0D};  // Enter: to topic 1, then Esc
  call(service::help, 0);
  EXPECT_EQ(key_reads, 2);
  EXPECT_EQ(lookup_title(0), "First");
  EXPECT_EQ(h.screen_text(), before);
  call(service::reload_and_help, 1, 1);
  EXPECT_EQ(lookup_title(0), "First") << "AL = 1: no reload";
  call(service::reload_and_help, 1, 0);
  EXPECT_EQ(lookup_title(0), "Changed");
  // Ctrl-R inside the help.
  file("KXHELP.TXT", topics("Again"));
  keys = {0x1312};
  call(service::help, 0);
  EXPECT_EQ(lookup_title(0), "Again");
  EXPECT_EQ(h.screen_text(), before);
  // The caller's stack, data segment and frame pointer are left alone.
  Regs q;
  q.ah = service::help;
  q.bx = 0;
  q.es = kTestSeg;
  q.ss = 0x1234, q.sp = 0x5678, q.ds = 0x2345, q.bp = 0x3456;
  h.machine().interrupt(kHelpVector, q);
  EXPECT_EQ(q.ss, 0x1234);
  EXPECT_EQ(q.sp, 0x5678);
  EXPECT_EQ(q.ds, 0x2345);
  EXPECT_EQ(q.bp, 0x3456);
}

TEST_F(Kxhelp, UninstallFreesItsMemoryAndClearsTheVectors) {
  file("KXHELP.TXT", topics("First"));
  start({""});
  const uint16_t seg = psp();
  const uint16_t env = h.mem().read16(FarPtr{seg, 0x2C});
  ASSERT_NE(h.machine().get_vector(0x09), FarPtr{}) << "hooked into the keyboard chain";
  EXPECT_EQ(h.machine().get_vector(0x09).seg, service_entry().seg);
  call(service::uninstall);
  EXPECT_TRUE(h.machine().get_vector(kHelpVector).is_null());
  EXPECT_NE(h.machine().get_vector(0x09).seg, uint16_t(seg + 0x10)) << "the keyboard vector is given back";
  EXPECT_EQ(h.mem().read16(FarPtr{uint16_t(seg - 1), 1}), 0) << "the program's block is free";
  EXPECT_EQ(h.mem().read16(FarPtr{uint16_t(env - 1), 1}), 0) << "the environment is free";
  EXPECT_FALSE(kx::common::module_present(h.machine(), kHelpVector));
  // Nothing answers at the old entry any more.
  EXPECT_FALSE(h.machine().has_native(FarPtr{uint16_t(seg + 0x10), layout::service_entry}));
}

struct KeypadCase {
  const char* name;
  uint8_t shift_flags;
  std::vector<const char*> keys;
  std::vector<uint16_t> words;
};

// What a program reading the BIOS gets for keypad 5 once KXHELP is there.
TEST_F(Kxhelp, KeypadFiveReachesProgramsThatReadTheBios) {
  const KeypadCase cases[] = {
      {"keypad 5 alone", 0, {"kp5"}, {0x4C00}},
      {"with Num Lock it is the digit", 0x20, {"kp5"}, {0x4C35}},
      {"Shift makes it the digit", 0, {"lshift+kp5"}, {0x4C35}},
      {"Shift with Num Lock: help again", 0x20, {"lshift+kp5"}, {0x4C00}},
      {"Ctrl + keypad 5 gives nothing", 0, {"ctrl+kp5", "a"}, {0x1E61}},
      {"Alt + keypad digits still work", 0, {"alt+kp6+kp5"}, {0x0041}},
      {"other keys untouched", 0, {"a", "kp8"}, {0x1E61, 0x4800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dos.reset();
    finished = false;
    returns.clear();
    file("KXHELP.TXT", topics("First"));
    std::vector<uint16_t> got;
    after = [&](pc::dos::Process&) {
      h.mem().write8(pc::bda::at(pc::bda::shift_flags), c.shift_flags);
      while (got.size() < c.words.size()) {
        Regs r;
        r.ah = 0;
        h.machine().interrupt(0x16, r);
        got.push_back(r.ax);
      }
    };
    boot_with({""});
    double t = h.seconds() + 1;
    for (const char* k : c.keys) h.key(k, t += 0.1);
    ASSERT_TRUE(run_to_end(5));
    ASSERT_EQ(returns[0] >> 8, 3);
    EXPECT_EQ(got, c.words);
    // Nothing more came than the words above.
    EXPECT_EQ(h.mem().read16(pc::bda::at(pc::bda::kbd_head)), h.mem().read16(pc::bda::at(pc::bda::kbd_tail)));
  }
}

}  // namespace
