// The 8259A programmable interrupt controllers: a master at 0x20/0x21 with
// slaves cascaded on the inputs its ICW3 names (the AT layout: one slave at
// 0xA0/0xA1 on input 2; some machines add one at 0x7C/0x7D).  Resident
// programs really reprogram them (a new vector base through ICW2, special
// mask mode, rotating priority), so the model follows the chip: ICW1-ICW4,
// OCW1-OCW3, specific and non-specific EOI, IRR/ISR/IMR, edge triggering,
// fully nested priority with rotation, poll mode, automatic EOI.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace pc {

// The controllers' command ports (the data port is the next one up) and
// the end-of-interrupt commands written there.
inline constexpr uint16_t kMasterPicPort = 0x20, kSlavePicPort = 0xA0, kThirdPicPort = 0x7C;
inline constexpr uint16_t kMasterPicMaskPort = kMasterPicPort + 1, kSlavePicMaskPort = kSlavePicPort + 1,
                          kThirdPicMaskPort = kThirdPicPort + 1;
inline constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint8_t specific_eoi(int level) { return uint8_t(0x60 | (level & 7)); }

class Pic8259 {
 public:
  explicit Pic8259(uint8_t default_base = 0x08) : default_base_(default_base) { reset(); }
  // Power-on state: vector base as the BIOS leaves it, everything unmasked
  // (the BIOS then writes the mask it wants), no request, no service.
  void reset();

  // Port A0 = 0 is the command port (0x20), A0 = 1 the data port (0x21).
  uint8_t read(bool a0);
  void write(bool a0, uint8_t v);

  // The device side: an input line goes up or down.  Requests are edge
  // triggered: a rising edge latches the request bit in IRR.
  void set_line(int input, bool level);
  void pulse(int input) {
    // As the line going up and down again: a request on a rising edge.
    const uint8_t bit = uint8_t(1 << (input & 7));
    if (!(lines_ & bit) && !(irr_ & bit)) {
      irr_ |= bit;
      changed();
    }
    lines_ &= uint8_t(~bit);
  }

  // Highest-priority unmasked request that may interrupt what is in
  // service now, or -1.
  int pending() const {
    // Asked at every safe point; the answer only changes with the state.
    if (pending_gen_ != gen_) {
      pending_ = compute_pending();
      pending_gen_ = gen_;
    }
    return pending_;
  }
  // The acknowledge: moves the request to service, returns the input.
  int acknowledge(int input);
  uint8_t vector_for(int input) const { return uint8_t((icw2_ & 0xF8) | input); }

  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }
  uint8_t imr() const { return imr_; }
  uint8_t vector_base() const { return uint8_t(icw2_ & 0xF8); }
  uint8_t cascade_mask() const { return icw3_; }  // master: inputs with a slave
  uint8_t slave_id() const { return uint8_t(icw3_ & 7); }
  bool single() const { return icw1_ & 0x02; }
  bool special_mask() const { return smm_; }
  bool initialised() const { return init_step_ == 0; }
  // Nothing requested or in service, `input` open and its line low, no poll,
  // no automatic EOI or special mask mode: a request there is taken at once
  // and alone, and its end of interrupt leaves the controller as it was.
  bool quiet_for(int input) const {
    const uint8_t bit = uint8_t(1 << (input & 7));
    return init_step_ == 0 && !irr_ && !isr_ && !(imr_ & bit) && !(lines_ & bit) && !poll_ && !smm_ &&
           !(icw4_ & 0x02);
  }

  // Where the system side learns of changes, to skip work: `state` is
  // counted up with every change of state (and so of INT), `config` with
  // every write that can change the cascade wiring (ICW1, ICW3, reset).
  // Either may be null.
  void report_to(uint32_t* state, uint32_t* config) {
    state_sink_ = state;
    config_sink_ = config;
  }
  // Moves on with every change of state: pending() can only change with it.
  const uint32_t* state_changes() const { return &gen_; }

 private:
  int priority_of(int input) const { return (input - lowest_ - 1) & 7; }  // 0 = highest
  // The bits of v rotated so that bit p is the input of priority p (0 =
  // highest) when `first` is the highest-priority input: the lowest set bit
  // is then the highest-priority one.
  static uint8_t by_priority(uint8_t v, int first) { return uint8_t((v >> first) | (v << ((8 - first) & 7))); }
  int compute_pending() const;
  void changed() {
    ++gen_;
    if (state_sink_) ++*state_sink_;
  }
  void config_changed() {
    if (config_sink_) ++*config_sink_;
  }
  void eoi(int input);
  // The level a non-specific EOI ends, or -1.
  int highest_in_service_for_eoi() const;

  uint8_t default_base_;
  uint8_t irr_ = 0, isr_ = 0, imr_ = 0, lines_ = 0;
  uint8_t icw1_ = 0x11, icw2_ = 0x08, icw3_ = 0, icw4_ = 0x01;
  int init_step_ = 0;  // 0 = operational; 2, 3, 4 = waiting for that ICW
  int lowest_ = 7;     // the input with the lowest priority (rotation)
  bool read_isr_ = false;
  bool smm_ = false;
  bool poll_ = false;
  bool rotate_on_aeoi_ = false;
  uint32_t gen_ = 0;  // for the cached pending()
  uint32_t* state_sink_ = nullptr;
  uint32_t* config_sink_ = nullptr;
  mutable uint32_t pending_gen_ = ~0u;
  mutable int pending_ = -1;
};

