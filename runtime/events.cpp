// The event instructions (WAIT, WHENEVER, EVERY, WHEN_USE, CANCEL), the
// start of an event action, and the scheduler that the resident timer
// routine runs at every tick.  The tables and the event check are the
// event engine's (events.h).
#include <algorithm>
#include <cstring>

#include "common/library.h"
#include "runtime/events.h"
#include "image/instruction.h"
#include "image/opcodes.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

namespace {
constexpr int kTicksPerSecond = 18;
constexpr std::int32_t kUnitTicks[4] = {1, 18, 1092, 65543};
constexpr std::uint8_t kBeepPitch = 5, kBeepTicks = 2;
}  // namespace

// ---- operands of the key and text forms -------------------------------------------

// KEYED, TRAPPED and HIT arrive as the constants -39..-41; the readings of
// the pseudo-variables give -1..-3 already.
std::int16_t Runtime::key_mode_of(std::int16_t v) const { return v < -38 ? std::int16_t(v + 38) : v; }

// The data-segment address of a string operand's value, so that a table
// entry can follow it (the heap keeps such pointers valid).  0: the value
// has no fixed place (a computed system string) and cannot be registered.
std::uint16_t Runtime::string_pointer(std::uint8_t k, std::uint16_t word, std::uint32_t& cur) {
  if (!(k & kind::variable)) {
    if (k & kind::indexed) eval_index(cur);
    if (word >= string_len_) return 0;
    return std::uint16_t(string_base_ + word);
  }
  const int n = resolve_string_var(k, word, cur);
  if (n < 0) return 0;
  string_of(n);  // an unassigned variable gets its empty value
  return strs_[std::size_t(n)];
}

// The numeric operand and the string of a key or text form (WAIT for keys
// or text, a WHENEVER on them), in either order.  The number's index is not
// evaluated; the string's is.
void Runtime::key_text_operands(const image::Pair& p, std::uint32_t& cur, std::int16_t& num, std::uint16_t& str) {
  if (p.second.numeric()) {
    str = string_pointer(p.first.kind, p.first.word, cur);
    num = eval_number(std::uint8_t(p.second.kind & ~kind::indexed), p.second.word, cur);
  } else {
    num = eval_number(std::uint8_t(p.first.kind & ~kind::indexed), p.first.word, cur);
    str = string_pointer(p.second.kind, p.second.word, cur);
  }
}

// ---- WAIT -----------------------------------------------------------------------------

// The yield of the key and text forms: the time limit on the first call,
// the running count when the wait resumes after an event.
std::int16_t Runtime::yield_wait(bool resuming) {
  if (resuming) return yield();
  const std::uint16_t limit = std::uint16_t(number(sv::TIMEOUT) * kTicksPerSecond);
  return yield(std::int16_t(limit));
}

Pc Runtime::op_wait(Pc pc, const std::uint8_t* ip) {
  display_pause();
  if (image::wait_timed(image::decode_kind(ip))) {
    // Time form: ticks or seconds.
    const image::WaitTime t = image::decode_wait_time(ip);
    set_number(sv::ERROR, 0);
    std::uint32_t cur = pc + image::kWaitTimeSize;
    const std::int32_t n = eval_number(t.count.kind, t.count.word, cur);
    const std::int32_t ticks = t.seconds ? n * kTicksPerSecond : n;
    if (ticks <= 0) {
      wait_marker_ = 0;
      return pc + image::kWaitTimeSize;
    }
    const std::int16_t r = wait_marker_ != 0 ? yield() : yield(std::int16_t(std::uint16_t(ticks)));
    wait_marker_ = std::uint16_t(r);
    event_pending_ = r;
    if (r != 0) return pc;
    display_close(std::uint16_t(number(sv::DISP_ON)));
    return pc + image::kWaitTimeSize;
  }

  // Key or text form: one numeric operand, one string.
  std::uint32_t cur = pc + image::kWaitTextSize;
  std::int16_t num;
  std::uint16_t str;
  key_text_operands(image::decode_pair(ip), cur, num, str);
  const std::int16_t mode = key_mode_of(num);
  set_number(sv::ERROR, 0);
  const bool resuming = wait_marker_ != 0;
  auto finish = [&](bool timed_out) {
    if (timed_out) set_number(sv::ERROR, 1);
    wait_marker_ = 0;
    event_pending_ = std::int16_t(-number(sv::ERROR));
    display_close(std::uint16_t(number(sv::DISP_ON)));
    return Pc(pc + image::kWaitTextSize);
  };

  if (mode < 0) {
    if (!resuming) {
      if (str == 0) return pc + image::kWaitTextSize;
      events_.set_wait_trigger(str, mode);
    }
    const std::int16_t r = yield_wait(resuming);
    if (r != 0 && r != 1) {
      wait_marker_ = std::uint16_t(r);
      event_pending_ = r;
      return pc;
    }
    events_.clear_wait();
    return finish(r == 0);
  }

  if (events_.wait_record().state == cstate::satisfied) {
    events_.clear_wait();
    return finish(false);
  }
  if (!resuming) {
    if (str == 0) return pc + image::kWaitTextSize;
    events_.set_wait_record(
        ConditionRecord{std::int16_t(std::min<int>(mode, kWindows - 1)), str, 0, 0, cstate::waiting});
  }
  const std::int16_t r = yield_wait(resuming);
  if (r != 0) {
    wait_marker_ = std::uint16_t(r);
    event_pending_ = r;
    return pc;
  }
  events_.clear_wait();
  return finish(true);
}

