#include "host/terminal_pc.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "host/keydecode.h"
#include "host/wav.h"
#include "pc/bios/bios.h"
#include "pc/pc.h"

namespace kx::host {

void read_screen(const pc::Pc& p, ScreenModel& m) {
  const pc::Memory& mem = p.machine.mem;
  uint8_t mode = mem.read8(pc::bda::at(pc::bda::video_mode));
  m.mode = mode;
  m.text = pc::bios::is_text_mode(mode);
  m.mono = mode == 7;
  m.columns = mem.read16(pc::bda::at(pc::bda::video_columns)) == 40 ? 40 : kScreenColumns;
  const auto& crtc = m.mono ? p.video.mono() : p.video.colour();
  m.blink = ((m.mono ? p.video.mono_control() : p.video.mode_control()) & 0x20) != 0;
  uint16_t seg = pc::bios::video_segment(mode);
  uint32_t start = uint32_t(crtc.start_address()) * 2;
  m.cells.fill(0x0720);
  if (m.text) {
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < m.columns; ++c)
        m.at(r, c) = mem.read16(pc::FarPtr{seg, uint16_t(start + uint32_t(r * m.columns + c) * 2)});
  }
  int off = int(crtc.cursor_address()) - int(crtc.start_address());
  m.cursor_visible = crtc.cursor_visible() && off >= 0;
  // A character cell is 8 scan lines high on the colour adapter, 14 on the
  // monochrome one; a cursor over half of it or more is a block.
  m.cell_lines = m.mono ? 14 : 8;
  m.cursor_first = crtc.cursor_start() & 0x1F;
  m.cursor_last = crtc.cursor_end() & 0x1F;
  m.cursor_block = m.cursor_last >= m.cursor_first && (m.cursor_last - m.cursor_first + 1) * 2 >= m.cell_lines;
  if (off < 0) off = 0;
  m.cursor_row = off / m.columns;
  m.cursor_col = off % m.columns;
}

bool write_pc_wav(const pc::Pc& p, const std::string& path, std::string& error) {
  std::vector<SpeakerChange> changes;
  for (const auto& e : p.speaker.log()) {
    double hz = e.hz();
    changes.push_back({e.at, hz > 0 ? uint32_t(hz + 0.5) : 0});
  }
  return write_speaker_wav(path, changes, p.machine.now(), error);
}

namespace {

class MachineTerminalPc : public TerminalPc {
 public:
  MachineTerminalPc(pc::Pc& p, ResidentFn resident) : pc_(p), resident_(std::move(resident)) {}

  uint64_t now() const override { return pc_.machine.now(); }
  uint64_t next_event_time() const override { return pc_.machine.next_event_time(); }
  void run_until(uint64_t cycles) override { pc_.run_until(cycles); }
  bool finished() const override { return pc_.powered() && pc_.machine.program_depth() == 0 && booted_; }
  void key_bytes(const std::vector<uint8_t>& scan, const std::vector<size_t>& holds) override {
    uint64_t at = pc_.machine.now();
    for (size_t i = 0; i < scan.size(); ++i) {
      if (std::find(holds.begin(), holds.end(), i) != holds.end()) at += pc::seconds_to_cycles(kHoldSeconds);
      pc_.keyboard.queue(scan[i], at);
    }
  }
  void snapshot(ScreenModel& m) const override {
    read_screen(pc_, m);
    // The boot program is on the stack once the machine has run at all.
    if (pc_.machine.program_depth() > 0) booted_ = true;
  }
  void status(StatusInfo& s) const override {
    if (resident_) s.resident = resident_();
    const auto& log = pc_.speaker.log();
    if (!log.empty()) {
      double hz = log.back().hz();
      s.note = hz > 0 ? fmt::format("{:.0f} Hz", hz) : "off";
    }
  }
  bool write_wav(const std::string& path, std::string& error) const override {
    return write_pc_wav(pc_, path, error);
  }

 private:
  pc::Pc& pc_;
  ResidentFn resident_;
  mutable bool booted_ = false;
};

}  // namespace

int run_terminal(pc::Pc& p, const TerminalOptions& opt, ResidentFn resident) {
  if (!p.powered()) p.power_on();
  MachineTerminalPc tp(p, std::move(resident));
  return run_terminal(tp, opt);
}

}  // namespace kx::host
