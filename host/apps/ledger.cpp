#include "host/apps/ledger.h"

#include <fmt/format.h>

#include <algorithm>

#include "pc/dos/catalogue.h"
#include "pc/dos/dos.h"
#include "pc/dos/process.h"
#include "pc/machine.h"

namespace kx::apps {

namespace ledger {

namespace {
bool digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<std::string> check_date(std::string_view s) {
  static const std::string msg = "Date: write it as YYYY-MM-DD";
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return msg;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!digit(s[i])) return msg;
  int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  int month = (s[5] - '0') * 10 + (s[6] - '0');
  int day = (s[8] - '0') * 10 + (s[9] - '0');
  if (month < 1 || month > 12) return std::string("Date: no such month or day");
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  int days = (month == 2 && !leap) ? 28 : kDays[month - 1];
  if (day < 1 || day > days) return std::string("Date: no such month or day");
  return std::nullopt;
}

std::optional<std::string> check_account(std::string_view s) {
  if (s.empty()) return std::string("Account: required");
  for (char c : s)
    if (!(digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      return std::string("Account: letters and digits only");
  return std::nullopt;
}

std::optional<std::string> check_amount(std::string_view s, int64_t& cents) {
  static const std::string msg = "Amount: a number such as 125.50 or -8";
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') negative = true, ++i;
  int64_t whole = 0;
  size_t digits = 0;
  // Amounts also come from LEDGER.DAT, which anyone can edit: the report's
  // total of kMaxRecords amounts in cents must still fit an int64, so 13
  // whole digits at most (the form's field holds fewer anyway).
  constexpr size_t kMaxDigits = 13;
  while (i < s.size() && digit(s[i])) {
    if (digits == kMaxDigits) return msg;
    whole = whole * 10 + (s[i] - '0');
    ++i, ++digits;
  }
  if (digits == 0) return msg;
  int64_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t fd = 0;
    while (i < s.size() && digit(s[i]) && fd < 2) frac = frac * 10 + (s[i] - '0'), ++i, ++fd;
    if (fd == 0) return msg;
    if (fd == 1) frac *= 10;
  }
  if (i != s.size()) return msg;
  cents = whole * 100 + frac;
  if (negative) cents = -cents;
  return std::nullopt;
}

std::string format_cents(int64_t cents) {
  uint64_t a = cents < 0 ? uint64_t(-cents) : uint64_t(cents);
  return fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", a / 100, a % 100);
}

std::string encode(const LedgerRecord& r) {
  return r.date + "|" + r.account + "|" + r.amount + "|" + r.description + "\r\n";
}

std::vector<LedgerRecord> decode(std::string_view file) {
  std::vector<LedgerRecord> out;
  size_t pos = 0;
  while (pos < file.size() && out.size() < kMaxRecords) {
    size_t end = file.find('\n', pos);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view f[4];
    int n = 0;
    size_t start = 0;
    for (size_t i = 0; i <= line.size() && n < 4; ++i) {
      if (i == line.size() || (line[i] == '|' && n < 3)) {
        f[n++] = line.substr(start, i - start);
        start = i + 1;
      }
    }
    if (n == 4) out.push_back({std::string(f[0]), std::string(f[1]), std::string(f[2]), std::string(f[3])});
  }
  return out;
}

}  // namespace ledger

namespace {

using pc::Regs;

// Colours.
constexpr uint8_t kBody = 0x17, kTitle = 0x70, kLabel = 0x1F, kField = 0x30, kActive = 0x2F,
                  kMessage = 0x1E, kHelp = 0x70;

namespace key {
constexpr uint8_t kF2 = 0x3C, kF3 = 0x3D, kUp = 0x48, kDown = 0x50, kPgUp = 0x49, kPgDn = 0x51,
                  kHome = 0x47, kEnd = 0x4F, kTab = 0x0F;
}

constexpr int kFieldCol = 18;
constexpr int kReportFirstRow = 4;
constexpr int kReportRows = 17;

struct Field {
  const char* label;
  int row;
  size_t width;
  const char* hint;
};
constexpr Field kFields[4] = {
    {"Date:", 4, ledger::kDateWidth, "YYYY-MM-DD"},
    {"Account:", 6, ledger::kAccountWidth, "letters and digits"},
    {"Amount:", 8, ledger::kAmountWidth, "e.g. 125.50 or -8"},
    {"Description:", 10, ledger::kDescriptionWidth, ""},
};

class Ledger {
 public:
  explicit Ledger(pc::dos::Process& p) : p_(p), m_(p.machine()) {}

