#include "pc/headless.h"

#include <algorithm>
#include <cstring>

#include "pc/cp437.h"

namespace pc {

Headless::Headless(PcConfig cfg) : pc_(std::move(cfg)) {
  pc_.lpt1.sink = [this](uint8_t b) { printed_.push_back(char(b)); };
}

Headless::~Headless() = default;

void Headless::boot(Pc::BootFn fn) {
  pc_.set_boot(std::move(fn));
  pc_.power_on();
}

// --- keys -------------------------------------------------------------------

uint64_t Headless::stroke_time(double at) {
  uint64_t t = at < 0 ? std::max(next_key_, pc_.machine.now()) : seconds_to_cycles(at);
  next_key_ = std::max(next_key_, t + seconds_to_cycles(key_interval));
  return t;
}

double Headless::next_key_time() const { return cycles_to_seconds(std::max(next_key_, pc_.machine.now())); }

void Headless::queue(const std::vector<uint8_t>& bytes, uint64_t t) {
  for (uint8_t b : bytes) pc_.keyboard.queue(b, t);
}

void Headless::press(ScanKey k, double at) {
  std::vector<uint8_t> b;
  append_make(b, k);
  queue(b, stroke_time(at));
}

void Headless::release(ScanKey k, double at) {
  std::vector<uint8_t> b;
  append_break(b, k);
  queue(b, stroke_time(at));
}

bool Headless::press(std::string_view name, double at) {
  auto k = key_by_name(name);
  if (!k) return false;
  press(*k, at);
  return true;
}

bool Headless::release(std::string_view name, double at) {
  auto k = key_by_name(name);
  if (!k) return false;
  release(*k, at);
  return true;
}

bool Headless::key(std::string_view combo, double at) {
  auto keys = parse_combo(combo);
  if (!keys) return false;
  std::vector<uint8_t> down, up;
  for (ScanKey k : *keys) append_make(down, k);
  for (auto it = keys->rbegin(); it != keys->rend(); ++it) append_break(up, *it);
  uint64_t t = stroke_time(at);
  queue(down, t);
  queue(up, t + seconds_to_cycles(key_hold));
  return true;
}

bool Headless::type(std::string_view utf8, double at) {
  // Plan everything first so a bad character queues nothing.
  struct Planned {
    std::vector<uint8_t> down, up;
  };
  std::vector<Planned> plan;
  for (char32_t u : utf8_decode(utf8)) {
    Planned p;
    std::optional<CharStroke> s;
    if (u < 0x80) s = key_for_char(uint8_t(u));
    if (s) {
      if (s->ctrl) append_make(p.down, scan::kCtrl);
      if (s->shift) append_make(p.down, scan::kLShift);
      append_make(p.down, s->key);
      append_break(p.up, s->key);
      if (s->shift) append_break(p.up, scan::kLShift);
      if (s->ctrl) append_break(p.up, scan::kCtrl);
    } else {
      auto c = unicode_to_cp437(u);
      if (!c || *c == 0) return false;
      // Alt + the code on the keypad: the BIOS delivers it on Alt's release.
      append_make(p.down, scan::kAlt);
      std::string digits = std::to_string(*c);
      for (char d : digits) {
        append_make(p.down, keypad_digit(d - '0'));
        append_break(p.down, keypad_digit(d - '0'));
      }
      append_break(p.up, scan::kAlt);
    }
    plan.push_back(std::move(p));
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    uint64_t t = stroke_time(i == 0 ? at : -1);
    queue(plan[i].down, t);
    queue(plan[i].up, t + seconds_to_cycles(key_hold));
  }
  return true;
}

void Headless::scan_bytes(const std::vector<uint8_t>& bytes, double at) { queue(bytes, stroke_time(at)); }

// --- time -------------------------------------------------------------------

void Headless::run_until(double s) {
  uint64_t t = seconds_to_cycles(s);
  if (t > pc_.machine.now()) pc_.run_until(t);
}

void Headless::run_for(double s) { pc_.run_for(seconds_to_cycles(s)); }

bool Headless::run_until_text(std::string_view utf8, double timeout) {
  std::string needle;
  for (char32_t u : utf8_decode(utf8)) {
    auto c = unicode_to_cp437(u);
    if (!c) return false;  // cannot appear on this screen
    needle.push_back(char(*c));
  }
  uint64_t end = pc_.machine.now() + seconds_to_cycles(timeout);
  // Look every 10 ms of virtual time: fine enough for any human-paced
  // program, cheap enough to not matter.
  const uint64_t slice = kPitHz / 100;
  for (;;) {
    if (find_on_screen(needle)) return true;
    if (pc_.machine.now() >= end) return false;
    pc_.run_until(std::min(end, pc_.machine.now() + slice));
  }
}

// --- screen -----------------------------------------------------------------

bool Headless::text_mode() const { return bios::is_text_mode(pc_.machine.mem.read8(bda::at(bda::video_mode))); }

int Headless::columns() const {
  uint16_t c = pc_.machine.mem.read16(bda::at(bda::video_columns));
  return c == 40 ? 40 : 80;
}

FarPtr Headless::cell(int row, int col) const {
  uint8_t mode = pc_.machine.mem.read8(bda::at(bda::video_mode));
  const auto& crtc = mode == 7 ? pc_.video.mono() : pc_.video.colour();
  uint32_t start = uint32_t(crtc.start_address()) * 2;
  return {bios::video_segment(mode), uint16_t(start + uint32_t(row * columns() + col) * 2)};
}

uint8_t Headless::char_at(int row, int col) const {
  if (!text_mode() || row < 0 || row >= rows() || col < 0 || col >= columns()) return ' ';
  return pc_.machine.mem.read8(cell(row, col));
}

uint8_t Headless::attr_at(int row, int col) const {
  if (!text_mode() || row < 0 || row >= rows() || col < 0 || col >= columns()) return 0x07;
  return pc_.machine.mem.read8(cell(row, col) + 1);
}

std::string Headless::row(int r) const {
  std::string out;
  for (int c = 0; c < columns(); ++c) append_utf8(out, cp437_to_unicode(char_at(r, c)));
  return out;
}

std::vector<std::string> Headless::screen_lines() const {
  std::vector<std::string> lines;
  for (int r = 0; r < rows(); ++r) {
    int last = columns() - 1;
    while (last >= 0 && (char_at(r, last) == ' ' || char_at(r, last) == 0)) --last;
    std::string out;
    for (int c = 0; c <= last; ++c) append_utf8(out, cp437_to_unicode(char_at(r, c)));
    lines.push_back(std::move(out));
  }
  return lines;
}

std::string Headless::screen_text() const {
  std::string out;
  for (const auto& l : screen_lines()) {
    out += l;
    out += '\n';
  }
  return out;
}

bool Headless::find_on_screen(const std::string& needle) const {
  if (needle.empty()) return true;
  std::string line;
  for (int r = 0; r < rows(); ++r) {
    line.clear();
    for (int c = 0; c < columns(); ++c) line.push_back(char(char_at(r, c)));
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}

bool Headless::screen_contains(std::string_view utf8) const {
  std::string needle;
  for (char32_t u : utf8_decode(utf8)) {
    auto c = unicode_to_cp437(u);
    if (!c) return false;
    needle.push_back(char(*c));
  }
  return find_on_screen(needle);
}

Headless::Cursor Headless::cursor() const {
  uint8_t mode = pc_.machine.mem.read8(bda::at(bda::video_mode));
  const auto& crtc = mode == 7 ? pc_.video.mono() : pc_.video.colour();
  Cursor c;
  int off = int(crtc.cursor_address()) - int(crtc.start_address());
  int cols = columns();
  if (off < 0) off = 0;
  c.row = off / cols;
  c.col = off % cols;
  c.start = crtc.cursor_start() & 0x1F;
  c.end = crtc.cursor_end() & 0x1F;
  c.visible = crtc.cursor_visible() && c.row < rows() && text_mode();
  return c;
}

}  // namespace pc
