#include "host/wav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using kx::host::SpeakerChange;

namespace {
uint32_t le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
}  // namespace

TEST(SpeakerWav, ToneBetweenSilences) {
  const uint64_t hz = 1193182;
  std::string path = std::string(KX_BINARY_DIR) + "/wav_test.wav";
  // Silence for 0.5 s, 441 Hz for 1 s, off again for 0.5 s.
  std::vector<SpeakerChange> log = {{hz / 2, 441}, {hz / 2 + hz, 0}};
  std::string error;
  ASSERT_TRUE(kx::host::write_speaker_wav(path, log, 2 * hz, error, 22050)) << error;
  std::ifstream in(path, std::ios::binary);
  std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(f.size(), 44u);
  EXPECT_EQ(f.substr(0, 4), "RIFF");
  EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(f, 24), 22050u);
  EXPECT_EQ(f.substr(36, 4), "data");
  uint32_t n = le32(f, 40);
  EXPECT_EQ(n, 44100u);
  ASSERT_EQ(f.size(), 44u + n);
  EXPECT_EQ(le32(f, 4), 36u + n);

  auto sample = [&](size_t i) { return uint8_t(f[44 + i]); };
  // Silent halves are flat; the tone toggles 882 times in its second.
  for (size_t i = 0; i < 11000; ++i) ASSERT_EQ(sample(i), 0x80) << i;
  for (size_t i = 33100; i < 44100; ++i) ASSERT_EQ(sample(i), 0x80) << i;
  int edges = 0;
  for (size_t i = 11026; i < 33075; ++i) edges += sample(i) != sample(i - 1);
  EXPECT_NEAR(edges, 882, 2);
  std::remove(path.c_str());
}

TEST(SpeakerWav, UnwritablePathIsAnError) {
  std::string error;
  EXPECT_FALSE(kx::host::write_speaker_wav("/nonexistent-dir/x.wav", {}, 1000, error));
  EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos);
}

// RIFF chunks are padded to an even length: an odd count of 8-bit samples
// gets a zero byte after the data, counted in the RIFF size but not in the
// data size.
TEST(SpeakerWav, OddSampleCountIsPadded) {
  std::string path = std::string(KX_BINARY_DIR) + "/wav_odd_test.wav";
  std::string error;
  // 1193182 / 22050 cycles per sample: 3 samples' worth of time.
  ASSERT_TRUE(kx::host::write_speaker_wav(path, {}, 3 * 1193182 / 22050 + 1, error, 22050)) << error;
  std::ifstream in(path, std::ios::binary);
  std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(f.size(), 44u);
  EXPECT_EQ(le32(f, 40), 3u);
  ASSERT_EQ(f.size(), 44u + 4);
  EXPECT_EQ(le32(f, 4), f.size() - 8);
  EXPECT_EQ(f.substr(44, 3), "\x80\x80\x80");
  EXPECT_EQ(f[47], '\0');
  std::remove(path.c_str());
}
