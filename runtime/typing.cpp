// The typing queue and the fast clock.
#include "runtime/typing.h"

#include <algorithm>

#include "runtime/runtime.h"

namespace kx::runtime {

namespace {
// The BIOS keyboard ring as the runtime appends to it.
constexpr std::uint16_t kRingStart = 0x1E, kRingEnd = 0x3E;

bool is_shift_code(std::uint8_t c) { return c == 0x1D || c == 0x2A || c == 0x36 || c == 0x38; }

std::uint16_t ring_next(std::uint16_t p) { return p + 2 >= kRingEnd ? kRingStart : std::uint16_t(p + 2); }
bool bios_empty(const pc::Memory& mem) {
  return mem.read16(pc::bda::at(pc::bda::kbd_head)) == mem.read16(pc::bda::at(pc::bda::kbd_tail));
}
bool bios_full(const pc::Memory& mem) {
  return ring_next(mem.read16(pc::bda::at(pc::bda::kbd_tail))) == mem.read16(pc::bda::at(pc::bda::kbd_head));
}
void bios_put(pc::Memory& mem, std::uint16_t w) {
  std::uint16_t tail = mem.read16(pc::bda::at(pc::bda::kbd_tail));
  if (tail < kRingStart || tail >= kRingEnd || (tail & 1)) tail = kRingStart;
  mem.write16(pc::bda::at(tail), w);
  mem.write16(pc::bda::at(pc::bda::kbd_tail), ring_next(tail));
}
}  // namespace

void TypingQueue::clear() {
  count_ = read_ = 0;
  release_pending_ = 0;
  wait_bios_empty_ = false;
  drained_ = false;
  auto_release_ = true;
}

void TypingQueue::fast_clock(bool on, std::int16_t clock_rate) {
  if (fast_ == on) return;
  fast_ = on;
  if (on ? clock_rate >= 1 : fast_by_rate_) {
    // The interrupt base calls us more often instead; the BIOS keeps its
    // ticks.  The scheduler still counts at the old pace: one step for as
    // many calls as the new period is shorter than _CLK_RAT.
    fast_by_rate_ = on;
    const int period = std::max(1, (clock_rate + 4) / 8);
    host_.set_clock_rate(on ? std::int16_t(period) : clock_rate);
    divider_ = on ? std::max(1, clock_rate / period) : 1;
  } else {
    fast_by_rate_ = false;
    const std::uint32_t divisor = on ? kFastDivisor : 0;  // 0 = 65,536
    machine_.out(0x43, 0x36);
    machine_.out(0x40, std::uint8_t(divisor));
    machine_.out(0x40, std::uint8_t(divisor >> 8));
    divider_ = on ? kFastFactor : 1;
  }
  divider_count_ = divider_;
}

TypingQueue::Offer TypingQueue::offer(const std::uint16_t* keys, int n, int pace, bool one_at_a_time,
                                      std::int16_t clock_rate) {
  if (one_at_a_time && (count_ > 0 || wait_bios_empty_)) return Offer::NoRoom;
  if (count_ + n > kTypingQueueSize) return Offer::NoRoom;
  const bool was_on = machine_.interrupts_enabled();
  machine_.cli();
  for (int i = 0; i < n; ++i) ring_[std::size_t((read_ + count_ + i) % kTypingQueueSize)] = keys[i];
  count_ += n;
  pace_ = std::max(pace, 0);
  pace_countdown_ = 1;
  drained_ = false;
  if (was_on) machine_.sti();
  if (!fast_) {
    fast_clock(true, clock_rate);
    feed(one_at_a_time);
  }
  return finished() ? Offer::Done : Offer::Accepted;
}

void TypingQueue::feed(bool one_at_a_time) {
  pc::Memory& mem = machine_.mem;
  if (wait_bios_empty_) {
    if (bios_empty(mem)) {
      wait_bios_empty_ = false;
      drained_ = true;
    }
    return;
  }
  if (count_ == 0 && release_pending_ == 0) return;
  int budget = kTypingQueueSize + 1;
  if (pace_ > 0) {
    if (--pace_countdown_ > 0) return;
    pace_countdown_ = pace_;
    budget = 1;
  }
  while (budget > 0 && (count_ > 0 || release_pending_)) {
    if (release_pending_) {
      if (!host_.feed_scan_code(release_pending_)) break;
      release_pending_ = 0;
      --budget;
      continue;
    }
    // A full buffer stops raw codes too: the BIOS handler would drop
    // their keys.
    if (bios_full(mem)) break;
    const std::uint16_t w = ring_[std::size_t(read_)];
    if ((w & 0xFF) == 0xFF) {
      const std::uint8_t code = std::uint8_t(w >> 8);
      bool fed = true;
      switch (code) {
        case 0xFD: fed = host_.feed_scan_code(0x2A); break;
        case 0xFC: fed = host_.feed_scan_code(0xAA); break;
        case 0xFB: auto_release_ = false; break;
        case 0xFA: auto_release_ = true; break;
        case 0xC6:
          mem.write8(pc::bda::at(pc::bda::shift_flags), mem.read8(pc::bda::at(pc::bda::shift_flags)) & 0xF0);
          mem.write8(pc::bda::at(pc::bda::shift_flags2), mem.read8(pc::bda::at(pc::bda::shift_flags2)) & 0xFC);
          break;
        default:
          fed = host_.feed_scan_code(code);
          if (fed && !(code & 0x80) && !is_shift_code(code) && auto_release_)
            release_pending_ = std::uint8_t(code | 0x80);
      }
      if (!fed) break;
    } else {
      bios_put(mem, w);
    }
    read_ = (read_ + 1) % kTypingQueueSize;
    --count_;
    --budget;
  }
  if (count_ == 0 && release_pending_ == 0) {
    if (one_at_a_time && !bios_empty(mem))
      wait_bios_empty_ = true;
    else
      drained_ = true;
  }
}

}  // namespace kx::runtime
