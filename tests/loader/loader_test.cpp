// INKIT on the whole PC with DOS and IRQBASE resident.  Until the real
// runtime is loaded in these tests, a stand-in at base + 8 (signature block
// before its entry) records the run request as the API receives it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/signature.h"
#include "loader/loader.h"
#include "tests/irqbase/on_dos.h"

using pc::FarPtr;
using pc::Regs;

namespace {

constexpr uint16_t kFakeSeg = 0x9F00;
constexpr uint16_t kFakeEntry = 0x0100;

std::string kxc(uint16_t lc, uint16_t ls, const std::string& body) {
  std::string s;
  s += char(lc & 0xFF);
  s += char(lc >> 8);
  s += char(ls & 0xFF);
  s += char(ls >> 8);
  return s + body;
}

const std::string kCode("\x00\x01\x02\x03\x04", 5);
const std::string kStrings("AB\0CD\0", 6);

struct Received {
  Regs regs;
  std::string code, strings;
  std::vector<std::string> params;
  std::string row0;  // the top screen row at the time of the call
};

class Inkit : public kxtest::OnDos {
 protected:
  void SetUp() override {
    OnDos::SetUp();
    file("REPORT.KXC", kxc(5, 6, kCode + kStrings));
    file("OTHER.KXC", kxc(5, 6, kCode + kStrings));
    file("WORK/REPORT.KXC", kxc(5, 6, kCode + kStrings));
    file("BAD.KXC", kxc(10, 4, "abc"));
  }
  // The stand-in runtime: its entry with the signature before it.
  void fake_runtime(pc::Machine& m) {
    kx::common::signature_write(m.mem, {kFakeSeg, kFakeEntry});
    m.add_native({kFakeSeg, kFakeEntry}, [this](pc::Machine& mm, Regs& r) {
      Received got;
      got.regs = r;
      for (uint16_t i = 0; i < r.cx; ++i) got.code.push_back(char(mm.mem.read8(FarPtr{r.ds, uint16_t(r.si + i)})));
      for (uint16_t i = 0; i < r.dx; ++i) got.strings.push_back(char(mm.mem.read8(FarPtr{r.ds, uint16_t(r.bx + i)})));
      for (uint16_t k = 0; r.di && k < 20; ++k) {
        uint16_t p = mm.mem.read16(FarPtr{r.ds, uint16_t(r.di + 2 * k)});
        if (!p) break;
        got.params.push_back(mm.mem.read_string({r.ds, p}, 200));
      }
      got.row0 = h.row(0);
      calls.push_back(got);
    });
    m.set_vector(uint8_t(base + 8), {kFakeSeg, kFakeEntry});
  }
  // IRQBASE, the stand-in runtime (unless `runtime` is false), then INKIT
  // with `tail`; the screen as it was just before INKIT is kept.
  void start(const std::string& tail, bool runtime = true, const std::string& cd = "") {
    std::vector<std::string> env;
    if (base != 0x80) env.push_back(kxvec_setting());
    boot(env, [this, tail, runtime, cd](pc::dos::Process& p) {
      exec(p, "IRQBASE");
      if (runtime) fake_runtime(p.machine());
      if (!cd.empty()) {
        p.machine().mem.write_string(p.data(0x200), cd);
        Regs r;
        r.ah = 0x3B;
        r.ds = p.data(0).seg;
        r.dx = 0x200;
        p.int21(r);
      }
      before = h.screen_text();
      cursor_before = h.cursor();
      inkit = exec(p, "INKIT", tail);
      return 0;
    });
  }
  int bells() const {
    int n = 0;
    for (const auto& e : h.speaker_log()) n += e.on;
    return n;
  }

  std::string kxvec_setting() const {
    static const char kHex[] = "0123456789ABCDEF";
    return std::string("KXVEC=") + kHex[base >> 4] + kHex[base & 15];
  }

  std::vector<Received> calls;
  uint8_t base = 0x80;  // KXVEC for IRQBASE, the stand-in and INKIT
  // The screen and the cursor (place and shape) are as they were.
  void expect_restored() {
    EXPECT_EQ(h.screen_text(), before);
    pc::Headless::Cursor c = h.cursor();
    EXPECT_EQ(c.row, cursor_before.row);
    EXPECT_EQ(c.col, cursor_before.col);
    EXPECT_EQ(c.start, cursor_before.start);
    EXPECT_EQ(c.end, cursor_before.end);
    EXPECT_EQ(c.visible, cursor_before.visible);
  }

