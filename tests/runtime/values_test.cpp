// Values and expressions: 16-bit arithmetic, variables and their bounds,
// conversions, the string heap, string functions and COMPARE.
#include "tests/runtime/fixture.h"

#include <fmt/format.h>

namespace kxtest {
namespace {

struct ArithCase {
  Opcode op;
  int target, value, expected;
};

TEST_F(RuntimeTest, ArithmeticWrapsIn16BitsAndLeavesTargetOnDivisionByZero) {
  const ArithCase cases[] = {
      {Opcode::LET, 5, -7, -7},
      {Opcode::ADD, 32767, 1, -32768},
      {Opcode::ADD, -32768, -1, 32767},
      {Opcode::SUBTRACT, -32768, 1, 32767},
      {Opcode::MULTIPLY, 300, 300, int16_t(90000 & 0xFFFF)},
      {Opcode::MULTIPLY, -2, 16384, -32768},
      {Opcode::MULTIPLY, -1, -1, 1},          // 0xFFFF * 0xFFFF: low 16 bits of the product
      {Opcode::MULTIPLY, -32768, -32768, 0},
      {Opcode::DIVIDE, 7, 2, 3},
      {Opcode::DIVIDE, -7, 2, -3},  // towards zero
      {Opcode::DIVIDE, 7, -2, -3},
      {Opcode::DIVIDE, 9, 0, 9},
      {Opcode::DIVIDE, -32768, -1, -32768},
      {Opcode::MODULO, 7, 3, 1},
      {Opcode::MODULO, -7, 3, -1},
      {Opcode::MODULO, 9, 0, 9},
      {Opcode::MODULO, -32768, -1, 0},
      {Opcode::AND, 0x0FF0, 0x3C3C, 0x0C30},
      {Opcode::OR, 0x0F00, 0x00F0, 0x0FF0},
      {Opcode::XOR, 0x0FF0, 0x0F0F, 0x00FF},
  };
  Asm a;
  int n = 0;
  for (auto& c : cases) {
    a.let(var(n), num(c.target));
    a.assign(c.op, var(n), num(c.value));
    ++n;
  }
  a.stop();
  run(a);
  n = 0;
  for (auto& c : cases) {
    EXPECT_EQ(rt.number(n), c.expected) << "case " << n << " opcode " << int(kx::op_byte(c.op));
    ++n;
  }
}

// Every arithmetic case of the table above, through every way the
// interpreter runs it: the loop's inline path (plain variable and constant,
// plain variable and variable), the handler's general path (an indexed
// target), the three instructions of an expression statement run as one
// step (t = X, t op= v, X = t), and dispatch() on its own.
TEST_F(RuntimeTest, ArithmeticIsTheSameOnEveryPath) {
  const ArithCase cases[] = {
      {Opcode::LET, 5, -7, -7},          {Opcode::ADD, 32767, 1, -32768},    {Opcode::SUBTRACT, -32768, 1, 32767},
      {Opcode::MULTIPLY, 300, 300, int16_t(90000 & 0xFFFF)},                 {Opcode::MULTIPLY, -1, -1, 1},
      {Opcode::DIVIDE, -7, 2, -3},       {Opcode::DIVIDE, 9, 0, 9},          {Opcode::DIVIDE, -32768, -1, -32768},
      {Opcode::MODULO, -7, 3, -1},       {Opcode::MODULO, 9, 0, 9},          {Opcode::MODULO, -32768, -1, 0},
      {Opcode::AND, 0x0FF0, 0x3C3C, 0x0C30}, {Opcode::OR, 0x0F00, 0x00F0, 0x0FF0}, {Opcode::XOR, 0x0FF0, 0x0F0F, 0x00FF},
  };
  constexpr int kValue = 150, kTemp = 151;  // the source variable, the expression's temporary
  enum Path { inline_constant, inline_variable, general, expression, count };
  Asm a;
  int n = 0;
  for (const ArithCase& c : cases) {
    for (int p = 0; p < count; ++p, ++n) {
      a.let(var(n), num(c.target));
      a.let(var(kValue), num(c.value));
      switch (p) {
        case inline_constant: a.assign(c.op, var(n), num(c.value)); break;
        case inline_variable: a.assign(c.op, var(n), var(kValue)); break;
        case general: a.assign(c.op, var_ix(n, num(0)), num(c.value)); break;
        case expression:
          a.let(var(kTemp), var(n));
          a.assign(c.op, var(kTemp), var(kValue));
          a.let(var(n), var(kTemp));
          break;
      }
    }
  }
  a.stop();
  run(a);
  const std::uint64_t instructions = rt.instructions_run();
  n = 0;
  for (const ArithCase& c : cases)
    for (int p = 0; p < count; ++p, ++n)
      EXPECT_EQ(rt.number(n), c.expected) << "opcode " << int(kx::op_byte(c.op)) << " path " << p;

  // The same instructions one at a time through dispatch().
  std::vector<std::int16_t> stepped;
  Asm b;
  for (const ArithCase& c : cases) {
    b.let(var(0), num(c.target));
    b.let(var(kValue), num(c.value));
    b.let(var(kTemp), var(0));
    b.assign(c.op, var(kTemp), var(kValue));
    b.let(var(0), var(kTemp));
  }
  b.stop();
  ASSERT_EQ(rt.run_request(b.image(), nullptr), RunStatus::Started);
  Pc pc = kx::kFirstInstruction;
  for (const ArithCase& c : cases) {
    for (int i = 0; i < 5; ++i) pc = rt.dispatch(pc);
    EXPECT_EQ(rt.number(0), c.expected) << "dispatch, opcode " << int(kx::op_byte(c.op));
  }
  // Each instruction counted once, however it ran: 2 + 1, 2 + 1, 2 + 1 and
  // 2 + 3 per case (the STOP that ends the run is not counted).
  EXPECT_EQ(instructions, std::size(cases) * (3 + 3 + 3 + 5));
}

// The loop divides by a constant through its reciprocal: the same quotient
// and remainder as the division, for every dividend and divisors of every
// size and sign (the bound behind it holds for all of them alike).
TEST(DivideBy, IsTheDivisionOfTheAssignmentFamily) {
  std::vector<int> divisors = {-32768, -32767, -16384, -12345, -1000, 255, 256, 1000, 4096, 12345, 16384, 32767};
  for (int d = -300; d <= 300; ++d) divisors.push_back(d);
  for (int d : divisors) {
    const std::uint32_t m = divisor_reciprocal(std::int16_t(d));
    for (int t = -32768; t <= 32767; ++t) {
      const auto q = std::int16_t(d == 0 ? t : t / d), r = std::int16_t(d == 0 ? t : t % d);
      const auto tt = std::int16_t(t), dd = std::int16_t(d);
      if (divide_by(tt, dd, m, false) != q || divide_by(tt, dd, m, true) != r) {
        ADD_FAILURE() << t << " / " << d << ": " << divide_by(tt, dd, m, false) << " rest "
                      << divide_by(tt, dd, m, true) << ", not " << q << " rest " << r;
        return;
      }
    }
  }
}

TEST_F(RuntimeTest, OperatorsOtherThanAssignAndAddNeedTwoNumbers) {
  run_body([](Asm& a) {
    a.let(var(1), num(10));
    a.let(svar(1), a.str("abc"));
    a.assign(Opcode::SUBTRACT, var(1), a.str("3"));
    a.assign(Opcode::MULTIPLY, svar(1), num(2));
  });
  EXPECT_EQ(rt.number(1), 10);
  EXPECT_EQ(rt.string_var(1), "abc");
}

TEST_F(RuntimeTest, IndexedVariablesStayInsideTheNumericTable) {
  run_body([](Asm& a) {
    a.let(var(10), num(5));
    a.let(var_ix(0, var(10)), num(55));   // variable 5
    a.let(var(199), num(1234));
    a.let(var_ix(199, num(1)), num(77));  // past the end: the spill slot
    a.let(var(0), var_ix(199, num(1)));   // and it reads back from there
    a.let(var_ix(-30, num(-60)), num(9)); // below the table: spill too
    a.let(var_ix(-1, num(0)), num(42));   // indexed system number: plain slot of _TIMEOUT
  });
  EXPECT_EQ(rt.number(5), 55);
  EXPECT_EQ(rt.number(199), 1234);
  EXPECT_EQ(rt.number(0), 77);
  EXPECT_EQ(rt.number(kNumericSlots), 9);  // the spill slot holds the later write
  EXPECT_EQ(rt.number(sv::TIMEOUT), 42);
  EXPECT_EQ(rt.read_number(sv::TIMEOUT), -1);  // read as a value it stands for KEYED
}

struct ConvCase {
  const char* text;
  int number;
};

TEST_F(RuntimeTest, NumberTextConversions) {
  const ConvCase to_number[] = {{" 12x", 12}, {"x", 0}, {"-5", -5}, {"+7", 7},
                                {"65537", 1}, {"", 0},  {"  -", 0}, {"0042", 42}};
  const ConvCase to_text[] = {{"-32768", -32768}, {"0", 0}, {"32767", 32767}, {"-1", -1}};
  Asm a;
  int n = 0;
  for (auto& c : to_number) a.let(var(n++), a.str(c.text));
  n = 0;
  for (auto& c : to_text) a.let(svar(n++), num(c.number));
  a.let(svar(10), a.str("x="));
  a.add(svar(10), num(-12));   // number appended as text
  a.let(var(20), num(5));
  a.add(var(20), a.str("30"));  // text added as a number
  a.stop();
  run(a);
  n = 0;
  for (auto& c : to_number) EXPECT_EQ(rt.number(n++), c.number) << '"' << c.text << '"';
  n = 0;
  for (auto& c : to_text) EXPECT_EQ(rt.string_var(n++), c.text);
  EXPECT_EQ(rt.string_var(10), "x=-12");
  EXPECT_EQ(rt.number(20), 35);
}

TEST_F(RuntimeTest, StringHeapAppendsInPlaceOrMovesLaterValuesAndFixesPointers) {
  run_body([](Asm& a) {
    a.let(svar(0), a.str("one"));
    a.let(svar(1), a.str("two"));
    a.let(svar(2), a.str("three"));
  });
  const std::uint16_t start = rt.heap_start();
  EXPECT_EQ(rt.string_entry(0), start);
  EXPECT_EQ(rt.string_entry(1), start + 4);
  EXPECT_EQ(rt.string_entry(2), start + 8);

  // A trigger on "three" and a condition record on "two" must follow moves.
  rt.key_trigger(1).str = rt.string_entry(2);
  rt.key_trigger(1).pos = std::uint16_t(rt.string_entry(2) + 2);
  rt.condition_record(1).str = rt.string_entry(1);

  // Re-assigning the last value keeps it in place.
  rt.write_string(2, "three");
  EXPECT_EQ(rt.string_entry(2), start + 8);
  const std::uint16_t three_before = rt.string_entry(2);

  // A new value for the first: the old one is removed, the rest move down.
  rt.write_string(0, "one!");  // op 1 with a longer value: old "one" removed, new at top
  EXPECT_EQ(rt.string_entry(1), start);
  EXPECT_EQ(rt.string_entry(2), start + 4);
  EXPECT_EQ(rt.string_entry(0), start + 10);
  EXPECT_EQ(rt.string_var(0), "one!");
  EXPECT_EQ(rt.string_var(1), "two");
  EXPECT_EQ(rt.string_var(2), "three");
  EXPECT_EQ(rt.key_trigger(1).str, three_before - 4);
  EXPECT_EQ(rt.key_trigger(1).pos, three_before - 4 + 2);
  EXPECT_EQ(rt.condition_record(1).str, start);
  EXPECT_EQ(rt.heap_top(), start + 15);
}

TEST_F(RuntimeTest, AppendingToTheLastValueContinuesItAndEarlierValuesMove) {
  run_body([](Asm& a) {
    a.let(svar(0), a.str("ab"));
    a.let(svar(1), a.str("cd"));
    a.add(svar(1), a.str("ef"));  // last value: extended in place
    a.let(var(0), num(0));
    a.add(svar(0), a.str("XY"));  // earlier value: removed, the rest moves down
  });
  const std::uint16_t start = rt.heap_start();
  EXPECT_EQ(rt.string_entry(1), start);
  EXPECT_EQ(rt.string_var(1), "cdef");
  EXPECT_EQ(rt.string_entry(0), start + 5);
  EXPECT_EQ(rt.string_var(0), "abXY");
  EXPECT_EQ(rt.read_number(sv::STRFREE), int(layout::image_end) - rt.heap_top());
}

TEST_F(RuntimeTest, StringValuesAreCutAtTheLimitAndAtTheEndOfTheImageArea) {
  const std::string k(1000, 'k');
  run_body([&](Asm& a) {
    a.let(svar(0), a.str(k));
    for (int i = 0; i < 4; ++i) a.add(svar(0), a.str(k));  // 5000 wanted, 4001 kept
    for (int v = 1; v <= 4; ++v) a.let(svar(v), svar(0));   // the heap runs full
  });
  // About 15,400 bytes of heap: three full copies, the fourth cut so that
  // it ends at the area's end, the fifth gets nothing at all.
  EXPECT_EQ(rt.string_var(0).size(), kMaxStringLength);
  EXPECT_EQ(rt.string_var(2).size(), kMaxStringLength);
  EXPECT_EQ(rt.heap_top(), layout::image_end);
  EXPECT_EQ(rt.string_var(3).size(), std::size_t(layout::image_end - rt.string_entry(3) - 1));
  EXPECT_LT(rt.string_var(3).size(), kMaxStringLength);
  EXPECT_EQ(rt.string_entry(4), 0);
  EXPECT_EQ(rt.string_var(4), "");
  EXPECT_EQ(rt.read_number(sv::STRFREE), 0);
}

// Every place of the first NUL (in the word-at-a-time part, past it, none
// before the limit) and every limit, against strnlen.
TEST(TextLength, IsStrnlen) {
  for (std::size_t nul = 0; nul <= 40; ++nul) {
    std::string buf(48, 'x');
    buf[nul] = '\0';
    buf[nul + 3] = '\0';  // a second NUL after it
    for (std::size_t max = 0; max <= 40; ++max)
      EXPECT_EQ(text_length(buf.data(), max), strnlen(buf.data(), max)) << "NUL at " << nul << ", limit " << max;
  }
  // Bytes with the high bit set, or 0x01, are not NULs.
  const std::string high = std::string("\x80\xFF\x81\x01" "ab\x01\x80" "c") + std::string(40, '\0');
  EXPECT_EQ(text_length(high.data(), 40), 9u);
}

// Every length up to past the memmove bound, every overlap either way.
TEST(MoveBytes, IsMemmove) {
  std::string base(128, '\0');
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = char('A' + i % 53);
  for (std::size_t n = 0; n <= 40; ++n)
    for (int shift = -40; shift <= 40; ++shift) {
      std::string got = base, want = base;
      const std::size_t from = 44, to = std::size_t(44 + shift);
      move_bytes(got.data() + to, got.data() + from, n);
      std::memmove(want.data() + to, want.data() + from, n);
      ASSERT_EQ(got, want) << n << " bytes moved by " << shift;
    }
}

// The string fix-ups a block at a time, against the fix-up of one pointer:
// below, at and past the removed value, the table end, the padding's 0.
TEST(HeapMovedPointers, AreTheFixUpOfEachPointer) {
  constexpr std::uint16_t ptr = 0x4000, removed = 7, top = 0x4100;
  alignas(16) std::array<std::uint16_t, 2 * kMovedBlock> p = {
      0, 1, 0x3FFF, 0x4000, 0x4001, 0x4007, 0x40FF, 0x4100, 0xFFFE, 0xFFFF, 0x8000, 0x4000, 0x7FFF, 0, 0x3000, 0x5000};
  std::array<std::uint16_t, 2 * kMovedBlock> expected{};
  for (std::size_t i = 0; i < p.size(); ++i) expected[i] = heap_moved_pointer(p[i], ptr, removed, top);
  heap_moved_pointers(p.data(), p.size(), ptr, removed, top);
  EXPECT_EQ(p, expected);
}

// The packed heap as the procedures see it: the values in heap order, each
// with its NUL, from the heap's start; a replaced value leaves its place and
// goes on top (the last one stays where it is), cut to what fits.
struct HeapModel {
  std::size_t capacity;
  std::vector<std::pair<int, std::string>> order;
  std::string* find(int v) {
    for (auto& [var, value] : order)
      if (var == v) return &value;
    return nullptr;
  }
  void assign(int v, std::string value) {
    std::erase_if(order, [v](const auto& e) { return e.first == v; });
    std::size_t used = 0;
    for (auto& e : order) used += e.second.size() + 1;
    if (used == capacity) return;  // not even the NUL fits: no value
    value.resize(std::min({value.size(), capacity - used - 1, kMaxStringLength}));
    order.emplace_back(v, std::move(value));
  }
};

// A heap as its bytes from the start to the top and the first `vars`
// string entries, relative to the start.
struct HeapBytes {
  std::string bytes;
  std::vector<int> entries;
  bool operator==(const HeapBytes&) const = default;
};
HeapBytes heap_bytes(Runtime& r, const pc::Machine& m, int vars) {
  HeapBytes h;
  for (std::uint16_t at = r.heap_start(); at < r.heap_top(); ++at)
    h.bytes.push_back(char(m.mem.read8(pc::FarPtr{r.data_segment(), at})));
  for (int v = 0; v < vars; ++v)
    h.entries.push_back(r.string_entry(v) ? r.string_entry(v) - r.heap_start() : -1);
  return h;
}
void PrintTo(const HeapBytes& h, std::ostream* os) {
  *os << testing::PrintToString(h.bytes) << " entries " << testing::PrintToString(h.entries);
}
// The heap a fresh runtime leaves when its loop runs `image` whole (the
// instructions decoded inline, with the lengths the loop keeps).
HeapBytes heap_after_loop(const kx::runtime::ProcedureImage& image, int vars) {
  pc::Machine m;
  Runtime r{m, place_data_block(m)};
  EXPECT_EQ(r.run_request(image, nullptr), RunStatus::Started);
  r.wake(0);
  return heap_bytes(r, m, vars);
}

struct HeapStep {
  Opcode op;   // LET, ADD or SUBSTRING
  int target;
  int source;  // a string variable, or -1: the constant `text`
  const char* text = "";
  int from = 0, to = 0;  // SUBSTRING's positions (in range, from <= to)
};

TEST_F(RuntimeTest, StringStoresKeepTheHeapPackedWhereverTheirSourcesLie) {
  const std::string big(kMaxStringLength, 'k');
  const HeapStep steps[] = {
      {Opcode::LET, 0, -1, "abc"},
      {Opcode::LET, 1, -1, "defg"},
      {Opcode::LET, 2, 0},                  // from a value below
      {Opcode::ADD, 2, 2},                  // the last value onto itself, in place
      {Opcode::ADD, 0, 2},                  // an earlier value, the source above it
      {Opcode::ADD, 1, 1},                  // an earlier value onto itself: its old value goes
      {Opcode::LET, 0, 0},                  // an earlier value to itself
      {Opcode::SUBSTRING, 2, 2, "", 1, 3},  // part of itself, not the last
      {Opcode::SUBSTRING, 2, 2, "", 0, 1},  // part of itself, the last
      {Opcode::LET, 3, 1},                  // a new variable
      {Opcode::LET, 2, -1, "pq"},           // not the last, keeping nothing: written once at the new top
      {Opcode::ADD, 3, 2},                  // ... and read again
      {Opcode::LET, 1, -1, ""},             // emptied
      {Opcode::ADD, 3, -1, "xyz"},
      // Nearly full: the new value fits only once the old one is gone, and
      // then not whole.
      {Opcode::LET, 5, -1, big.c_str()},
      {Opcode::LET, 6, 5},
      {Opcode::LET, 7, 6},
      {Opcode::ADD, 5, -1, "!"},            // at the limit already: unchanged length
      {Opcode::LET, 6, 7},                  // fits only after the removal, its source moving
      {Opcode::LET, 8, 7},                  // cut at the end of the area
      {Opcode::ADD, 0, 0},                  // an earlier value onto itself with no room above
      {Opcode::LET, 9, -1, "none"},         // nothing fits: no value
  };
  Asm a;
  for (const HeapStep& s : steps) {
    const Operand source = s.source < 0 ? a.str(s.text) : svar(s.source);
    if (s.op == Opcode::SUBSTRING)
      a.op4(Opcode::SUBSTRING, svar(s.target), source, num(s.from), num(s.to));
    else
      a.assign(s.op, svar(s.target), source);
  }
  a.stop();
  ASSERT_EQ(rt.run_request(a.image(), nullptr), RunStatus::Started);
  HeapModel model{layout::image_end - rt.heap_start(), {}};
  Pc pc = kx::kFirstInstruction;
  int i = 0;
  for (const HeapStep& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << i++);
    std::string source = s.source < 0 ? std::string(s.text) : *model.find(s.source);
    if (s.op == Opcode::SUBSTRING) source = source.substr(std::size_t(s.from), std::size_t(s.to - s.from + 1));
    const std::string* old = model.find(s.target);
    model.assign(s.target, (s.op == Opcode::ADD && old ? *old : std::string()) + source);
    pc = rt.dispatch(pc);

    std::string bytes;
    for (const auto& [var, value] : model.order) {
      EXPECT_EQ(rt.string_entry(var), rt.heap_start() + bytes.size()) << "variable " << var;
      bytes += value;
      bytes += '\0';
    }
    ASSERT_EQ(rt.heap_top(), rt.heap_start() + bytes.size());
    std::string heap;
    for (std::uint16_t at = rt.heap_start(); at < rt.heap_top(); ++at)
      heap.push_back(char(machine.mem.read8(pc::FarPtr{rt.data_segment(), at})));
    EXPECT_EQ(heap, bytes);
    if (!model.find(s.target)) {
      EXPECT_EQ(rt.string_entry(s.target), 0);
    }
  }
  EXPECT_EQ(model.find(9), nullptr);  // the last step really ran out of room
  EXPECT_LT(model.find(8)->size(), kMaxStringLength);

