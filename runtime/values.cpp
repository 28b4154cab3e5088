// Operands, variables, the packed string heap, and the instructions that
// compute: COMPARE, the assignment family and the string functions.
#include <algorithm>
#include <cstring>

#include "image/opcodes.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

namespace {
// Index operands may themselves be indexed; a chain deeper than this is not
// something the compiler writes, and following it further would only let a
// crafted image exhaust the task's stack.
constexpr int kMaxIndexDepth = 16;

inline int numeric_slot(int n) {
  const int s = n + kSystemSlots;
  return unsigned(s) < unsigned(kNumericSlots) ? s : kNumericSpill;
}
inline int string_index(int n) { return unsigned(n) < unsigned(kStringVars) ? n : kStringSpill; }
}  // namespace

// ---- operands ------------------------------------------------------------------

std::int16_t Runtime::eval_index(std::uint32_t& cur, int depth) {
  const image::Operand index = code_operand(cur);
  cur += kIndexOperandSize;
  return eval_number(index.kind, index.word, cur, depth + 1);
}

std::int16_t Runtime::eval_number(std::uint8_t k, std::uint16_t word, std::uint32_t& cur, int depth) {
  if (!(k & kind::variable)) {
    if ((k & kind::indexed) && depth < kMaxIndexDepth) eval_index(cur, depth);  // consumed, unused
    return std::int16_t(word);
  }
  int n = std::int16_t(word);
  if ((k & kind::indexed) && depth < kMaxIndexDepth) {
    n = std::int16_t(n + eval_index(cur, depth));
    return nums_[std::size_t(numeric_slot(n))];
  }
  if (n < 0) return sys_read(n);
  return nums_[std::size_t(numeric_slot(n))];
}

int Runtime::resolve_number_var(std::uint8_t k, std::uint16_t word, std::uint32_t& cur, bool& system) {
  int n = std::int16_t(word);
  system = false;
  if ((k & kind::indexed) && (k & kind::variable)) {
    n = std::int16_t(n + eval_index(cur));
    return n;  // an indexed reference always means a plain slot
  }
  if (k & kind::indexed) eval_index(cur);  // a constant with an index: consumed, unused
  system = n < 0;
  return n;
}

int Runtime::resolve_string_var(std::uint8_t k, std::uint16_t word, std::uint32_t& cur) {
  int n = std::int16_t(word);
  if (k & kind::indexed) {
    const std::int16_t idx = eval_index(cur);
    if (n >= 0) n = string_index(n + idx);
  }
  return n < 0 ? n : string_index(n);
}

std::string_view Runtime::string_constant(std::uint16_t off) const {
  if (off >= string_len_) return {};
  const char* p = reinterpret_cast<const char*>(data_ + string_base_ + off);
  return std::string_view(p, text_length(p, std::size_t(string_len_ - off)));
}


std::string_view Runtime::string_of(int n) {
  if (strs_[std::size_t(n)] == 0) store_string(1, n, {});
  return heap_value(strs_[std::size_t(n)]);
}

std::string_view Runtime::eval_string(std::uint8_t k, std::uint16_t word, std::uint32_t& cur,
                                      std::string& scratch) {
  if (!(k & kind::variable)) {
    if (k & kind::indexed) eval_index(cur);
    return string_constant(word);
  }
  const int n = resolve_string_var(k, word, cur);
  if (n < 0) return sys_string_read(n, scratch);
  return string_of(n);
}

std::string Runtime::string_var(int n) {
  std::string scratch;
  if (n < 0) return std::string(sys_string_read(n, scratch));
  return std::string(string_of(string_index(n)));
}

void Runtime::write_string(int n, std::string_view v) { store_string(1, n, v); }

// ---- numbers ---------------------------------------------------------------------


void Runtime::store_number(int op, int n, bool system, std::int16_t value) {
  if (!system) {
    std::int16_t& slot = nums_[std::size_t(numeric_slot(n))];
    slot = apply(op, slot, value);
    return;
  }
  std::int16_t old = 0;
  if (op != assign::let) {
    // The key-mode readings of TIMEOUT, DELAY and AX$..CX$ are not their values.
    switch (n) {
      case sv::TIMEOUT: case sv::DELAY: case sv::AX_S: case sv::BX_S: case sv::CX_S: case sv::DOS_OK:
        old = number(n);
        break;
      default: old = sys_read(n);
    }
  }
  sys_write(n, apply(op, old, value));
}