  std::string before;
  pc::Headless::Cursor cursor_before;
  uint16_t inkit = 0xFFFF;
};

TEST_F(Inkit, NamedFileStartsAtOnceWithDirectoryNameAndArguments) {
  start(" REPORT ALPHA", true, "WORK");
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(inkit, 0);
  ASSERT_EQ(calls.size(), 1u);
  const Received& c = calls[0];
  EXPECT_EQ(c.regs.ax, 2);
  EXPECT_EQ(c.regs.cx, 5);
  EXPECT_EQ(c.regs.dx, 6);
  EXPECT_EQ(c.code, kCode);
  EXPECT_EQ(c.strings, kStrings);
  EXPECT_EQ(c.regs.bx, c.regs.si + 5) << "the string area follows the code area";
  EXPECT_EQ(c.params, (std::vector<std::string>{"C:\\WORK\\", "REPORT", "ALPHA"}));
  EXPECT_EQ(c.row0.find("VELMARKOS"), std::string::npos) << "no title box with a name";
  expect_restored();
}

TEST_F(Inkit, RunRequestGoesToTheRuntimeAtKxvec) {
  base = 0x90;
  start(" REPORT");
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(inkit, 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].params, (std::vector<std::string>{"C:\\", "REPORT"}));
  EXPECT_FALSE(h.screen_contains("XRUNKIT must be run before INKIT"));
}

