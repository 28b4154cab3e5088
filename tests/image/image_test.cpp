// The image layer: instruction lengths derived from the layouts (index
// chains included), the typed decoders and encoders, the file form's
// writer cutting what a length word cannot describe.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "image/disassemble.h"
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

// The layouts without an encoder, read from bytes as the compiler lays them
// out: every operand's kind and word from its own place.
TEST(InstructionCodec, DecodersOfTheMultiOperandLayouts) {
  const Bytes sub{op::SUBSTRING, 2, 0, 1, 3, 0, 1, 0, 2, 0, 3, 0, 4, 0};
  const image::Kinds4 k = image::decode_kinds4(sub.data());
  const image::Operand four[] = {k.a, k.b, k.c, k.d};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(four[i].kind, sub[std::size_t(1 + i)]) << i;
    EXPECT_EQ(four[i].word, i + 1) << i;
  }
  EXPECT_EQ(sub.size(), image::kKinds4Size);

  const Bytes win{op::WINDOW, 1, 3, 1, 1, 5, 9, 0, 0, 1, 0, 2, 0, 3, 0, 4};
  const image::WindowOperands w = image::decode_window(win.data());
  const image::Operand five[] = {w.n, w.rows_m1, w.cols_m1, w.left, w.top};
  const int words[] = {9, 0x100, 0x200, 0x300, 0x400};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(five[i].kind, win[std::size_t(1 + i)]) << i;
    EXPECT_EQ(five[i].word, words[i]) << i;
  }
  EXPECT_EQ(win.size(), image::kWindowSize);

  Bytes d(image::kDoSize, 0);
  d[0] = op::DO;
  d[1] = 0x02;  // operand 0 a string variable, operand 1 a constant
  d[2] = 0x68;  // operand 2 indexed, operand 3 ends the list
  d[6] = 7, d[8] = 0x34, d[9] = 0x12;
  EXPECT_EQ(image::decode_do_operand(d.data(), 0).kind, 0);
  EXPECT_EQ(image::decode_do_operand(d.data(), 1).kind, 2);
  EXPECT_EQ(image::decode_do_operand(d.data(), 2).kind, 6);
  EXPECT_EQ(image::decode_do_operand(d.data(), 3).kind, kind::do_list_end);
  EXPECT_EQ(image::decode_do_operand(d.data(), 0).word, 7);
  EXPECT_EQ(image::decode_do_operand(d.data(), 1).word, 0x1234);
}

// The decoders of the remaining layouts, one row per form: every operand
// (kind, word) as the decoder gives it, from bytes as the compiler lays
// them out.  Words differ in both bytes so that a swapped or shifted read
// shows.
struct DecodeCase {
  const char* name;
  Bytes code;
  std::vector<image::Operand> (*decode)(const std::uint8_t*);
  std::vector<std::pair<int, int>> operands;  // kind, word
};

// The WAIT time form: its count, then whether it is in seconds.
std::vector<image::Operand> wait_time(const std::uint8_t* ip) {
  const image::WaitTime t = image::decode_wait_time(ip);
  return {t.count, {std::uint8_t(t.seconds), 0}};
}

