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

void encode_op(Bytes& out, std::uint8_t op) { out.push_back(op); }

void encode_kind(Bytes& out, std::uint8_t op, std::uint8_t kind) {
  out.push_back(op);
  out.push_back(kind);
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

void encode_choice(Bytes& out, std::uint8_t op, Choice c) {
  encode_value(out, op, c.value);
  push_word(out, c.next);
}

void encode_counts(Bytes& out, std::uint8_t op, Counts c) {
  out.push_back(op);
  out.push_back(0);
  push_word(out, c.numbers);
  push_word(out, c.strings);
}

void encode_file_index(Bytes& out, std::uint8_t op, FileIndex f) {
  out.push_back(op);
  out.push_back(pair_flags(f.blocks.kind, f.file.kind));
  push_word(out, f.file.word);
  push_word(out, f.blocks.word);
}

void encode_accept_length(Bytes& out, std::uint8_t op, AcceptLength a) {
  encode_value(out, op, a.variable);
  out.push_back(a.length.kind);
  out.push_back(0);
  push_word(out, a.length.word);
}

namespace {
// op, the kinds, spare bytes up to `words_at`, then the words.
void push_kinds_words(Bytes& out, std::uint8_t op, std::span<const Operand> ops, std::size_t words_at) {
  const std::size_t start = out.size();
  out.push_back(op);
  for (const Operand& o : ops) out.push_back(o.kind);
  while (out.size() - start < words_at) out.push_back(0);
  for (const Operand& o : ops) push_word(out, o.word);
}
}  // namespace

void encode_record(Bytes& out, std::uint8_t op, const Record& r) {
  const Operand ops[] = {r.record, r.file, r.variable, {0, std::uint16_t(r.option)}, r.value};
  push_kinds_words(out, op, ops, 6);
}

void encode_kinds4(Bytes& out, std::uint8_t op, const Kinds4& k) {
  const Operand ops[] = {k.a, k.b, k.c, k.d};
  push_kinds_words(out, op, ops, 6);
}

void encode_window(Bytes& out, std::uint8_t op, const WindowOperands& w) {
  const Operand ops[] = {w.n, w.rows_m1, w.cols_m1, w.left, w.top};
  push_kinds_words(out, op, ops, 6);
}

void encode_do(Bytes& out, std::uint8_t op, std::span<const Operand, kDoSlots> slots) {
  out.push_back(op);
  for (int i = 0; i < kDoSlots; i += 2) out.push_back(pair_flags(slots[std::size_t(i)].kind, slots[std::size_t(i + 1)].kind));
  for (const Operand& o : slots) push_word(out, o.word);
}

void encode_wait_time(Bytes& out, std::uint8_t op, WaitTime t) {
  std::uint8_t f = std::uint8_t(t.count.kind | 0x08);
  if (!t.seconds) f = std::uint8_t((f & ~0x0C) | ((f & 0x04) << 1) | ((f & 0x08) >> 1));
  encode_value(out, op, {f, t.count.word});
}

void encode_every(Bytes& out, std::uint8_t op, Every e) {
  encode_value(out, op, {std::uint8_t(e.count.kind | (e.unit << 4)), e.count.word});
}

void encode_menu_head(Bytes& out, std::uint8_t op, std::span<const Operand, kMenuOperands> head) {
  push_kinds_words(out, op, head, 1 + kMenuOperands);
}

void encode_menu_item(Bytes& out, MenuItem item) { encode_index(out, item.value); }

void encode_index(Bytes& out, Operand index) {
  push_word(out, index.word);
  out.push_back(index.kind);
}

}  // namespace kx::image