// ---- the string heap --------------------------------------------------------------

// Inline: the store's common path calls it, and nothing else does.
inline void Runtime::heap_remove(std::uint16_t ptr, std::size_t len, std::size_t above) {
  const std::size_t d = len + 1;
  if (ptr < heap_start_ || ptr + d > heap_top_) return;  // not a heap value
  move_bytes(data_ + ptr, data_ + ptr + d, heap_top_ + above - (ptr + d));
  heap_top_ = std::uint16_t(heap_top_ - d);
  // Pointers past the removed value move down with what they point at; a
  // pointer to the removed value follows the variable to its new value,
  // which goes on top.  Written without branches: this runs at every
  // replaced string.
  const std::uint16_t top = heap_top_, dd = std::uint16_t(d);
  heap_moved_pointers(strs_.data(), (strs_used_ + kMovedBlock - 1) / kMovedBlock * kMovedBlock, ptr, dd, top);
  events_.heap_moved(ptr, dd, top);
}

void Runtime::store_system_string(int op, int n, std::string_view value) {
  if (op == assign::add) {
    std::string scratch;
    std::string joined(sys_string_read(n, scratch));
    joined.append(value.substr(0, kMaxStringLength));
    sys_string_write(n, std::string_view(joined).substr(0, kMaxStringLength));
  } else {
    sys_string_write(n, value);
  }
}

// A string variable's new value goes on top of the heap; the old one is
// removed and what lay above it moves down.  The last value is rewritten
// where it stands.  The value is written straight from its sources (which
// may be in the heap, even the old value itself): into place when it is the
// last, else above the top before anything moves, the move then taking it
// along.  Only when that space is too small (the heap nearly full) is it put
// together aside first (store_string_aside), since the sources move before
// it can be written.
void Runtime::store_string(int op, int n, std::string_view value) {
  if (n < 0) [[unlikely]] {
    store_system_string(op, n, value);
    return;
  }
  n = string_index(n);
  store_into(op, n, heap_value(strs_[std::size_t(n)]), value);
}

template <int op>
void Runtime::store_known(int n, std::string_view value) {
  const std::uint16_t ptr = strs_[std::size_t(n)];
  const KnownLength k = known_[std::size_t(n)];
  if (k.generation == known_generation_ && known_generation_ != 0 && ptr != 0)
    store_into(op, n, {reinterpret_cast<const char*>(data_) + ptr, k.length}, value);
  else
    store_into(op, n, heap_value(ptr), value);
}