  // The same steps run by the loop (inline, with the lengths it keeps)
  // leave the same heap.
  EXPECT_EQ(heap_after_loop(a.image(), 10), heap_bytes(rt, machine, 10));
}

// The loop knows the lengths of the values it stored; a handler that writes
// into the heap (here POKE ends a value early) makes it look again, as
// dispatch() alone does.
TEST_F(RuntimeTest, AValueChangedBehindTheStoresIsReadAsItNowStands) {
  const auto body = [](Asm& a, std::uint16_t segment, std::uint16_t at) {
    a.let(var(sv::DEFSEG), num(segment));
    a.let(svar(0), a.str("abcdef"));
    a.let(svar(1), a.str("xy"));
    a.let(svar(2), svar(0));
    a.op2(Opcode::POKE, num(0), num(at + 2));  // svar 0: "ab"
    a.let(svar(3), svar(0));
    a.add(svar(0), a.str("!"));                // not the last: removed, and what is above moves
    a.op4(Opcode::SUBSTRING, svar(1), svar(2), num(1), num(9));
    a.stop();
  };
  Asm probe;
  body(probe, 0, 0);
  ASSERT_EQ(rt.run_request(probe.image(), nullptr), RunStatus::Started);
  Asm a;
  body(a, rt.data_segment(), rt.heap_start());  // the same sizes: the heap starts at the same place
  ASSERT_EQ(rt.run_request(a.image(), nullptr), RunStatus::Started);
  Pc pc = kx::kFirstInstruction;
  for (int i = 0; i < 8; ++i) pc = rt.dispatch(pc);
  EXPECT_EQ(rt.string_var(3), "ab");
  EXPECT_EQ(rt.string_var(0), "ab!");
  EXPECT_EQ(heap_after_loop(a.image(), 4), heap_bytes(rt, machine, 4));
}

struct SubCase {
  const char* source;
  int c, d;
  const char* expected;
};

TEST_F(RuntimeTest, SubstringClampsAndSwaps) {
  const SubCase cases[] = {
      {"ABCDEFG", 5, 2, "CDEF"}, {"ABCDEFG", 20, 30, ""}, {"ABCDEFG", 0, 0, "A"},
      {"ABCDEFG", -3, 1, "AB"},  {"ABCDEFG", 4, 99, "EFG"}, {"", 0, 5, ""},
  };
  Asm a;
  int n = 0;
  for (auto& c : cases) a.op4(Opcode::SUBSTRING, svar(n++), a.str(c.source), num(c.c), num(c.d));
  a.stop();
  run(a);
  n = 0;
  for (auto& c : cases) EXPECT_EQ(rt.string_var(n++), c.expected) << c.source << ' ' << c.c << ' ' << c.d;
}

struct InCase {
  const char* sought;
  const char* searched;
  int start, expected;
};

TEST_F(RuntimeTest, InstringCountsFromTheStart) {
  const InCase cases[] = {
      {"C", "ABCABC", 3, 2},  {"C", "ABCABC", 0, 2}, {"C", "ABCABC", 2, 0}, {"X", "ABCABC", 0, -1},
      {"", "ABCABC", 0, -1},  {"C", "ABCABC", 99, -1}, {"AB", "ABCABC", -5, 0},
  };
  Asm a;
  int n = 0;
  for (auto& c : cases) a.op4(Opcode::INSTRING, a.str(c.sought), a.str(c.searched), num(c.start), var(n++));
  a.stop();
  run(a);
  n = 0;
  for (auto& c : cases) EXPECT_EQ(rt.number(n++), c.expected) << c.sought << " in " << c.searched;
}

TEST_F(RuntimeTest, SubstringOperandsAndTheirIndexesInOrder) {
  run_body([](Asm& a) {
    a.let(var(1), num(2));
    a.let(svar(3), a.str("HELLO"));
    // A = S(1+2), B = S(3) via index, C = N(1), D = 3
    a.op4(Opcode::SUBSTRING, svar_ix(4, var(1)), svar_ix(1, var(1)), var(1), num(3));
  });
  EXPECT_EQ(rt.string_var(6), "LL");
}

TEST_F(RuntimeTest, LenAscChrAndCase) {
  run_body([](Asm& a) {
    a.let(svar(0), a.str("hello \\world ~x"));
    a.op2(Opcode::LEN, var(0), svar(0));
    a.op2(Opcode::ASC, var(1), svar(0));
    a.op2(Opcode::ASC, var(2), a.str(""));
    a.op2(Opcode::CHR, num(0x41), svar(1));
    a.op2(Opcode::CHR, num(0x100), svar(2));  // low byte 0: empty
    a.let(svar(3), svar(0));
    a.op1(Opcode::TOUPPER, svar(3));
    a.let(svar(4), a.str("MiXeD"));
    a.op1(Opcode::TOLOWER, svar(4));
    a.let(svar(5), a.str("\xFF\x3B"));  // a key pair counts two bytes
    a.op2(Opcode::LEN, var(3), svar(5));
  });
  EXPECT_EQ(rt.number(0), 15);
  EXPECT_EQ(rt.number(1), 'h');
  EXPECT_EQ(rt.number(2), 0);
  EXPECT_EQ(rt.string_var(1), "A");
  EXPECT_EQ(rt.string_var(2), "");
  EXPECT_EQ(rt.string_var(3), "HELLO \\wORLD ~x");
  EXPECT_EQ(rt.string_var(4), "mixed");
  EXPECT_EQ(rt.number(3), 2);
}

// ---- COMPARE and JUMP ----------------------------------------------------------

struct CmpCase {
  Operand a, b;
  std::uint16_t cond;
};

TEST_F(RuntimeTest, CompareOfEveryKindPair) {
  put_screen(3, 10, "READY>");
  Asm a;
  a.let(var(0), num(3));
  a.let(svar(0), a.str("abc"));
  a.window(num(2), num(1), num(19), num(5), num(2));  // rows 2-3, columns 5-24
  const CmpCase cases[] = {
      {num(3), num(3), 1},
      {var(0), num(4), 2},
      {num(30000), num(-30000), 4},  // as numbers, not as a wrapped difference
      {num(-32768), num(32767), 2},
      {svar(0), a.str("abc"), 1},
      {svar(0), a.str("ABC"), 4},    // exact: case counts
      {a.str("ab"), svar(0), 2},
      {a.str("\xE9"), a.str("z"), 4}, // unsigned bytes
      {num(2), a.str("READY"), 1},   // screen text in window 2
      {a.str("READY"), num(2), 1},   // either order
      {num(2), a.str("NOPE"), 4},
      {num(25), a.str("READY"), 1},  // out of range: window 0, the whole screen
      {num(1), a.str("READY"), 4},   // window 1 is empty (one cell at 0,0)
  };
  int n = 0;
  for (auto& c : cases) {
    a.compare(c.a, c.b);
    // record the condition register through a JUMP table: N(n) = cond
    for (std::uint16_t bit : {1, 2, 4}) {
      std::string skip = fmt::format("s{}_{}", n, bit);
      a.jump(std::uint8_t(7 - bit), skip);  // skip when the bit is not set
      a.let(var(10 + n), num(bit));
      a.label(skip);
    }
    ++n;
  }
  a.stop();
  run(a);
  n = 0;
  for (auto& c : cases) {
    EXPECT_EQ(rt.number(10 + n), c.cond) << "case " << n;
    ++n;
  }
}

TEST_F(RuntimeTest, JumpMasksAgainstEveryConditionAndBeforeAnyCompare) {
  // mask -> jumps for (equal, less, greater)
  struct MaskCase {
    std::uint8_t mask;
    bool eq, lt, gt;
  } masks[] = {{1, 1, 0, 0}, {2, 0, 1, 0}, {3, 1, 1, 0}, {4, 0, 0, 1},
               {5, 1, 0, 1}, {6, 0, 1, 1}, {0x0F, 1, 1, 1}, {0, 0, 0, 0}};
  Asm a;
  int n = 0;
  // Before any COMPARE the register is 0xFFFF: every non-zero mask jumps.
  a.jump(0x0F, "first");
  a.let(var(199), num(1));
  a.label("first");
  for (auto& m : masks)
    for (int lhs : {5, 4, 6}) {  // compare lhs with 5: equal, less, greater
      std::string to = fmt::format("t{}", n);
      a.compare(num(lhs), num(5));
      a.jump(m.mask, to);
      a.let(var(n), num(1));
      a.label(to);
      ++n;
    }
  a.stop();
  run(a);
  EXPECT_EQ(rt.number(199), 0);
  n = 0;
  for (auto& m : masks)
    for (bool jumps : {m.eq, m.lt, m.gt}) {
      EXPECT_EQ(rt.number(n), jumps ? 0 : 1) << "mask " << int(m.mask) << " case " << n;
      ++n;
    }
}

}  // namespace
}  // namespace kxtest
