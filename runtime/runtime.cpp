// Lifecycle of the runtime: the data block, run requests, image start-up,
// reset, and the background task with its yield seam.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/library.h"
#include "image/instruction.h"
#include "image/opcodes.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

DataBlock place_data_block(pc::Machine& machine, std::uint16_t resident_segment) {
  (void)machine;
  return DataBlock{resident_segment ? resident_segment : kFixedDataSegment};
}

static_assert(common::area::kSize <= layout::library_area_size);

namespace {
std::uint8_t* block_view(pc::Memory& mem, std::uint16_t seg) {
  if (std::uint32_t(seg) * 16 + layout::block_size > pc::kMemorySize)
    throw std::invalid_argument("runtime data block does not fit in memory");
  return mem.data() + std::uint32_t(seg) * 16;
}
}  // namespace

Runtime::Runtime(pc::Machine& machine, DataBlock block, RuntimeHost* host, common::Library* lib)
    : machine_(machine),
      mem_(machine.mem),
      host_(host ? host : &default_host_),
      seg_(block.segment),
      data_(block_view(mem_, seg_)),
      events_(mem_, data_),
      typing_(machine_, *host_) {
  code_ = data_ + layout::image_area;
  std::memset(data_, 0, layout::block_size);
  string_base_ = heap_start_ = heap_top_ = layout::image_area;
  windows_[0] = full_screen_window();
  if (!lib) {
    own_lib_ = std::make_unique<common::Library>(
        machine_, common::LibraryConfig{pc::FarPtr{seg_, std::uint16_t(layout::library_area)}, 0});
    lib = own_lib_.get();
  }
  lib_ = lib;
  display_ = std::make_unique<Display>(*lib_, mem_);
  files_ = std::make_unique<RecordFiles>(*lib_, static_cast<FileGuard&>(*this));
}

Runtime::~Runtime() {
  task_.reset();
  display_.reset();
}

// ---- run request --------------------------------------------------------------

namespace {
std::string_view c_string(const std::string& s) {
  auto nul = s.find('\0');
  return nul == std::string::npos ? std::string_view(s) : std::string_view(s).substr(0, nul);
}
}  // namespace

bool Runtime::install(const ProcedureImage& image, const std::vector<std::string>* params) {
  const std::size_t lc = image.code.size(), ls = image.strings.size();
  std::size_t total = lc + ls;
  std::size_t count = params ? std::min(params->size(), kMaxParameters) : 0;
  for (std::size_t i = 0; i < count; ++i) total += c_string((*params)[i]).size() + 1;
  // Refuse before touching anything: the running image stays intact.
  if (lc > 0xFFFF || ls > 0xFFFF || total > kImageAreaSize) return false;

  std::uint32_t at = layout::image_area;
  if (lc) std::memcpy(data_ + at, image.code.data(), lc);
  code_len_ = std::uint16_t(lc);
  at += std::uint32_t(lc);
  string_base_ = std::uint16_t(at);
  if (ls) std::memcpy(data_ + at, image.strings.data(), ls);
  string_len_ = std::uint16_t(ls);
  at += std::uint32_t(ls);
  for (std::size_t i = 0; i < kParamTableSize; ++i)
    mem_.write16(pc::FarPtr{seg_, std::uint16_t(layout::param_table + 2 * i)}, 0);
  for (std::size_t i = 0; i < count; ++i) {
    auto p = c_string((*params)[i]);
    mem_.write16(pc::FarPtr{seg_, std::uint16_t(layout::param_table + 2 * i)}, std::uint16_t(at));
    std::memcpy(data_ + at, p.data(), p.size());
    data_[at + p.size()] = 0;
    at += std::uint32_t(p.size() + 1);
  }
  heap_start_ = heap_top_ = std::uint16_t(at);
  events_.set_heap_start(heap_start_);
  strs_.fill(0);
  strs_used_ = 0;
  return true;
}

