// The 8253 programmable interval timer at ports 0x40-0x43, clocked by the
// machine's virtual clock (one PIT input cycle per clock unit).  Channel 0
// drives IRQ0: its divisor decides the tick rate (65,536 for the BIOS's
// 18.2 Hz, 8,192 for an 8x fast clock), each period one machine event.
// Channel 2 feeds the speaker: its divisor is the tone's frequency divider,
// its gate is bit 0 of port 0x61.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t kPitPort = 0x40;  // channel 0; channels 1, 2 and the control word follow
inline constexpr uint16_t kPitChannel2Port = kPitPort + 2, kPitControlPort = kPitPort + 3;
// Control word: channel 2, low then high byte, mode 3 (square wave), binary.
inline constexpr uint8_t kPitChannel2SquareWave = 0xB6;

class Pit8253 : public PortDevice {
 public:
  Pit8253() = default;
  // Registers the ports.  `irq0` is called on every channel-0 output edge.
  void attach(Machine& m, std::function<void()> irq0);
  // Power-on: channel 0 in mode 3 with divisor 65,536 (as the BIOS leaves
  // it), channel 2 unprogrammed.  Starts the channel-0 ticks.
  void reset();

  // Called whenever channel 2's divisor or mode changes (the speaker).
  std::function<void()> on_channel2_change;

  uint32_t divisor(int ch) const { return chan_[size_t(ch)].reload; }
  uint8_t mode(int ch) const { return chan_[size_t(ch)].mode; }
  // Channel 2 holds a count and runs a square wave (what makes a tone).
  bool channel2_tone() const {
    const Channel& c = chan_[2];
    return c.loaded && (c.mode == 3 || c.mode == 2);
  }
  // The level of channel 2's output now (port 0x61 bit 5).
  bool channel2_output(bool gate) const;
  // Channel 0 ticks so far (for tests and statistics).
  uint64_t ticks() const { return ticks_; }

  // For passing quiet ticks in bulk (Pc): the machine slot of channel 0's
  // next edge; the period while channel 0 repeats with no new count waiting
  // (0 otherwise); and n edges from the armed one on taken as if each had
  // fired (the count restarts at the last, the next is armed).
  int tick_slot() const { return tick_slot_; }
  uint64_t steady_period() const {
    const Channel& c = chan_[0];
    return c.loaded && c.next_reload == 0 && (c.mode == 2 || c.mode == 3) ? c.reload : 0;
  }
  void pass_ticks(uint64_t n);

  uint8_t port_in(uint16_t port) override;
  void port_out(uint16_t port, uint8_t value) override;

 private:
  struct Channel {
    uint8_t mode = 3;
    uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    bool low_next = true;
    bool read_low_next = true;
    uint16_t partial = 0;
    uint32_t reload = 65536;
    uint32_t next_reload = 0;  // a count written while running, from the next period
    bool loaded = false;
    bool latched = false;
    uint16_t latch = 0;
    uint64_t start = 0;
  };
  uint16_t current_count(int ch) const;
  void count_written(int ch, uint32_t value);
  void schedule_tick();
  void tick();

  Machine* m_ = nullptr;
  std::function<void()> irq0_;
  std::array<Channel, 3> chan_{};
  int tick_slot_ = -1;  // the machine's fixed slot for channel 0's next edge
  uint64_t ticks_ = 0;
};

}  // namespace pc
