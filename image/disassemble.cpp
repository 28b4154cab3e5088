#include "image/disassemble.h"

#include <fmt/format.h>

#include "image/instruction.h"
#include "image/opcodes.h"

namespace kx::image {
namespace {

struct Reader {
  const std::vector<std::uint8_t>& code;
  const std::vector<std::uint8_t>& strings;
  std::size_t pc;
  std::size_t idx;  // next index operand, relative to pc

  int b(std::size_t at) const { return pc + at < code.size() ? code[pc + at] : 0; }
  int w(std::size_t at) const { return std::int16_t(b(at) | (b(at + 1) << 8)); }
  unsigned addr(std::size_t at) const { return unsigned(w(at)) & 0xFFFF; }

  std::string str(int offset) const {
    std::string s = "\"";
    for (std::size_t p = std::uint16_t(offset); p < strings.size() && strings[p]; ++p) {
      const std::uint8_t c = strings[p];
      if (c >= 0x20 && c < 0x7F && c != '"') s.push_back(char(c));
      else s += fmt::format("{{x{:02x}}}", c);
    }
    return s + "\"";
  }
  std::string value(int k, int word, int depth = 0) {
    std::string s;
    if (k & kind::window) s += "W";
    if (k & kind::variable) s += (k & kind::numeric) ? fmt::format("n{}", word) : fmt::format("s{}$", word);
    else s += (k & kind::numeric) ? std::to_string(word) : str(word);
    if ((k & kind::indexed) && depth < kMaxIndexChain) {
      const int iw = w(idx), ik = b(idx + 2);
      idx += kIndexOperandSize;
      // Appended piece by piece: "[" + value(...) inserts in front of the
      // temporary, which GCC 12 at -O3 misreads as an overlapping copy.
      s += '[';
      s += value(ik & (kind::numeric | kind::variable | kind::indexed), iw, depth + 1);
      s += ']';
    }
    return s;
  }
  // The operands of kinds k1, k2, ... at the words from `first_word` on.
  std::string values(std::initializer_list<int> kinds, std::size_t first_word) {
    std::string a;
    std::size_t wd = first_word;
    for (int k : kinds) {
      if (!a.empty()) a += ' ';
      a += value(k, w(wd));
      wd += 2;
    }
    return a;
  }
};

std::string operands(Reader& r, const OpcodeInfo& info, std::size_t len) {
  const int op = r.b(0), f = r.b(1);
  r.idx = info.size;
  switch (info.layout) {
    case OpLayout::Op: return {};
    case OpLayout::OpKind: return fmt::format("{:x}", f);
    case OpLayout::OpFlagAddr:
      switch (op) {
        case op::JUMP: return fmt::format("{:x} -> {:04x}", f, r.addr(2));
        case op::CANCEL: return f == kCancelAll ? "all" : fmt::format("{:04x}", r.addr(2));
        case op::ENDCHOICE: return fmt::format("{} {:04x}", f, r.addr(2));
        default: return fmt::format("{:04x}", r.addr(2));
      }
    case OpLayout::OpValue: return r.value(f, r.w(2));
    case OpLayout::OpPair: {
      // Target (high nibble) and source (low nibble); the source's index
      // operand comes first.
      const int hk = f >> 4, lk = f & 0x0F;
      std::string src = r.value(lk, r.w(4));
      if ((hk & kind::indexed) && !(lk & kind::indexed)) r.idx = info.size;
      std::string dst = r.value(hk, r.w(2));
      return dst + ", " + src;
    }
    case OpLayout::OpFileIndex: {
      std::string a = r.value(f & 0x0F, r.w(2));
      a += " index ";
      a += r.value((f >> 4) | kind::numeric, r.w(4));
      return a;
    }
    case OpLayout::OpCounts: return fmt::format("{} {}", r.w(2), r.w(4));
    case OpLayout::OpChoice: return fmt::format("{} next {:04x}", r.value(f, r.w(2)), r.addr(4));
    case OpLayout::OpAcceptLen: {
      std::string a = r.value(f, r.w(2));
      a += " len ";
      a += r.value(r.b(4), r.w(6));
      return a;
    }
    case OpLayout::OpKinds4: return r.values({r.b(1), r.b(2), r.b(3), r.b(4)}, 6);
    case OpLayout::OpWindow: return r.values({r.b(1), r.b(2), r.b(3), r.b(4), r.b(5)}, 6);
    case OpLayout::OpRecord:
      return fmt::format("rec {} file {} var {} mode {} {}", r.value(r.b(1) | kind::numeric, r.w(6)),
                         r.value(r.b(2), r.w(8)), r.value(r.b(3), r.w(10)), r.w(12), r.value(r.b(5), r.w(14)));
    case OpLayout::OpDo: {
      std::string a;
      for (int s = 0; s < 10; ++s) {
        const int byte = r.b(1 + std::size_t(s / 2));
        const int k = s % 2 == 0 ? byte >> 4 : byte & 0x0F;
        if (k == kind::do_list_end) break;
        if (s) a += ' ';
        a += r.value(k, r.w(6 + 2 * std::size_t(s)));
      }
      return a;
    }
    case OpLayout::OpWait:
      r.idx = len;
      return (f & 0x0C) ? fmt::format("{} {}", r.value(f & 3, r.w(2)), (f & 4) ? "ticks" : "secs")
                        : fmt::format("{} {}", r.value(f >> 4, r.w(2)), r.value(f & 0x0F, r.w(4)));
    case OpLayout::OpWhenever:
      r.idx = kValueSize;
      return (f & 1) ? fmt::format("every {} unit {}", r.value(f & 7, r.w(2)), f >> 4) : fmt::format("{:x}", f);
    case OpLayout::OpMenu: {
      r.idx = kMenuHeadSize;
      std::string a = r.values({r.b(1), r.b(2), r.b(3), r.b(4), r.b(5), r.b(6), r.b(7)}, 8);
      // The items start after the head and its index chains.
      std::size_t at = r.idx;
      for (;;) {
        const int k = r.b(at + 2);
        if (k == 0xFF) break;
        const int word = r.w(at);
        r.idx = at + 3;
        a += (k & 0x80) ? " |" : " ";
        a += r.value(k & 0x0F, word);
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
