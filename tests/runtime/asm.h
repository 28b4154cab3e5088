// A small assembler for hand-made procedure images in tests: emits the
// encodings the compiler emits, with labels patched at the end.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/image.h"
#include "image/opcodes.h"

namespace kxtest {

// Operand kinds (one nibble): string constant, number, string variable,
// numeric variable; plus indexed.
inline constexpr std::uint8_t S = 0, N = 1, SV = 2, NV = 3, IX = 4, WIN = 8;

struct Operand {
  std::uint8_t kind;
  std::uint16_t word;
  // Index operand (when kind has IX): value word and its own kind.
  std::uint16_t index_word = 0;
  std::uint8_t index_kind = 0;
};
inline Operand num(int v) { return {N, std::uint16_t(v)}; }
inline Operand var(int n) { return {NV, std::uint16_t(n)}; }
inline Operand svar(int n) { return {SV, std::uint16_t(n)}; }
inline Operand var_ix(int n, Operand ix) { return {NV | IX, std::uint16_t(n), ix.word, ix.kind}; }
inline Operand svar_ix(int n, Operand ix) { return {SV | IX, std::uint16_t(n), ix.word, ix.kind}; }

class Asm {
 public:
  Asm() { code_.push_back(0); }  // code offset 0: END

  std::uint16_t here() const { return std::uint16_t(code_.size()); }
  void byte(std::uint8_t b) { code_.push_back(b); }
  void word(std::uint16_t w) {
    byte(std::uint8_t(w));
    byte(std::uint8_t(w >> 8));
  }
  void label(const std::string& name) { labels_[name] = here(); }
  void ref(const std::string& name) {
    fixups_.emplace_back(here(), name);
    word(0);
  }

  // A string constant (shared when identical) as an operand.
  Operand str(std::string_view s) {
    for (std::size_t off = 0; off < strings_.size();) {
      std::string_view have(reinterpret_cast<const char*>(strings_.data()) + off);
      if (have == s) return {S, std::uint16_t(off)};
      off += have.size() + 1;
    }
    const auto off = std::uint16_t(strings_.size());
    strings_.insert(strings_.end(), s.begin(), s.end());
    strings_.push_back(0);
    return {S, off};
  }

  // op, flags (a high, b low), word a, word b, index operands in `order`.
  void op2(kx::Opcode op, Operand a, Operand b, bool source_index_first = false) {
    byte(kx::op_byte(op));
    byte(std::uint8_t((a.kind << 4) | (b.kind & 0x0F)));
    word(a.word);
    word(b.word);
    if (source_index_first) {
      index(b);
      index(a);
    } else {
      index(a);
      index(b);
    }
  }
  // One-operand instructions: opcode, kind, operand word.
  void op1(kx::Opcode op, Operand a) {
    byte(kx::op_byte(op));
    byte(a.kind);
    word(a.word);
    index(a);
  }
  // Assignment family: the source's index operand comes first.
  void assign(kx::Opcode op, Operand target, Operand source) { op2(op, target, source, true); }
  void let(Operand t, Operand s) { assign(kx::Opcode::LET, t, s); }
  void add(Operand t, Operand s) { assign(kx::Opcode::ADD, t, s); }
  void compare(Operand a, Operand b) { op2(kx::Opcode::COMPARE, a, b); }
  void jump(std::uint8_t mask, const std::string& to) {
    byte(kx::op_byte(kx::Opcode::JUMP));
    byte(mask);
    ref(to);
  }
  void call(const std::string& to) {
    byte(kx::op_byte(kx::Opcode::CALL));
    byte(kx::kCallFlags);
    ref(to);
  }
  void ret(std::uint8_t kind = kx::kReturnCall) { two(kx::Opcode::RETURN, kind); }
  void stop() { two(kx::Opcode::STOP, 0x10); }
  void suspend() { two(kx::Opcode::SUSPEND, 0x10); }
  void restart() { two(kx::Opcode::RESTART, 0); }
  void common(std::uint16_t numbers, std::uint16_t strings) {
    byte(kx::op_byte(kx::Opcode::COMMON));
    byte(0);
    word(numbers);
    word(strings);
  }
  void two(kx::Opcode op, std::uint8_t k) {
    byte(kx::op_byte(op));
    byte(k);
  }
  // SUBSTRING / INSTRING: four kinds, an unused byte, four words.
  void op4(kx::Opcode op, Operand a, Operand b, Operand c, Operand d) {
    byte(kx::op_byte(op));
    for (auto* o : {&a, &b, &c, &d}) byte(o->kind);
    byte(0);
    for (auto* o : {&a, &b, &c, &d}) word(o->word);
    for (auto* o : {&a, &b, &c, &d}) index(*o);
  }
  void window(Operand n, Operand rows_m1, Operand cols_m1, Operand left, Operand top) {
    byte(kx::op_byte(kx::Opcode::WINDOW));
    for (auto* o : {&n, &rows_m1, &cols_m1, &left, &top}) byte(o->kind);
    for (auto* o : {&n, &rows_m1, &cols_m1, &left, &top}) word(o->word);
    for (auto* o : {&n, &rows_m1, &cols_m1, &left, &top}) index(*o);
  }
  // DO with the file name and arguments (at most nine strings).
  void do_(std::vector<Operand> strs) {
    byte(kx::op_byte(kx::Opcode::DO));
    std::uint8_t kinds[10];
    for (int i = 0; i < 10; ++i) kinds[i] = i < int(strs.size()) ? strs[std::size_t(i)].kind : 8;
    for (int i = 0; i < 5; ++i) byte(std::uint8_t((kinds[2 * i] << 4) | (kinds[2 * i + 1] & 0x0F)));
    for (int i = 0; i < 9; ++i) word(i < int(strs.size()) ? strs[std::size_t(i)].word : 0);
    word(0);
    for (auto& o : strs) index(o);
  }

  kx::runtime::ProcedureImage image() const {
    kx::runtime::ProcedureImage img{code_, strings_};
    for (auto& [at, name] : fixups_) {
      const std::uint16_t v = labels_.at(name);
      img.code[at] = std::uint8_t(v);
      img.code[at + 1u] = std::uint8_t(v >> 8);
    }
    return img;
  }

 private:
  void index(const Operand& o) {
    if (!(o.kind & IX)) return;
    word(o.index_word);
    byte(o.index_kind);
  }
  std::vector<std::uint8_t> code_;
  std::vector<std::uint8_t> strings_;
  std::map<std::string, std::uint16_t> labels_;
  std::vector<std::pair<std::uint16_t, std::string>> fixups_;
};

}  // namespace kxtest