// ---- registrations ----------------------------------------------------------------------

// The COMPARE after a WHENEVER is not compared but registered.  Returns the
// address of the JUMP after it; the condition register is left so that the
// JUMP skips the body.
Pc Runtime::register_condition(Pc compare_pc, std::uint16_t action, std::uint16_t id) {
  const std::uint8_t* ip = fetch(compare_pc);
  if (*ip != op::COMPARE) return compare_pc;
  const image::Pair p = image::decode_pair(ip);
  std::uint32_t cur = compare_pc + image::kPairSize;
  cond_ = cond::unset;
  if (p.first.numeric() == p.second.numeric()) {
    // A numeric or string comparison: the record re-runs the COMPARE.
    for (const image::Operand& o : {p.first, p.second}) {
      if (!o.indexed()) continue;
      for (int depth = 0; depth < image::kMaxIndexChain; ++depth) {
        const image::Operand index = code_operand(cur);
        cur += kIndexOperandSize;
        if (!index.indexed()) break;
      }
    }
    events_.add_condition(ConditionRecord{1, 0, action, id, cstate::armed});
    return cur;
  }
  std::int16_t num;
  std::uint16_t str;
  key_text_operands(p, cur, num, str);
  if (str == 0) return cur;
  const std::int16_t mode = key_mode_of(num);
  if (mode >= 0)
    events_.add_condition(
        ConditionRecord{std::int16_t(std::min<int>(mode, kWindows - 1)), str, action, id, cstate::armed});
  else
    events_.add_trigger(str, mode, action, id);
  return cur;
}

Pc Runtime::op_whenever(Pc pc, const std::uint8_t* ip) {
  const std::uint8_t f = image::decode_kind(ip);
  if (image::whenever::every(f)) {
    // EVERY: a timer counted in event checks.
    const image::Every e = image::decode_every(ip);
    std::uint32_t cur = pc + image::kEverySize;
    const std::int32_t n = eval_number(e.count.kind, e.count.word, cur);
    std::int32_t period = n * kUnitTicks[std::min<int>(e.unit, 3)];
    if (own_.when_ti != 0) period = period / own_.when_ti + 1;
    if (period > 0) events_.add_timer(period, std::uint16_t(cur + image::kFlagAddrSize), std::uint16_t(pc));
    return cur;  // the JUMP over the body
  }
  if (f == image::whenever::wait_until) {
    // WAIT UNTIL: record 0 watches the comparison; the COMPARE and its
    // JUMP then run as usual.
    set_number(sv::ERROR, 0);
    display_pause();
    if (events_.wait_record().state == cstate::satisfied) {
      events_.clear_wait();
      wait_marker_ = 0;
      display_close(std::uint16_t(number(sv::DISP_ON)));
      return pc + image::kWheneverSize;
    }
    const bool resuming = wait_marker_ != 0;
    if (!resuming) events_.set_wait_record(ConditionRecord{1, 0, 0, std::uint16_t(pc), cstate::waiting});
    const std::int16_t r = yield_wait(resuming);
    if (r != 0) {
      wait_marker_ = std::uint16_t(r);
      event_pending_ = r;
      return pc;
    }
    events_.clear_wait();
    wait_marker_ = 0;
    set_number(sv::ERROR, 1);
    event_pending_ = -1;
    display_close(std::uint16_t(number(sv::DISP_ON)));
    return pc + image::kWheneverSize;
  }
  // Kind 0: register the COMPARE that follows; its JUMP skips the body.
  const Pc jump = register_condition(pc + image::kWheneverSize, 0, std::uint16_t(pc));
  // The action starts after the JUMP; fix up the entry just made.
  events_.set_action(std::uint16_t(pc), std::uint16_t(jump + image::kFlagAddrSize));
  cond_ = cond::unset;
  return jump;
}