TEST(InstructionCodec, DecodersOfTheRemainingLayouts) {
  using Ops = std::vector<image::Operand>;
  const DecodeCase cases[] = {
      {"CREATE: file low nibble, blocks high",
       {op::CREATE, 0x14, 0x01, 0x02, 0x03, 0x04},
       [](const std::uint8_t* ip) {
         const image::FileIndex f = image::decode_file_index(ip);
         return Ops{f.file, f.blocks};
       },
       {{0x04, 0x0201}, {0x01, 0x0403}}},
      {"ACCEPT_LENGTH: variable, length after a spare byte",
       {op::ACCEPT_LENGTH, 0x02, 0x01, 0x02, 0x03, 0xEE, 0x05, 0x06},
       [](const std::uint8_t* ip) {
         const image::AcceptLength a = image::decode_accept_length(ip);
         return Ops{a.variable, a.length};
       },
       {{0x02, 0x0201}, {0x03, 0x0605}}},
      {"READ: five operands, the option a plain word",
       {op::READ, 0x01, 0x02, 0x03, 0xEE, 0x05, 0x11, 0x12, 0x21, 0x22, 0x31, 0x32, 0xFF, 0xFF, 0x51, 0x52},
       [](const std::uint8_t* ip) {
         const image::Record r = image::decode_record(ip);
         return Ops{r.record, r.file, r.variable, {0, std::uint16_t(r.option)}, r.value};
       },
       {{0x01, 0x1211}, {0x02, 0x2221}, {0x03, 0x3231}, {0, 0xFFFF}, {0x05, 0x5251}}},
      {"WAIT ticks",
       {op::WAIT, 0x07, 0x01, 0x02},
       wait_time,
       {{0x03, 0x0201}, {0, 0}}},
      {"WAIT seconds",
       {op::WAIT, 0x09, 0x01, 0x02},
       wait_time,
       {{0x01, 0x0201}, {1, 0}}},
      {"WAIT both time bits: ticks",
       {op::WAIT, 0x0D, 0x01, 0x02},
       wait_time,
       {{0x01, 0x0201}, {0, 0}}},
      {"EVERY: kind in the low three bits, unit high",
       {op::WHENEVER, 0x2B, 0x01, 0x02},
       [](const std::uint8_t* ip) {
         const image::Every e = image::decode_every(ip);
         return Ops{e.count, {e.unit, 0}};
       },
       {{0x03, 0x0201}, {0x02, 0}}},
      {"MENU head: seven kinds, then seven words",
       {op::MENU, 1, 2, 3, 4, 5, 6, 7, 0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41, 0x50, 0x51, 0x60, 0x61, 0x70, 0x71},
       [](const std::uint8_t* ip) {
         Ops o;
         for (int i = 0; i < image::kMenuOperands; ++i) o.push_back(image::decode_menu_operand(ip, i));
         return o;
       },
       {{1, 0x1110}, {2, 0x2120}, {3, 0x3130}, {4, 0x4140}, {5, 0x5150}, {6, 0x6160}, {7, 0x7170}}},
      {"MENU item: word, then kind with the line bit",
       {0x01, 0x02, 0x83},
       [](const std::uint8_t* ip) {
         const image::MenuItem m = image::decode_menu_item(ip);
         return Ops{m.value, {m.value.nibble(), 0}, {std::uint8_t(m.starts_line()), std::uint16_t(m.last())}};
       },
       {{0x83, 0x0201}, {0x03, 0}, {1, 0}}},
      {"MENU item: the end of the list",
       {0x00, 0x00, 0xFF},
       [](const std::uint8_t* ip) {
         const image::MenuItem m = image::decode_menu_item(ip);
         return Ops{{std::uint8_t(m.starts_line()), std::uint16_t(m.last())}};
       },
       {{1, 1}}},
      {"CONNECT: the kind byte",
       {op::CONNECT, kDisconnect},
       [](const std::uint8_t* ip) { return Ops{{image::decode_kind(ip), 0}}; },
       {{kDisconnect, 0}}},
  };
  for (const DecodeCase& c : cases) {
    const Ops got = c.decode(c.code.data());
    ASSERT_EQ(got.size(), c.operands.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.operands[i].first) << c.name << ", operand " << i;
      EXPECT_EQ(got[i].word, c.operands[i].second) << c.name << ", operand " << i;
    }
  }
  // Which form an instruction has, from its second byte.
  EXPECT_TRUE(image::wait_timed(0x04));
  EXPECT_TRUE(image::wait_timed(0x08));
  EXPECT_FALSE(image::wait_timed(0x31));  // key form: a pair's flags
  EXPECT_TRUE(image::whenever::every(0x11));
  EXPECT_FALSE(image::whenever::every(image::whenever::wait_until));
  EXPECT_FALSE(image::whenever::every(image::whenever::condition));
}

// Every encoder against the bytes the compiler lays out, and the length of
// what it wrote as instruction_length reads it.
struct EncodeCase {
  const char* name;
  Bytes (*encode)();
  Bytes bytes;
};

// A numeric and a string variable, words with two different bytes.
constexpr image::Operand a{kind::variable | kind::numeric, 0x0201}, b{kind::variable, 0x0403};

