// The DOS wrappers, the critical-error dialog and the file picker on the
// whole PC with DOS, drive C: on a fresh host folder.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "common/library.h"
#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/headless.h"

using namespace kx::common;
namespace fs = std::filesystem;

namespace {

class OnDos : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() / ("kx_common_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "c");
    h.boot({});
  }
  void TearDown() override {
    dos.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void file(const std::string& rel, const std::string& text = "x") {
    fs::path p = root / "c" / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Runs body as a DOS program with a library of its own, for at most
  // `seconds` of virtual time.
  void run(std::function<void(Library&, pc::dos::Process&)> body, double seconds = 5) {
    pc::dos::DosConfig cfg;
    cfg.drive_c = (root / "c").string();
    cfg.year = 1994;
    cfg.environment = {"COMSPEC=C:\\COMMAND.COM", "KXVEC=90"};
    dos = std::make_unique<pc::dos::Dos>(h.machine(), cfg);
    dos->catalogue().add({"TEST", "EXE", 0x1000, [this, body](pc::dos::Process& p) {
                            Library lib(p.machine(), {p.data(0), p.psp()});
                            config_read_environment(lib);
                            lib.screen.no_snow = 1;
                            body(lib, p);
                            finished = true;
                            return 0;
                          }});
    ASSERT_EQ(dos->boot("TEST", " "), 0);
    for (int i = 0; i < int(seconds * 10) && !finished; ++i) h.run_for(0.1);
  }
  int beeps() const {
    int n = 0;
    for (const auto& e : h.speaker_log()) n += e.on;
    return n;
  }
  std::string row(int r, int col = 0, int n = 80) {
    std::string s;
    for (int x = col; x < col + n; ++x) s.push_back(char(h.char_at(r, x)));
    return s;
  }

  fs::path root;
  pc::Headless h;
  std::unique_ptr<pc::dos::Dos> dos;
  bool finished = false;
};

}  // namespace

TEST_F(OnDos, WrappersAndTheirResultConventions) {
  file("DATA.TXT", "hello world");
  run([&](Library& lib, pc::dos::Process&) {
    EXPECT_EQ(lib.settings.base, 0x90);  // from the program's environment
    EXPECT_EQ(file_open(lib, "MISSING.TXT", 0), -2);
    EXPECT_EQ(file_close(lib, 99), 6);
    char dir[kDirBufferSize] = "junk";
    EXPECT_EQ(dir_current(lib, dir, 0), -1);
    EXPECT_STREQ(dir, "");
    EXPECT_EQ(drive_current(lib), 2);
    EXPECT_EQ(drive_select(lib, 'Q'), 0);
    EXPECT_EQ(drive_current(lib), 2);
    EXPECT_EQ(dir_make(lib, "SUB"), -1);
    EXPECT_EQ(dir_make(lib, "SUB"), 0);
    EXPECT_EQ(dir_change(lib, "SUB"), -1);
    EXPECT_EQ(dir_current(lib, dir, 3), -1);  // drive C by number
    EXPECT_STREQ(dir, "SUB");
    EXPECT_EQ(drive_select(lib, 'C'), -1);  // and back to the root
    EXPECT_EQ(dir_current(lib, dir, 0), -1);
    EXPECT_STREQ(dir, "");

    int h1 = file_open(lib, "DATA.TXT", 0);
    ASSERT_GE(h1, 0);
    uint8_t buf[32] = {};
    EXPECT_EQ(file_read(lib, h1, buf, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "hello");
    EXPECT_EQ(file_seek(lib, h1, 0, 0, 2), 0);  // high word of the end position
    EXPECT_EQ(file_read(lib, h1, buf, 5), 0);   // at the end
    EXPECT_EQ(file_close(lib, h1), 0);
    int h2 = file_create(lib, "NEW.DAT");
    ASSERT_GE(h2, 0);
    std::string big(1500, 'z');  // more than the transfer area at once
    EXPECT_EQ(file_write(lib, h2, reinterpret_cast<const uint8_t*>(big.data()), uint16_t(big.size())), 1500);
    EXPECT_EQ(file_close(lib, h2), 0);
    h2 = file_open(lib, "NEW.DAT", 0);
    std::string back(1600, '\0');
    EXPECT_EQ(file_read(lib, h2, reinterpret_cast<uint8_t*>(back.data()), 1600), 1500);
    EXPECT_EQ(back.substr(0, 1500), big);
    file_close(lib, h2);
    EXPECT_EQ(file_rename(lib, "NEW.DAT", "OLD.DAT"), 0);
    EXPECT_EQ(file_rename(lib, "NEW.DAT", "X.DAT"), -2);
    EXPECT_EQ(file_delete(lib, "OLD.DAT"), 0);
    EXPECT_EQ(file_delete(lib, "OLD.DAT"), -2);

    dta_set(lib, lib.area_at(area::dta));
    EXPECT_EQ(find_first(lib, "*.TXT"), 0);
    EXPECT_EQ(lib.m.mem.read_string(lib.area_at(area::dta) + kDtaNameOffset), "DATA.TXT");
    EXPECT_NE(find_next(lib), 0);
    EXPECT_NE(find_first(lib, "*.NONE"), 0);
    dta_restore(lib);
    disk_reset(lib);
  });
  EXPECT_TRUE(finished);
  EXPECT_FALSE(fs::exists(root / "c" / "OLD.DAT"));
}

TEST_F(OnDos, DriveProbeVerifiesThroughTheBios) {
  std::vector<uint8_t> verified;
  int empty_floppy = -1, hard_disk = -1;
  run([&](Library& lib, pc::dos::Process& p) {
    pc::Machine& m = p.machine();
    pc::FarPtr bios13 = m.get_vector(0x13);
    m.set_vector(0x13, m.add_native(lib.area_at(0x400), [&](pc::Machine& mm, pc::Regs& r) {
      if (r.ah == 4) verified.push_back(r.dl);
      mm.far_call(bios13, r);
    }));
    empty_floppy = drive_probe(lib, 0);
    hard_disk = drive_probe(lib, 2);
    m.set_vector(0x13, bios13);
  });
  EXPECT_EQ(empty_floppy, 0);
  EXPECT_EQ(hard_disk, 1);
  EXPECT_EQ(verified, (std::vector<uint8_t>{0x7E, 0x7E, 0x7E, 0, 0, 0, 0x80}));
}

TEST_F(OnDos, CriticalErrorOnDriveAAbandonsToTheCheckpoint) {
  int passes = 0, opened = 99;
  std::string dialog;
  h.type("xa", 0.5);
  run([&](Library& lib, pc::dos::Process& p) {
    break_handlers_install(lib);
    EXPECT_EQ(p.machine().get_vector(0x24), lib.area_at(area::crit_entry));
    checkpoint_set(lib, [&](int returns) {
      ++passes;
      if (returns) return;
      opened = file_open(lib, "A:\\PROC.KXL", 0);  // no disk in A:
    });
    dialog = row(24);
    break_handlers_restore(lib);
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(opened, 99);  // abandoned: the open never returned
  EXPECT_EQ(dialog.substr(0, 57), " Drive not ready      : Hit 'A' to abort or 'R' to retry ");
  EXPECT_EQ(beeps(), 1);  // for the x
}

TEST_F(OnDos, CriticalErrorRetryRestoresTheBottomRowExactly) {
  std::vector<uint16_t> before, after;
  uint8_t answer = 0;
  bool abandoned = false;
  h.type("r", 0.5);
  h.type("q", 1.0);
  run([&](Library& lib, pc::dos::Process& p) {
    pc::Memory& mem = p.machine().mem;
    for (int x = 0; x < 80; ++x) mem.write16({0xB800, uint16_t((24 * 80 + x) * 2)}, uint16_t(0x1700 | ('a' + x % 26)));
    for (int x = 0; x < 80; ++x) before.push_back(mem.read16({0xB800, uint16_t((24 * 80 + x) * 2)}));
    pc::Regs r;
    r.ax = 0x1A00;
    r.di = 2;
    critical_error_handler(lib, r);
    answer = r.al;
    for (int x = 0; x < 80; ++x) after.push_back(mem.read16({0xB800, uint16_t((24 * 80 + x) * 2)}));
    // Unknown media type cannot be retried: any key abandons.
    checkpoint_set(lib, [&](int returns) {
      if (returns) {
        abandoned = true;
        return;
      }
      pc::Regs r7;
      r7.di = 7;
      critical_error_handler(lib, r7);
    });
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(abandoned);
}

namespace {
const PickerWindow kWindow{6, 30, 10, 5};  // grid rows 7-9, three names a row
}

TEST_F(OnDos, OpenInputFilesFromArguments) {
  file("PROC.KXL");
  file("OTHER.TXT");
  int first = -2, second = -2;
  uint16_t l_after_first = 0;
  std::string switch_msg;
  h.type("q", 1.0);  // for the "Can't find" pause
  run([&](Library& lib, pc::dos::Process&) {
    lib.picker.window = nullptr;  // no picker: a missing handle 0 gives up
    const char* a1[] = {"INKIT", "PROC", "/L"};
    first = open_input_files(lib, 3, a1, ".KXL");
    l_after_first = lib.picker.option_l;
    const char* a2[] = {"INKIT", "/l", "PROC", "other.txt", "-x"};
    second = open_input_files(lib, 5, a2, ".KXL");
    switch_msg = row(24, 0, 30);
    EXPECT_GE(lib.picker.handles[1], 0);  // PROC.KXL at position 1
    EXPECT_GE(lib.picker.handles[2], 0);  // no extension added at position 2
    const char* a3[] = {"INKIT", "NOPE"};
    EXPECT_EQ(open_input_files(lib, 2, a3, ".KXL"), -1);
  });
  EXPECT_TRUE(finished);
  EXPECT_GE(first, 0);
  EXPECT_EQ(l_after_first, 1);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(switch_msg, "'x' is not a recognised switch");
}

TEST_F(OnDos, PickerGridScrollsAndChoosesWithKeys) {
  for (int i = 0; i < 25; ++i) file(std::string(1, char('Y' - i / 10)) + "FILE" + std::to_string(10 + i) + ".KXL");
  file("IGNORED.TXT");
  std::vector<std::string> snaps;
  int result = -2;
  std::string chosen;
  auto snap = [&] {
    std::string s;
    for (int r = 5; r <= 10; ++r) s += row(r, 10, 30) + "|";
    snaps.push_back(s);
  };
  h.key("down", 1.0);
  h.key("down", 1.1);
  h.key("right", 1.2);
  h.key("end", 1.3);
  h.key("up", 1.4);
  h.key("home", 1.5);
  h.key("right", 1.6);
  h.type("\r", 1.7);
  run([&](Library& lib, pc::dos::Process& p) {
    lib.picker.window = &kWindow;
    // The picker's keys: watch the screen before each one is read.
    pc::Machine& m = p.machine();
    pc::FarPtr bios16 = m.get_vector(0x16);
    m.set_vector(0x16, m.add_native(lib.area_at(0x400), [&](pc::Machine& mm, pc::Regs& r) {
      if (r.ah == 0) snap();
      mm.far_call(bios16, r);
    }));
    const char* args[] = {"INKIT"};
    result = open_input_files(lib, 1, args, ".KXL");
    chosen = lib.picker.name;
    m.set_vector(0x16, bios16);
  });
  EXPECT_TRUE(finished);
  EXPECT_GE(result, 0);
  EXPECT_EQ(chosen, "WFILE31");  // Home, then Right: the second entry
  ASSERT_GE(snaps.size(), 8u);
  // First drawing: title, sorted names row by row, the lower indicator only.
  EXPECT_EQ(snaps[0].substr(0, 30), ".KXL files in directory       ");
  EXPECT_EQ(snaps[0].substr(31 * 1, 7), "       ");
  EXPECT_EQ(snaps[0].substr(31 * 2, 30), "WFILE30   WFILE31   WFILE32   ");
  EXPECT_EQ(snaps[0].substr(31 * 4, 30), "XFILE21   XFILE22   XFILE23   ");
  EXPECT_EQ(snaps[0].substr(31 * 5, 6), "More \x19");
  const std::string usage = "Use cursor keys to select a file, or type the name. Then hit \x11\xC4\xD9 <Enter> ";
  EXPECT_EQ(row(24, 0, int(usage.size())), usage);
  // After End: scrolled to the last entry, the upper indicator shown, the
  // lower one gone.
  EXPECT_EQ(snaps[4].substr(31 * 1, 6), "More \x18");
  EXPECT_EQ(snaps[4].substr(31 * 2, 30), "YFILE13   YFILE14   YFILE15   ");
  EXPECT_EQ(snaps[4].substr(31 * 4, 30), "YFILE19" + std::string(23, ' '));
  EXPECT_EQ(snaps[4].substr(31 * 5, 7), "       ");
  // Back at the top after Home; the highlight inverts the first 8 cells.
  EXPECT_EQ(snaps[6].substr(31 * 2, 30), "WFILE30   WFILE31   WFILE32   ");
  EXPECT_EQ(snaps[6].substr(31 * 1, 7), "       ");
  EXPECT_EQ(h.attr_at(7, 20), 0x78);
  EXPECT_EQ(h.attr_at(7, 27), 0x78);
  EXPECT_EQ(h.attr_at(7, 28), 0x0F);
  EXPECT_EQ(h.attr_at(7, 10), 0x0F);
}

TEST_F(OnDos, TypingWhileTheDirectoryIsReadInterruptsThePicker) {
  for (int i = 0; i < 30; ++i) file(fmt::format("F{}.KXL", i));
  file("MYFILE.KXL", "mine");
  int handle = -2;
  std::string interrupted, prompt, content;
  int reads = 0;
  h.type("M", 0.0);  // waiting before the picker starts
  h.type("YFILE\r", 1.0);
  run([&](Library& lib, pc::dos::Process& p) {
    lib.picker.window = &kWindow;
    pc::Machine& m = p.machine();
    pc::FarPtr bios16 = m.get_vector(0x16);
    m.set_vector(0x16, m.add_native(lib.area_at(0x400), [&](pc::Machine& mm, pc::Regs& r) {
      // The first read takes the M during the scan; the second is the
      // line input's, after the M pushed back.
      if (r.ah == 0 && ++reads == 2) {
        interrupted = row(7, 10, 16);
        prompt = row(24, 0, 46);
      }
      mm.far_call(bios16, r);
    }));
    while (!key_waiting(lib)) m.idle();
    const char* args[] = {"INKIT"};
    handle = open_input_files(lib, 1, args, ".KXL");
    uint8_t buf[8] = {};
    file_read(lib, handle, buf, 7);
    content = reinterpret_cast<char*>(buf);
    m.set_vector(0x16, bios16);
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(interrupted, "..Interrupted...");
  EXPECT_EQ(prompt, "Specify input file name (Hit Esc to abandon):M");
  EXPECT_EQ(content, "mine");
}

TEST_F(OnDos, TypedNamesAndThePickerDirectory) {
  file("KX/SUB/F.KXL", "sub");
  file("KX/ONE.KXL", "one");
  std::string got, title;
  h.type("sub\\f\r", 1.0);
  run([&](Library& lib, pc::dos::Process&) {
    lib.picker.window = &kWindow;
    std::strcpy(lib.picker.directory, "C:\\KX");
    const char* args[] = {"INKIT"};
    int hd = open_input_files(lib, 1, args, ".KXL");  // the key "s" ends the picker
    title = row(5, 10, 30);
    uint8_t buf[8] = {};
    file_read(lib, hd, buf, 7);
    got = reinterpret_cast<char*>(buf);
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(title, ".KXL files in directory C:\\KX ");
  EXPECT_EQ(h.attr_at(5, 10 + 24), 0x70);  // the directory in the highlight attribute
  EXPECT_EQ(got, "sub");
}

TEST_F(OnDos, PickerWindowWidths) {
  for (int i = 0; i < 3; ++i) file("P" + std::to_string(i) + ".KXL");
  std::vector<int> results;
  std::string narrow_rows;
  h.key("esc", 1.0);
  h.key("esc", 1.5);
  run([&](Library& lib, pc::dos::Process&) {
    PickerWindow w9{6, 9, 0, 0}, w15{6, 15, 40, 10};
    results.push_back(pick_file(lib, "*.KXL", &w9, ".KXL"));
    results.push_back(pick_file(lib, "*.KXL", nullptr, ".KXL"));
    results.push_back(pick_file(lib, "*.KXL", &w15, ".KXL"));
    narrow_rows = row(10, 40, 15) + "|" + row(12, 40, 15) + "|" + row(13, 40, 15);
    console_getch(lib);  // the Esc pushed back
    results.push_back(pick_file(lib, "*.NONE", &w15, ".NONE"));
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0x1B, 1}));
  // 15 wide: one name a row and no title.
  EXPECT_EQ(narrow_rows, std::string(15, ' ') + "|P0             |P1             ");
}

TEST(AddDefaultExtension, Cases) {
  struct Case {
    const char* name;
    const char* out;
  };
  for (Case c : {Case{"PROC", "PROC.KXL"}, Case{"PROC.TXT", "PROC.TXT"}, Case{"A:MYFILE", "A:MYFILE.KXL"},
                 Case{"DIR.X\\F", "DIR.X\\F.KXL"}, Case{".PROFILE", ".PROFILE.KXL"}, Case{"C:\\KX\\P.", "C:\\KX\\P."}}) {
    char buf[kNameBufferSize + 1];
    std::strcpy(buf, c.name);
    add_default_extension(buf, ".KXL");
    EXPECT_STREQ(buf, c.out) << c.name;
  }
  char longname[kNameBufferSize + 1];
  std::memset(longname, 'N', 78);
  longname[78] = 0;
  add_default_extension(longname, ".KXL");
  EXPECT_EQ(std::strlen(longname), size_t(kNameBufferSize));  // cut to 80 characters
}

TEST(SortNames, ByteOrderAndEmptyEntriesLast) {
  NameTable t{};
  const char* names[] = {"b.", "", "A.", "a.", "B.", "ab."};
  for (size_t i = 0; i < std::size(names); ++i) std::strcpy(reinterpret_cast<char*>(t[i].data()), names[i]);
  EXPECT_EQ(sort_names(t), -1);
  std::vector<std::string> got;
  for (int i = 0; i < 6; ++i) got.push_back(reinterpret_cast<char*>(t[size_t(i)].data()));
  EXPECT_EQ(got, (std::vector<std::string>{"A.", "B.", "a.", "ab.", "b.", ""}));
}