  int run() {
    set_mode3();
    // Loading takes a moment; keys typed meanwhile are thrown away, as many
    // programs do at start-up, so a procedure has to wait for the form.
    bar(0, " LEDGER   loading...", kTitle);
    pause_ticks(kLoadTicks);
    flush_keys();
    draw_form_static();
    while (true) {
      draw_fields();
      uint16_t k = read_key();
      uint8_t scan = uint8_t(k >> 8), ch = uint8_t(k);
      if (ch == 0x1B) break;
      if (ch == 0) {
        if (scan == key::kF2) save();
        else if (scan == key::kF3) {
          report();
          draw_form_static();
        } else if (scan == key::kTab || scan == key::kUp) {
          active_ = (active_ + 3) % 4;  // Shift+Tab
          message_.clear();
        } else if (scan == key::kDown) {
          active_ = (active_ + 1) % 4;
          message_.clear();
        }
        continue;
      }
      if (ch == '\t' || ch == '\r') {
        active_ = (active_ + 1) % 4;
        message_.clear();
      } else if (ch == 0x08) {
        if (!value_[active_].empty()) value_[active_].pop_back();
      } else if (ch >= 0x20 && ch != 0x7F) {
        type_char(char(ch));
      }
    }
    set_mode3();  // leave a clean screen to the shell
    return 0;
  }

 private:
  // --- the BIOS ---------------------------------------------------------
  void int10(Regs& r) { m_.interrupt(0x10, r); }
  void set_mode3() {
    Regs r;
    r.ax = 0x0003;
    int10(r);
  }
  void cursor_at(int row, int col) {
    Regs r;
    r.ah = 0x02;
    r.bh = 0;
    r.dh = uint8_t(row);
    r.dl = uint8_t(col);
    int10(r);
  }
  void cursor_shape(uint16_t shape) {
    Regs r;
    r.ah = 0x01;
    r.cx = shape;
    int10(r);
  }
  void repeat(int row, int col, uint8_t ch, uint8_t attr, int count) {
    if (count <= 0) return;
    cursor_at(row, col);
    Regs r;
    r.ah = 0x09;
    r.al = ch;
    r.bh = 0;
    r.bl = attr;
    r.cx = uint16_t(count);
    int10(r);
  }
  void text(int row, int col, std::string_view s, uint8_t attr) {
    for (char c : s) {
      if (col >= 80) break;
      repeat(row, col++, uint8_t(c), attr, 1);
    }
  }
  void clear(int top, int bottom, uint8_t attr) {
    Regs r;
    r.ax = 0x0600;
    r.bh = attr;
    r.ch = uint8_t(top);
    r.cl = 0;
    r.dh = uint8_t(bottom);
    r.dl = 79;
    int10(r);
  }
  void bar(int row, std::string_view s, uint8_t attr) {
    repeat(row, 0, ' ', attr, 80);
    text(row, 0, s, attr);
  }
  uint16_t read_key() {
    Regs r;
    r.ah = 0x00;
    m_.interrupt(0x16, r);
    return r.ax;
  }
  uint32_t ticks() const { return m_.mem.read32(pc::bda::at(pc::bda::tick_count).linear()); }
  // Waits, as a program busy with its disk would, for `n` timer ticks on a
  // PC of the usual speed (the machine's program time scale stretches it).
  void pause_ticks(uint32_t n) {
    const uint32_t scaled = uint32_t(double(n) * m_.program_time_scale + 0.5);
    uint32_t start = ticks();
    while (ticks() - start < scaled) m_.idle();
  }
  void flush_keys() {
    for (;;) {
      Regs r;
      r.ah = 0x01;
      m_.interrupt(0x16, r);
      if (r.zero()) return;
      read_key();
    }
  }

  // --- the form ---------------------------------------------------------
  void draw_form_static() {
    cursor_shape(0x0607);
    clear(0, 24, kBody);
    bar(0, " LEDGER   journal entry", kTitle);
    for (const Field& f : kFields) {
      text(f.row, 4, f.label, kLabel);
      text(f.row, kFieldCol + int(f.width) + 2, f.hint, kBody);
    }
    bar(24, " Tab/Enter next field  Shift+Tab back  F2 Save  F3 Report  Esc Leave", kHelp);
  }