RunStatus Runtime::run_request(const ProcedureImage& image, const std::vector<std::string>* params,
                               std::uint16_t mode) {
  const bool inside = task_ && pc::Fiber::current() == task_.get();
  // Check the fit before the old task goes: a refused request changes nothing.
  std::size_t total = image.code.size() + image.strings.size();
  if (params)
    for (std::size_t i = 0; i < std::min(params->size(), kMaxParameters); ++i)
      total += c_string((*params)[i]).size() + 1;
  if (total > kImageAreaSize) return RunStatus::TooLarge;

  mode_ = mode;
  if (inside) {
    // From the task itself (DO, the file menu): unwind to the task's base
    // and start the new image there, on an empty stack.
    install(image, params);
    throw RestartImage{};
  }
  task_.reset();  // unwinds a suspended old task
  install(image, params);
  pc_ = kNone;
  running_ = false;
  end_reason_ = EndReason::None;
  task_ = std::make_unique<pc::Fiber>([this] { task_body(); }, pc::Fiber::kDefaultStack, "kx runtime task");
  wake_reason_ = 0;
  task_->resume();
  return RunStatus::Started;
}

std::uint8_t Runtime::stop_request() {
  const std::uint8_t old = stop_state_;
  stop_state_ = std::uint8_t(stop_state_ | 2);
  return old;
}

bool Runtime::task_alive() const { return task_ && !task_->finished(); }

void Runtime::wake(std::int16_t reason) {
  if (!task_alive() || task_->running()) return;
  wake_reason_ = reason;
  task_->resume();
}

void Runtime::timer_tick() {
  if (!task_alive() || task_->running()) return;
  if (pending_ticks_ > 0 && --pending_ticks_ == 0) {
    wake(0);
    return;
  }
  if (event_countdown_ > 0 && --event_countdown_ == 0) wake(-1);
}

std::int16_t Runtime::yield(std::optional<std::int16_t> ticks, std::optional<bool> typing_wait) {
  if (!task_ || pc::Fiber::current() != task_.get())
    throw std::logic_error("runtime yield called outside its task");
  if (ticks) pending_ticks_ = *ticks;
  if (typing_wait) typing_wait_ = *typing_wait;
  event_countdown_ = own_.when_ti;
  // A dialogue that read keys is over for now: in queue mode the keyboard
  // hook must not keep taking the user's keys from the application.
  lib_->keys.reader_active = false;
  // Record files are closed whenever the task waits (see RecordFiles).  The
  // file operations ran with DOS free and nothing ran since, so DOS is
  // still free here; should it not be, the next wait closes them.
  if (files_->holding_handles() && !host_->dos_busy()) files_->close_handles();
  pc::Fiber::yield();
  return wake_reason_;
}

// ---- the task -------------------------------------------------------------------

void Runtime::task_body() {
  for (;;) {
    try {
      run_image();
      return;
    } catch (const RestartImage&) {
      // the new image is installed; go round with a fresh stack
    }
  }
}

void Runtime::run_image() {
  Pc pc = image_startup();
  reset_runtime(0);
  host_->set_clock_rate(1);
  // About a second before the first instruction; other wake-ups do not count.
  starting_ = true;
  for (std::int16_t r = yield(18); r != 0; r = yield()) {
  }
  starting_ = false;
  pc_ = pc;
  running_ = true;
  end_reason_ = EndReason::None;
  for (;;) {
    try {
      stop_state_ = 0;
      run_loop();
      break;
    } catch (const Abandon&) {
      // recovery point: continue with the program counter as it stands
    }
  }
  if (pc_ != kNone && end_reason_ == EndReason::None)
    end_reason_ = budget_ == 0 ? EndReason::Budget : EndReason::Stop;
  reset_runtime(1);
  running_ = false;
  idle_loop();
}

void Runtime::idle_loop() {
  for (;;) {
    if (stop_state_ == 1) {
      // The dialogue lists and reads files: not while the foreground is
      // inside DOS.
      wait_dos_free();
      host_->file_menu();
      stop_state_ = 0;
    } else if (stop_state_ != 0) {
      stop_state_ = std::uint8_t(stop_state_ | 1);
    }
    yield(0);
  }
}

// ---- start-up and reset -----------------------------------------------------------

