// System variables: computed values, variables with storage of their own,
// and the effects of writing some of them.  Everything else is a plain slot.
#include <algorithm>
#include <cstring>

#include "common/library.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

namespace {

// Time of day from the BIOS tick count (1,573,040 ticks a day).
struct TimeOfDay {
  int hours, minutes, seconds, hundredths;
};
TimeOfDay time_of_day(std::uint32_t ticks) {
  const std::uint64_t cs = std::uint64_t(ticks % 1573040u) * 8640000u / 1573040u;
  return {int(cs / 360000), int(cs / 6000 % 60), int(cs / 100 % 60), int(cs % 100)};
}

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool is_register_string(int n) { return n <= sv::AX_S && n >= sv::BP_S; }

}  // namespace

std::int16_t Runtime::number(int n) const {
  const int s = n + kSystemSlots;
  return nums_[std::size_t(unsigned(s) < unsigned(kNumericSlots) ? s : kNumericSpill)];
}

void Runtime::set_number(int n, std::int16_t v) {
  const int s = n + kSystemSlots;
  nums_[std::size_t(unsigned(s) < unsigned(kNumericSlots) ? s : kNumericSpill)] = v;
}

void Runtime::set_date(Date d) { common::date_set(*lib_, d.year, d.month, d.day, d.weekday); }

std::int16_t Runtime::read_number(int n) { return n < 0 ? sys_read(n) : number(n); }

void Runtime::write_number(int n, std::int16_t v) { store_number(1, n, n < 0, v); }

std::int16_t Runtime::sys_read(int n) {
  switch (n) {
    // Read as values these stand for the key modes of WAIT and WHENEVER.
    case sv::TIMEOUT: case sv::AX_S: return -1;
    case sv::DELAY: case sv::BX_S: return -2;
    case sv::CX_S: return -3;
    case sv::TIME: case sv::SECS: case sv::HOURS: case sv::MINS: {
      auto t = time_of_day(mem_.read32(pc::bda::at(pc::bda::tick_count).linear()));
      if (n == sv::TIME) return std::int16_t(t.hours * 100 + t.minutes);
      if (n == sv::SECS) return std::int16_t(t.seconds * 100 + t.hundredths);
      return std::int16_t(n == sv::HOURS ? t.hours : t.minutes);
    }
    // The software calendar moves on at midnight by itself: DOS is not
    // called for the date while a procedure runs.
    case sv::DAY: common::date_update(*lib_); return std::int16_t(common::date_day(*lib_));
    case sv::MONTH: common::date_update(*lib_); return std::int16_t(common::date_month(*lib_));
    case sv::YEAR: common::date_update(*lib_); return std::int16_t(common::date_year(*lib_));
    case sv::CURX: case sv::CURY: {
      const std::uint8_t page = mem_.read8(pc::bda::at(pc::bda::active_page)) & 7;
      const std::uint16_t pos = mem_.read16(pc::bda::at(std::uint16_t(pc::bda::cursor_pos + 2 * page)));
      return std::int16_t(n == sv::CURX ? (pos & 0xFF) : (pos >> 8));
    }
    case sv::MODE: return mem_.read8(pc::bda::at(pc::bda::video_mode));
    case sv::LAST_KE:
      if (last_key_.empty()) return 0;
      if (std::uint8_t(last_key_[0]) == 0xFF) return last_key_.size() > 1 ? std::uint8_t(last_key_[1]) : 0;
      return std::uint8_t(last_key_[0]);
    case sv::STRFREE: return std::int16_t(layout::image_end - heap_top_);
    case sv::DOS_OK: {
      const bool in_task = task_ && pc::Fiber::current() == task_.get();
      while (in_task && host_->dos_busy()) yield(1);
      return in_task ? 0 : std::int16_t(host_->dos_busy());
    }
    case sv::KX_VEC: return base_vector_;
    case sv::USER_SS: return std::int16_t(user_ss_);
    case sv::USER_SP: return std::int16_t(user_sp_);
    case sv::FLIP_TI: return own_.flip_ti;
    case sv::WHEN_TI: return own_.when_ti;
    case sv::BASE: return own_.base;
    case sv::WIDTH: return own_.width;
    case sv::ACC_FLA: return own_.acc_fla;
    case sv::SNOW: return own_.snow;
    case sv::CLK_RAT: return own_.clk_rat;
    case sv::XT_FLAG: return own_.xt_flag;
    case sv::WAIT_MT: return own_.wait_mt;
    case sv::DOS_INH: return own_.dos_inh;
    case sv::LAST_SC: return own_.last_sc;
    case sv::BAR_COL: return own_.bar_col;
    case sv::BAR_W: return own_.bar_w;
    case sv::BAR_X: return own_.bar_x;
    case sv::FIRSTCH: return own_.firstch;
    default: return number(n);
  }
}

