// The fuzz target's driver on a fixed set of pseudo-random inputs, so the
// invariant it checks is kept by every build, not only by fuzzing runs.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/editor/editor_drive.h"

TEST(EditorFuzzReplay, RandomKeysKeepTheTextWhole) {
  std::mt19937 rng(20261225);
  long passes = 0;
  for (int input = 0; input < 40; ++input) {
    std::vector<uint8_t> data(size_t(50 + rng() % 400));
    for (auto& b : data) b = uint8_t(rng());
    kxfuzz::Outcome o = kxfuzz::drive_editor(data.data(), data.size());
    EXPECT_EQ(o.failure, "") << "input " << input;
    EXPECT_GT(o.edits, 0) << "input " << input;
    passes += o.passes;
  }
  EXPECT_GT(passes, 2000) << passes;  // the keys really reached the editor
}
