#include "compiler/disassemble.h"

#include <fmt/format.h>

#include "compiler/opcodes.h"

namespace kx::compiler {
namespace {

constexpr const char* kNames[64] = {
    "END",     "ACCEPT",   "ACCEPT_H", "DISPLAY", "JUMP",     "CALL",     "RETURN",  "STOP",
    "WAIT",    "SUSPEND",  "COMPARE",  "LET",     "ADD",      "SUBTRACT", "MULTIPLY", "DIVIDE",
    "AND",     "TYPE",     "WINDOW",   "(19)",    "WHENEVER", "CANCEL",   "RESTART", "BEEP",
    "SUBSTR",  "PERMIT",   "PREVENT",  "TOUPPER", "TOLOWER",  "PEEK",     "POKE",    "IN",
    "OUT",     "INT",      "HIT",      "ASC_SCAN", "SCAN_ASC", "ACCEPT_L", "ACCEPT_HL", "READ",
    "WRITE",   "CREATE",   "CONNECT",  "UNHOOK",  "MENU",     "CHOICE",   "ENDCHOICE", "REMOVE",
    "WHEN_USE", "LEN",     "ASC",      "CHR$",    "DO",       "INW",      "OUTW",    "PEEKW",
    "POKEW",   "COMMON",   "MODULO",   "OR",      "XOR",      "INSTRING", "REBOOT",  "F_RESET",
};

struct Reader {
  const std::vector<uint8_t>& code;
  const std::vector<uint8_t>& strings;
  size_t pc;
  size_t idx;  // next index operand
  bool ok = true;

  int b(size_t at) {
    if (pc + at >= code.size()) {
      ok = false;
      return 0;
    }
    return code[pc + at];
  }
  int w(size_t at) { return static_cast<int16_t>(b(at) | (b(at + 1) << 8)); }