  void draw_fields() {
    for (int i = 0; i < 4; ++i) {
      const Field& f = kFields[i];
      uint8_t attr = i == active_ ? kActive : kField;
      repeat(f.row, kFieldCol, ' ', attr, int(f.width));
      text(f.row, kFieldCol, value_[i], attr);
    }
    repeat(21, 0, ' ', kBody, 80);
    text(21, 4, message_, kMessage);
    const Field& f = kFields[active_];
    cursor_at(f.row, kFieldCol + int(std::min(value_[active_].size(), f.width - 1)));
  }

  void type_char(char c) {
    std::string& v = value_[active_];
    if (v.size() >= kFields[active_].width) return;
    bool ok = true;
    switch (active_) {
      case 0: ok = (c >= '0' && c <= '9') || c == '-'; break;
      case 1: ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); break;
      case 2: ok = (c >= '0' && c <= '9') || c == '-' || c == '.'; break;
      default: ok = c != '|'; break;  // the record separator
    }
    if (ok) {
      v.push_back(c);
      message_.clear();
    } else {
      message_ = fmt::format("'{}' does not belong in {}", c, kFields[active_].label);
    }
  }

  static constexpr uint32_t kLoadTicks = 4;  // about a fifth of a second

  void save() {
    int64_t cents = 0;
    std::optional<std::string> bad;
    int field = 0;
    if ((bad = ledger::check_date(value_[0]))) field = 0;
    else if ((bad = ledger::check_account(value_[1]))) field = 1;
    else if ((bad = ledger::check_amount(value_[2], cents))) field = 2;
    if (bad) {
      message_ = *bad;
      active_ = field;
      return;
    }
    message_ = "Saving...";
    draw_fields();
    pause_ticks(2);
    LedgerRecord rec{value_[0], value_[1], ledger::format_cents(cents), value_[3]};
    std::string error;
    if (!append(ledger::encode(rec), error)) {
      message_ = "Not saved: " + error;
      return;
    }
    size_t count = ledger::decode(read_all()).size();
    message_ = fmt::format("Record {} saved to {}", count, kLedgerFile);
    for (auto& v : value_) v.clear();
    active_ = 0;
  }

  // --- the file, through DOS --------------------------------------------
  Regs dos(Regs r) { return p_.int21(r); }
  pc::FarPtr buffer(uint16_t off) const { return p_.data(off); }
  static constexpr uint16_t kNameOff = 0x0000, kRecordOff = 0x0100, kReadOff = 0x0400, kReadSize = 0x4000;

  void put_name() { m_.mem.write_string(buffer(kNameOff), kLedgerFile); }

  bool append(const std::string& line, std::string& error) {
    put_name();
    Regs r;
    r.ax = 0x3D02;
    r.ds = buffer(kNameOff).seg;
    r.dx = buffer(kNameOff).off;
    Regs o = dos(r);
    if (o.carry() && o.ax == pc::dos::err::file_not_found) {
      r.ax = 0x3C00;
      r.cx = 0;
      o = dos(r);
    }
    if (o.carry()) {
      error = fmt::format("DOS error {}", o.ax);
      return false;
    }
    uint16_t handle = o.ax;
    r = Regs{};
    r.ax = 0x4202;
    r.bx = handle;
    o = dos(r);
    bool ok = !o.carry();
    const uint16_t end_low = o.ax, end_high = o.dx;  // where this record begins
    if (ok) {
      m_.mem.write_block(buffer(kRecordOff), line.data(), line.size());
      r = Regs{};
      r.ah = 0x40;
      r.bx = handle;
      r.cx = uint16_t(line.size());
      r.ds = buffer(kRecordOff).seg;
      r.dx = buffer(kRecordOff).off;
      o = dos(r);
      if (o.carry()) {
        error = fmt::format("DOS error {}", o.ax);
        ok = false;
      } else if (o.ax != line.size()) {
        // Only part of the record went onto the full disk: cut it off again
        // (a write of no bytes ends the file there), or the next record
        // saved would be glued to this fragment.
        error = "the disk is full";
        ok = false;
        r = Regs{};
        r.ax = 0x4200;
        r.bx = handle;
        r.cx = end_high;
        r.dx = end_low;
        if (!dos(r).carry()) {
          r = Regs{};
          r.ah = 0x40;
          r.bx = handle;
          r.ds = buffer(kRecordOff).seg;
          r.dx = buffer(kRecordOff).off;
          dos(r);
        }
      }
    } else {
      error = fmt::format("DOS error {}", o.ax);
    }
    r = Regs{};
    r.ah = 0x3E;
    r.bx = handle;
    o = dos(r);
    if (ok && o.carry()) {
      error = fmt::format("DOS error {}", o.ax);
      ok = false;
    }
    return ok;
  }

