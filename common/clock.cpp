#include "common/clock.h"

#include "common/library.h"

namespace kx::common {

uint32_t clock_read(Library& lib) {
  // The BIOS clears its midnight flag when it reports it; put it back so
  // that DOS still sees the day change on its next clock read.
  pc::FarPtr flag = pc::bda::at(pc::bda::midnight_flag);
  uint16_t saved = lib.m.mem.read16(flag);
  pc::Regs r;
  r.ah = 0x00;
  lib.m.interrupt(0x1A, r);
  lib.m.mem.write16(flag, saved);
  Calendar& c = lib.calendar;
  if (r.al != c.last_midnight && r.al != 0) c.day_passed = 1;
  c.last_midnight = r.al;
  return (uint32_t(r.cx) << 16) | r.dx;
}

uint16_t date_update(Library& lib) {
  clock_read(lib);
  Calendar& c = lib.calendar;
  if (c.day_passed) {
    c.day_passed = 0;
    c.weekday = uint8_t(c.weekday >= 6 ? 0 : c.weekday + 1);
    ++c.day;
    int month = c.month >= 1 && c.month <= 12 ? c.month : 1;
    if (c.day > kMonthDays[month - 1]) {
      c.day = 1;
      ++c.month;
      if (c.month > 12) {
        c.month = 1;
        ++c.year;
      }
    }
  }
  return uint16_t((c.month << 8) | c.day);
}

int date_day(const Library& lib) { return lib.calendar.day; }
int date_month(const Library& lib) { return lib.calendar.month; }
int date_year(const Library& lib) { return lib.calendar.year; }

void date_set(Library& lib, int year, int month, int day, int weekday) {
  Calendar& c = lib.calendar;
  c.year = uint16_t(year);
  c.month = uint8_t(month);
  c.day = uint8_t(day);
  c.weekday = uint8_t(weekday);
}

void date_init_from_dos(Library& lib) {
  pc::Regs r;
  r.ah = 0x2A;
  lib.m.interrupt(0x21, r);
  date_set(lib, r.cx, r.dh, r.dl, r.al);
}

namespace {
void speaker_off(Library& lib) {
  uint8_t v = lib.m.in(kSystemControlPort);
  lib.m.out(kSystemControlPort, uint8_t(v & ~kSpeakerBits));
}
void queue_empty(SoundQueue& q) {
  q.notes.fill(SoundNote{});
  q.write = q.read = 0;
  q.playing = false;
}
}  // namespace

int sound(Library& lib, int pitch, int ticks) {
  if (pitch < 0 || ticks < 0) return -1;
  SoundQueue& q = lib.sounds;
  if (q.needs_init) {
    sound_init(lib);
    q.needs_init = false;
  }
  int next = (q.write + 1) % kSoundQueueSize;
  if (next == q.read) return 0;
  q.notes[next] = SoundNote{};
  q.notes[q.write] = SoundNote{uint16_t(ticks ? ticks : 1), uint16_t(kSoundDivisorPerPitch * pitch)};
  // Published last: the timer interrupt only looks up to the write position.
  q.write = next;
  return -1;
}

void sound_tick(Library& lib) {
  SoundQueue& q = lib.sounds;
  for (int guard = 0; guard <= kSoundQueueSize; ++guard) {
    SoundNote& n = q.notes[q.read];
    if (n.duration == 0) {
      if (!q.playing) return;
      speaker_off(lib);
      q.playing = false;
      if (q.read != q.write) q.read = (q.read + 1) % kSoundQueueSize;
      continue;
    }
    if (!q.playing) {
      q.playing = true;
      if (n.divisor != 0) {
        lib.m.out(kPitChannel2Port, uint8_t(n.divisor));
        lib.m.out(kPitChannel2Port, uint8_t(n.divisor >> 8));
        uint8_t v = lib.m.in(kSystemControlPort);
        lib.m.out(kSystemControlPort, uint8_t(v | kSpeakerBits));
      }
    }
    --n.duration;
    return;
  }
}

bool sound_quiet(const Library& lib) {
  const SoundQueue& q = lib.sounds;
  return !q.playing && q.notes[size_t(q.read)].duration == 0;
}

void sound_init(Library& lib) {
  bool was_on = lib.m.interrupts_enabled();
  lib.m.cli();
  lib.m.out(kPitCommandPort, kPitChannel2Mode3);
  lib.m.out(kPitChannel2Port, 0);
  lib.m.out(kPitChannel2Port, 0);
  queue_empty(lib.sounds);
  if (was_on) lib.m.sti();
}

void sound_stop(Library& lib) {
  speaker_off(lib);
  queue_empty(lib.sounds);
}

int sound_pending(const Library& lib) {
  const SoundQueue& q = lib.sounds;
  return (q.write - q.read + kSoundQueueSize) % kSoundQueueSize;
}

}  // namespace kx::common