TEST_F(Inkit, TenParametersAtMost) {
  start(" REPORT A1 A2 A3 A4 A5 A6 A7 A8 A9 A10");
  ASSERT_TRUE(run_to_end());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].params,
            (std::vector<std::string>{"C:\\", "REPORT", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"}));
}

TEST_F(Inkit, WithoutArgumentsTitlePickerAndStartPrompt) {
  struct Case {
    const char* key;
    bool started;
  };
  for (Case k : {Case{"esc", false}, Case{"f1", true}, Case{"space", true}}) {
    SCOPED_TRACE(k.key);
    calls.clear();
    finished = false;
    dos.reset();
    start("");
    ASSERT_TRUE(h.run_until_text("Use cursor keys to select a file", 5)) << h.screen_text();
    EXPECT_NE(h.row(1).find("VELMARKOS kx  V2.12(US)"), std::string::npos) << h.screen_text();
    EXPECT_NE(h.row(2).find("MODE: Inkit kx"), std::string::npos);
    EXPECT_NE(h.screen_text().find(".KXC files in directory"), std::string::npos);
    // Sorted: BAD OTHER REPORT; Right twice picks REPORT.
    EXPECT_EQ(h.row(8).substr(0, 30), "BAD       OTHER     REPORT    ");
    h.key("right");
    h.key("right");
    h.key("enter");
    ASSERT_TRUE(h.run_until_text("Hit any key to start...(Esc to quit)", 2)) << h.screen_text();
    EXPECT_EQ(h.row(24).find("Hit any key"), 22u);
    EXPECT_TRUE(calls.empty());
    h.key(k.key);
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(inkit, 0);
    ASSERT_EQ(calls.size(), k.started ? 1u : 0u);
    if (k.started) {
      EXPECT_EQ(calls[0].params, std::vector<std::string>{"C:\\"}) << "only the directory";
      EXPECT_EQ(calls[0].code, kCode);
    }
    expect_restored();
    // An extended key is read in full: nothing is left for the shell.
    EXPECT_EQ(h.mem().read16(pc::bda::at(pc::bda::kbd_head)), h.mem().read16(pc::bda::at(pc::bda::kbd_tail)));
  }
}

TEST_F(Inkit, TypedNameAtThePicker) {
  start("");
  ASSERT_TRUE(h.run_until_text("Use cursor keys to select a file", 5));
  h.type("o");
  ASSERT_TRUE(h.run_until_text("Specify input file name (Hit Esc to abandon):", 2)) << h.screen_text();
  h.type("ther\r");
  ASSERT_TRUE(h.run_until_text("Hit any key to start", 2)) << h.screen_text();
  h.key("enter");
  ASSERT_TRUE(run_to_end());
  ASSERT_EQ(calls.size(), 1u);
}

TEST_F(Inkit, TruncatedFileIsCorruptThenThePicker) {
  start(" BAD");
  ASSERT_TRUE(h.run_until_text("Error - BAD.KXC is corrupt - hit <Esc>", 5)) << h.screen_text();
  EXPECT_EQ(h.row(24).find("Error - BAD.KXC"), 0u);
  h.key("esc");
  ASSERT_TRUE(h.run_until_text("Use cursor keys to select a file", 2)) << h.screen_text();
  EXPECT_NE(h.row(1).find("VELMARKOS"), std::string::npos) << "the next pass shows the title box";
  h.key("esc");
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(inkit, 0);
  EXPECT_TRUE(calls.empty()) << "nothing started";
  expect_restored();
}

TEST_F(Inkit, LengthsBeyondTheBufferAreCorrupt) {
  file("HUGE.KXC", kxc(0xFFFF, 0xFFFF, std::string(100, 'x')));
  start(" HUGE");
  ASSERT_TRUE(h.run_until_text("Error - HUGE.KXC is corrupt", 5)) << h.screen_text();
  h.key("esc");
  ASSERT_TRUE(h.run_until_text("Use cursor keys", 2));
  h.key("esc");
  ASSERT_TRUE(run_to_end());
  EXPECT_TRUE(calls.empty());
}

TEST_F(Inkit, MissingNamedFileIsReportedThenThePicker) {
  start(" NOSUCH");
  ASSERT_TRUE(h.run_until_text("Can't find a file called 'NOSUCH.KXC'", 5)) << h.screen_text();
  // The first pass has no title box: the message stands on the bottom line
  // of the screen as INKIT found it.
  const std::vector<std::string> now = h.screen_lines();
  std::istringstream was(before);
  std::string line;
  for (int r = 0; r < 24 && std::getline(was, line); ++r) EXPECT_EQ(now[size_t(r)], line) << "row " << r;
  h.key("space");  // past the pause prompt
  ASSERT_TRUE(h.run_until_text("Use cursor keys", 2)) << h.screen_text();
  h.key("enter");  // BAD.KXC, the first
  ASSERT_TRUE(h.run_until_text("BAD.KXC is corrupt", 2)) << h.screen_text();
  h.key("esc");
  ASSERT_TRUE(h.run_until_text("Use cursor keys", 2));
  h.key("esc");
  ASSERT_TRUE(run_to_end());
  EXPECT_TRUE(calls.empty());
}

TEST_F(Inkit, NoRuntimeResident) {
  int bells_before = 0;
  for (const char* key : {"space", "esc"}) {
    SCOPED_TRACE(key);
    finished = false;
    dos.reset();
    start(" REPORT", false);
    ASSERT_TRUE(h.run_until_text("any other key to continue", 5)) << h.screen_text();
    EXPECT_EQ(h.row(24).find("XRUNKIT must be run before INKIT"), 0u);
    EXPECT_EQ(h.row(24).find("Hit Esc to quit, any other key to continue"), 37u) << h.row(24);
    h.run_for(1);
    EXPECT_EQ(bells() - bells_before, 2);
    bells_before = bells();
    h.key(key);
    if (std::string(key) == "esc") {
      // Back to the recovery point: the next pass asks for a file.
      ASSERT_TRUE(h.run_until_text("Use cursor keys", 2)) << h.screen_text();
      h.key("esc");
    }
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(inkit, 0);
    expect_restored();
  }
}

TEST_F(Inkit, TooLittleMemory) {
  boot({}, [this](pc::dos::Process& p) {
    inkit = exec(p, "SMALL");
    return 0;
  });
  dos->catalogue().add({"SMALL", "EXE", 0x400, [](pc::dos::Process& p) { return kx::loader::inkit_main(p); }});
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(inkit, 1);
  EXPECT_TRUE(h.screen_contains("Insufficient memory to load this program")) << h.screen_text();
}

// The dialogue as the runtime's file menu uses it: its own reading, its
// own corrupt message and its own run request.
TEST_F(Inkit, DialogueWithTheCallersReadingAndRunRequest) {
  std::vector<kx::loader::RunRequest> runs;
  std::vector<std::string> opened;
  boot({}, [&](pc::dos::Process& p) {
    kx::common::Library lib(p.machine(), {p.data(0), p.psp()});
    kx::common::video_detect(lib);
    static const kx::common::PickerWindow window{17, 80, 0, 6};
    const char* argv[] = {"C:\\"};
    kx::loader::Dialogue d;
    d.argc = 1;
    d.argv = argv;
    d.image = {p.data(0x800), 0x4000};
    d.parameter_area = p.data(0x400);
    d.picker_window = &window;
    d.corrupt_format = "\x07 %s is corrupt ";
    d.corrupt_key = false;
    d.read = [&](kx::common::Library& l, int handle, kx::loader::ImageBuffer& img) {
      opened.push_back(d.opened);
      return kx::loader::read_image(l, handle, img);
    };
    d.run = [&](kx::common::Library&, const kx::loader::RunRequest& rq) {
      runs.push_back(rq);
      return -1;
    };
    // The menu starts over after a corrupt file.
    kx::loader::DialogueResult r;
    while ((r = kx::loader::loader_dialogue(lib, d)) == kx::loader::DialogueResult::corrupt) {
    }
    return r == kx::loader::DialogueResult::started ? 0 : 9;
  });
  ASSERT_TRUE(h.run_until_text("Use cursor keys", 5)) << h.screen_text();
  h.key("enter");  // BAD.KXC
  ASSERT_TRUE(h.run_until_text(" BAD.KXC is corrupt ", 2)) << h.screen_text();
  ASSERT_TRUE(h.run_until_text("Use cursor keys", 2)) << "no key needed: the menu starts over";
  h.key("end");
  h.key("enter");
  ASSERT_TRUE(h.run_until_text("Hit any key to start", 2)) << h.screen_text();
  h.key("enter");
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(dos->last_return() & 0xFF, 0);
  EXPECT_EQ(opened, (std::vector<std::string>{"BAD.KXC", "REPORT.KXC"}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].code_length, 5);
  EXPECT_EQ(runs[0].string_length, 6);
  EXPECT_EQ(runs[0].strings, runs[0].code + 5);
  EXPECT_EQ(h.mem().read_string(FarPtr{runs[0].parameters.seg, h.mem().read16(runs[0].parameters)}), "C:\\");
  EXPECT_EQ(h.mem().read16(runs[0].parameters + 2), 0);
}

}  // namespace
