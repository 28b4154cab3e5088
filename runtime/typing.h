// The typing queue: the key words of TYPE and the raw codes of HIT on
// their way into the BIOS keyboard buffer (raw codes through the BIOS
// keyboard handler), paced by _DELAY, and the fast clock that feeds them:
// the timer runs eight times faster while keys are fed, and the scheduler
// counts only every eighth of those ticks (the divider).
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace kx::runtime {

class RuntimeHost;

inline constexpr int kTypingQueueSize = 85;
inline constexpr int kTypingChunk = 82;

// Fast clock: the timer runs eight times faster while keys are fed.
inline constexpr std::uint32_t kFastDivisor = 8192;
inline constexpr int kFastFactor = 8;

class TypingQueue {
 public:
  TypingQueue(pc::Machine& machine, RuntimeHost& host) : machine_(machine), host_(host) {}

  enum class Offer { Done, Accepted, NoRoom };
  // Queues n key words (low byte 0xFF: a raw code in the high byte) and
  // starts the fast clock.  pace: ticks between keys, 0 as fast as the
  // buffer takes them.  one_at_a_time (_WAIT_MT): a new string waits until
  // the last one has left the BIOS buffer too.  clock_rate: _CLK_RAT.
  Offer offer(const std::uint16_t* keys, int n, int pace, bool one_at_a_time, std::int16_t clock_rate);
  // One tick's worth of feeding.
  void feed(bool one_at_a_time);
  bool finished() const { return count_ == 0 && release_pending_ == 0 && !wait_bios_empty_; }
  // The queue has drained since the flag was last cleared.
  bool drained() const { return drained_; }
  void clear_drained() { drained_ = false; }
  // Drops queued typing (end of a procedure, UNHOOK).
  void clear();

  // The fast clock.  It stops the way it started, whatever clock_rate
  // (_CLK_RAT) says meanwhile.
  void fast_clock(bool on, std::int16_t clock_rate);
  bool fast() const { return fast_; }
  // The fast clock runs through the interrupt base's tick period: the BIOS
  // keeps its own ticks.
  bool fast_by_rate() const { return fast_by_rate_; }
  // One timer interrupt: true when it is one the scheduler counts.
  bool count_tick() { return --divider_count_ <= 0; }
  void restart_divider() { divider_count_ = divider_; }
  // Nothing to feed and the normal clock: a tick changes nothing here.
  bool quiet() const {
    return !fast_ && !fast_by_rate_ && divider_ == 1 && divider_count_ == 1 && count_ == 0 && release_pending_ == 0 &&
           !wait_bios_empty_;
  }

 private:
  pc::Machine& machine_;
  RuntimeHost& host_;
  std::array<std::uint16_t, kTypingQueueSize> ring_{};
  int read_ = 0, count_ = 0;
  int pace_ = 0, pace_countdown_ = 0;
  bool wait_bios_empty_ = false;  // the queue has gone; typing ends when the BIOS buffer has
  bool drained_ = false;          // signalled, not yet delivered to a waiting instruction
  bool auto_release_ = true;      // raw make codes get their release on the next feed
  std::uint8_t release_pending_ = 0;
  bool fast_ = false;             // PIT reprogrammed (or the interrupt base asked) for typing
  bool fast_by_rate_ = false;     // ... through the interrupt base's tick period
  int divider_ = 1, divider_count_ = 1;
};

}  // namespace kx::runtime