Pc Runtime::op_when_use(Pc pc, const std::uint8_t* ip) {
  (void)ip;
  // The action starts after the JUMP that follows.
  events_.when_use(std::uint16_t(pc), std::uint16_t(pc + image::kKindSize + image::kFlagAddrSize));
  return pc + image::kKindSize;
}

Pc Runtime::op_cancel(Pc pc, const std::uint8_t* ip) {
  const image::FlagAddr c = image::decode_flag_addr(ip);
  if (c.flags == kCancelAll)
    events_.cancel_all();
  else
    events_.cancel(c.address);
  return pc + image::kFlagAddrSize;
}

void Runtime::events_reset() {
  events_.reset();
  sched_.menu_armed = false;
  sched_.dialogue_keys = false;
  sched_.installing = false;
}

// ---- the event check ----------------------------------------------------------------------

Pc Runtime::start_action(Pc pc, std::uint16_t action) {
  const std::int16_t depth = nums_[sv::slot(sv::STACK)];
  if (depth > kMaxDepthForAction || depth < 0) {
    common::sound(*lib_, kBeepPitch, kBeepTicks);
    return pc;
  }
  push(std::uint16_t(pc));
  push(std::uint16_t(pending_ticks_));
  push(typing_state_);
  push(typing_resume_);
  push(wait_marker_);
  typing_state_ = typing_resume_ = wait_marker_ = 0;
  ++event_level_;
  if (std::size_t(event_level_) < frame_base_.size()) frame_base_[std::size_t(event_level_)] = depth;
  return action;
}

// The condition holds when the JUMP after the registered COMPARE would not
// jump.
bool Runtime::comparison_holds(std::uint16_t id) {
  const std::uint16_t saved = cond_;
  const Pc cmp = Pc(id) + image::kWheneverSize;
  const Pc jump = op_compare(cmp, fetch(cmp));
  const std::uint8_t* j = fetch(jump);
  const bool holds = *j == op::JUMP && !(image::decode_flag_addr(j).flags & cond_);
  cond_ = saved;
  return holds;
}

std::uint16_t Runtime::search_segment() { return std::uint16_t(number(sv::WE_SCRN)); }

bool Runtime::use_flag_up() {
  const pc::FarPtr h = machine_.get_vector(std::uint8_t(base_vector_ + 13));
  return h.seg != 0 && mem_.read8(h - 1) != 0;
}

Pc Runtime::event_check(Pc pc) {
  if (pc == kNone) return pc;
  const std::optional<std::uint16_t> action = events_.check(event_pending_, *this);
  return action ? start_action(pc, *action) : pc;
}

// ---- the scheduler ------------------------------------------------------------------------

// UNHOOK: the resident program takes itself out; the procedure goes on
// until its next yield, after which nothing switches into it again.
Pc Runtime::op_unhook(Pc pc) {
  disconnect();
  // Nothing feeds keys any more: the timer must not stay at the fast rate.
  typing_clear();
  fast_clock(false);
  set_number(sv::ERROR, host_->unhook() ? 0 : 1);
  return pc + image::kKindSize;
}

bool Runtime::task_busy() const { return task_ && task_->running(); }

void Runtime::scheduler_wake(std::int16_t reason, bool& woken) {
  woken = true;
  wake(reason);
}

void Runtime::cursor_flip_step() {
  if (own_.flip_ti < 0) return;
  Scheduler& e = sched_;
  if (++e.flip_count <= own_.flip_ti) return;
  e.flip_count = 0;
  const int last = mem_.read8(pc::bda::at(pc::bda::video_mode)) == 7 ? 13 : 7;
  e.flip_line += e.flip_dir;
  if (e.flip_line <= 0) e.flip_line = 0, e.flip_dir = 1;
  if (e.flip_line >= last) e.flip_line = last, e.flip_dir = -1;
  // The first line moves; the last stays at the cell's bottom so that the
  // cursor never turns inside out whatever shape the application set.
  const std::uint16_t crtc = mem_.read16(pc::bda::at(pc::bda::crtc_port));
  machine_.out(crtc, 0x0A);
  machine_.out(std::uint16_t(crtc + 1), std::uint8_t(e.flip_line));
  machine_.out(crtc, 0x0B);
  machine_.out(std::uint16_t(crtc + 1), std::uint8_t(last));
}

