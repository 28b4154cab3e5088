#include "pc/devices/keyboard.h"

#include <algorithm>

namespace pc {

void KeyboardController::attach(Machine& m) {
  m_ = &m;
  m.register_ports(kKeyboardDataPort, kKeyboardControllerPort - kKeyboardDataPort + 1, this);
}

void KeyboardController::reset() {
  if (waiting_ && m_) m_->cancel(event_);
  waiting_ = false;
  queue_.clear();
  latch_ = 0;
  full_ = false;
  last_latch_ = 0;
  port61_ = 0;
  ppi_mode_ = 0x99;
  substitute_.reset();
  output_buffer_write_ = false;
}

void KeyboardController::clear_queue() {
  if (waiting_ && m_) m_->cancel(event_);
  waiting_ = false;
  queue_.clear();
  full_ = false;
}

void KeyboardController::queue(uint8_t scan, uint64_t at) {
  if (!queue_.empty()) at = std::max(at, queue_.back().at);
  queue_.push_back({scan, at});
  if (!full_ && !waiting_) schedule_next(0);
}

void KeyboardController::schedule_next(uint64_t earliest) {
  if (queue_.empty() || waiting_ || !m_) return;
  uint64_t at = std::max({queue_.front().at, earliest, m_->now()});
  waiting_ = true;
  event_ = m_->schedule(at, [this] {
    waiting_ = false;
    try_latch();
  });
}

void KeyboardController::try_latch() {
  if (full_ || queue_.empty()) return;
  if (irq_in_service && irq_in_service()) {
    // The previous keystroke's handler has not sent its EOI yet.
    schedule_next(m_->now() + kKeyByteCycles);
    return;
  }
  latch_ = queue_.front().scan;
  queue_.pop_front();
  full_ = true;
  last_latch_ = m_->now();
  if (raise_irq) raise_irq();
}

void KeyboardController::consumed() {
  if (!full_) return;
  full_ = false;
  // The keyboard sends its next byte only once the controller's buffer is
  // free: one byte's transfer time after this read.
  schedule_next(m_ ? m_->now() + kKeyByteCycles : 0);
}

uint8_t KeyboardController::port_in(uint16_t port) {
  switch (port) {
    case kKeyboardDataPort:
      if (substitute_) return *substitute_;
      consumed();
      return latch_;
    case kSystemControlPort: {
      uint8_t v = port61_ & 0x0F;
      // Bit 4 toggles with every DRAM refresh (15 us), bit 5 is timer
      // channel 2's output: software times short delays with them.
      if (m_ && (m_->now() / 18) & 1) v |= 0x10;
      if (timer2_output && timer2_output()) v |= 0x20;
      return uint8_t(v | (port61_ & 0xC0));
    }
    case 0x62: return 0x00;
    case 0x63: return ppi_mode_;
    case kKeyboardControllerPort:
      // System flag and keyboard not inhibited; output buffer full while a
      // byte waits.
      return uint8_t(0x14 | ((full_ && !substitute_) ? 0x01 : 0x00));
    default: return 0xFF;
  }
}

void KeyboardController::port_out(uint16_t port, uint8_t value) {
  switch (port) {
    case kKeyboardDataPort:
      if (output_buffer_write_) {
        output_buffer_write_ = false;
        substitute_ = value;
        return;
      }
      // With the 8255's port A switched to output (mode bit 4 clear) a
      // write lands in the keyboard latch, as on the PC/XT board.
      if (!(ppi_mode_ & 0x10)) latch_ = value;
      return;  // keyboard commands are accepted and ignored
    case kSystemControlPort: {
      uint8_t old = port61_;
      port61_ = value;
      // Bit 7 rising: the XT acknowledge clears the keyboard shift register.
      // The latch reads 0 afterwards, as the cleared shift register does:
      // a key that a hook has acknowledged is not taken again by the
      // handler after it.
      if ((value & kKeyboardAcknowledge) && !(old & kKeyboardAcknowledge) && !substitute_) {
        consumed();
        latch_ = 0;
      }
      if (((old ^ value) & kSpeakerBits) && on_speaker_bits) on_speaker_bits();
      return;
    }
    case 0x63: ppi_mode_ = value; return;
    case kKeyboardControllerPort:
      // Any command ends a substitution; the others are accepted and ignored.
      substitute_.reset();
      output_buffer_write_ = value == kWriteOutputBuffer;
      return;
    default: return;
  }
}

}  // namespace pc
