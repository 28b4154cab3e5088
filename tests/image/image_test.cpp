// The image layer: instruction lengths derived from the layouts (index
// chains included), the typed decoders and encoders, the file form's
// writer cutting what a length word cannot describe.
#include <gtest/gtest.h>

#include <vector>

#include "image/instruction.h"
#include "image/kxc.h"

namespace {

using namespace kx;
using Bytes = std::vector<std::uint8_t>;

struct LengthCase {
  const char* name;
  Bytes code;  // one instruction at offset 0
  std::size_t length;
};

TEST(InstructionLength, FollowsTheLayoutOfEachOpcode) {
  const LengthCase cases[] = {
      {"END", {op::END}, 1},
      {"RETURN", {op::RETURN, 0x10}, 2},
      {"JUMP", {op::JUMP, 0x0F, 0x10, 0x00}, 4},
      {"TYPE constant", {op::TYPE, 0x00, 0x01, 0x00}, 4},
      {"TYPE indexed", {op::TYPE, 0x06, 0x01, 0x00, 0x02, 0x00, 0x01}, 7},
      {"LET plain", {op::LET, 0x31, 0x00, 0x00, 0x05, 0x00}, 6},
      {"LET both indexed", {op::LET, 0x77, 0, 0, 0, 0, 1, 0, 0x01, 2, 0, 0x01}, 12},
      {"LET index chain", {op::LET, 0x37, 0, 0, 0, 0, 1, 0, 0x07, 2, 0, 0x03}, 12},
      {"COMMON", {op::COMMON, 0x00, 1, 0, 2, 0}, 6},
      {"CREATE indexed file", {op::CREATE, 0x14, 0, 0, 1, 0, 3, 0, 0x01}, 9},
      {"WAIT secs", {op::WAIT, 0x09, 2, 0}, 4},
      {"WAIT text", {op::WAIT, 0x01, 0, 0, 0, 0}, 6},
      {"WHENEVER", {op::WHENEVER, 0x00}, 2},
      {"EVERY", {op::WHENEVER, 0x11, 1, 0}, 4},
      {"DO two operands", {op::DO, 0x00, 0x8F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 26},
      {"MENU one item",
       {op::MENU, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0x80, 0, 0, 0xFF},
       28},
      {"cut short", {op::LET, 0x31, 0x00}, 0},
      {"chain past the end", {op::TYPE, 0x06, 0x01, 0x00, 0x02}, 0},
      {"no opcode", {64}, 0},
  };
  for (const LengthCase& c : cases) EXPECT_EQ(image::instruction_length(c.code, 0), c.length) << c.name;
}

TEST(InstructionCodec, EncodersAndDecodersAgree) {
  Bytes out;
  image::encode_pair(out, op::ADD, {kind::variable | kind::numeric, 7}, {kind::numeric, 0xFFFF});
  ASSERT_EQ(out, (Bytes{op::ADD, 0x31, 7, 0, 0xFF, 0xFF}));
  const image::Pair p = image::decode_pair(out.data());
  EXPECT_EQ(p.first.kind, 3);
  EXPECT_EQ(p.first.word, 7);
  EXPECT_TRUE(p.second.numeric());
  EXPECT_FALSE(p.second.variable());
  EXPECT_EQ(p.second.word, 0xFFFF);
  out.clear();
  image::encode_flag_addr(out, op::JUMP, {mask::ne, 0x1234});
  EXPECT_EQ(out, (Bytes{op::JUMP, 6, 0x34, 0x12}));
  EXPECT_EQ(image::decode_flag_addr(out.data()).address, 0x1234);
  out.clear();
  image::encode_value(out, op::TYPE, {kind::indexed, 2});
  EXPECT_EQ(image::decode_value(out.data()).word, 2);
  EXPECT_TRUE(image::decode_value(out.data()).indexed());
}

TEST(KxcWriter, LengthWordsAlwaysDescribeTheBytesThatFollow) {
  image::ProcedureImage big;
  big.code.assign(0x10005, 0x00);
  big.strings = {'a', 0};
  const Bytes file = image::write_kxc(big);
  ASSERT_EQ(file.size(), 4u + 0xFFFF + 2);
  const image::KxcResult back = image::parse_kxc(file);
  ASSERT_EQ(back.status, image::KxcStatus::Ok);
  EXPECT_EQ(back.image.code.size(), 0xFFFFu);
  EXPECT_EQ(back.image.strings, big.strings);
}

}  // namespace
