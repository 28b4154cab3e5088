// The keyboard side of the system board: the data latch at port 0x60, the
// system control port 0x61 (speaker gate and data in bits 0-1, the PC/XT
// keyboard acknowledge in bit 7), the controller status at 0x64 and the
// 8255 mode register at 0x63.
//
// The front end queues scan bytes (set 1, make and break, 0xE0 prefixes)
// with the virtual time they were typed.  One byte at a time sits in the
// latch: the next is latched only after the previous one was read or
// acknowledged, its time has come, a byte's transmission time has passed
// and the keyboard IRQ is no longer in service, so a handler that reads
// port 0x60 several times always sees the same byte.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t kKeyboardDataPort = 0x60, kKeyboardControllerPort = 0x64;
// The system control port of the board's 8255: speaker bits, the XT's
// keyboard acknowledge.
inline constexpr uint16_t kSystemControlPort = 0x61;
inline constexpr uint8_t kSpeakerBits = 0x03;  // timer 2 gate, speaker data
inline constexpr uint8_t kKeyboardAcknowledge = 0x80;

// About one millisecond: the serial transfer of one byte from the keyboard.
inline constexpr uint64_t kKeyByteCycles = 1193;

class KeyboardController : public PortDevice {
 public:
  void attach(Machine& m);
  void reset();

  // Wiring set up by the board: raise the keyboard IRQ; is it in service.
  std::function<void()> raise_irq;
  std::function<bool()> irq_in_service;
  // Port 0x61 bits 0 or 1 changed.
  std::function<void()> on_speaker_bits;
  // Timer channel 2's output, read back in port 0x61 bit 5.
  std::function<bool()> timer2_output;

  // Queues a scan byte typed at virtual time `at` (earlier times count as
  // now; bytes keep their order).
  void queue(uint8_t scan, uint64_t at);
  size_t queued() const { return queue_.size(); }
  // Drops everything queued and the latch (front end reset).
  void clear_queue();

  // A substitute byte: while set, port 0x60 reads give it and reads and
  // acknowledges do not touch the real latch.  This is how a resident
  // program feeds a raw code to the BIOS keyboard handler: it writes the
  // controller command kWriteOutputBuffer to port 0x64 and the code to port
  // 0x60, calls the handler, and ends the substitution with the next
  // command to port 0x64 (kEnableKeyboard).
  static constexpr uint8_t kWriteOutputBuffer = 0xD2, kEnableKeyboard = 0xAE;
  void set_substitute(std::optional<uint8_t> code) { substitute_ = code; }
  std::optional<uint8_t> substitute() const { return substitute_; }

  uint8_t latch() const { return latch_; }
  bool full() const { return full_; }
  uint8_t port61() const { return port61_; }

  uint8_t port_in(uint16_t port) override;
  void port_out(uint16_t port, uint8_t value) override;

 private:
  struct Pending {
    uint8_t scan;
    uint64_t at;
  };
  void consumed();        // the latched byte was read or acknowledged
  void schedule_next(uint64_t earliest);
  void try_latch();

  Machine* m_ = nullptr;
  std::deque<Pending> queue_;
  uint8_t latch_ = 0;
  bool full_ = false;     // latched byte not yet read or acknowledged
  bool waiting_ = false;  // an event to latch the next byte is scheduled
  uint64_t event_ = 0;
  uint64_t last_latch_ = 0;
  uint8_t port61_ = 0;
  uint8_t ppi_mode_ = 0x99;
  std::optional<uint8_t> substitute_;
  bool output_buffer_write_ = false;  // kWriteOutputBuffer came: the next 0x60 write is the substitute
};

}  // namespace pc