Pc Runtime::image_startup() {
  strs_.fill(0);
  strs_used_ = 0;
  heap_top_ = heap_start_;
  const bool common = code_len_ > kFirstInstruction && code_[kFirstInstruction] == op::COMMON;
  int first_string = 0;
  if (common && carry_flag_) {
    const image::Counts keep = image::decode_counts(fetch(kFirstInstruction));
    const int n_keep = std::min<int>(keep.numbers, kUserNumbers);
    const int s_keep = std::min<int>(keep.strings, kStringSpill);
    std::size_t at = 0;
    for (int i = 0; i < s_keep; ++i) {
      std::string_view v;
      if (at < carry_.size()) {
        const char* p = carry_.data() + at;
        std::size_t len = strnlen(p, carry_.size() - at);
        v = std::string_view(p, len);
        at += len + 1;
      }
      store_string(1, i, v);
    }
    for (int n = 0; n < sv::slot(0); ++n) nums_[std::size_t(n)] = 0;
    for (int n = sv::slot(n_keep); n <= kNumericSpill; ++n) nums_[std::size_t(n)] = 0;
    first_string = s_keep;
  } else {
    nums_.fill(0);
  }
  auto param = [&](int i) -> std::optional<std::string_view> {
    std::uint16_t p = mem_.read16(pc::FarPtr{seg_, std::uint16_t(layout::param_table + 2 * i)});
    if (p == 0) return std::nullopt;
    if (p < layout::image_area || p >= layout::image_end) return std::string_view{};
    const char* s = reinterpret_cast<const char*>(data_ + p);
    return std::string_view(s, strnlen(s, layout::image_end - p));
  };
  if (auto p0 = param(0)) {
    sys_string_write(sv::PATH_S, *p0);
    for (int i = 1; i <= int(kProcedureArgs); ++i) {
      auto p = param(i);
      if (!p) break;
      store_string(1, first_string + i - 1, *p);
    }
  }
  carry_flag_ = false;
  return common ? kFirstAfterCommon : kFirstInstruction;
}

void Runtime::reset_runtime(int phase) {
  (void)phase;
  cur_attr_ = kResetAttribute;
  cond_ = cond::unset;
  events_.clear_tables();
  event_level_ = -1;
  typing_state_ = typing_resume_ = wait_marker_ = 0;
  hotkey_continue_ = true;
  hotkey_menu_ = mode_ != 0;
  windows_.fill(WindowRecord{});
  windows_[0] = full_screen_window();
  sys_reset();
  // Video segment from the BIOS's idea of the mode and page.
  host_->video_detect();
  const std::uint8_t mode = mem_.read8(pc::bda::at(pc::bda::video_mode));
  const std::uint8_t page = mem_.read8(pc::bda::at(pc::bda::active_page)) & 3;
  video_seg_ = mode == 7 ? 0xB000 : std::uint16_t(0xB800 + page * 0x100);
  set_number(sv::IF_SCRN, std::int16_t(video_seg_));
  set_number(sv::WE_SCRN, std::int16_t(video_seg_));
  set_number(sv::DI_SCRN, std::int16_t(video_seg_));
  screen_reset();
  services_reset();
  events_reset();
}

// ---- conversions -----------------------------------------------------------------

std::string number_to_text(std::int16_t v) {
  std::string s;
  unsigned m = v < 0 ? unsigned(-int(v)) : unsigned(v);
  do {
    s.insert(s.begin(), char('0' + m % 10));
    m /= 10;
  } while (m);
  if (v < 0) s.insert(s.begin(), '-');
  return s;
}

TextNumber text_to_number(std::string_view s) {
  TextNumber r;
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    neg = s[i] == '-';
    ++i;
  }
  std::uint16_t v = 0;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = std::uint16_t(v * 10 + unsigned(s[i] - '0'));
    ++i, ++digits;
  }
  if (digits == 0) return r;
  r.value = std::int16_t(neg ? std::uint16_t(0u - v) : v);
  r.used = int(i);
  return r;
}

}  // namespace kx::runtime
