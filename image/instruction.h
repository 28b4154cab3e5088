// Instructions as typed values: one decoder (the runtime's, the
// disassembler's) and one encoder (the compiler's) per operand layout of
// the opcode table, and the length of an instruction derived from its
// layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/opcodes.h"

namespace kx::image {

// An index chain is cut after this many operands, by the runtime and by
// everything that steps over instructions alike.
inline constexpr int kMaxIndexChain = 16;

constexpr std::uint16_t word_at(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

namespace detail {
// The fixed size every opcode of a layout has in the table; 0 when no
// opcode has that layout, when the size varies or when two opcodes differ.
// The size constants below are this, checked against what their decoder
// reads, so a table row and a decoder cannot drift apart unnoticed.
constexpr std::size_t layout_size(OpLayout layout) {
  std::size_t size = 0;
  for (const OpcodeInfo& info : kOpcodeTable) {
    if (info.layout != layout) continue;
    if (info.size == 0 || (size != 0 && size != info.size)) return 0;
    size = info.size;
  }
  return size;
}
}  // namespace detail

// Op: the opcode alone (END, REBOOT).
inline constexpr std::size_t kOpSize = detail::layout_size(OpLayout::Op);
static_assert(kOpSize == 1);

// OpKind: op k, a byte whose meaning the instruction fixes (RETURN, STOP,
// CONNECT, ...).
constexpr std::uint8_t decode_kind(const std::uint8_t* ip) { return ip[1]; }
inline constexpr std::size_t kKindSize = detail::layout_size(OpLayout::OpKind);
static_assert(kKindSize == 2, "decode_kind reads op k");

// One operand: its kind nibble (or byte) and its word.
struct Operand {
  std::uint8_t kind;
  std::uint16_t word;
  constexpr bool numeric() const { return kind & kx::kind::numeric; }
  constexpr bool variable() const { return kind & kx::kind::variable; }
  constexpr bool indexed() const { return kind & kx::kind::indexed; }
  // The 4-bit kind of a kind byte that carries more (a MENU item's line
  // bit) or a kind nibble that may come with other bits set.
  constexpr std::uint8_t nibble() const { return kind & 0x0F; }
};

// OpPair: op f w1 w2.  first: high nibble and w1 (the target of an
// assignment), second: low nibble and w2 (the source).
struct Pair {
  Operand first, second;
};
constexpr Pair decode_pair(const std::uint8_t* ip) {
  return {{std::uint8_t(ip[1] >> 4), word_at(ip + 2)}, {std::uint8_t(ip[1] & 0x0F), word_at(ip + 4)}};
}
// The flags byte of a pair with these two kinds (whose kinds can then be
// told by one comparison).
constexpr std::uint8_t pair_flags(std::uint8_t first, std::uint8_t second) {
  return std::uint8_t((first << 4) | (second & 0x0F));
}
inline constexpr std::size_t kPairSize = detail::layout_size(OpLayout::OpPair);
static_assert(kPairSize == 6, "decode_pair reads op f w1 w2");

// OpValue: op k w.
constexpr Operand decode_value(const std::uint8_t* ip) { return {ip[1], word_at(ip + 2)}; }
inline constexpr std::size_t kValueSize = detail::layout_size(OpLayout::OpValue);
static_assert(kValueSize == 4, "decode_value reads op k w");

// OpFlagAddr: op f w (JUMP: mask and target, CALL: 0x10 and target, ...).
struct FlagAddr {
  std::uint8_t flags;
  std::uint16_t address;
};
// Where the address lies, for a reference patched once its label is known.
inline constexpr std::size_t kFlagAddrAddressAt = 2;
constexpr FlagAddr decode_flag_addr(const std::uint8_t* ip) { return {ip[1], word_at(ip + kFlagAddrAddressAt)}; }
inline constexpr std::size_t kFlagAddrSize = detail::layout_size(OpLayout::OpFlagAddr);
static_assert(kFlagAddrSize == 4, "decode_flag_addr reads op f w");

// OpChoice: op k w addr.
struct Choice {
  Operand value;
  std::uint16_t next;
};
inline constexpr std::size_t kChoiceNextAt = 4;  // where addr lies
constexpr Choice decode_choice(const std::uint8_t* ip) { return {{ip[1], word_at(ip + 2)}, word_at(ip + kChoiceNextAt)}; }
inline constexpr std::size_t kChoiceSize = detail::layout_size(OpLayout::OpChoice);
static_assert(kChoiceSize == 6, "decode_choice reads op k w addr");

// OpCounts (COMMON): op f w w, the numeric and string variables carried
// over (f unused).
struct Counts {
  std::uint16_t numbers, strings;
};
constexpr Counts decode_counts(const std::uint8_t* ip) { return {word_at(ip + 2), word_at(ip + 4)}; }
inline constexpr std::size_t kCountsSize = detail::layout_size(OpLayout::OpCounts);
static_assert(kCountsSize == 6, "decode_counts reads op f w w");

// OpFileIndex (CREATE): op f w1 w2, the file's kind in the low nibble
// (with w1), the index blocks' in the high one (with w2): the other way
// round from a pair.
struct FileIndex {
  Operand file, blocks;
};
constexpr FileIndex decode_file_index(const std::uint8_t* ip) {
  return {{std::uint8_t(ip[1] & 0x0F), word_at(ip + 2)}, {std::uint8_t(ip[1] >> 4), word_at(ip + 4)}};
}
inline constexpr std::size_t kFileIndexSize = detail::layout_size(OpLayout::OpFileIndex);
static_assert(kFileIndexSize == 6, "decode_file_index reads op f w1 w2");

// OpAcceptLen: op k w (the variable), k, unused, w (the length limit).
struct AcceptLength {
  Operand variable, length;
};
constexpr AcceptLength decode_accept_length(const std::uint8_t* ip) {
  return {{ip[1], word_at(ip + 2)}, {ip[4], word_at(ip + 6)}};
}
inline constexpr std::size_t kAcceptLengthSize = detail::layout_size(OpLayout::OpAcceptLen);
static_assert(kAcceptLengthSize == 8, "decode_accept_length reads op k w k - w");

// OpRecord (READ, WRITE): op k1 k2 k3 k4 k5, w record file variable option
// value.  The option is a plain word (k4 is not used): -1 the value is a
// delimiter, another non-zero one a fixed length, 0 neither.
struct Record {
  Operand record, file, variable;
  std::int16_t option;
  Operand value;
};
constexpr Record decode_record(const std::uint8_t* ip) {
  return {{ip[1], word_at(ip + 6)},
          {ip[2], word_at(ip + 8)},
          {ip[3], word_at(ip + 10)},
          std::int16_t(word_at(ip + 12)),
          {ip[5], word_at(ip + 14)}};
}
inline constexpr std::size_t kRecordSize = detail::layout_size(OpLayout::OpRecord);
static_assert(kRecordSize == 16, "decode_record reads op, five kinds, five words");
inline constexpr std::int16_t kRecordDelimited = -1;

// OpKinds4: op k1 k2 k3 k4, unused, w1 w2 w3 w4 (SUBSTRING, INSTRING).
struct Kinds4 {
  Operand a, b, c, d;
};
constexpr Kinds4 decode_kinds4(const std::uint8_t* ip) {
  return {{ip[1], word_at(ip + 6)}, {ip[2], word_at(ip + 8)}, {ip[3], word_at(ip + 10)}, {ip[4], word_at(ip + 12)}};
}
inline constexpr std::size_t kKinds4Size = detail::layout_size(OpLayout::OpKinds4);
static_assert(kKinds4Size == 14, "decode_kinds4 reads op, four kinds, a byte, four words");

// OpWindow: op, k n a b c d, w n a b c d.
struct WindowOperands {
  Operand n, rows_m1, cols_m1, left, top;
};
constexpr WindowOperands decode_window(const std::uint8_t* ip) {
  return {{ip[1], word_at(ip + 6)},
          {ip[2], word_at(ip + 8)},
          {ip[3], word_at(ip + 10)},
          {ip[4], word_at(ip + 12)},
          {ip[5], word_at(ip + 14)}};
}
inline constexpr std::size_t kWindowSize = detail::layout_size(OpLayout::OpWindow);
static_assert(kWindowSize == 16, "decode_window reads op, five kinds, five words");

// OpDo: op, five bytes of nine 4-bit kinds (high nibble first), then the
// words of the strings 0-8 and one unused word.  Operand i of the nine.
// The compiler fills all ten slots: the operands, a kind do_list_end after
// the last, zeros after that.
inline constexpr int kDoSlots = 10;
constexpr Operand decode_do_operand(const std::uint8_t* ip, int i) {
  return {std::uint8_t((ip[1 + i / 2] >> (i % 2 ? 0 : 4)) & 0x0F), word_at(ip + 6 + 2 * i)};
}
inline constexpr int kDoOperands = 9;
inline constexpr std::size_t kDoSize = detail::layout_size(OpLayout::OpDo);
static_assert(kDoSize == 26, "decode_do_operand reads op, five kind bytes, ten words");

// OpWait.  The time form (wait_timed) op f w: f AND 0x03 the kind of w,
// f AND 0x0C 0x08 for seconds, another for ticks.  The key or text form
// op f w1 w2 is a pair (decode_pair): one numeric operand, one string.
constexpr bool wait_timed(std::uint8_t flags) { return flags & 0x0C; }
struct WaitTime {
  Operand count;
  bool seconds;
};
constexpr WaitTime decode_wait_time(const std::uint8_t* ip) {
  return {{std::uint8_t(ip[1] & 0x03), word_at(ip + 2)}, (ip[1] & 0x0C) == 0x08};
}
inline constexpr std::size_t kWaitTimeSize = 4;
inline constexpr std::size_t kWaitTextSize = kPairSize;
static_assert(detail::layout_size(OpLayout::OpWait) == 0, "the two forms of WAIT differ in size");

// OpWhenever: op k, k one of the forms below; EVERY (k bit 0) op f w with
// f AND 0x07 the kind of w and f >> 4 the unit.
namespace whenever {
inline constexpr std::uint8_t condition = 0;   // a COMPARE and its JUMP follow
inline constexpr std::uint8_t wait_until = 2;  // WAIT UNTIL: a COMPARE and its JUMP follow
constexpr bool every(std::uint8_t flags) { return flags & 1; }
}  // namespace whenever
struct Every {
  Operand count;
  std::uint8_t unit;
};
constexpr Every decode_every(const std::uint8_t* ip) {
  return {{std::uint8_t(ip[1] & 0x07), word_at(ip + 2)}, std::uint8_t(ip[1] >> 4)};
}
inline constexpr std::size_t kWheneverSize = kKindSize;
inline constexpr std::size_t kEverySize = 4;
static_assert(detail::layout_size(OpLayout::OpWhenever) == 0, "WHENEVER and EVERY differ in size");

// MENU: op, 7 kinds, 7 words before its items.  Operand i of the seven
// (rows, columns, left, top, attribute, first line, border colour).
inline constexpr int kMenuOperands = 7;
constexpr Operand decode_menu_operand(const std::uint8_t* ip, int i) {
  return {ip[1 + i], word_at(ip + 1 + kMenuOperands + 2 * i)};
}
inline constexpr std::size_t kMenuHeadSize = 1 + 3 * kMenuOperands;
static_assert(detail::layout_size(OpLayout::OpMenu) == 0, "a MENU's items make its size vary");
// A MENU item: w k, k 0xFF ends the list, k bit 0x80 starts a line, its
// low nibble the kind of w (an index chain follows an indexed one).
inline constexpr std::uint8_t kMenuLineStart = 0x80, kMenuEnd = 0xFF;
struct MenuItem {
  Operand value;
  constexpr bool last() const { return value.kind == kMenuEnd; }
  constexpr bool starts_line() const { return value.kind & kMenuLineStart; }
};
constexpr MenuItem decode_menu_item(const std::uint8_t* p) { return {{p[2], word_at(p)}}; }
inline constexpr std::size_t kMenuItemSize = 3;
static_assert(kMenuItemSize == kIndexOperandSize, "an item is laid out as an index operand is");

// The bytes of an index chain that starts at `at`: 3 per operand, as long
// as each kind carries the index bit (at most kMaxIndexChain).  0 when the
// chain runs past the end of the code.
std::size_t index_chain_length(std::span<const std::uint8_t> code, std::size_t at);

// Length in bytes of the instruction at `pc`, index operands included; 0
// when it is no opcode or runs past the end of the code.
std::size_t instruction_length(std::span<const std::uint8_t> code, std::size_t pc);

// An index operand: word, kind (kIndexOperandSize bytes).
constexpr Operand decode_index(const std::uint8_t* p) { return {p[2], word_at(p)}; }

// ---- encoders ---------------------------------------------------------------
// Each appends the fixed part of one instruction of its layout (index
// operands are the caller's, in evaluation order after it), the inverse of
// the decoder of the same layout.
using Bytes = std::vector<std::uint8_t>;
void encode_op(Bytes& out, std::uint8_t op);
void encode_kind(Bytes& out, std::uint8_t op, std::uint8_t kind);
void encode_pair(Bytes& out, std::uint8_t op, Operand first, Operand second);
void encode_value(Bytes& out, std::uint8_t op, Operand value);
void encode_flag_addr(Bytes& out, std::uint8_t op, FlagAddr fa);
void encode_choice(Bytes& out, std::uint8_t op, Choice c);
void encode_counts(Bytes& out, std::uint8_t op, Counts c);
void encode_file_index(Bytes& out, std::uint8_t op, FileIndex f);
void encode_accept_length(Bytes& out, std::uint8_t op, AcceptLength a);
void encode_record(Bytes& out, std::uint8_t op, const Record& r);
void encode_kinds4(Bytes& out, std::uint8_t op, const Kinds4& k);
void encode_window(Bytes& out, std::uint8_t op, const WindowOperands& w);
void encode_do(Bytes& out, std::uint8_t op, std::span<const Operand, kDoSlots> slots);
// The WAIT time form.  A count whose kind carries the index bit (which the
// compiler refuses) sets both unit bits whatever the unit.
void encode_wait_time(Bytes& out, std::uint8_t op, WaitTime t);
void encode_every(Bytes& out, std::uint8_t op, Every e);
void encode_menu_head(Bytes& out, std::uint8_t op, std::span<const Operand, kMenuOperands> head);
void encode_menu_item(Bytes& out, MenuItem item);
void encode_index(Bytes& out, Operand index);

}  // namespace kx::image
