#include "image/disassemble.h"

#include <fmt/format.h>

#include "image/instruction.h"
#include "image/opcodes.h"

namespace kx::image {
namespace {

// One instruction whose length instruction_length has vouched for: its
// fixed part is read through the layout's decoder, its index operands (and
// a MENU's items) from where they follow.
struct Reader {
  const std::vector<std::uint8_t>& code;
  const std::vector<std::uint8_t>& strings;
  std::size_t pc;
  std::size_t idx;  // next index operand, relative to pc

  const std::uint8_t* ip() const { return code.data() + pc; }
  std::uint8_t byte(std::size_t at) const { return pc + at < code.size() ? code[pc + at] : 0; }
  Operand operand_at(std::size_t at) const {
    const std::uint8_t b[kIndexOperandSize] = {byte(at), byte(at + 1), byte(at + 2)};
    return decode_index(b);
  }

  std::string str(std::uint16_t offset) const {
    std::string s = "\"";
    for (std::size_t p = offset; p < strings.size() && strings[p]; ++p) {
      const std::uint8_t c = strings[p];
      if (c >= 0x20 && c < 0x7F && c != '"') s.push_back(char(c));
      else s += fmt::format("{{x{:02x}}}", c);
    }
    return s + "\"";
  }
  // Numbers and variable numbers are shown signed, as the words hold them.
  std::string value(Operand o, int depth = 0) {
    const int k = o.kind, word = std::int16_t(o.word);
    std::string s;
    if (k & kind::window) s += "W";
    if (k & kind::variable) s += (k & kind::numeric) ? fmt::format("n{}", word) : fmt::format("s{}$", word);
    else s += (k & kind::numeric) ? std::to_string(word) : str(o.word);
    if ((k & kind::indexed) && depth < kMaxIndexChain) {
      Operand index = operand_at(idx);
      idx += kIndexOperandSize;
      index.kind &= kind::numeric | kind::variable | kind::indexed;
      // Appended piece by piece: "[" + value(...) inserts in front of the
      // temporary, which GCC 12 at -O3 misreads as an overlapping copy.
      s += '[';
      s += value(index, depth + 1);
      s += ']';
    }
    return s;
  }
  std::string values(std::initializer_list<Operand> ops) {
    std::string a;
    for (const Operand& o : ops) {
      if (!a.empty()) a += ' ';
      a += value(o);
    }
    return a;
  }
};

std::string operands(Reader& r, const OpcodeInfo& info, std::size_t len) {
  const std::uint8_t* ip = r.ip();
  const std::uint8_t op = ip[0];
  r.idx = info.size;
  switch (info.layout) {
    case OpLayout::Op: return {};
    case OpLayout::OpKind: return fmt::format("{:x}", decode_kind(ip));
    case OpLayout::OpFlagAddr: {
      const FlagAddr fa = decode_flag_addr(ip);
      switch (op) {
        case op::JUMP: return fmt::format("{:x} -> {:04x}", fa.flags, fa.address);
        case op::CANCEL: return fa.flags == kCancelAll ? "all" : fmt::format("{:04x}", fa.address);
        case op::ENDCHOICE: return fmt::format("{} {:04x}", fa.flags, fa.address);
        default: return fmt::format("{:04x}", fa.address);
      }
    }
    case OpLayout::OpValue: return r.value(decode_value(ip));
    case OpLayout::OpPair: {
      // Target (high nibble) and source (low nibble); the source's index
      // operand comes first.
      const Pair p = decode_pair(ip);
      std::string src = r.value(p.second);
      if (p.first.indexed() && !p.second.indexed()) r.idx = info.size;
      std::string dst = r.value(p.first);
      return dst + ", " + src;
    }
    case OpLayout::OpFileIndex: {
      FileIndex f = decode_file_index(ip);
      f.blocks.kind |= kind::numeric;
      std::string a = r.value(f.file);
      a += " index ";
      a += r.value(f.blocks);
      return a;
    }
    case OpLayout::OpCounts: {
      const Counts c = decode_counts(ip);
      return fmt::format("{} {}", std::int16_t(c.numbers), std::int16_t(c.strings));
    }
    case OpLayout::OpChoice: {
      const Choice c = decode_choice(ip);
      return fmt::format("{} next {:04x}", r.value(c.value), c.next);
    }
    case OpLayout::OpAcceptLen: {
      const AcceptLength a = decode_accept_length(ip);
      std::string s = r.value(a.variable);
      s += " len ";
      s += r.value(a.length);
      return s;
    }
    case OpLayout::OpKinds4: {
      const Kinds4 k = decode_kinds4(ip);
      return r.values({k.a, k.b, k.c, k.d});
    }
    case OpLayout::OpWindow: {
      const WindowOperands w = decode_window(ip);
      return r.values({w.n, w.rows_m1, w.cols_m1, w.left, w.top});
    }
    case OpLayout::OpRecord: {
      // One after the other: each takes the next index operand.
      Record rec = decode_record(ip);
      rec.record.kind |= kind::numeric;
      const std::string record = r.value(rec.record), file = r.value(rec.file), var = r.value(rec.variable);
      return fmt::format("rec {} file {} var {} mode {} {}", record, file, var, rec.option, r.value(rec.value));
    }
    case OpLayout::OpDo: {
      std::string a;
      for (int s = 0; s < kDoSlots; ++s) {
        const Operand o = decode_do_operand(ip, s);
        if (o.kind == kind::do_list_end) break;
        if (s) a += ' ';
        a += r.value(o);
      }
      return a;
    }
    case OpLayout::OpWait:
      r.idx = len;
      if (wait_timed(decode_kind(ip))) {
        const WaitTime t = decode_wait_time(ip);
        return fmt::format("{} {}", r.value(t.count), t.seconds ? "secs" : "ticks");
      } else {
        const Pair p = decode_pair(ip);
        const std::string first = r.value(p.first);
        return fmt::format("{} {}", first, r.value(p.second));
      }
    case OpLayout::OpWhenever:
      r.idx = kEverySize;
      if (whenever::every(decode_kind(ip))) {
        const Every e = decode_every(ip);
        return fmt::format("every {} unit {}", r.value(e.count), e.unit);
      }
      return fmt::format("{:x}", decode_kind(ip));
    case OpLayout::OpMenu: {
      r.idx = kMenuHeadSize;
      std::string a;
      for (int i = 0; i < kMenuOperands; ++i) {
        if (i) a += ' ';
        a += r.value(decode_menu_operand(ip, i));
      }
      // The items start after the head and its index chains.
      std::size_t at = r.idx;
      for (;;) {
        const MenuItem item{r.operand_at(at)};
        if (item.last()) break;
        r.idx = at + kMenuItemSize;
        a += item.starts_line() ? " |" : " ";
        a += r.value({item.value.nibble(), item.value.word});
        at = r.idx;
      }
      return a;
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> disassemble(const std::vector<std::uint8_t>& code, const std::vector<std::uint8_t>& strings) {
  std::vector<std::string> lines;
  std::size_t pc = kFirstInstruction;
  while (pc < code.size()) {
    const std::size_t len = instruction_length(code, pc);
    const OpcodeInfo* info = opcode_info(code[pc]);
    if (len == 0 || !info) {
      lines.push_back(fmt::format("{:04x}: ?? {:02x}", pc, code[pc]));
      ++pc;
      continue;
    }
    Reader r{code, strings, pc, 0};
    lines.push_back(fmt::format("{:04x}: {:<9} {}", pc, info->mnemonic, operands(r, *info, len)));
    pc += len;
  }
  return lines;
}

}  // namespace kx::image
