// The event engine's tables, the event check and the matching of keys
// against the triggers.
#include <algorithm>
#include <cstring>

#include "keymap/us.h"
#include "runtime/events.h"

namespace kx::runtime {

namespace {
// A hit trigger's shift mask: the BIOS shift bits of the keys it holds in
// the low byte, with two marks of its own above them; the right-hand Ctrl
// and Alt (after E0) in the high byte, where the enhanced keyboard's state
// keeps them.
namespace hold {
inline constexpr std::uint16_t right_shift = keymap::shift::right_shift, left_shift = keymap::shift::left_shift,
                               ctrl = keymap::shift::ctrl, alt = keymap::shift::alt;
inline constexpr std::uint16_t shifts = right_shift | left_shift;
inline constexpr std::uint16_t states = shifts | ctrl | alt;  // what the shift state must equal
inline constexpr std::uint16_t either_shift = 0x10;           // SHIFT: one Shift key, either one
inline constexpr std::uint16_t any_state = 0x20;              // ANY: whatever the shift state
inline constexpr std::uint16_t right_ctrl = 0x400, right_alt = 0x800;
inline constexpr std::uint16_t right_keys = (right_ctrl | right_alt) >> 8;  // of the enhanced state
}  // namespace hold
// The marks that stand for them in the trigger's text.
inline constexpr std::uint8_t kEitherShiftMark = 0xFD, kAnyStateMark = 0xF9;
bool record_in_use(const ConditionRecord& r) { return r.window != 0 || r.str != 0; }
// The rectangle of a window record (not its cursor) in one word, so that
// a cached search is matched against the record in one compare.
std::uint64_t window_rect(const WindowRecord& w) {
  return std::uint64_t(std::uint16_t(w.rows_m1)) | std::uint64_t(std::uint16_t(w.cols_m1)) << 16 |
         std::uint64_t(std::uint16_t(w.left)) << 32 | std::uint64_t(std::uint16_t(w.top)) << 48;
}
}  // namespace

// ---- registrations ----------------------------------------------------------------------

void EventEngine::register_key(int entry, std::uint16_t str, std::int16_t mode, std::uint16_t action,
                               std::uint16_t id) {
  KeyTrigger k;
  note_string(str);
  k.str = str;
  k.mode = mode;
  k.action = action;
  k.id = id;
  if (mode == kModeHit) {
    // Raw scan codes: shift keys build the mask, the first other code is
    // the key (none: the shift keys alone).
    bool e0 = false;
    for (std::uint32_t p = str; p < layout::image_end && data_[p]; ++p) {
      const std::uint8_t c = data_[p];
      switch (c) {
        case keymap::scan::right_shift: k.shift_mask |= hold::right_shift; break;
        case keymap::scan::left_shift: k.shift_mask |= hold::left_shift; break;
        case keymap::scan::ctrl: k.shift_mask |= e0 ? hold::right_ctrl : hold::ctrl; break;
        case keymap::scan::alt: k.shift_mask |= e0 ? hold::right_alt : hold::alt; break;
        case kEitherShiftMark: k.shift_mask = std::uint16_t(k.shift_mask + (hold::either_shift | hold::shifts)); break;
        case kAnyStateMark: k.shift_mask = std::uint16_t(k.shift_mask + hold::any_state); break;
        case 0xE0: e0 = true; continue;
        default:
          if (c & 0x80) break;
          k.key = c;
          break;
      }
      e0 = false;
      if (k.key) break;
    }
  }
  keys_[std::size_t(entry)] = k;
}

void EventEngine::clear_wait() {
  keys_[0] = KeyTrigger{};
  conds_[0] = ConditionRecord{};
}

void EventEngine::add_trigger(std::uint16_t str, std::int16_t mode, std::uint16_t action, std::uint16_t id) {
  for (int i = 1; i < kKeyTriggers; ++i)
    if (keys_[std::size_t(i)].str == 0) {
      register_key(i, str, mode, action, id);
      return;
    }
}

void EventEngine::add_condition(const ConditionRecord& r) {
  for (int i = 1; i < kConditionRecords; ++i)
    if (!record_in_use(conds_[std::size_t(i)])) {
      note_string(r.str);
      conds_[std::size_t(i)] = r;
      return;
    }
}

void EventEngine::add_timer(std::int32_t period, std::uint16_t action, std::uint16_t id) {
  for (auto& t : timers_)
    if (t.counter <= 0) {
      t = TimerEntry{period, period, action, id};
      return;
    }
}

void EventEngine::set_action(std::uint16_t id, std::uint16_t action) {
  for (int i = 1; i < kConditionRecords; ++i) {
    ConditionRecord& c = conds_[std::size_t(i)];
    if (c.id == id && c.action == 0 && record_in_use(c)) c.action = action;
  }
  for (int i = 1; i < kKeyTriggers; ++i) {
    KeyTrigger& k = keys_[std::size_t(i)];
    if (k.str != 0 && k.id == id && k.action == 0) k.action = action;
  }
}

void EventEngine::when_use(std::uint16_t id, std::uint16_t action) {
  when_use_active_ = true;
  when_use_id_ = id;
  when_use_action_ = action;
}

void EventEngine::cancel(std::uint16_t id) {
  for (int i = 1; i < kConditionRecords; ++i)
    if (conds_[std::size_t(i)].id == id) conds_[std::size_t(i)] = ConditionRecord{};
  for (int i = 1; i < kKeyTriggers; ++i)
    if (keys_[std::size_t(i)].id == id) keys_[std::size_t(i)] = KeyTrigger{};
  for (auto& t : timers_)
    if (t.id == id) t = TimerEntry{};
  if (when_use_id_ == id) when_use_active_ = false;
}

void EventEngine::cancel_all() {
  when_use_active_ = false;
  for (int i = 1; i < kConditionRecords; ++i) conds_[std::size_t(i)] = ConditionRecord{};
  for (int i = 1; i < kKeyTriggers; ++i) keys_[std::size_t(i)] = KeyTrigger{};
  timers_.fill(TimerEntry{});
}

void EventEngine::clear_tables() {
  keys_.fill(KeyTrigger{});
  conds_.fill(ConditionRecord{});
  heap_refs_ = false;
}

void EventEngine::reset() {
  timers_.fill(TimerEntry{});
  when_use_active_ = false;
  kev_read_ = kev_write_ = 0;
  list_mode_ = ListMode::None;
  chars_len_ = scans_len_ = 0;
}

// ---- the string heap ------------------------------------------------------------------

void EventEngine::fix_heap_refs(std::uint16_t ptr, std::uint16_t d, std::uint16_t top) {
  auto moved = [&](std::uint16_t p) { return heap_moved_pointer(p, ptr, d, top); };
  for (auto& k : keys_) {
    const bool was_this = k.str == ptr;
    const bool shifted = k.str > ptr && k.str != 0xFFFF;
    k.str = moved(k.str);
    if (was_this)
      k.pos = 0;  // its string is being replaced: match again from the start
    else if (shifted && k.pos != 0)
      k.pos = std::uint16_t(k.pos - d);
  }
  for (auto& c : conds_) c.str = moved(c.str);
}

// ---- the event check ----------------------------------------------------------------------

EventEngine::ScreenView EventEngine::screen_view(EventProbe& probe) const {
  ScreenView v;
  v.seg = probe.search_segment();
  // Only a page in video memory is covered by its write count.
  const std::uint32_t page = std::uint32_t(v.seg) << 4;
  v.cacheable = page >= pc::kVideoMemoryStart && page + kScreenColumns * kScreenRows * 2 <= pc::kVideoMemoryEnd;
  v.video_generation = mem_.video_generation();
  v.windows = &probe.search_windows();
  return v;
}

bool EventEngine::last_pass_unchanged(const ScreenView& screen) const {
  const TextPass& t = text_pass_;
  return t.number != 0 && screen.cacheable && t.screen.seg == screen.seg &&
         t.screen.video_generation == screen.video_generation &&
         std::memcmp(t.windows.data(), screen.windows->data(), sizeof t.windows) == 0 &&
         (t.bytes.empty() || std::memcmp(data_ + t.lo, t.bytes.data(), t.bytes.size()) == 0);
}

bool EventEngine::condition_holds(int index, ConditionPass& pass, EventProbe& probe) {
  // The common case first, small enough to stay in the check's loop: a
  // text record the last check confirmed, nothing it read changed since.
  const ConditionRecord& r = conds_[std::size_t(index)];
  if (r.str != 0 && pass.reuse && !pass.screen_stale) {
    const ScreenSearch& c = searches_[std::size_t(index)];
    if (c.valid && c.pass == text_pass_.number && c.str == r.str && c.window == r.window) {
      searches_[std::size_t(index)].pass = pass.number;
      return c.holds;
    }
  }
  return condition_search(index, pass, probe);
}

bool EventEngine::condition_search(int index, ConditionPass& pass, EventProbe& probe) {
  const ConditionRecord& r = conds_[std::size_t(index)];
  if (r.str == 0) {
    pass.compared = true;
    pass.screen_stale = true;
    pass.reuse = false;
    return probe.comparison_holds(r.id);
  }
  if (r.window < 0 || r.window >= kWindows) return false;
  if (pass.screen_stale) {
    pass.screen = screen_view(probe);
    pass.screen_stale = false;
  }
  const ScreenView& screen = pass.screen;
  pass.searched = true;
  const WindowRecord& win = (*screen.windows)[std::size_t(r.window)];
  const std::uint64_t rect = window_rect(win);
  ScreenSearch* c = screen.cacheable ? &searches_[std::size_t(index)] : nullptr;
  // The text as image_text would read it, compared where it is stored.
  auto same_text = [&](const std::string& t) {
    if (r.str < layout::image_area || r.str >= layout::image_end) return t.empty();
    const std::size_t room = std::size_t(layout::image_end - r.str);
    const std::uint8_t* p = data_ + r.str;
    return t.size() <= room && std::memcmp(p, t.data(), t.size()) == 0 && (t.size() == room || p[t.size()] == 0);
  };
  if (c && c->valid && c->video_generation == screen.video_generation && c->seg == screen.seg && c->rect == rect &&
      same_text(c->text)) {
    c->pass = pass.number, c->str = r.str, c->window = r.window;
    return c->holds;
  }
  const std::string_view text = image_text(data_, r.str);
  const bool holds = window_text(mem_, screen.seg, win).find(text) != std::string::npos;
  if (c) {
    c->video_generation = screen.video_generation;
    c->seg = screen.seg;
    c->rect = rect;  // as the window record has it: the search clips
    c->text.assign(text);
    c->pass = pass.number, c->str = r.str, c->window = r.window;
    c->valid = true;
    c->holds = holds;
  }
  return holds;
}

void EventEngine::end_condition_pass(const ConditionPass& pass) {
  TextPass& t = text_pass_;
  // A comparison may have changed what the records before it read.
  if (pass.compared || !pass.screen.cacheable) {
    t.number = 0;
    return;
  }
  t.number = pass.number;
  t.conds = conds_;
  if (pass.reuse && !pass.searched) return;  // nothing it read has changed: only the stamps moved on
  t.screen = pass.screen;
  t.windows = *pass.screen.windows;
  std::uint32_t lo = layout::image_end, hi = 0;
  for (const ScreenSearch& c : searches_) {
    if (c.pass != pass.number || c.str < layout::image_area || c.str >= layout::image_end) continue;
    lo = std::min<std::uint32_t>(lo, c.str);
    hi = std::max<std::uint32_t>(hi, std::min<std::uint32_t>(c.str + std::uint32_t(c.text.size()) + 1, layout::image_end));
  }
  if (hi <= lo) {
    t.bytes.clear();
    return;
  }
  t.lo = std::uint16_t(lo);
  t.bytes.assign(data_ + lo, data_ + hi);
}

// Every check counts every timer and looks at every condition, so that no
// rule starves another: an action that comes due while another one starts
// waits for a later check.  Only one action starts per check: the trigger
// whose keys woke us, else a WHEN_USE whose flag is up, else the timer or
// condition that came due first (in table order, timers first, among those
// that came due at the same check).
std::optional<std::uint16_t> EventEngine::check(std::int16_t reason, EventProbe& probe) {
  if (++checks_ == 0) checks_ = 1;  // 0 means "not due"
  const std::uint32_t now = checks_;
  for (auto& t : timers_) {
    if (t.counter <= 0) continue;
    if (--t.counter == 0) {
      t.counter = t.period;
      if (!t.due) t.due = now;
    }
  }
  ConditionPass pass;
  pass.screen = screen_view(probe);
  pass.reuse = last_pass_unchanged(pass.screen);
  if (!pass.reuse || std::memcmp(text_pass_.conds.data(), conds_.data(), sizeof conds_) != 0) {
    pass.number = ++condition_passes_;  // from 1: 0 stamps nothing
    for (int i = 0; i < kConditionRecords; ++i) {
      ConditionRecord& r = conds_[std::size_t(i)];
      if (!record_in_use(r)) continue;
      if (condition_holds(i, pass, probe)) {
        if (r.state == cstate::armed) {
          r.state = cstate::fired;
          if (r.action && !r.due) r.due = now;
        } else if (r.state == cstate::waiting) {
          r.state = cstate::satisfied;
        }
      } else if (r.state == cstate::armed || r.state == cstate::fired) {
        r.state = cstate::armed;
      }
    }
    end_condition_pass(pass);
  }

  if (reason > 0 && reason <= kKeyTriggers) {
    const KeyTrigger& k = keys_[std::size_t(reason - 1)];
    if (k.str != 0 && k.action != 0) return k.action;
  }
  if (when_use_active_ && probe.use_flag_up()) return when_use_action_;
  std::uint32_t* first = nullptr;
  std::uint16_t action = 0;
  auto consider = [&](std::uint32_t& due, std::uint16_t act) {
    if (due && (!first || due < *first)) first = &due, action = act;
  };
  for (auto& t : timers_)
    if (t.counter > 0) consider(t.due, t.action);
  for (auto& r : conds_)
    if (record_in_use(r)) consider(r.due, r.action);
  if (!first) return std::nullopt;
  *first = 0;
  return action;
}

// ---- keys ------------------------------------------------------------------------------

void EventEngine::queue_key_event(int trigger, std::uint16_t key, std::uint8_t scan) {
  const int next = (kev_write_ + 1) % kKeyEventQueue;
  if (next == kev_read_) return;  // full: the event is dropped
  key_events_[std::size_t(kev_write_)] = KeyEvent{std::int16_t(trigger), key, scan};
  kev_write_ = next;
}

std::optional<KeyEvent> EventEngine::take_key_event() {
  while (kev_read_ != kev_write_) {
    const KeyEvent ke = key_events_[std::size_t(kev_read_)];
    kev_read_ = (kev_read_ + 1) % kKeyEventQueue;
    if (ke.trigger < 1 || ke.trigger > kKeyTriggers || !trigger_live(ke.trigger - 1)) continue;
    return ke;
  }
  return std::nullopt;
}

bool EventEngine::offer_hit(std::uint8_t scan, std::uint16_t shift, std::uint16_t ext, std::uint16_t key) {
  const std::uint16_t state = shift & hold::states;
  ext &= hold::right_keys;
  for (int i = 0; i < kKeyTriggers; ++i) {
    const KeyTrigger& k = keys_[std::size_t(i)];
    if (k.str == 0 || k.str == 0xFFFF || k.mode != kModeHit) continue;
    const std::uint16_t m = k.shift_mask;
    if (!(m & hold::any_state)) {
      std::uint16_t s = state;
      if ((m & hold::either_shift) && (s & hold::shifts))
        s = std::uint16_t((s & ~hold::shifts) | hold::either_shift | hold::shifts);
      if ((m & 0xFF) != s || ((m >> 8) & hold::right_keys) != ext) continue;
    }
    bool hit;
    if (k.key)
      hit = scan == k.key;
    else
      hit = (scan == keymap::scan::right_shift && (m & (hold::either_shift | hold::right_shift))) ||
            (scan == keymap::scan::left_shift && (m & (hold::either_shift | hold::left_shift))) ||
            (scan == keymap::scan::ctrl && (m & (hold::right_ctrl | hold::ctrl))) ||
            (scan == keymap::scan::alt && (m & (hold::right_alt | hold::alt)));
    if (!hit) continue;
    queue_key_event(i + 1, key, scan);
    return true;  // HIT triggers always swallow their key
  }
  return false;
}

bool EventEngine::offer_key(std::uint16_t key) {
  std::uint8_t c = std::uint8_t(key);
  const std::uint8_t sc = std::uint8_t(key >> 8);
  if (c == 0 || c == 0xE0) c = 0xFF;
  int fired = -1;
  for (int i = 0; i < kKeyTriggers; ++i) {
    KeyTrigger& k = keys_[std::size_t(i)];
    if (k.str == 0 || k.str == 0xFFFF || k.mode == kModeHit) continue;
    if (k.str >= layout::image_end) {
      k.pos = 0;
      continue;
    }
    const std::uint32_t start = k.str;
    std::uint32_t pos = k.pos ? k.pos : start;
    auto matches = [&](std::uint32_t p) {
      if (p + 1 >= layout::image_end) return false;
      return data_[p] == c && (c != 0xFF || data_[p + 1] == sc);
    };
    bool ok = matches(pos);
    if (!ok && pos != start) {
      pos = start;
      ok = matches(pos);
    }
    if (!ok) {
      k.pos = 0;
      continue;
    }
    pos += c == 0xFF ? 2 : 1;
    if (pos < layout::image_end && data_[pos] != 0) {
      k.pos = std::uint16_t(pos);
      continue;
    }
    k.pos = 0;
    if (fired < 0) fired = i;
  }
  if (fired < 0) return false;
  queue_key_event(fired + 1, key, 0);
  const std::int16_t mode = keys_[std::size_t(fired)].mode;
  return mode == kModeTrapped || mode == kModeHit;
}

void EventEngine::set_key_lists(ListMode mode, int chars_len, int scans_len) {
  list_mode_ = mode;
  chars_len_ = chars_len;
  scans_len_ = scans_len;
}

bool EventEngine::lists_consume(std::uint16_t key, std::string_view chars, std::string_view scans) const {
  if (list_mode_ == ListMode::None) return false;
  const std::uint8_t c = std::uint8_t(key);
  bool listed;
  if (c != 0 && c != 0xE0)
    listed = chars.substr(0, std::size_t(chars_len_)).find(char(c)) != std::string_view::npos;
  else
    listed = scans.substr(0, std::size_t(scans_len_)).find(char(key >> 8)) != std::string_view::npos;
  return list_mode_ == ListMode::Prevent ? !listed : listed;
}

}  // namespace kx::runtime