void Runtime::sys_write(int n, std::int16_t v) {
  switch (n) {
    case sv::CURX: case sv::CURY: {
      WindowRecord& w = windows_[std::size_t(current_window())];
      const bool x = n == sv::CURX;
      const int limit = x ? kScreenColumns - 1 : kScreenRows - 1;
      const std::int16_t c = v > limit ? (x ? w.left : w.top) : std::max<std::int16_t>(v, 0);
      (x ? w.cur_x : w.cur_y) = c;
      return;
    }
    case sv::KX_VEC: return;
    case sv::FLIP_TI: own_.flip_ti = v; return;
    case sv::WHEN_TI: own_.when_ti = v; return;
    case sv::BASE: own_.base = v; return;
    case sv::WIDTH: own_.width = v; return;
    case sv::ACC_FLA: own_.acc_fla = v; return;
    case sv::SNOW:
      // The screen library reads its setting only when it detects the
      // adapter: hand it over and detect again.
      own_.snow = v;
      lib_->screen.no_snow = std::uint16_t(v);
      common::video_detect(*lib_);
      host_->video_detect();
      return;
    case sv::CLK_RAT:
      own_.clk_rat = v;
      host_->set_clock_rate(v);
      return;
    case sv::XT_FLAG: own_.xt_flag = v; return;
    case sv::WAIT_MT: own_.wait_mt = v; return;
    case sv::DOS_INH: own_.dos_inh = v; return;
    case sv::LAST_SC: own_.last_sc = v; return;
    case sv::BAR_COL: own_.bar_col = v; return;
    case sv::BAR_W: own_.bar_w = v; return;
    case sv::BAR_X: own_.bar_x = v; return;
    case sv::FIRSTCH: own_.firstch = v; return;
    default: break;
  }
  set_number(n, v);
  switch (n) {
    case sv::HOTKEY:
      hotkey_continue_ = v != 0;
      hotkey_menu_ = v != 0 && mode_ != 0;
      break;
    case sv::KEYBOAR: own_.keyboard = v; break;
    case sv::STACK:
      // Dropping return addresses may leave a WAIT: forget its registrations.
      events_.clear_wait();
      if (event_level_ >= 0 && std::size_t(event_level_) < frame_base_.size()) {
        const int at = frame_base_[std::size_t(event_level_)] + kEventFrameSize - 1;
        if (at >= 0 && at < kReturnStackSize) rstack_[std::size_t(at)] = 0;
      }
      break;
    case sv::SAVATTR: attr_plane_ = (v & 4) ? 1 : 0; break;
    default: break;
  }
}

void Runtime::sys_reset() {
  static constexpr struct {
    std::int16_t n, v;
  } kResetValues[] = {
      {sv::TIMEOUT, 0}, {sv::DELAY, 0},    {sv::DISPCOL, kResetAttribute}, {sv::ERROR, 0},
      {sv::STACK, 0},   {sv::DISP_ON, 0x10}, {sv::WINDOW, 0},  {sv::TRACE, 0},
      {sv::SAVATTR, 0}, {sv::NOTELEN, -1}, {sv::DEFSEG, 0},  {sv::BASE, 0},
      {sv::TYPE_ID, 0}, {sv::FILE_ER, 0},  {sv::EOF_, 0},    {sv::BORDER, 0},
      {sv::BORDCOL, 0}, {sv::HOTKEY, 0},   {sv::KEYBOAR, 0},
  };
  for (auto& r : kResetValues) set_number(r.n, r.v);
  for (int n = sv::AX; n >= sv::FLAGS; --n) set_number(n, 0);
  own_ = OwnVars{};
  attr_plane_ = 0;
  prompt_.assign(1, ':');  // (not = ":": GCC 12 warns falsely on that form)
}

std::string_view Runtime::sys_string_read(int n, std::string& scratch) {
  switch (n) {
    case sv::MONTH_S: {
      const int month = common::date_update(*lib_) >> 8;
      return month >= 1 && month <= 12 ? kMonths[month - 1] : "";
    }
    case sv::DAY_S: {
      common::date_update(*lib_);
      const int weekday = lib_->calendar.weekday;
      return weekday <= 6 ? kDays[weekday] : "";
    }
    case sv::LAST_KE_S: return last_key_;
    case sv::PATH_S: return path_;
    case sv::BORDER_S: return border_;
    case sv::PROMPT_S: return prompt_;
    case sv::VERSION_S: return kVersionText;
    default: break;
  }
  if (is_register_string(n)) {
    const int reg = sv::AX - (sv::AX_S - n);  // AX$ -> AX, ... BP$ -> BP
    const pc::FarPtr at{std::uint16_t(number(sv::DEFSEG)), std::uint16_t(number(reg))};
    scratch = mem_.read_string(at, kMaxStringLength);
    return scratch;
  }
  return {};
}

void Runtime::sys_string_write(int n, std::string_view v) {
  switch (n) {
    case sv::LAST_KE_S:
      last_key_ = v.empty() ? std::string()
                            : std::string(v.substr(0, std::uint8_t(v[0]) == 0xFF && v.size() > 1 ? 2 : 1));
      return;
    case sv::PATH_S: path_ = std::string(v.substr(0, kPathMax)); return;
    case sv::BORDER_S: border_ = std::string(v.substr(0, kBorderMax)); return;
    case sv::PROMPT_S: prompt_ = std::string(v.substr(0, kPromptMax)); return;
    default: break;
  }
  if (is_register_string(n) && n != sv::BP_S) {
    // The value goes into the runtime's data segment; the register points at it.
    const int i = sv::AX_S - n;
    const std::uint16_t off = std::uint16_t(layout::reg_strings + i * kRegStringSize);
    const std::size_t len = std::min(v.size(), kRegStringSize - 1);
    if (len) std::memcpy(data_ + off, v.data(), len);
    data_[off + len] = 0;
    set_number(sv::AX - i, std::int16_t(off));
    set_number(sv::DEFSEG, std::int16_t(seg_));
  }
  // MONTH$, DAY$, VERSION$ and the rest: writes are ignored.
}

}  // namespace kx::runtime