TEST(InstructionCodec, EncodersLayOutEachLayout) {
  const EncodeCase cases[] = {
      {"REMOVE", [] { Bytes o; image::encode_kind(o, op::REMOVE, 0); return o; }, {op::REMOVE, 0}},
      {"REBOOT", [] { Bytes o; image::encode_op(o, op::REBOOT); return o; }, {op::REBOOT}},
      {"CHOICE",
       [] { Bytes o; image::encode_choice(o, op::CHOICE, {{kind::numeric, 3}, 0x1234}); return o; },
       {op::CHOICE, 1, 3, 0, 0x34, 0x12}},
      {"COMMON", [] { Bytes o; image::encode_counts(o, op::COMMON, {5, 0x0102}); return o; },
       {op::COMMON, 0, 5, 0, 2, 1}},
      {"CREATE: blocks high, file low",
       [] { Bytes o; image::encode_file_index(o, op::CREATE, {b, a}); return o; },
       {op::CREATE, 0x32, 3, 4, 1, 2}},
      {"ACCEPT_LENGTH",
       [] { Bytes o; image::encode_accept_length(o, op::ACCEPT_LENGTH, {b, a}); return o; },
       {op::ACCEPT_LENGTH, 2, 3, 4, 3, 0, 1, 2}},
      {"WRITE",
       [] { Bytes o; image::encode_record(o, op::WRITE, {a, b, b, -1, a}); return o; },
       {op::WRITE, 3, 2, 2, 0, 3, 1, 2, 3, 4, 3, 4, 0xFF, 0xFF, 1, 2}},
      {"SUBSTRING",
       [] { Bytes o; image::encode_kinds4(o, op::SUBSTRING, {b, b, a, a}); return o; },
       {op::SUBSTRING, 2, 2, 3, 3, 0, 3, 4, 3, 4, 1, 2, 1, 2}},
      {"WINDOW",
       [] { Bytes o; image::encode_window(o, op::WINDOW, {a, a, a, a, b}); return o; },
       {op::WINDOW, 3, 3, 3, 3, 2, 1, 2, 1, 2, 1, 2, 1, 2, 3, 4}},
      {"DO: kinds high nibble first, the list's end",
       [] {
         std::array<image::Operand, image::kDoSlots> slots{};
         slots[0] = b, slots[1] = {kind::do_list_end, 7};
         Bytes o;
         image::encode_do(o, op::DO, slots);
         return o;
       },
       {op::DO, 0x28, 0, 0, 0, 0, 3, 4, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"WAIT seconds", [] { Bytes o; image::encode_wait_time(o, op::WAIT, {{1, 5}, true}); return o; },
       {op::WAIT, 0x09, 5, 0}},
      {"WAIT ticks", [] { Bytes o; image::encode_wait_time(o, op::WAIT, {{3, 5}, false}); return o; },
       {op::WAIT, 0x07, 5, 0}},
      {"EVERY", [] { Bytes o; image::encode_every(o, op::WHENEVER, {{1, 5}, 2}); return o; },
       {op::WHENEVER, 0x21, 5, 0}},
      {"MENU head and items",
       [] {
         std::array<image::Operand, image::kMenuOperands> head{};
         head[0] = a, head[6] = {kind::numeric, 9};
         Bytes o;
         image::encode_menu_head(o, op::MENU, head);
         image::encode_menu_item(o, {{kind::variable | image::kMenuLineStart, 0x0403}});
         image::encode_menu_item(o, {{image::kMenuEnd, 0}});
         return o;
       },
       {op::MENU, 3, 0, 0, 0, 0, 0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 3, 4, 0x82, 0, 0, 0xFF}},
  };
  for (const EncodeCase& c : cases) {
    const Bytes got = c.encode();
    EXPECT_EQ(got, c.bytes) << c.name;
    EXPECT_EQ(image::instruction_length(c.bytes, 0), c.bytes.size()) << c.name;
  }
  Bytes index;
  image::encode_index(index, {kind::numeric, 0x0201});
  EXPECT_EQ(index, (Bytes{1, 2, kind::numeric}));
  EXPECT_EQ(image::decode_index(index.data()).word, 0x0201);
}

// Index operands follow the fixed part in the order the runtime evaluates
// the operands: the listing gives each operand its own.
TEST(Disassembly, EachOperandGetsItsOwnIndex) {
  struct Case {
    Bytes code;  // END at offset 0, then the instruction
    const char* line;
  };
  const Case cases[] = {
      {{op::END, op::ACCEPT_LENGTH, 0x07, 0, 0, 0x07, 0, 10, 0, 1, 0, 0x01, 2, 0, 0x01}, "0001: ACCEPT_LENGTH n0[1] len n10[2]"},
      {{op::END, op::LET, 0x77, 0, 0, 1, 0, 5, 0, 0x01, 6, 0, 0x01}, "0001: LET       n0[6], n1[5]"},
      {{op::END, op::LET, 0x71, 0, 0, 9, 0, 6, 0, 0x01}, "0001: LET       n0[6], 9"},
      {{op::END, op::SUBSTRING, 0x06, 0x02, 0x05, 0x01, 0, 0, 0, 1, 0, 3, 0, 4, 0, 7, 0, 0x01, 8, 0, 0x01},
       "0001: SUBSTRING s0$[7] s1$ 3[8] 4"},
      {{op::END, op::READ, 0x05, 0x00, 0x06, 0, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0x01, 4, 0, 0x01},
       "0001: READ      rec 1[3] file \"\" var s2$[4] mode 0 \"\""},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = image::disassemble(c.code, {0});
    ASSERT_EQ(lines.size(), 1u) << c.line;
    EXPECT_EQ(lines[0], c.line);
  }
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
