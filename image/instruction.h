// Instructions as typed values: one decoder (and, for what the compiler
// emits, one encoder) per operand layout of the opcode table, and the
// length of an instruction derived from its layout.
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

// One operand: its kind nibble (or byte) and its word.
struct Operand {
  std::uint8_t kind;
  std::uint16_t word;
  constexpr bool numeric() const { return kind & kx::kind::numeric; }
  constexpr bool variable() const { return kind & kx::kind::variable; }
  constexpr bool indexed() const { return kind & kx::kind::indexed; }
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
inline constexpr std::size_t kPairSize = 6;

// OpValue: op k w.
constexpr Operand decode_value(const std::uint8_t* ip) { return {ip[1], word_at(ip + 2)}; }
inline constexpr std::size_t kValueSize = 4;

// OpFlagAddr: op f w (JUMP: mask and target, CALL: 0x10 and target, ...).
struct FlagAddr {
  std::uint8_t flags;
  std::uint16_t address;
};
constexpr FlagAddr decode_flag_addr(const std::uint8_t* ip) { return {ip[1], word_at(ip + 2)}; }
inline constexpr std::size_t kFlagAddrSize = 4;

// OpChoice: op k w addr.
struct Choice {
  Operand value;
  std::uint16_t next;
};
constexpr Choice decode_choice(const std::uint8_t* ip) { return {{ip[1], word_at(ip + 2)}, word_at(ip + 4)}; }

// OpKinds4: op k1 k2 k3 k4, unused, w1 w2 w3 w4 (SUBSTRING, INSTRING).
struct Kinds4 {
  Operand a, b, c, d;
};
constexpr Kinds4 decode_kinds4(const std::uint8_t* ip) {
  return {{ip[1], word_at(ip + 6)}, {ip[2], word_at(ip + 8)}, {ip[3], word_at(ip + 10)}, {ip[4], word_at(ip + 12)}};
}
inline constexpr std::size_t kKinds4Size = 14;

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
inline constexpr std::size_t kWindowSize = 16;

// OpDo: op, five bytes of nine 4-bit kinds (high nibble first), then the
// words of the strings 0-8 and one unused word.  Operand i of the nine.
constexpr Operand decode_do_operand(const std::uint8_t* ip, int i) {
  return {std::uint8_t((ip[1 + i / 2] >> (i % 2 ? 0 : 4)) & 0x0F), word_at(ip + 6 + 2 * i)};
}
inline constexpr int kDoOperands = 9;
inline constexpr std::size_t kDoSize = 26;

// MENU: op, 7 kinds, 7 words before its items.
inline constexpr std::size_t kMenuHeadSize = 22;

// The bytes of an index chain that starts at `at`: 3 per operand, as long
// as each kind carries the index bit (at most kMaxIndexChain).  0 when the
// chain runs past the end of the code.
std::size_t index_chain_length(std::span<const std::uint8_t> code, std::size_t at);

// Length in bytes of the instruction at `pc`, index operands included; 0
// when it is no opcode or runs past the end of the code.
std::size_t instruction_length(std::span<const std::uint8_t> code, std::size_t pc);

// ---- encoders ---------------------------------------------------------------
void encode_pair(std::vector<std::uint8_t>& out, std::uint8_t op, Operand first, Operand second);
void encode_value(std::vector<std::uint8_t>& out, std::uint8_t op, Operand value);
void encode_flag_addr(std::vector<std::uint8_t>& out, std::uint8_t op, FlagAddr fa);

}  // namespace kx::image
