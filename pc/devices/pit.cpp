#include "pc/devices/pit.h"

namespace pc {

void Pit8253::attach(Machine& m, std::function<void()> irq0) {
  m_ = &m;
  irq0_ = std::move(irq0);
  m.register_ports(kPitPort, 4, this);
  tick_slot_ = m.add_slot([](void* self) { static_cast<Pit8253*>(self)->tick(); }, this);
}

void Pit8253::reset() {
  if (m_) m_->disarm_slot(tick_slot_);
  chan_ = {};
  ticks_ = 0;
  chan_[0].loaded = true;
  chan_[0].start = m_ ? m_->now() : 0;
  chan_[1].loaded = true;  // DRAM refresh, never seen by software here
  chan_[1].reload = 18;
  chan_[1].mode = 2;
  schedule_tick();
}

void Pit8253::schedule_tick() {
  if (!m_) return;
  Channel& c = chan_[0];
  m_->arm_slot(tick_slot_, c.start + c.reload);
}

void Pit8253::tick() {
  ++ticks_;
  Channel& c = chan_[0];
  c.start = m_->now();
  if (c.next_reload) {
    c.reload = c.next_reload;
    c.next_reload = 0;
  }
  // Modes 2 and 3 reload by themselves; 0, 1, 4 and 5 fire once.
  bool periodic = c.mode == 2 || c.mode == 3;
  if (periodic) schedule_tick();
  if (irq0_) irq0_();
}

void Pit8253::pass_ticks(uint64_t n) {
  if (n == 0) return;
  Channel& c = chan_[0];
  ticks_ += n;
  c.start = m_->slot_time(tick_slot_) + (n - 1) * c.reload;
  schedule_tick();
}

uint16_t Pit8253::current_count(int ch) const {
  const Channel& c = chan_[size_t(ch)];
  if (!c.loaded || !m_) return 0;
  uint64_t elapsed = m_->now() - c.start;
  uint64_t r = c.reload;
  if (c.mode == 3) {
    // The square wave counts down by two, twice per period.
    uint64_t half = r / 2 ? r / 2 : 1;
    return uint16_t(r - 2 * (elapsed % half));
  }
  if (c.mode == 2) return uint16_t(r - elapsed % r);
  return uint16_t(elapsed >= r ? 0 : r - elapsed);
}

bool Pit8253::channel2_output(bool gate) const {
  const Channel& c = chan_[2];
  if (!m_) return true;
  // Mode 0 (the one used for delays): low from the control word until the
  // count has run out, N + 1 clocks after it was written.  The gate only
  // pauses the count; that pause is not modelled.
  if (c.mode == 0) return c.loaded && m_->now() - c.start > c.reload;
  if (!gate || !c.loaded) return true;
  uint64_t phase = (m_->now() - c.start) % c.reload;
  if (c.mode == 3) return phase < (c.reload + 1) / 2;
  if (c.mode == 2) return phase != c.reload - 1;  // one clock low per period
  return true;
}

void Pit8253::count_written(int ch, uint32_t value) {
  Channel& c = chan_[size_t(ch)];
  if (value == 0) value = 65536;
  bool restart = !c.loaded;
  if (restart) {
    c.reload = value;
    c.loaded = true;
    c.start = m_ ? m_->now() : 0;
  } else {
    // A new count while running takes effect at the end of this period.
    c.next_reload = value;
    if (ch != 0) {
      c.reload = value;
      c.next_reload = 0;
    }
  }
  if (ch == 0 && restart) schedule_tick();
  if (ch == 2 && on_channel2_change) on_channel2_change();
}

uint8_t Pit8253::port_in(uint16_t port) {
  int ch = port & 3;
  if (ch == 3) return 0xFF;  // the control register cannot be read on an 8253
  Channel& c = chan_[size_t(ch)];
  uint16_t v = c.latched ? c.latch : current_count(ch);
  uint8_t out;
  switch (c.access) {
    case 1: out = uint8_t(v); c.latched = false; break;
    case 2: out = uint8_t(v >> 8); c.latched = false; break;
    default:
      out = c.read_low_next ? uint8_t(v) : uint8_t(v >> 8);
      if (!c.read_low_next) c.latched = false;
      c.read_low_next = !c.read_low_next;
      break;
  }
  return out;
}

void Pit8253::port_out(uint16_t port, uint8_t value) {
  int ch = port & 3;
  if (ch == 3) {
    int sel = value >> 6;
    if (sel == 3) return;  // read-back exists only on the 8254
    Channel& c = chan_[size_t(sel)];
    int rw = (value >> 4) & 3;
    if (rw == 0) {  // counter latch
      if (!c.latched) {
        c.latch = current_count(sel);
        c.latched = true;
        c.read_low_next = true;
      }
      return;
    }
    c.access = uint8_t(rw);
    c.mode = uint8_t((value >> 1) & 7);
    if (c.mode >= 6) c.mode -= 4;
    c.low_next = c.read_low_next = true;
    c.latched = false;
    c.next_reload = 0;
    // A control word stops the counter until its count is written.
    c.loaded = false;
    if (sel == 0 && m_) m_->disarm_slot(tick_slot_);
    if (sel == 2 && on_channel2_change) on_channel2_change();
    return;
  }
  Channel& c = chan_[size_t(ch)];
  switch (c.access) {
    case 1: count_written(ch, value); break;
    case 2: count_written(ch, uint32_t(value) << 8); break;
    default:
      if (c.low_next) {
        c.partial = value;
        c.low_next = false;
      } else {
        c.low_next = true;
        count_written(ch, c.partial | (uint32_t(value) << 8));
      }
      break;
  }
}

}  // namespace pc