// was: the old value of n, as heap_value reads it.  The new value's length
// goes into known_ for the loop.
[[gnu::always_inline]] inline void Runtime::store_into(int op, int n, std::string_view was, std::string_view value) {
  if (std::size_t(n) >= strs_used_) strs_used_ = std::size_t(n) + 1;
  std::uint16_t& entry = strs_[std::size_t(n)];
  // Written whole at each end (one store, so the loop's next reading of it
  // is not held up waiting for two halves).
  KnownLength& known = known_[std::size_t(n)];
  const std::uint16_t generation = known_generation_;
  const std::uint16_t old = entry;
  // The new value: what it keeps of the old one (appending), then the value,
  // cut at the limit.
  const std::string_view kept = op == assign::add ? was.substr(0, kMaxStringLength) : std::string_view{};
  const std::string_view added = value.substr(0, kMaxStringLength - kept.size());
  const std::size_t size = kept.size() + added.size();
  char* const heap = reinterpret_cast<char*>(data_);
  const bool last = old != 0 && old + was.size() + 1 >= heap_top_;

  if (last) {
    if (old < heap_start_ || old >= layout::image_end) [[unlikely]] {
      store_string_aside(entry, kept, added);
      known = {std::uint16_t(heap_value(entry).size()), generation};
      return;
    }
    // What it keeps is in place already; the rest may overlap it.
    const std::size_t len = std::min<std::size_t>(size, layout::image_end - old - 1);
    if (len > kept.size()) move_bytes(heap + old + kept.size(), added.data(), len - kept.size());
    heap[old + len] = 0;
    heap_top_ = std::uint16_t(old + len + 1);
    known = {std::uint16_t(len), generation};
    return;
  }
  const std::uintptr_t top = std::uintptr_t(heap + heap_top_), end = top + size + 1;
  const std::uintptr_t from = std::uintptr_t(added.data());
  if (kept.empty() && old >= heap_start_ && old + was.size() + 1 < heap_top_ &&
      heap_top_ - (was.size() + 1) + size + 1 <= layout::image_end) {
    // A new value that keeps nothing of the old one, which is not the last:
    // the old one goes first and the value is written once, at the new top,
    // from where its source then stands (moved down with the rest, or not
    // in the heap above the old value at all).  A source inside the old
    // value itself is written aside first, below.
    const std::uintptr_t gone = std::uintptr_t(heap + old), kept_from = gone + was.size() + 1;
    const char* source = added.data();
    bool placed = true;
    if (from >= kept_from && from + added.size() <= top)
      source -= was.size() + 1;  // moves down with what lies above the old value
    else if (from + added.size() > gone && from < top)
      placed = false;
    if (placed) {
      heap_remove(old, was.size());
      char* const at = heap + heap_top_;
      move_bytes(at, source, added.size());
      at[size] = 0;
      entry = heap_top_;
      heap_top_ = std::uint16_t(heap_top_ + size + 1);
      known = {std::uint16_t(size), generation};
      return;
    }
  }
  if (heap_top_ + size + 1 > layout::image_end || (from + added.size() > top && from < end)) [[unlikely]] {
    store_string_aside(entry, kept, added);
    known = {std::uint16_t(heap_value(entry).size()), generation};
    return;
  }
  char* const at = heap + heap_top_;
  if (!kept.empty()) std::memcpy(at, kept.data(), kept.size());
  if (!added.empty()) std::memcpy(at + kept.size(), added.data(), added.size());
  at[size] = 0;
  if (old != 0) heap_remove(old, was.size(), size + 1);
  entry = heap_top_;
  heap_top_ = std::uint16_t(heap_top_ + size + 1);
  known = {std::uint16_t(size), generation};
  // The key exception lists of PERMIT/PREVENT read variables 200 and 201
  // through these entries directly; nothing more to refresh here.
}

template void Runtime::store_known<assign::let>(int n, std::string_view value);
template void Runtime::store_known<assign::add>(int n, std::string_view value);

// The new value put together first, then stored as above: the old value
// goes (or, the last one, is overwritten), and what fits is written on top.
void Runtime::store_string_aside(std::uint16_t& entry, std::string_view kept, std::string_view added) {
  std::string nv(kept);
  nv.append(added);
  if (const std::uint16_t old = entry; old != 0) {
    const std::size_t len = heap_value(old).size();
    if (old + len + 1 >= heap_top_)
      heap_top_ = std::max(old, heap_start_);  // the last value: overwrite it in place
    else
      heap_remove(old, len);
  }
  const std::size_t room = layout::image_end > heap_top_ ? layout::image_end - heap_top_ : 0;
  if (room == 0) {
    entry = 0;  // not even the NUL fits
  } else {
    const std::size_t len = std::min(nv.size(), room - 1);
    std::memcpy(data_ + heap_top_, nv.data(), len);
    data_[heap_top_ + len] = 0;
    entry = heap_top_;
    heap_top_ = std::uint16_t(heap_top_ + len + 1);
  }
}

// ---- COMPARE ----------------------------------------------------------------------

bool Runtime::screen_search(int window, std::string_view text) {
  if (window < 0 || window >= kWindows) window = 0;
  const std::string screen =
      window_text(mem_, std::uint16_t(number(sv::IF_SCRN)), windows_[std::size_t(window)]);
  return screen.find(text) != std::string::npos;
}