// The controllers as the CPU sees them: INTR and the acknowledge cycle that
// yields a vector, resolving cascades through the master's ICW3.
class PicSystem : public InterruptController, public PortDevice {
 public:
  enum class Layout {
    at,        // master 0x20/0x21, slave 0xA0/0xA1 on input 2
    at_7c,     // as `at`, plus a controller at 0x7C/0x7D on input 1
    single,    // only the master
  };
  explicit PicSystem(Layout layout = Layout::at);
  // The controllers report their changes into this object.
  PicSystem(const PicSystem&) = delete;
  PicSystem& operator=(const PicSystem&) = delete;
  void attach(Machine& m);
  void reset();
  Layout layout() const { return layout_; }

  // Controllers: 0 master, 1 the one at 0xA0, 2 the one at 0x7C.
  Pic8259& controller(int i) { return pics_[size_t(i)]; }
  bool present(int i) const;

  // Hardware IRQ numbers in the AT sense: 0-7 master, 8-15 the 0xA0 slave.
  void raise(int irq) {
    // A master input without a slave (the timer's, every tick): one pulse.
    if (irq < 8 && !wiring_stale() && !((wiring_.mask >> irq) & 1)) {
      pics_[0].pulse(irq);
      sync_cascades();
      return;
    }
    set_line(irq, true), set_line(irq, false);
  }
  void set_line(int irq, bool level);
  // Raise an input of the 0x7C controller (where some hardware puts the
  // keyboard).
  void pulse_7c(int input) { pics_[2].pulse(input); }
  bool in_service(int irq) const;
  // The vector of IRQ `irq` when a request there would be delivered at once
  // and alone, and one end of interrupt for it leaves every controller as
  // it was (a master input without a slave, Pic8259::quiet_for, nothing at
  // the others); -1 otherwise.
  int quiet_vector(int irq) const;

  bool intr() const override;
  uint8_t inta() override;
  // INTR is the master's: it changes only with the master's state.
  const uint32_t* intr_changes() const override { return pics_[0].state_changes(); }

  uint8_t port_in(uint16_t port) override;
  void port_out(uint16_t port, uint8_t value) override;

 private:
  // The slave controller (index) cascaded on master input `input`, or -1.
  int slave_on(int input) const {
    refresh_wiring();
    return wiring_.slave[size_t(input & 7)];
  }
  // A slave's INT output is a line into the master.  Only the master inputs
  // with a slave are looked at, and only when a slave or the wiring has
  // changed since; `force` for a master line moved from the master's side.
  void sync_cascades(bool force = false) {
    if (!force && slave_changes_ == slaves_synced_ && !wiring_stale()) return;
    sync_changed();
  }
  // Copies every cascaded slave's INT to its master input.
  void sync_changed();
  bool wiring_stale() const { return wiring_.built_from != config_changes_; }
  // Rebuilds the map of cascaded inputs when an ICW changed it; true when
  // it did.
  bool refresh_wiring() const { return wiring_stale() && rebuild_wiring(); }
  bool rebuild_wiring() const;

  Layout layout_;
  std::array<Pic8259, 3> pics_{Pic8259(0x08), Pic8259(0x70), Pic8259(0x68)};
  // Counted up by the controllers (see Pic8259::report_to).
  uint32_t slave_changes_ = 0;
  uint32_t config_changes_ = 0;
  struct Wiring {
    uint32_t built_from = ~0u;  // config_changes_ when it was built
    uint8_t mask = 0;                               // master inputs with a slave
    std::array<int8_t, 8> slave{-1, -1, -1, -1, -1, -1, -1, -1};
  };
  mutable Wiring wiring_;
  // slave_changes_ when the slaves' INT was last copied to the master.
  uint32_t slaves_synced_ = ~0u;
};

}  // namespace pc
