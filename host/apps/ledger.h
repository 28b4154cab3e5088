// LEDGER: a small full-screen bookkeeping program for the PC, the kind of
// foreground application procedures exist to automate.  A form of four
// fields (date, account, amount, description), drawn in video memory through
// the BIOS video service and read through the BIOS keyboard service; F2
// appends the record to C:\LEDGER.DAT through DOS, F3 shows the saved
// records as a table, Esc leaves.
//
// It reads a key only when it is ready for the next one, so keys typed
// ahead (by a person or a procedure) wait in the BIOS keyboard buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::apps {

inline constexpr const char* kLedgerFile = "C:\\LEDGER.DAT";

struct LedgerRecord {
  std::string date, account, amount, description;
};

namespace ledger {
inline constexpr size_t kDateWidth = 10, kAccountWidth = 8, kAmountWidth = 10, kDescriptionWidth = 30;
// Records the report reads at most.
inline constexpr size_t kMaxRecords = 2000;

// Field checks; each returns the message to show, or nothing when fine.
std::optional<std::string> check_date(std::string_view s);
std::optional<std::string> check_account(std::string_view s);
// On success `cents` holds the amount in hundredths.
std::optional<std::string> check_amount(std::string_view s, int64_t& cents);
std::string format_cents(int64_t cents);

// One line of LEDGER.DAT: DATE|ACCOUNT|AMOUNT|DESCRIPTION and CR LF.
std::string encode(const LedgerRecord& r);
// Lines that do not have four fields are skipped.
std::vector<LedgerRecord> decode(std::string_view file);
}  // namespace ledger

}  // namespace kx::apps
