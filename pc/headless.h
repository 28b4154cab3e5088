// The headless driver: a whole PC in fast time, driven from C++.  Tests,
// `kx pc --headless`, `kx run` and the end-to-end tests use it to boot a
// machine, type at virtual times, run for a while or until a text shows,
// and read back the screen, the cursor, the speaker and the printer.
//
//   pc::Headless h;
//   h.boot([](pc::Pc& p) { ...foreground program... });
//   h.type("dir\r");
//   if (!h.run_until_text("bytes free", 30)) ...;
//   std::string line = h.row(24);
//
// Times are virtual seconds since power-on.  A key queued without a time
// goes after everything queued so far (and not before now), one stroke
// every key_interval seconds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/keys.h"
#include "pc/pc.h"

namespace pc {

class Headless {
 public:
  explicit Headless(PcConfig cfg = {});
  ~Headless();
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  Pc& pc() { return pc_; }
  Machine& machine() { return pc_.machine; }
  Memory& mem() { return pc_.machine.mem; }

  // Sets the boot program and powers on (self test; the program starts on
  // the first run).
  void boot(Pc::BootFn fn);

  // --- keys ------------------------------------------------------------
  double key_interval = 0.02;  // seconds from one stroke to the next
  double key_hold = 0.005;     // seconds a stroked key stays down

  void press(ScanKey k, double at = -1);
  void release(ScanKey k, double at = -1);
  // By name; false (nothing queued) for an unknown name.
  bool press(std::string_view name, double at = -1);
  bool release(std::string_view name, double at = -1);
  // A combination ("ctrl+home", "alt+rshift", "f1"): pressed in order,
  // released in reverse.  False for an unknown name.
  bool key(std::string_view combo, double at = -1);
  // Text as typed on the US keyboard, Shift and Ctrl pressed around the
  // keys that need them; characters beyond it (CP437 glyphs given as UTF-8)
  // are typed as Alt + keypad digits.  False, with nothing queued, if a
  // character cannot be typed at all.
  bool type(std::string_view utf8, double at = -1);
  // Raw scan bytes at one time.
  void scan_bytes(const std::vector<uint8_t>& bytes, double at = -1);
  // Virtual time the next stroke without a time will take.
  double next_key_time() const;

  // --- time ------------------------------------------------------------
  double seconds() const { return cycles_to_seconds(pc_.machine.now()); }
  void run_for(double seconds);
  void run_until(double seconds);
  // Runs until the screen shows `utf8` on one row, at most timeout
  // seconds; false on time-out.
  bool run_until_text(std::string_view utf8, double timeout);

  // --- screen ------------------------------------------------------------
  int rows() const { return 25; }
  int columns() const;
  bool text_mode() const;
  uint8_t char_at(int row, int col) const;
  uint8_t attr_at(int row, int col) const;
  // A whole row as UTF-8 (CP437 glyphs), all columns.
  std::string row(int r) const;
  // All rows, trailing blanks removed from each.
  std::vector<std::string> screen_lines() const;
  // screen_lines() joined with newlines.
  std::string screen_text() const;
  bool screen_contains(std::string_view utf8) const;

  struct Cursor {
    int row = 0, col = 0;
    uint8_t start = 0, end = 0;  // scan lines
    bool visible = true;
  };
  Cursor cursor() const;

  // --- other output ------------------------------------------------------
  const std::vector<SpeakerEvent>& speaker_log() const { return pc_.speaker.log(); }
  // What the printer printed while it was on line (it starts off line, as
  // a port with nothing behind it).
  const std::string& printer_output() const { return printed_; }
  void set_printer_online(bool on) { pc_.lpt1.set_online(on); }

 private:
  uint64_t stroke_time(double at);
  void queue(const std::vector<uint8_t>& bytes, uint64_t t);
  FarPtr cell(int row, int col) const;
  bool find_on_screen(const std::string& cp437) const;

  Pc pc_;
  uint64_t next_key_ = 0;
  std::string printed_;
};

}  // namespace pc
