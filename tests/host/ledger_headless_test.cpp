// LEDGER on the whole PC in fast time: keys typed ahead through the
// keyboard controller, the form and report read back from video memory,
// the record file checked on the host folder behind C:.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "host/apps/ledger.h"
#include "pc/dos/dos.h"
#include "pc/headless.h"

namespace fs = std::filesystem;

namespace {

class LedgerOnPc : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = fs::temp_directory_path() /
            ("kx_ledger_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(::getpid()));
    fs::remove_all(drive);
    fs::create_directories(drive);
    // A blank command tail, as the shell passes one: DOS's boot with an
    // empty tail hands a null pointer to memcpy (reported, not ours to fix).
    h.boot([this](pc::Pc&) { exit_error = dos->boot("LEDGER", " "); });
    pc::dos::DosConfig cfg;
    cfg.drive_c = drive.string();
    cfg.drive_limit = drive_limit;
    dos = std::make_unique<pc::dos::Dos>(h.machine(), cfg);
    for (const auto& p : pc::dos::standard_programs()) dos->catalogue().add(p);
    ASSERT_TRUE(h.run_until_text("F2 Save", 5)) << h.screen_text();
  }
  void TearDown() override {
    dos.reset();
    std::error_code ec;
    fs::remove_all(drive, ec);
  }
  std::string saved() const {
    std::ifstream f(drive / "LEDGER.DAT", std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  fs::path drive;
  uint64_t drive_limit = pc::dos::kDefaultDriveLimit;  // set in a test's constructor
  pc::Headless h;
  std::unique_ptr<pc::dos::Dos> dos;
  uint16_t exit_error = 0;
};

// Room for one short record and part of a second.
class LedgerOnFullDrive : public LedgerOnPc {
 protected:
  LedgerOnFullDrive() { drive_limit = 40; }
};

}  // namespace

TEST_F(LedgerOnPc, TypedAheadRecordsAreSavedAndReported) {
  // Everything is typed at once: the keys wait in the BIOS buffer while
  // LEDGER saves.
  h.type("2024-03-01\tCASH\t125.50\tOffice paper");
  h.key("f2");
  h.type("2024-03-02\rBANK\r-40\rTrain fare");
  h.key("f2");
  h.key("f3");
  ASSERT_TRUE(h.run_until_text("back to the form", 10)) << h.screen_text();
  EXPECT_EQ(saved(), "2024-03-01|CASH|125.50|Office paper\r\n2024-03-02|BANK|-40.00|Train fare\r\n");
  EXPECT_EQ(h.row(2).substr(2, 53), "  No  Date        Account         Amount  Description");
  EXPECT_EQ(h.row(4).substr(2, 54), "   1  2024-03-01  CASH            125.50  Office paper");
  EXPECT_EQ(h.row(5).substr(2, 52), "   2  2024-03-02  BANK            -40.00  Train fare");
  // The total stands under the amounts, right-aligned with them.
  EXPECT_EQ(h.row(22).find("Total"), h.row(4).find("2024-03-01")) << h.row(22);
  EXPECT_EQ(h.row(22).find("85.50") + 5, h.row(4).find("125.50") + 6) << h.row(22);
  EXPECT_NE(h.row(23).find("Page 1 of 1, 2 records"), std::string::npos);

  h.key("esc");  // back to the form
  ASSERT_TRUE(h.run_until_text("journal entry", 5));
  h.key("esc");  // and out
  h.run_for(1);
  EXPECT_EQ(exit_error, 0);
  EXPECT_FALSE(h.screen_contains("LEDGER")) << "the screen is left clean";
}

TEST_F(LedgerOnPc, BadFieldsAreNotSaved) {
  h.type("2024-03-01\tCASH\t12.345");
  h.key("f2");
  h.run_for(1);
  EXPECT_TRUE(h.screen_contains("Amount: a number such as 125.50 or -8")) << h.screen_text();
  h.type("\b\b");  // 12.3
  h.key("f2");
  ASSERT_TRUE(h.run_until_text("Record 1 saved to C:\\LEDGER.DAT", 5)) << h.screen_text();
  EXPECT_EQ(saved(), "2024-03-01|CASH|12.30|\r\n");

  h.type("2024-13-01\tX\t1");
  h.key("f2");
  h.run_for(1);
  EXPECT_TRUE(h.screen_contains("Date: no such month or day"));
  EXPECT_EQ(saved(), "2024-03-01|CASH|12.30|\r\n");
}

// A record that does not fit is not saved, not even in part: the file keeps
// what it held, also when the user tries again (a fragment left behind
// would be glued to the next record saved).
TEST_F(LedgerOnFullDrive, ARecordThatDoesNotFitLeavesTheFileAsItWas) {
  h.type("2024-03-01\tCASH\t1");
  h.key("f2");
  ASSERT_TRUE(h.run_until_text("Record 1 saved", 5)) << h.screen_text();
  const std::string first = "2024-03-01|CASH|1.00|\r\n";
  ASSERT_EQ(saved(), first);
  h.type("2024-03-02\tBANK\t-40\tTrain fare");
  h.key("f2");
  ASSERT_TRUE(h.run_until_text("Not saved: the disk is full", 5)) << h.screen_text();
  EXPECT_EQ(saved(), first);
  for (int i = 0; i < 4; ++i) h.key("f2");  // the form still holds the record; the disk stays full
  h.run_for(1);
  EXPECT_EQ(saved(), first);
}
