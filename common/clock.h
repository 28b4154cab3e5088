// Time of day from the BIOS tick count, a software calendar that advances on
// the BIOS midnight indication (so it can be read where DOS must not be
// called), and notes played from a queue on the speaker, one timer tick at a
// time.
#pragma once

#include <array>
#include <cstdint>

namespace kx::common {

class Library;

inline constexpr int kSoundQueueSize = 40;  // holds at most 39 notes
inline constexpr uint16_t kSoundDivisorPerPitch = 56;
inline constexpr uint16_t kPitCommandPort = 0x43;
inline constexpr uint16_t kPitChannel2Port = 0x42;
inline constexpr uint8_t kPitChannel2Mode3 = 0xB6;
inline constexpr uint16_t kSystemControlPort = 0x61;
inline constexpr uint8_t kSpeakerBits = 0x03;  // gate channel 2, speaker data
inline constexpr uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct Calendar {
  uint16_t year = 1980;
  uint8_t day = 1;
  uint8_t month = 1;
  uint8_t weekday = 2;
  uint8_t last_midnight = 0;
  uint8_t day_passed = 0;
};

struct SoundNote {
  uint16_t duration = 0;  // ticks still to sound
  uint16_t divisor = 0;   // timer divisor; 0 = silence
};

struct SoundQueue {
  std::array<SoundNote, kSoundQueueSize> notes{};
  int write = 0;
  int read = 0;
  bool playing = false;
  bool needs_init = true;
};

// Ticks since midnight (BIOS time service); notes a midnight passing for the
// calendar and leaves the BIOS's own midnight flag for DOS.
uint32_t clock_read(Library& lib);
// Advances the calendar by the day that passed, if one did.  Returns day in
// the low byte, month in the high byte; the year is in date_year().
uint16_t date_update(Library& lib);
int date_day(const Library& lib);
int date_month(const Library& lib);
int date_year(const Library& lib);
void date_set(Library& lib, int year, int month, int day, int weekday);
// Sets the calendar from DOS's date (each module does so as it starts).
void date_init_from_dos(Library& lib);

int sound(Library& lib, int pitch, int ticks);
void sound_tick(Library& lib);
// Nothing sounding or waiting: sound_tick would do nothing.
bool sound_quiet(const Library& lib);
void sound_init(Library& lib);
void sound_stop(Library& lib);
// Notes waiting (the one sounding included).
int sound_pending(const Library& lib);

}  // namespace kx::common