Pc Runtime::op_compare(Pc pc, const std::uint8_t* ip) {
  std::int16_t* first;
  std::int16_t second;
  if (plain_numbers(ip, first, second)) {
    cond_ = compare_numbers(*first, second);
    return pc + image::kPairSize;
  }
  const image::Pair p = image::decode_pair(ip);
  const std::uint8_t ka = p.first.kind, kb = p.second.kind;
  const std::uint16_t wa = p.first.word, wb = p.second.word;
  std::uint32_t cur = pc + image::kPairSize;
  cond_ = cond::unset;
  int d;
  if ((ka & kind::numeric) && (kb & kind::numeric)) {
    const int a = eval_number(ka, wa, cur);
    const int b = eval_number(kb, wb, cur);
    d = a - b;  // compared as numbers: 30000 is greater than -30000
  } else if (!(ka & kind::numeric) && !(kb & kind::numeric)) {
    std::string sa_scratch, sb_scratch;
    std::string a(eval_string(ka, wa, cur, sa_scratch));
    std::string_view b = eval_string(kb, wb, cur, sb_scratch);
    const std::size_t common = std::min(a.size(), b.size());
    int c = common ? std::memcmp(a.data(), b.data(), common) : 0;
    if (c == 0) c = a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    d = c;
  } else {
    std::string scratch;
    int window;
    std::string text;
    if (ka & kind::numeric) {
      window = eval_number(ka, wa, cur);
      text = eval_string(kb, wb, cur, scratch);
    } else {
      text = eval_string(ka, wa, cur, scratch);
      window = eval_number(kb, wb, cur);
    }
    d = screen_search(window, text) ? 0 : 1;
  }
  cond_ = compare_numbers(d, 0);
  return cur;
}

// ---- assignment family ---------------------------------------------------------------

Pc Runtime::op_assign(Pc pc, const std::uint8_t* ip, int op) {
  std::int16_t* plain_target;
  std::int16_t plain_value;
  if (plain_numbers(ip, plain_target, plain_value)) {
    *plain_target = apply(op, *plain_target, plain_value);
    return pc + image::kPairSize;
  }
  int plain_string;
  std::string_view plain_text;
  if (op <= assign::add && plain_strings(ip, plain_string, plain_text)) {
    store_string(op, plain_string, plain_text);
    return pc + image::kPairSize;
  }
  if (system_number(ip, plain_target, plain_value)) {
    *plain_target = apply(op, *plain_target, plain_value);
    return pc + image::kPairSize;
  }
  const image::Pair p = image::decode_pair(ip);
  const std::uint8_t tk = p.first.kind, sk = p.second.kind;
  const std::uint16_t wt = p.first.word, ws = p.second.word;
  std::uint32_t cur = pc + image::kPairSize;
  const bool tnum = tk & kind::numeric, snum = sk & kind::numeric;

  if (tnum && snum) {
    // The hot path: numbers into numbers.
    const std::int16_t v = eval_number(sk, ws, cur);
    if (!(tk & kind::variable)) {
      if (tk & kind::indexed) eval_index(cur);
      return cur;
    }
    if (!(tk & (kind::indexed | kind::window))) {
      const int n = std::int16_t(wt);
      if (n >= 0) {
        std::int16_t& slot = nums_[std::size_t(numeric_slot(n))];
        slot = apply(op, slot, v);
        return cur;
      }
    }
    bool system;
    const int n = resolve_number_var(tk, wt, cur, system);
    store_number(op, n, system, v);
    return cur;
  }
  if (op > 2) {
    // Only = and += are defined for strings; skip the operands' indexes.
    std::string scratch;
    if (snum) eval_number(sk, ws, cur); else eval_string(sk, ws, cur, scratch);
    if (tk & kind::indexed) eval_index(cur);
    return cur;
  }

  std::string scratch;
  if (snum) {
    // number into string: decimal text, or a capture of a window's text
    const std::int16_t v = eval_number(sk, ws, cur);
    if (!(tk & kind::variable)) {
      if (tk & kind::indexed) eval_index(cur);
      return cur;
    }
    const int n = resolve_string_var(tk, wt, cur);
    if (tk & kind::window) {
      store_string(op, n, capture_window(v));  // screen.cpp
    } else {
      store_string(op, n, number_to_text(v));
    }
    return cur;
  }
  // string source.  Nothing below changes the heap before store_string,
  // which copies the value before it moves anything: a view is enough.
  const std::string_view value = eval_string(sk, ws, cur, scratch);
  if (tnum) {
    if (tk & kind::window) {
      // paint: the string into the window's rectangle, row after row; the
      // window number is usually a constant (WINDOW 3 = A$)
      paint_window(eval_number(std::uint8_t(tk & ~kind::window), wt, cur), value);  // screen.cpp
      return cur;
    }
    if (!(tk & kind::variable)) {
      if (tk & kind::indexed) eval_index(cur);
      return cur;
    }
    std::size_t skip = value.find_first_not_of(' ');
    const TextNumber t = text_to_number(skip == std::string_view::npos ? std::string_view{} : value.substr(skip));
    bool system;
    const int n = resolve_number_var(tk, wt, cur, system);
    store_number(op, n, system, t.value);
    return cur;
  }
  if (!(tk & kind::variable)) {
    if (tk & kind::indexed) eval_index(cur);
    return cur;
  }
  const int n = resolve_string_var(tk, wt, cur);
  store_string(op, n, value);
  return cur;
}

