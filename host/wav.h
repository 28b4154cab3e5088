// The PC speaker's log as a sound file: a square wave at each logged
// frequency, silence where the speaker was off.  8-bit mono PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::host {

// From virtual time `at` (PIT cycles) on, the speaker sounds `hz` (0: off).
struct SpeakerChange {
  uint64_t at = 0;
  uint32_t hz = 0;
};

inline constexpr uint32_t kWavRate = 22050;

// Writes the log from time 0 to `end` (cycles).  false, with a message, when
// the file cannot be written.
bool write_speaker_wav(const std::string& path, const std::vector<SpeakerChange>& log, uint64_t end,
                       std::string& error, uint32_t rate = kWavRate);

}  // namespace kx::host
