#include "image/instruction.h"

namespace kx::image {

namespace {

// The kinds of the operands whose index chains follow the fixed part.
struct Kinds {
  std::uint8_t k[10];
  int n = 0;
  void add(std::uint8_t kind) { k[n++] = kind; }
};

void push_word(std::vector<std::uint8_t>& out, std::uint16_t w) {
  out.push_back(std::uint8_t(w));
  out.push_back(std::uint8_t(w >> 8));
}

}  // namespace

std::size_t index_chain_length(std::span<const std::uint8_t> code, std::size_t at) {
  std::size_t len = 0;
  for (int depth = 0; depth < kMaxIndexChain; ++depth) {
    if (at + len + kIndexOperandSize > code.size()) return 0;
    const std::uint8_t k = code[at + len + 2];
    len += kIndexOperandSize;
    if (!(k & kind::indexed)) break;
  }
  return len;
}

std::size_t instruction_length(std::span<const std::uint8_t> code, std::size_t pc) {
  if (pc >= code.size()) return 0;
  const OpcodeInfo* info = opcode_info(code[pc]);
  if (!info) return 0;
  auto b = [&](std::size_t i) -> int { return pc + i < code.size() ? code[pc + i] : -1; };
  std::size_t len = info->size;
  Kinds kinds;
  switch (info->layout) {
    case OpLayout::Op:
    case OpLayout::OpKind:
    case OpLayout::OpFlagAddr:
    case OpLayout::OpCounts: break;
    case OpLayout::OpValue:
    case OpLayout::OpChoice:
      if (b(1) < 0) return 0;
      kinds.add(std::uint8_t(b(1)));
      break;
    case OpLayout::OpPair:
    case OpLayout::OpFileIndex:
      if (b(1) < 0) return 0;
      kinds.add(std::uint8_t(b(1) >> 4));
      kinds.add(std::uint8_t(b(1) & 0x0F));
      break;
    case OpLayout::OpAcceptLen:
      if (b(4) < 0) return 0;
      kinds.add(std::uint8_t(b(1)));
      kinds.add(std::uint8_t(b(4)));
      break;
    case OpLayout::OpKinds4:
    case OpLayout::OpWindow:
    case OpLayout::OpRecord: {
      const int n = info->layout == OpLayout::OpKinds4 ? 4 : 5;
      if (b(std::size_t(n)) < 0) return 0;
      for (int i = 1; i <= n; ++i)
        if (!(info->layout == OpLayout::OpRecord && i == 4)) kinds.add(std::uint8_t(b(std::size_t(i))));
      break;
    }
    case OpLayout::OpDo:
      if (b(5) < 0) return 0;
      for (int s = 0; s < 10; ++s) {
        const int byte = b(1 + std::size_t(s / 2));
        const std::uint8_t k = std::uint8_t(s % 2 == 0 ? byte >> 4 : byte & 0x0F);
        if (k == kind::do_list_end) break;
        kinds.add(k);
      }
      break;
    case OpLayout::OpWait:
      // The time form's number and the text form's operands carry no
      // index operands of their own.
      if (b(1) < 0) return 0;
      len = wait_timed(std::uint8_t(b(1))) ? kWaitTimeSize : kWaitTextSize;
      break;
    case OpLayout::OpWhenever:
      if (b(1) < 0) return 0;
      if (whenever::every(std::uint8_t(b(1)))) {
        len = kEverySize;
        kinds.add(std::uint8_t(b(1) & 0x07));
      } else {
        len = kWheneverSize;
      }
      break;
    case OpLayout::OpMenu: {
      if (b(kMenuOperands) < 0) return 0;
      len = kMenuHeadSize;
      for (int i = 1; i <= kMenuOperands; ++i) kinds.add(std::uint8_t(b(std::size_t(i))));
      for (int i = 0; i < kinds.n; ++i)
        if (kinds.k[i] & kind::indexed) {
          const std::size_t c = index_chain_length(code, pc + len);
          if (!c) return 0;
          len += c;
        }
      // Items: word, kind; an index chain after an indexed one.
      for (;;) {
        const int k = b(len + 2);
        if (k < 0) return 0;
        len += kMenuItemSize;
        if (k == 0xFF) break;
        if (k & kind::indexed) {
          const std::size_t c = index_chain_length(code, pc + len);
          if (!c) return 0;
          len += c;
        }
      }
      return pc + len <= code.size() ? len : 0;
    }
  }
  for (int i = 0; i < kinds.n; ++i)
    if (kinds.k[i] & kind::indexed) {
      const std::size_t c = index_chain_length(code, pc + len);
      if (!c) return 0;
      len += c;
    }
  return pc + len <= code.size() ? len : 0;
}

void encode_pair(std::vector<std::uint8_t>& out, std::uint8_t op, Operand first, Operand second) {
  out.push_back(op);
  out.push_back(pair_flags(first.kind, second.kind));
  push_word(out, first.word);
  push_word(out, second.word);
}

void encode_value(std::vector<std::uint8_t>& out, std::uint8_t op, Operand value) {
  out.push_back(op);
  out.push_back(value.kind);
  push_word(out, value.word);
}

void encode_flag_addr(std::vector<std::uint8_t>& out, std::uint8_t op, FlagAddr fa) {
  out.push_back(op);
  out.push_back(fa.flags);
  push_word(out, fa.address);
}

}  // namespace kx::image