// ---- string functions -----------------------------------------------------------

Pc Runtime::op_string_fn(Pc pc, const std::uint8_t* ip, std::uint8_t op) {
  const image::Pair p = image::decode_pair(ip);
  const std::uint8_t hk = p.first.kind, lk = p.second.kind;
  const std::uint16_t wh = p.first.word, wl = p.second.word;
  std::uint32_t cur = pc + image::kPairSize;
  std::string scratch;
  if (op == op_byte(Opcode::CHR)) {
    const std::int16_t v = eval_number(hk, wh, cur);
    if (!(lk & kind::variable)) {
      if (lk & kind::indexed) eval_index(cur);
      return cur;
    }
    const int n = resolve_string_var(lk, wl, cur);
    const char c = char(v & 0xFF);
    store_string(1, n, c == 0 ? std::string_view{} : std::string_view(&c, 1));
    return cur;
  }
  // LEN, ASC: numeric target first (its index first), string source second
  bool system = false;
  int n = 0;
  const bool target = hk & kind::variable;
  if (target)
    n = resolve_number_var(hk, wh, cur, system);
  else if (hk & kind::indexed)
    eval_index(cur);
  std::string_view s = eval_string(lk, wl, cur, scratch);
  const std::int16_t v = op == op_byte(Opcode::LEN) ? std::int16_t(s.size())
                                                    : std::int16_t(s.empty() ? 0 : std::uint8_t(s[0]));
  if (target) store_number(1, n, system, v);
  return cur;
}

Pc Runtime::op_case(Pc pc, const std::uint8_t* ip, std::uint8_t op) {
  const image::Operand v = image::decode_value(ip);
  const std::uint8_t k = v.kind & 0x0F;  // the variable's kind is in the low nibble or alone
  const std::uint8_t kk = k ? k : std::uint8_t(v.kind >> 4);
  std::uint32_t cur = pc + image::kValueSize;
  if (!(kk & kind::variable)) {
    if (kk & kind::indexed) eval_index(cur);
    return cur;
  }
  const int n = resolve_string_var(kk, v.word, cur);
  const bool upper = op == op_byte(Opcode::TOUPPER);
  auto convert = [upper](char* p, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
      if (p[i] == '\\' || p[i] == '~') {
        ++i;  // the character after an escape stays as it is
        continue;
      }
      if (upper && p[i] >= 'a' && p[i] <= 'z') p[i] = char(p[i] - 32);
      if (!upper && p[i] >= 'A' && p[i] <= 'Z') p[i] = char(p[i] + 32);
    }
  };
  if (n < 0) {
    std::string scratch;
    std::string v(sys_string_read(n, scratch));
    convert(v.data(), v.size());
    store_string(1, n, v);
  } else {
    std::string_view v = string_of(n);
    convert(const_cast<char*>(v.data()), v.size());
  }
  return cur;
}

namespace {
// SUBSTRING's part of b: from position c to d inclusive, both clamped to the
// string, in either order.
std::string_view substring_part(std::string_view b, int c, int d) {
  const int len = int(b.size());
  c = std::clamp(c, 0, len);
  d = std::clamp(d, 0, len);
  if (d < c) std::swap(c, d);
  const std::size_t count = std::min<std::size_t>(std::size_t(std::min(d, len - 1) - c + 1), kMaxStringLength);
  return c >= len ? std::string_view{} : b.substr(std::size_t(c), count);
}

constexpr std::uint8_t kPlainNumber = kind::variable | kind::numeric;
constexpr bool plain_position(image::Operand o) {
  return o.kind == kind::numeric || (o.kind == kPlainNumber && o.word < kUserNumbers);
}
}  // namespace

