// LEDGER's field checks and its record file format.
#include "host/apps/ledger.h"

#include <gtest/gtest.h>

namespace ledger = kx::apps::ledger;

TEST(LedgerFields, Checks) {
  struct {
    const char* text;
    bool date_ok;
  } dates[] = {{"2024-03-01", true}, {"2024-12-31", true}, {"2024-13-01", false}, {"2024-00-10", false},
               {"2024-01-32", false}, {"24-03-01", false}, {"2024/03/01", false}, {"", false},
               {"2024-03-1x", false}, {"2024-02-29", true}, {"2023-02-29", false}, {"1900-02-29", false},
               {"2000-02-29", true}, {"2024-02-30", false}, {"2024-04-31", false}, {"2024-11-31", false}};
  for (auto& d : dates) EXPECT_EQ(!ledger::check_date(d.text).has_value(), d.date_ok) << d.text;

  EXPECT_FALSE(ledger::check_account("CASH01").has_value());
  EXPECT_TRUE(ledger::check_account("").has_value());
  EXPECT_TRUE(ledger::check_account("CA SH").has_value());

  struct {
    const char* text;
    bool ok;
    int64_t cents;
  } amounts[] = {{"125.50", true, 12550}, {"-40", true, -4000}, {"8.2", true, 820}, {"0.05", true, 5},
                 {"-0.5", true, -50}, {"1.", false, 0}, {".5", false, 0}, {"-", false, 0},
                 {"1.234", false, 0}, {"12a", false, 0}, {"", false, 0}, {"1-2", false, 0},
                 // Amounts come back from a file anyone can edit: too many digits
                 // for the arithmetic are refused, not wrapped.
                 {"99999999999999999999999", false, 0}, {"-184467440737095516.16", false, 0},
                 {"99999999999999", false, 0}, {"9999999999999.99", true, 999999999999999}};
  for (auto& a : amounts) {
    int64_t cents = -1;
    bool ok = !ledger::check_amount(a.text, cents).has_value();
    EXPECT_EQ(ok, a.ok) << a.text;
    if (a.ok) {
      EXPECT_EQ(cents, a.cents) << a.text;
    }
  }
  EXPECT_EQ(ledger::format_cents(12550), "125.50");
  EXPECT_EQ(ledger::format_cents(-4000), "-40.00");
  EXPECT_EQ(ledger::format_cents(-5), "-0.05");
  EXPECT_EQ(ledger::format_cents(0), "0.00");
}

TEST(LedgerFile, EncodeDecodeRoundTrip) {
  kx::apps::LedgerRecord a{"2024-03-01", "CASH", "125.50", "Office paper"};
  kx::apps::LedgerRecord b{"2024-03-02", "BANK", "-40.00", ""};
  std::string file = ledger::encode(a) + ledger::encode(b);
  EXPECT_EQ(file, "2024-03-01|CASH|125.50|Office paper\r\n2024-03-02|BANK|-40.00|\r\n");
  // A damaged line and a last line without its CR LF.
  file += "garbage\r\n2024-03-03|X|1.00|last";
  auto recs = ledger::decode(file);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].description, "Office paper");
  EXPECT_EQ(recs[1].amount, "-40.00");
  EXPECT_EQ(recs[1].description, "");
  EXPECT_EQ(recs[2].account, "X");
  EXPECT_EQ(recs[2].description, "last");
}
