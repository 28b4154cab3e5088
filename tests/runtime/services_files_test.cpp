// Record files through DOS on the host drive folder (the bytes checked in
// the file itself), sound on the speaker log, ports, INT and REBOOT.
#include <cmath>

#include "tests/runtime/services_fixture.h"

namespace kxtest {
namespace {

using Files = ServicesTest;
using namespace std::string_literals;

std::uint16_t word_at(const std::string& f, std::size_t off) {
  return std::uint16_t(std::uint8_t(f[off]) | (std::uint8_t(f[off + 1]) << 8));
}

TEST_F(Files, PlainRecordsComeBackInOrderAndEndWithEof) {
  struct Case {
    const char* option;  // after the variable
    std::string bytes;   // the file after writing "one" and "abcdefg"
    std::string first, second;
  } cases[] = {
      {"", "one\0abcdefg\0"s, "one", "abcdefg"},
      {"DELIMITER \"|\"", "one|abcdefg|", "one", "abcdefg"},
      {"DELIMITER \"<>\"", "one<>abcdefg<>", "one", "abcdefg"},
      {"DELIMITER 10", "one\nabcdefg\n", "one", "abcdefg"},
      {"LENGTH 5", "one\0\0abcde"s, "one", "abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::filesystem::remove(root / "c" / "REC.TXT");
    const std::string o = c.option;
    start("A$ = \"\"\nB$ = \"\"\nC$ = \"x\"\nE1 = 0\nE2 = 0\n"
          "WRITE FILE \"C:\\REC.TXT\" FROM \"one\" " + o + "\n"
          "WRITE FILE \"C:\\REC.TXT\" FROM \"abcdefg\" " + o + "\n"
          "READ FILE \"C:\\REC.TXT\" INTO A$ " + o + "\n"
          "E1 = _EOF\n"
          "READ FILE \"C:\\REC.TXT\" INTO B$ " + o + "\n"
          "READ FILE \"C:\\REC.TXT\" INTO C$ " + o + "\n"
          "E2 = _EOF\n");
    EXPECT_EQ(file("REC.TXT"), c.bytes);
    EXPECT_EQ(rt->string_var(0), c.first);
    EXPECT_EQ(rt->string_var(1), c.second);
    EXPECT_EQ(rt->string_var(2), "");  // past the last record
    EXPECT_EQ(rt->number(0), 0);
    EXPECT_EQ(rt->number(1), 1);
  }
}

TEST_F(Files, FixedRecordsLongerThanTheRecordBufferStayInStep) {
  // A record of 4,096 bytes comes back cut to the 4,000-byte buffer, and
  // the next READ starts at the next record, not inside this one.
  start("A$ = \"\"\nB$ = \"\"\n"
        "WRITE FILE \"C:\\BIG.DAT\" FROM \"first\" LENGTH 4096\n"
        "WRITE FILE \"C:\\BIG.DAT\" FROM \"second\" LENGTH 4096\n"
        "READ FILE \"C:\\BIG.DAT\" INTO A$ LENGTH 4096\n"
        "READ FILE \"C:\\BIG.DAT\" INTO B$ LENGTH 4096\n");
  EXPECT_EQ(file("BIG.DAT").size(), 8192u);
  EXPECT_EQ(rt->string_var(0), "first");
  EXPECT_EQ(rt->string_var(1), "second");
}

TEST_F(Files, CopyingRecordsFromOneFileToAnotherKeepsTheReadPosition) {
  // Opening the write file closes the read file; reading goes on from the
  // record after the last one read, not from the first again.
  write_file("IN.TXT", "one\0two\0three\0"s);
  start("A$ = \"\"\nN = 0\n"
        "REPEAT\n"
        "  READ FILE \"C:\\IN.TXT\" INTO A$\n"
        "  IF _EOF = 0\n"
        "    WRITE FILE \"C:\\OUT.TXT\" FROM A$\n"
        "    N + 1\n"
        "  ENDIF\n"
        "UNTIL _EOF = 1\n");
  EXPECT_EQ(file("OUT.TXT"), "one\0two\0three\0"s);
  EXPECT_EQ(rt->number(0), 3);
  // Emptying the write file with CREATE leaves the read file's position.
  start("A$ = \"\"\n"
        "READ FILE \"C:\\IN.TXT\" INTO A$\n"
        "WRITE FILE \"C:\\OUT.TXT\" FROM A$\n"
        "CREATE \"C:\\OUT.TXT\"\n"
        "READ FILE \"C:\\IN.TXT\" INTO A$\n"
        "WRITE FILE \"C:\\OUT.TXT\" FROM A$\n");
  EXPECT_EQ(file("OUT.TXT"), "two\0"s);
}

TEST_F(Files, NamesWithoutDriveGetPathAndFailuresSetFileEr) {
  std::filesystem::create_directories(root / "c" / "DATA");
  write_file("DATA/IN.TXT", "rec\0"s);
  start("A$ = \"\"\nER = 0\nE2 = 0\nF2 = 0\n"
        "_PATH$ = \"C:\\DATA\\\"\n"
        "READ FILE \"IN.TXT\" INTO A$\n"
        "READ FILE \"MISSING.TXT\" INTO A$\n"
        "ER = _FILE_ER\n"
        "F_RESET \"MISSING.TXT\"\n"
        "E2 = _FILE_ER\n"
        "CREATE \"C:\\NODIR\\X.TXT\"\n"
        "F2 = _FILE_ER\n");
  EXPECT_EQ(rt->string_var(0), "");  // the failed read assigned the empty string
  EXPECT_EQ(rt->number(0), 2);       // file not found
  EXPECT_EQ(rt->number(1), 0);       // F_RESET cleared it
  EXPECT_EQ(rt->number(2), 3);       // path not found
}

TEST_F(Files, CreateIndexWritesTheEmptyIndexAndHeader) {
  start("CREATE \"C:\\ONE.IDX\" INDEX\n"
        "CREATE \"C:\\TWO.IDX\" INDEX 2\n"
        "CREATE \"C:\\PLAIN.TXT\"\n");
  const std::string one = file("ONE.IDX"), two = file("TWO.IDX");
  ASSERT_EQ(one.size(), 528u);
  ASSERT_EQ(two.size(), 1024u);
  EXPECT_EQ(file("PLAIN.TXT"), "");
  for (const std::string* f : {&one, &two}) {
    for (std::size_t i = 0; i < 506; ++i) ASSERT_EQ(std::uint8_t((*f)[i]), 0xFF) << i;
    EXPECT_EQ(word_at(*f, 508), 0);  // record count
    EXPECT_EQ(word_at(*f, 510), 1);  // next free paragraph
    EXPECT_EQ(f->substr(512, 16), "\x0D\0VELMARKOS kx\0\0"s);
  }
  EXPECT_EQ(word_at(one, 506), 1);
  EXPECT_EQ(word_at(two, 506), 2);
  for (std::size_t i = 528; i < 1024; ++i) ASSERT_EQ(std::uint8_t(two[i]), 0xFF) << i;
}

TEST_F(Files, IndexedRecordsByNumberAndTheirLayout) {
  start("A$ = \"\"\nB$ = \"\"\nC$ = \"\"\nE = 0\n"
        "CREATE \"C:\\I.IDX\" INDEX\n"
        "WRITE FILE \"C:\\I.IDX\" FROM \"hello\"\n"
        "WRITE FILE \"C:\\I.IDX\" FROM \"fourteen bytes\"\n"
        "WRITE FILE \"C:\\I.IDX\" FROM \"third\"\n"
        "READ RECORD 1 FILE \"C:\\I.IDX\" INTO A$\n"
        "READ RECORD 0 FILE \"C:\\I.IDX\" INTO B$\n"
        "READ FILE \"C:\\I.IDX\" INTO C$\n"
        "READ RECORD 3 FILE \"C:\\I.IDX\" INTO C$\n"
        "E = _EOF\n");
  EXPECT_EQ(rt->string_var(0), "fourteen bytes");
  EXPECT_EQ(rt->string_var(1), "hello");
  EXPECT_EQ(rt->string_var(2), "");
  EXPECT_EQ(rt->number(0), 1);
  const std::string f = file("I.IDX");
  // entries: paragraphs 1, 2 and 4 (14 bytes + the length word fill a
  // whole paragraph, so that record takes two)
  EXPECT_EQ(word_at(f, 0), 1);
  EXPECT_EQ(word_at(f, 2), 2);
  EXPECT_EQ(word_at(f, 4), 4);
  EXPECT_EQ(word_at(f, 6), 0xFFFF);
  EXPECT_EQ(word_at(f, 508), 3);
  EXPECT_EQ(word_at(f, 510), 5);
  EXPECT_EQ(f.substr(528, 16), "\x05\0hello\0\0\0\0\0\0\0\0\0"s);
  EXPECT_EQ(f.substr(544, 16), "\x0E\0fourteen bytes"s);
  EXPECT_EQ(f.substr(560, 16), std::string(16, '\0'));
  EXPECT_EQ(f.substr(576, 7), "\x05\0third"s);
  EXPECT_EQ(f.size(), 592u);
}

// Index files as an earlier run left them, built here byte by byte: both
// header types, one and two index blocks.  Reading goes through the index,
// and a new record goes where the free counter says.
TEST_F(Files, IndexedFilesFromAnEarlierRunAreReadAndExtended) {
  struct Case {
    int blocks;
    const char* signature;
    std::uint16_t first;  // file offset of paragraph 1
    std::string last;     // record 1 as it stands in the file, from paragraph 3
    std::uint16_t free;   // the free counter after it
  } cases[] = {
      {1, "VELMARKOS kx", 528, "\x03\0" "abc"s + std::string(11, '\0'), 4},
      {2, "VELMARKOS kx", 1024, "\x03\0" "abc"s + std::string(11, '\0'), 4},
      {1, "VELMARKOS/kx", 528, "\x03\0" "abc"s + std::string(11, '\0'), 4},
      // 14 bytes and the length word fill a paragraph; the counter counts
      // one more, and a file padded only to the paragraph ends before it.
      {1, "VELMARKOS kx", 528, "\x0E\0" "fourteen bytes"s, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    SCOPED_TRACE(c.blocks);
    SCOPED_TRACE(c.free);
    std::string before(std::size_t(512 * c.blocks), '\xFF');
    auto put = [&](std::size_t off, std::uint16_t v) {
      before[off] = char(v & 0xFF);
      before[off + 1] = char(v >> 8);
    };
    put(0, 1);  // record 0 in paragraph 1
    put(2, 3);  // record 1 in paragraph 3
    put(506, std::uint16_t(c.blocks));
    put(508, 2);  // two records
    put(510, c.free);
    before.replace(512, 16, "\x0D\0"s + c.signature + "\0\0"s);
    if (c.blocks == 1) before.resize(528);
    ASSERT_EQ(before.size(), c.first);
    // 16 bytes + the length word: two paragraphs.
    before += "\x10\0" "sixteen bytes..."s + std::string(14, '\0');
    before += c.last;
    write_file("OLD.IDX", before);
    start("A$ = \"\"\nB$ = \"\"\nC$ = \"\"\n"
          "READ RECORD 1 FILE \"C:\\OLD.IDX\" INTO A$\n"
          "READ RECORD 0 FILE \"C:\\OLD.IDX\" INTO B$\n"
          "WRITE FILE \"C:\\OLD.IDX\" FROM \"new one\"\n"
          "READ RECORD 2 FILE \"C:\\OLD.IDX\" INTO C$\n");
    EXPECT_EQ(rt->string_var(0), c.last.substr(2, std::size_t(c.last[0])));
    EXPECT_EQ(rt->string_var(1), "sixteen bytes...");
    EXPECT_EQ(rt->string_var(2), "new one");
    const std::string f = file("OLD.IDX");
    const std::size_t at = c.first + (c.free - 1) * 16u;  // where the new record goes
    ASSERT_EQ(f.size(), at + 16);
    EXPECT_EQ(f.substr(0, 4), before.substr(0, 4));
    EXPECT_EQ(word_at(f, 4), c.free);  // record 2's entry
    EXPECT_EQ(word_at(f, 508), 3);
    EXPECT_EQ(word_at(f, 510), c.free + 1);
    EXPECT_EQ(f.substr(6, 500), before.substr(6, 500));
    EXPECT_EQ(f.substr(512, before.size() - 512), before.substr(512));  // header, old records intact
    EXPECT_EQ(f.substr(at), "\x07\0new one"s + std::string(7, '\0'));
  }
}

TEST_F(Files, AFreeCounterThatWouldPassTheLastParagraphRefusesTheRecord) {
  // Two index blocks, one record, the free counter near its end: a record
  // that still fits is written; one that would wrap the counter round onto
  // the index (or make an entry read as "no record") is refused.
  std::string f(1024, '\xFF');
  auto put = [&](std::size_t off, std::uint16_t v) {
    f[off] = char(v & 0xFF);
    f[off + 1] = char(v >> 8);
  };
  put(0, 1);
  put(506, 2);
  put(508, 1);
  put(510, 0xFFFD);
  f.replace(512, 16, "\x0D\0VELMARKOS kx\0\0"s);
  f += "\x01\0x"s + std::string(13, '\0');
  write_file("FULL.IDX", f);
  start("A$ = \"\"\nE1 = 0\nE2 = 0\nE3 = 0\n"
        "WRITE FILE \"C:\\FULL.IDX\" FROM \"fits\"\n"
        "E1 = _FILE_ER\n"
        "WRITE FILE \"C:\\FULL.IDX\" FROM \"two paragraphs long\"\n"
        "E2 = _FILE_ER\n"
        "_FILE_ER = 0\n"
        "WRITE FILE \"C:\\FULL.IDX\" FROM \"y\"\n"
        "E3 = _FILE_ER\n"
        "READ RECORD 0 FILE \"C:\\FULL.IDX\" INTO A$\n");
  EXPECT_EQ(rt->number(0), 0);
  EXPECT_EQ(rt->number(1), 11);
  EXPECT_EQ(rt->number(2), 0);  // the last paragraph is still free
  EXPECT_EQ(rt->string_var(0), "x");
  const std::string after = file("FULL.IDX");
  EXPECT_EQ(word_at(after, 2), 0xFFFD);
  EXPECT_EQ(word_at(after, 4), 0xFFFE);
  EXPECT_EQ(word_at(after, 508), 3);
  EXPECT_EQ(word_at(after, 510), 0xFFFF);
  EXPECT_EQ(after.substr(0, 2), f.substr(0, 2));
  EXPECT_EQ(after.substr(512, 32), f.substr(512, 32));  // header and record 0 untouched
  EXPECT_EQ(after.size(), 0xFFFEu * 16 - 16 + 1024 + 16);
}

TEST_F(Files, OneIndexBlockHolds253RecordsAndTwoBlocksSkipTheReservedEntries) {
  start("A$ = \"\"\nB$ = \"\"\nER = 0\nFULL = 0\nI = 0\n"
        "CREATE \"C:\\ONE.IDX\" INDEX 1\n"
        "CREATE \"C:\\TWO.IDX\" INDEX 2\n"
        "REPEAT\n"
        "  A$ = I\n"
        "  WRITE FILE \"C:\\ONE.IDX\" FROM A$\n"
        "  IF _FILE_ER = 11\n"
        "    IF FULL = 0\n"
        "      FULL = I\n"
        "    ENDIF\n"
        "  ENDIF\n"
        "  I + 1\n"
        "UNTIL I >= 254\n"
        "ER = _FILE_ER\n"
        "I = 0\n"
        "REPEAT\n"
        "  A$ = I\n"
        "  WRITE FILE \"C:\\TWO.IDX\" FROM A$\n"
        "  I + 1\n"
        "UNTIL I >= 255\n"
        "READ RECORD 253 FILE \"C:\\TWO.IDX\" INTO B$\n",
        /*seconds*/ 0);
  run(3);
  EXPECT_EQ(rt->number(0), 11);   // _FILE_ER after the 254th write
  EXPECT_EQ(rt->number(1), 253);  // the first refused record number
  EXPECT_EQ(rt->string_var(1), "253");
  const std::string one = file("ONE.IDX"), two = file("TWO.IDX");
  EXPECT_EQ(word_at(one, 508), 253);
  EXPECT_EQ(word_at(two, 508), 255);
  EXPECT_EQ(word_at(two, 252 * 2), 253);  // record 252: the 253rd paragraph
  EXPECT_EQ(word_at(two, 264 * 2), 254);  // record 253 uses entry 264
  EXPECT_EQ(word_at(two, 265 * 2), 255);
  EXPECT_EQ(two.substr(512, 2), "\x0D\0"s);  // the header stays intact
  // A record of two bytes fills one paragraph; record 253 at 254 * 16 - 16 + 1024.
  EXPECT_EQ(two.substr(254 * 16 - 16 + 1024, 5), "\x03\0" "253"s);
}

TEST_F(Files, BeepPlaysNotesAndRestsOnTheSpeaker) {
  h.pc().speaker.clear_log();
  start("_NOTELEN = 2\n"
        "BEEP \"AB C\"\n"
        "BEEP \"{k04}D\"\n"
        "BEEP 200\n");
  run(2);
  // Each change of the speaker: (divisor, ticks it lasted).
  std::vector<std::pair<std::uint32_t, long>> notes;
  const auto& log = h.speaker_log();
  const double tick = 65536.0;  // PIT cycles per BIOS tick
  for (std::size_t i = 0; i + 1 < log.size(); ++i) {
    const long ticks = std::lround(double(log[i + 1].at - log[i].at) / tick);
    if (ticks > 0) notes.emplace_back(log[i].divisor, ticks);  // an off and on at one instant
  }
  std::vector<std::pair<std::uint32_t, long>> want = {
      {65 * 56, 2}, {66 * 56, 2}, {0, 2}, {67 * 56, 2}, {68 * 56, 4}, {(200 % 128) * 56, 2},
  };
  ASSERT_GE(notes.size(), want.size()) << ::testing::PrintToString(notes);
  // Back-to-back notes of different pitch follow directly; the rest is the
  // silence between B and C.
  notes.resize(want.size());
  EXPECT_EQ(notes, want);
}

TEST_F(Files, PortsInterruptsAndRegisterStrings) {
  start("M = 0\nC = 0\nY = 0\nMEM = 0\n"
        "IN OLD {x21}\n"
        "OUT {xF8} {x21}\n"
        "IN M {x21}\n"
        "OUT OLD {x21}\n"
        "OUTW {x120E} {x3D4}\n"
        "OUT {x0E} {x3D4}\n"
        "IN C {x3D5}\n"
        "INT {x12}\n"
        "MEM = _AX\n"
        "_AX = {x2A00}\n"
        "INT {x21}\n"
        "Y = _CX\n"
        "_DX$ = \"from DOS$\"\n"
        "_DS = _DEFSEG\n"
        "_AX = {x0900}\n"
        "INT {x21}\n"
        "CONNECT\n");
  EXPECT_EQ(rt->number(0), 0xF8);
  EXPECT_EQ(rt->number(1), 0x12);
  EXPECT_EQ(rt->number(2), 1994);
  EXPECT_EQ(rt->number(3), 640);
  EXPECT_TRUE(h.screen_contains("from DOS"));
  EXPECT_EQ(rt->read_number(sv::ERROR), 10);  // CONNECT reports that it found no place
}

TEST_F(Files, RebootRestartsTheMachineWarm) {
  start("REBOOT\n", 0);
  run(2.5);
  EXPECT_EQ(h.pc().restarts(), 1u);
  EXPECT_EQ(h.mem().read16(pc::bda::at(pc::bda::warm_boot)), 0x1234);
}

// Device names as record files: READ and CREATE of one fail with
// _FILE_ER = 5 at once; WRITE sends the record to the device (NUL takes
// it) without reading the device first.  (WRITE FILE "CON" used to read a
// line from the keyboard first and so held the procedure until one came.)
TEST_F(Files, DeviceNamesAreWrittenButNeverRead) {
  start("A$ = \"x\"\nE1 = 9\nE2 = 0\nE3 = 0\n"
        "_FILE_ER = 0\nWRITE FILE \"NUL\" FROM \"gone\"\nE1 = _FILE_ER\n"
        "READ FILE \"C:\\CON\" INTO A$\nE2 = _FILE_ER\n"
        "CREATE \"NUL\"\nE3 = _FILE_ER\n");
  EXPECT_EQ(rt->number(0), 0);
  EXPECT_EQ(rt->number(1), 5);
  EXPECT_EQ(rt->number(2), 5);
  EXPECT_EQ(rt->string_var(0), "");
}

}  // namespace
}  // namespace kxtest
