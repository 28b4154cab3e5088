#include "pc/devices/pic.h"

namespace pc {

void Pic8259::reset() {
  irr_ = isr_ = imr_ = lines_ = 0;
  icw1_ = 0x11;
  icw2_ = default_base_;
  icw3_ = 0;
  icw4_ = 0x01;
  init_step_ = 0;
  lowest_ = 7;
  read_isr_ = smm_ = poll_ = rotate_on_aeoi_ = false;
  changed();
  config_changed();
}

// A write that leaves the state as it was (a mask written back unchanged,
// an EOI with nothing in service, both at every timer tick) does not count
// as a change, so the cached pending() and the cascades stay as they are.
void Pic8259::write(bool a0, uint8_t v) {
  if (a0 && init_step_ == 0) {  // OCW1
    if (imr_ != v) {
      imr_ = v;
      changed();
    }
    return;
  }
  if (!a0 && !(v & 0x18) && ((v >> 5) == 1 || (v >> 5) == 3)) {  // non-specific and specific EOI
    const uint8_t before = isr_;
    eoi((v >> 5) == 1 ? -1 : v & 7);
    if (isr_ != before) changed();
    return;
  }
  changed();
  if (!a0) {
    if (v & 0x10) {  // ICW1 starts the initialisation sequence
      config_changed();
      icw1_ = v;
      imr_ = isr_ = irr_ = 0;
      lowest_ = 7;
      smm_ = read_isr_ = poll_ = false;
      if (!(v & 0x01)) icw4_ = 0;
      init_step_ = 2;
    } else if (v & 0x08) {  // OCW3
      if (v & 0x02) read_isr_ = v & 0x01;
      poll_ = v & 0x04;
      if (v & 0x40) smm_ = v & 0x20;
    } else {  // OCW2
      int level = v & 7;
      switch (v >> 5) {
        case 1: eoi(-1); break;                    // non-specific EOI
        case 3: eoi(level); break;                 // specific EOI
        case 5: {                                  // rotate on non-specific EOI
          int served = highest_in_service_for_eoi();
          if (served >= 0) {
            isr_ &= uint8_t(~(1 << served));
            lowest_ = served;
          }
          break;
        }
        case 7:  // rotate on specific EOI
          isr_ &= uint8_t(~(1 << level));
          lowest_ = level;
          break;
        case 6: lowest_ = level; break;  // set priority
        case 4: rotate_on_aeoi_ = true; break;
        case 0: rotate_on_aeoi_ = false; break;
        default: break;  // no operation
      }
    }
    return;
  }
  switch (init_step_) {
    case 2:
      icw2_ = v;
      init_step_ = single() ? ((icw1_ & 1) ? 4 : 0) : 3;
      break;
    case 3:
      config_changed();
      icw3_ = v;
      init_step_ = (icw1_ & 1) ? 4 : 0;
      break;
    case 4:
      icw4_ = v;
      init_step_ = 0;
      break;
    default: break;  // operational: OCW1, above
  }
}

uint8_t Pic8259::read(bool a0) {
  if (a0) return imr_;
  if (poll_) {
    changed();
    poll_ = false;
    int p = pending();
    if (p < 0) return 0;
    acknowledge(p);
    return uint8_t(0x80 | p);
  }
  return read_isr_ ? isr_ : irr_;
}

int Pic8259::highest_in_service_for_eoi() const {
  // In special mask mode a non-specific EOI passes over the levels masked
  // in the IMR: the handler that masked its own level ends it with a
  // specific EOI, and the level it let in is the one a plain EOI ends.
  uint8_t candidates = smm_ ? uint8_t(isr_ & ~imr_) : isr_;
  if (!candidates) return -1;
  const int first = (lowest_ + 1) & 7;
  return (first + __builtin_ctz(by_priority(candidates, first))) & 7;
}

void Pic8259::eoi(int input) {
  if (input < 0) input = highest_in_service_for_eoi();
  if (input >= 0) isr_ &= uint8_t(~(1 << input));
}

void Pic8259::set_line(int input, bool level) {
  uint8_t bit = uint8_t(1 << (input & 7));
  // Only a new request is a change of state: the line's level alone
  // decides nothing but the next edge.
  if (level && !(lines_ & bit) && !(irr_ & bit)) {  // rising edge
    irr_ |= bit;
    changed();
  }
  lines_ = level ? (lines_ | bit) : (lines_ & ~bit);
}

int Pic8259::compute_pending() const {
  if (init_step_ != 0) return -1;
  uint8_t req = irr_ & ~imr_;
  if (!req) return -1;
  const int first = (lowest_ + 1) & 7;
  if (smm_) {
    // Special mask mode: every unmasked level that is not itself in
    // service may interrupt, lower ones included.
    req &= ~isr_;
    if (!req) return -1;
    return (first + __builtin_ctz(by_priority(req, first))) & 7;
  }
  // Fully nested: a request must be of higher priority than everything in
  // service.  In special fully nested mode a cascade input may nest on
  // itself (a higher request from the same slave).
  const int p = __builtin_ctz(by_priority(req, first));
  const int in = (first + p) & 7;
  const uint8_t served_bits = by_priority(isr_, first);
  const int served = served_bits ? __builtin_ctz(served_bits) : 8;
  if (p < served) return in;
  if (p == served && (icw4_ & 0x10) && (icw3_ & (1 << in))) return in;
  return -1;
}

int Pic8259::acknowledge(int input) {
  changed();
  uint8_t bit = uint8_t(1 << input);
  irr_ &= uint8_t(~bit);
  if (icw4_ & 0x02) {  // automatic EOI
    if (rotate_on_aeoi_) lowest_ = input;
  } else {
    isr_ |= bit;
  }
  return input;
}

// ---------------------------------------------------------------------------

PicSystem::PicSystem(Layout layout) : layout_(layout) {
  pics_[0].report_to(nullptr, &config_changes_);
  pics_[1].report_to(&slave_changes_, &config_changes_);
  pics_[2].report_to(&slave_changes_, &config_changes_);
  reset();
}

bool PicSystem::present(int i) const {
  switch (i) {
    case 0: return true;
    case 1: return layout_ != Layout::single;
    case 2: return layout_ == Layout::at_7c;
    default: return false;
  }
}

void PicSystem::attach(Machine& m) {
  m.register_ports(kMasterPicPort, 2, this);
  if (present(1)) m.register_ports(kSlavePicPort, 2, this);
  if (present(2)) m.register_ports(kThirdPicPort, 2, this);
  m.set_interrupt_controller(this);
}

void PicSystem::reset() {
  for (auto& p : pics_) p.reset();
  // The state the BIOS leaves: master on 08, AT slave on 70 at input 2.
  if (layout_ != Layout::single) {
    pics_[0].write(false, 0x11);
    pics_[0].write(true, 0x08);
    pics_[0].write(true, layout_ == Layout::at_7c ? 0x06 : 0x04);
    pics_[0].write(true, 0x01);
    pics_[1].write(false, 0x11);
    pics_[1].write(true, 0x70);
    pics_[1].write(true, 0x02);
    pics_[1].write(true, 0x01);
    if (layout_ == Layout::at_7c) {
      pics_[2].write(false, 0x11);
      pics_[2].write(true, 0x68);
      pics_[2].write(true, 0x01);
      pics_[2].write(true, 0x01);
    }
  } else {
    pics_[0].write(false, 0x13);
    pics_[0].write(true, 0x08);
    pics_[0].write(true, 0x09);
  }
}

bool PicSystem::rebuild_wiring() const {
  Wiring& w = wiring_;
  w.built_from = config_changes_;
  w.mask = 0;
  w.slave.fill(-1);
  const Pic8259& m = pics_[0];
  if (m.single()) return true;
  for (int in = 0; in < 8; ++in) {
    if (!(m.cascade_mask() & (1 << in))) continue;
    for (int i = 1; i < 3; ++i) {
      if (present(i) && !pics_[size_t(i)].single() && pics_[size_t(i)].slave_id() == in) {
        w.slave[size_t(in)] = int8_t(i);
        w.mask = uint8_t(w.mask | (1 << in));
        break;
      }
    }
  }
  return true;
}

void PicSystem::set_line(int irq, bool level) {
  if (irq < 8) {
    pics_[0].set_line(irq, level);
    // A cascaded input's master line follows its slave, whatever was set
    // (when the wiring is stale, every cascaded input is redone anyway).
    sync_cascades((wiring_.mask >> irq) & 1);
    return;
  }
  if (present(1)) {
    pics_[1].set_line(irq - 8, level);
  }
  sync_cascades();
}

void PicSystem::sync_changed() {
  refresh_wiring();
  for (uint8_t left = wiring_.mask; left; left = uint8_t(left & (left - 1))) {
    int in = __builtin_ctz(left);
    size_t s = size_t(wiring_.slave[size_t(in)]);
    pics_[0].set_line(in, pics_[s].pending() >= 0);
  }
  slaves_synced_ = slave_changes_;
}

bool PicSystem::in_service(int irq) const {
  if (irq < 8) return pics_[0].isr() & (1 << irq);
  return present(1) && (pics_[1].isr() & (1 << (irq - 8)));
}

int PicSystem::quiet_vector(int irq) const {
  if (irq < 0 || irq >= 8 || slave_on(irq) >= 0 || !pics_[0].quiet_for(irq)) return -1;
  for (int i = 1; i < 3; ++i)
    if (present(i) && (pics_[size_t(i)].irr() || pics_[size_t(i)].isr())) return -1;
  return pics_[0].vector_for(irq);
}

bool PicSystem::intr() const { return pics_[0].pending() >= 0; }

uint8_t PicSystem::inta() {
  Pic8259& m = pics_[0];
  int in = m.pending();
  if (in < 0) return m.vector_for(7);  // spurious
  m.acknowledge(in);
  uint8_t vec = m.vector_for(in);
  if (int s = slave_on(in); s > 0) {
    Pic8259& sl = pics_[size_t(s)];
    int sin = sl.pending();
    vec = sin < 0 ? sl.vector_for(7) : sl.vector_for(sl.acknowledge(sin));
    // The slave drops INT during the acknowledge; a further request of its
    // own raises it again as a fresh edge.
    m.set_line(in, false);
    sync_cascades(true);
  } else {
    sync_cascades();
  }
  return vec;
}

uint8_t PicSystem::port_in(uint16_t port) {
  int i = port >= kSlavePicPort ? 1 : port >= kThirdPicPort ? 2 : 0;
  return pics_[size_t(i)].read(port & 1);
}

void PicSystem::port_out(uint16_t port, uint8_t value) {
  int i = port >= kSlavePicPort ? 1 : port >= kThirdPicPort ? 2 : 0;
  pics_[size_t(i)].write(port & 1, value);
  // An EOI or a mask change at a slave changes its INT output.
  sync_cascades();
}

}  // namespace pc