bool Runtime::timer_interrupt() {
  Scheduler& e = sched_;
  const bool scheduler_step = typing_.count_tick();
  bool skip = false;
  if (lib_->settings.flags & 0x100) {
    pc::Regs r;
    r.ah = 0xFE;
    machine_.interrupt(std::uint8_t(base_vector_ + 15), r);
    skip = r.al != 0;
  }
  if (!skip && task_alive() && !task_->running() && !e.installing) {
    // Further ticks may arrive while the task runs.
    const std::uint8_t mask = machine_.in(0x21);
    if (mask & 1) machine_.out(0x21, std::uint8_t(mask & ~1));
    bool woken = false;
    typing_.feed(own_.wait_mt != 0);
    if (typing_wait_ && (typing_.drained() || typing_.finished())) {
      typing_.clear_drained();
      typing_wait_ = false;
      scheduler_wake(kWakeDrained, woken);
    }
    if (hotkey_continue_) {
      const std::uint16_t sh = mem_.read8(pc::bda::at(pc::bda::shift_flags)) & 0x0F;
      if (sh == e.continue_tracker) {
        if (sh != 0) {
          e.continue_tracker = 0;
        } else {
          e.continue_tracker = kContinueKeys;
          scheduler_wake(kWakeTime, woken);
        }
      }
    }
    if (const std::optional<KeyEvent> next = events_.take_key_event()) {
      const KeyEvent& ke = *next;
      const std::uint8_t c = std::uint8_t(ke.key), s = std::uint8_t(ke.key >> 8);
      if (c != 0 && c != 0xE0)
        last_key_.assign(1, char(c));
      else
        last_key_ = std::string("\xFF") + char(s);
      own_.last_sc = ke.scan;
      scheduler_wake(ke.trigger, woken);
    }
    if (scheduler_step && task_alive()) {
      cursor_flip_step();
      if (pending_ticks_ != 0) {
        pending_ticks_ = std::int16_t(std::uint16_t(pending_ticks_) - 1);
        if (pending_ticks_ == 0) scheduler_wake(kWakeTime, woken);
      }
      if (event_countdown_ > 0 && --event_countdown_ == 0) scheduler_wake(kWakeInterval, woken);
    }
  }
  if (!scheduler_step) return !typing_.fast_by_rate();
  typing_.restart_divider();
  if (typing_.fast() && typing_.finished()) fast_clock(false);
  common::sound_tick(*lib_);
  return false;
}

// The ticks timer_interrupt would only count: what it checks, in its
// order, must each be at rest, and the countdowns stop the run one tick
// before the first that wakes the task or flips the cursor.
std::uint64_t Runtime::timer_quiet(std::uint64_t limit) const {
  if ((lib_->settings.flags & 0x100) || !typing_.quiet() || !common::sound_quiet(*lib_)) return 0;
  if (!task_alive() || task_->running() || sched_.installing) return limit;
  if (typing_wait_ || events_.key_events_queued()) return 0;
  // The continue keys move on only when the shift state is the one looked for.
  if (hotkey_continue_ && (mem_.read8(pc::bda::at(pc::bda::shift_flags)) & 0x0F) == sched_.continue_tracker) return 0;
  auto before = [&limit](std::int64_t ticks_to_event) {
    limit = std::min<std::uint64_t>(limit, std::uint64_t(std::max<std::int64_t>(ticks_to_event - 1, 0)));
  };
  if (own_.flip_ti >= 0) before(std::int64_t(own_.flip_ti) - sched_.flip_count + 1);
  if (pending_ticks_ != 0) before(std::uint16_t(pending_ticks_));
  if (event_countdown_ > 0) before(event_countdown_);
  return limit;
}

void Runtime::timer_skip(std::uint64_t n) {
  if (!task_alive() || task_->running() || sched_.installing) return;
  if (own_.flip_ti >= 0) sched_.flip_count += int(n);
  if (pending_ticks_ != 0) pending_ticks_ = std::int16_t(std::uint16_t(pending_ticks_) - n);
  if (event_countdown_ > 0) event_countdown_ = std::int16_t(event_countdown_ - std::int64_t(n));
}

}  // namespace kx::runtime