  std::string str(int offset) {
    std::string s = "\"";
    for (size_t p = static_cast<uint16_t>(offset); p < strings.size() && strings[p]; ++p) {
      uint8_t c = strings[p];
      if (c >= 0x20 && c < 0x7F && c != '"') s.push_back(static_cast<char>(c));
      else s += fmt::format("{{x{:02x}}}", c);
    }
    return s + "\"";
  }
  std::string value(int k, int word) {
    std::string s;
    if (k & 8) s += "W";
    if (k & 2) s += (k & 1) ? fmt::format("n{}", word) : fmt::format("s{}$", word);
    else s += (k & 1) ? std::to_string(word) : str(word);
    if (k & 4) {
      int iw = static_cast<int16_t>(b(idx) | (b(idx + 1) << 8));
      int ik = b(idx + 2);
      idx += 3;
      s += "[" + value(ik & 3, iw) + "]";
    }
    return s;
  }
};

}  // namespace

size_t instruction_length(const std::vector<uint8_t>& code, size_t pc) {
  static const std::vector<uint8_t> none;
  if (pc >= code.size()) return 0;
  Reader r{code, none, pc, 0};
  const int op = r.b(0);
  const int f = r.b(1);
  auto indexes = [&](std::initializer_list<int> kinds) {
    size_t n = 0;
    for (int k : kinds) n += (k & 4) ? 3 : 0;
    return n;
  };
  size_t len = 1;
  switch (op) {
    case op::END: case 19: len = 1; break;
    case op::RETURN: case op::STOP: case op::SUSPEND: case op::RESTART: case op::CONNECT: case op::UNHOOK:
    case op::REMOVE: case op::WHEN_USE: case op::REBOOT:
      len = 2; break;
    case op::JUMP: case op::CALL: case op::CANCEL: case op::ENDCHOICE: len = 4; break;
    case op::COMMON: len = 6; break;
    case op::ACCEPT: case op::ACCEPT_HIDDEN: case op::DISPLAY: case op::TYPE: case op::BEEP: case op::PERMIT:
    case op::PREVENT: case op::TOUPPER: case op::TOLOWER: case op::INT: case op::HIT: case op::F_RESET:
      len = 4 + indexes({f}); break;
    case op::WAIT: len = (f & 0x0C) ? 4 : 6; break;
    case op::WHENEVER: len = (f & 1) ? 4 + indexes({f}) : 2; break;
    case op::CHOICE: len = 6 + indexes({f}); break;
    case op::WINDOW: len = 16 + indexes({r.b(1), r.b(2), r.b(3), r.b(4), r.b(5)}); break;
    case op::SUBSTRING: case op::INSTRING: len = 14 + indexes({r.b(1), r.b(2), r.b(3), r.b(4)}); break;
    case op::ACCEPT_LENGTH: case op::ACCEPT_HIDDEN_LENGTH: len = 8 + indexes({r.b(1), r.b(4)}); break;
    case op::READ: case op::WRITE: len = 16 + indexes({r.b(1), r.b(2), r.b(3), r.b(5)}); break;
    case op::CREATE: len = 6 + indexes({f & 0x0F, f >> 4}); break;
    case op::DO: {
      len = 26;
      for (int s = 0; s < 10; ++s) {
        int k = (s % 2 == 0) ? r.b(1 + static_cast<size_t>(s / 2)) >> 4 : r.b(1 + static_cast<size_t>(s / 2)) & 0x0F;
        if (k == 8) break;
        len += (k & 4) ? 3 : 0;
      }
      break;
    }
    case op::MENU: {
      len = 22;
      for (int s = 1; s <= 7; ++s) len += (r.b(static_cast<size_t>(s)) & 4) ? 3 : 0;
      for (;;) {
        if (pc + len + 2 >= code.size()) return 0;
        int k = r.b(len + 2);
        len += 3;
        if (k == 0xFF) break;
        len += (k & 4) ? 3 : 0;
      }
      break;
    }
    default:
      if (op < 64) len = 6 + indexes({f >> 4, f & 0x0F});
      break;
  }
  return (r.ok && pc + len <= code.size()) ? len : 0;
}

std::vector<std::string> disassemble(const std::vector<uint8_t>& code, const std::vector<uint8_t>& strings) {
  std::vector<std::string> lines;
  size_t pc = 1;
  while (pc < code.size()) {
    size_t len = instruction_length(code, pc);
    const int op = code[pc];
    if (len == 0 || op >= 64) {
      lines.push_back(fmt::format("{:04x}: ?? {:02x}", pc, code[pc]));
      ++pc;
      continue;
    }
    Reader r{code, strings, pc, 0};
    const int f = r.b(1);
    std::string a;
    switch (op) {
      case op::JUMP: a = fmt::format("{:x} -> {:04x}", f, r.w(2) & 0xFFFF); break;
      case op::CALL: a = fmt::format("{:04x}", r.w(2) & 0xFFFF); break;
      case op::CANCEL: a = f == 0xFF ? "all" : fmt::format("{:04x}", r.w(2) & 0xFFFF); break;
      case op::ENDCHOICE: a = fmt::format("{} {:04x}", f, r.w(2) & 0xFFFF); break;
      case op::COMMON: a = fmt::format("{} {}", r.w(2), r.w(4)); break;
      case op::RETURN: case op::STOP: case op::SUSPEND: case op::RESTART: case op::CONNECT: case op::UNHOOK:
      case op::REMOVE: case op::WHEN_USE: case op::REBOOT:
        a = fmt::format("{:x}", f); break;
      case op::END: case 19: break;
      case op::WAIT:
        r.idx = len;
        a = (f & 0x0C) ? fmt::format("{} {}", r.value(f & 3, r.w(2)), (f & 4) ? "ticks" : "secs")
                       : fmt::format("{} {}", r.value(f >> 4, r.w(2)), r.value(f & 0x0F, r.w(4)));
        break;
      case op::WHENEVER:
        r.idx = 4;
        a = (f & 1) ? fmt::format("every {} unit {}", r.value(f & 7, r.w(2)), f >> 4) : fmt::format("{:x}", f);
        break;
      case op::CHOICE: r.idx = 6; a = fmt::format("{} next {:04x}", r.value(f, r.w(2)), r.w(4) & 0xFFFF); break;
      case op::WINDOW:
        r.idx = 16;
        for (int s = 0; s < 5; ++s) a += (s ? " " : "") + r.value(r.b(1 + static_cast<size_t>(s)), r.w(6 + 2 * static_cast<size_t>(s)));
        break;
      case op::SUBSTRING: case op::INSTRING:
        r.idx = 14;
        for (int s = 0; s < 4; ++s) a += (s ? " " : "") + r.value(r.b(1 + static_cast<size_t>(s)), r.w(6 + 2 * static_cast<size_t>(s)));
        break;
      case op::ACCEPT_LENGTH: case op::ACCEPT_HIDDEN_LENGTH:
        r.idx = 8;
        a = r.value(f, r.w(2)) + " len " + r.value(r.b(4), r.w(6));
        break;
      case op::READ: case op::WRITE:
        r.idx = 16;
        a = fmt::format("rec {} file {} var {} mode {} {}", r.value(r.b(1) | 1, r.w(6)), r.value(r.b(2), r.w(8)),
                        r.value(r.b(3), r.w(10)), r.w(12), r.value(r.b(5), r.w(14)));
        break;
      case op::CREATE:
        r.idx = 6;
        a = r.value(f & 0x0F, r.w(2));
        a += " index " + r.value((f >> 4) | 1, r.w(4));
        break;
      case op::DO:
        r.idx = 26;
        for (int s = 0; s < 10; ++s) {
          int k = (s % 2 == 0) ? r.b(1 + static_cast<size_t>(s / 2)) >> 4 : r.b(1 + static_cast<size_t>(s / 2)) & 0x0F;
          if (k == 8) break;
          a += (s ? " " : "") + r.value(k, r.w(6 + 2 * static_cast<size_t>(s)));
        }
        break;
      case op::MENU: {
        size_t head = 22;
        for (int s = 1; s <= 7; ++s) head += (r.b(static_cast<size_t>(s)) & 4) ? 3 : 0;
        r.idx = 22;
        for (int s = 0; s < 7; ++s) a += (s ? " " : "") + r.value(r.b(1 + static_cast<size_t>(s)), r.w(8 + 2 * static_cast<size_t>(s)));
        size_t at = head;
        for (;;) {
          int k = r.b(at + 2);
          if (k == 0xFF) break;
          int word = r.w(at);
          r.idx = at + 3;
          a += (k & 0x80) ? " |" : " ";
          a += r.value(k & 0x0F, word);
          at += 3 + ((k & 4) ? 3 : 0);
        }
        break;
      }
      case op::ACCEPT: case op::ACCEPT_HIDDEN: case op::DISPLAY: case op::TYPE: case op::BEEP: case op::PERMIT:
      case op::PREVENT: case op::TOUPPER: case op::TOLOWER: case op::INT: case op::HIT: case op::F_RESET:
        r.idx = 4;
        a = r.value(f, r.w(2));
        break;
      default: {
        // Two operands: target (high nibble) and source (low nibble); the
        // source's index operand comes first.
        const int hk = f >> 4, lk = f & 0x0F;
        r.idx = 6;
        std::string src = r.value(lk, r.w(4));
        std::string dst = r.value(hk, r.w(2));
        if ((hk & 4) && !(lk & 4)) {
          r.idx = 6;
          dst = r.value(hk, r.w(2));
        }
        a = dst + ", " + src;
        break;
      }
    }
    lines.push_back(fmt::format("{:04x}: {:<9} {}", pc, kNames[op], a));
    pc += len;
  }
  return lines;
}

}  // namespace kx::compiler
