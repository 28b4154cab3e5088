// The PC speaker: on when port 0x61 bits 0 (timer gate) and 1 (speaker
// data) are both set and timer channel 2 runs a square wave; its pitch is
// the PIT input clock divided by channel 2's divisor.  Every change of what
// would be heard is recorded with its virtual time, so tests and headless
// runs can compare sound.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace pc {

struct SpeakerEvent {
  uint64_t at;       // virtual time in PIT cycles
  uint32_t divisor;  // channel 2 divisor while on (0 when off)
  bool on;
  double hz() const { return on && divisor ? double(kPitHz) / divisor : 0.0; }
  bool operator==(const SpeakerEvent&) const = default;
};

class Speaker {
 public:
  // At most this many changes are kept; later ones are counted in dropped().
  static constexpr size_t kMaxLog = 1 << 20;

  void update(uint64_t now, bool on, uint32_t divisor) {
    if (!on) divisor = 0;
    if (on == on_ && divisor == divisor_) return;
    on_ = on;
    divisor_ = divisor;
    if (log_.size() < kMaxLog)
      log_.push_back({now, divisor, on});
    else
      ++dropped_;
  }
  bool on() const { return on_; }
  uint32_t divisor() const { return divisor_; }
  const std::vector<SpeakerEvent>& log() const { return log_; }
  void clear_log() { log_.clear(), dropped_ = 0; }
  uint64_t dropped() const { return dropped_; }

 private:
  bool on_ = false;
  uint32_t divisor_ = 0;
  std::vector<SpeakerEvent> log_;
  uint64_t dropped_ = 0;
};

}  // namespace pc