namespace substring_operand {
constexpr std::uint8_t source_variable = 1, from_variable = 2, to_variable = 4;
}

bool Runtime::decode_substring(const std::uint8_t* ip, Decoded& d) const {
  const image::Kinds4 k = image::decode_kinds4(ip);
  if (k.a.kind != kind::variable || k.a.word >= kStringSpill || !plain_position(k.c) || !plain_position(k.d))
    return false;
  std::uint8_t flags = 0;
  std::uint32_t length = 0;
  if (k.b.kind == 0)
    length = std::uint32_t(string_constant(k.b.word).size());
  else if (k.b.kind == kind::variable && k.b.word < kStringSpill)
    flags |= substring_operand::source_variable;
  else
    return false;
  const auto position = [&flags](image::Operand o, std::uint8_t variable) {
    if (o.kind == kind::numeric) return o.word;
    flags |= variable;
    return std::uint16_t(o.word + kSystemSlots);
  };
  d.a = k.a.word;
  d.b = k.b.word;
  d.x = position(k.c, substring_operand::from_variable);
  d.aux = position(k.d, substring_operand::to_variable) | length << 16;
  d.mask = flags;
  return true;
}

void Runtime::run_substring(const Decoded& d) {
  const std::string_view b = d.mask & substring_operand::source_variable
                                 ? known_value(d.b)
                                 : std::string_view(reinterpret_cast<const char*>(data_) + string_base_ + d.b, d.aux >> 16);
  const std::uint16_t to = std::uint16_t(d.aux);
  const int c = d.mask & substring_operand::from_variable ? nums_[d.x] : std::int16_t(d.x);
  const int e = d.mask & substring_operand::to_variable ? nums_[to] : std::int16_t(to);
  store_known<assign::let>(d.a, substring_part(b, c, e));
}

bool Runtime::plain_substring(const std::uint8_t* ip) {
  Decoded d;
  if (!decode_substring(ip, d)) return false;
  run_substring(d);
  return true;
}

Pc Runtime::op_substring(Pc pc, const std::uint8_t* ip, std::uint8_t op) {
  const image::Kinds4 k = image::decode_kinds4(ip);
  std::uint32_t cur = pc + image::kKinds4Size;
  std::string sa, sb;
  if (op == op::SUBSTRING) {
    if (plain_substring(ip)) return cur;
    // A = target string variable, B = source, C = start, D = end (inclusive)
    int target = 0;
    const bool has_target = k.a.variable();
    if (has_target)
      target = resolve_string_var(k.a.kind, k.a.word, cur);
    else if (k.a.indexed())
      eval_index(cur);
    // A view: reading a number changes no string, and the store takes its
    // value from anywhere, the target's own old value included.
    const std::string_view b = eval_string(k.b.kind, k.b.word, cur, sb);
    const int c = eval_number(k.c.kind, k.c.word, cur);
    const int d = eval_number(k.d.kind, k.d.word, cur);
    if (has_target) store_string(assign::let, target, substring_part(b, c, d));
    return cur;
  }
  // INSTRING: A sought, B searched, C start, D numeric target
  std::string a(eval_string(k.a.kind, k.a.word, cur, sa));
  std::string_view b = eval_string(k.b.kind, k.b.word, cur, sb);
  const int len = int(b.size());
  const int c = std::clamp<int>(eval_number(k.c.kind, k.c.word, cur), 0, len);
  std::int16_t result = -1;
  if (!a.empty()) {
    const std::size_t at = b.find(a, std::size_t(c));
    if (at != std::string_view::npos) result = std::int16_t(int(at) - c);
  }
  if (k.d.variable()) {
    bool system;
    const int n = resolve_number_var(k.d.kind, k.d.word, cur, system);
    store_number(assign::let, n, system, result);
  } else if (k.d.indexed()) {
    eval_index(cur);
  }
  return cur;
}

}  // namespace kx::runtime

