#include "host/wav.h"

#include "pc/host_file.h"
#include "pc/machine.h"

namespace kx::host {

namespace {
using pc::kPitHz;
// Written in chunks: memory stays flat however long the session was.
constexpr size_t kChunk = 1 << 16;

void put16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
}  // namespace

bool write_speaker_wav(const std::string& path, const std::vector<SpeakerChange>& log, uint64_t end,
                       std::string& error, uint32_t rate) {
  uint64_t samples64 = end * rate / kPitHz;
  // The RIFF size field is 32 bits; a longer session is cut there.
  if (samples64 > 0xFFFF0000ull) samples64 = 0xFFFF0000ull;
  uint32_t samples = uint32_t(samples64);

  pc::HostFileWriter f;
  std::string why;
  auto failed = [&] {
    error = "cannot write " + path + ": " + why;
    return false;
  };
  if (!f.open(path, why)) return failed();
  std::string hdr;
  // A chunk of odd length is followed by a pad byte, which the RIFF size
  // counts and the data size does not.
  uint32_t pad = samples & 1;
  hdr += "RIFF";
  put32(hdr, 36 + samples + pad);
  hdr += "WAVEfmt ";
  put32(hdr, 16);
  put16(hdr, 1);      // PCM
  put16(hdr, 1);      // mono
  put32(hdr, rate);
  put32(hdr, rate);   // bytes per second
  put16(hdr, 1);      // block align
  put16(hdr, 8);      // bits
  hdr += "data";
  put32(hdr, samples);
  if (!f.write(hdr, why)) return failed();

  std::string buf;
  buf.reserve(kChunk);
  size_t next = 0;
  uint32_t hz = 0;
  uint64_t tone_start = 0;  // sample where the current tone began: phase runs from there
  for (uint32_t i = 0; i < samples; ++i) {
    uint64_t t = uint64_t(i) * kPitHz / rate;
    while (next < log.size() && log[next].at <= t) {
      if (log[next].hz != hz) tone_start = i;
      hz = log[next].hz;
      ++next;
    }
    uint8_t v = 0x80;
    if (hz > 0 && hz < rate / 2) {
      uint64_t phase = (uint64_t(i - tone_start) * hz * 2) / rate;  // half periods since the start
      v = (phase & 1) ? 0x40 : 0xC0;
    }
    buf.push_back(char(v));
    if (buf.size() == kChunk) {
      if (!f.write(buf, why)) return failed();
      buf.clear();
    }
  }
  if (pad) buf.push_back('\0');
  if (!f.write(buf, why) || !f.commit(why)) return failed();
  return true;
}

}  // namespace kx::host