  std::string read_all() {
    put_name();
    Regs r;
    r.ax = 0x3D00;
    r.ds = buffer(kNameOff).seg;
    r.dx = buffer(kNameOff).off;
    Regs o = dos(r);
    if (o.carry()) return {};
    uint16_t handle = o.ax;
    std::string data;
    // The report never needs more than its record limit's worth of text.
    constexpr size_t kMaxBytes = ledger::kMaxRecords * 64;
    while (data.size() < kMaxBytes) {
      r = Regs{};
      r.ah = 0x3F;
      r.bx = handle;
      r.cx = kReadSize;
      r.ds = buffer(kReadOff).seg;
      r.dx = buffer(kReadOff).off;
      o = dos(r);
      if (o.carry() || o.ax == 0) break;
      size_t at = data.size();
      data.resize(at + o.ax);
      m_.mem.read_block(buffer(kReadOff), data.data() + at, o.ax);
    }
    r = Regs{};
    r.ah = 0x3E;
    r.bx = handle;
    dos(r);
    return data;
  }

  // --- the report -------------------------------------------------------
  static std::string row_text(const std::string& no, const std::string& date, const std::string& account,
                              const std::string& amount, const std::string& desc) {
    return fmt::format("{:>4}  {:<10}  {:<8}  {:>12}  {}", no, date, account, amount, desc);
  }

  void report() {
    std::vector<LedgerRecord> recs = ledger::decode(read_all());
    int64_t total = 0;
    for (const auto& r : recs) {
      int64_t c = 0;
      if (!ledger::check_amount(r.amount, c)) total += c;
    }
    size_t pages = std::max<size_t>(1, (recs.size() + kReportRows - 1) / kReportRows);
    size_t page = 0;
    cursor_shape(0x2000);  // no cursor on the report
    while (true) {
      clear(0, 24, kBody);
      bar(0, " LEDGER   report", kTitle);
      text(2, 2, row_text("No", "Date", "Account", "Amount", "Description"), kLabel);
      repeat(3, 2, 0xC4, kBody, 72);
      if (recs.empty()) text(kReportFirstRow, 8, "No records saved yet.", kBody);
      for (int i = 0; i < kReportRows; ++i) {
        size_t n = page * kReportRows + size_t(i);
        if (n >= recs.size()) break;
        const LedgerRecord& r = recs[n];
        text(kReportFirstRow + i, 2, row_text(std::to_string(n + 1), r.date, r.account, r.amount, r.description),
             kBody);
      }
      repeat(21, 2, 0xC4, kBody, 72);
      text(22, 2, row_text("", "Total", "", ledger::format_cents(total), ""), kLabel);
      text(23, 2, fmt::format("Page {} of {}, {} records", page + 1, pages, recs.size()), kBody);
      bar(24, " PgUp/PgDn page  Esc/F3 back to the form", kHelp);
      uint16_t k = read_key();
      uint8_t scan = uint8_t(k >> 8), ch = uint8_t(k);
      if (ch == 0x1B || (ch == 0 && scan == key::kF3)) break;
      if (ch != 0) continue;
      if (scan == key::kPgDn && page + 1 < pages) ++page;
      else if (scan == key::kPgUp && page > 0) --page;
      else if (scan == key::kHome) page = 0;
      else if (scan == key::kEnd) page = pages - 1;
    }
  }

  pc::dos::Process& p_;
  pc::Machine& m_;
  std::string value_[4];
  int active_ = 0;
  std::string message_;
};

pc::dos::NativeProgram ledger_program() {
  pc::dos::NativeProgram p;
  p.name = "LEDGER";
  p.extension = "EXE";
  p.paragraphs = 0x1000;
  p.main = [](pc::dos::Process& proc) { return Ledger(proc).run(); };
  return p;
}

const pc::dos::ProgramRegistration kRegistration{ledger_program()};

}  // namespace

}  // namespace kx::apps
