// Expression statements: the runtime only has two-operand instructions that
// change their target in place, so an expression is reduced, by parentheses
// and operator priority, to generated statements over temporaries.
#include <fmt/format.h>

#include "compiler/compiler_impl.h"
#include "image/opcodes.h"

namespace kx::compiler::detail {
namespace {

constexpr std::string_view kOperators = "=+-*/&%|^";
constexpr int kPriority[] = {3, 1, 1, 0, 0, 2, 0, 2, 2};
constexpr uint8_t kOpcodes[] = {op::LET, op::ADD, op::SUBTRACT, op::MULTIPLY, op::DIVIDE,
                                op::AND, op::MODULO, op::OR, op::XOR};

namespace el {
inline constexpr uint8_t kOperand = 0x00;
inline constexpr uint8_t kOperator = 0x10;
inline constexpr uint8_t kTemporary = 0x20;
inline constexpr uint8_t kParen = 0x40;
inline constexpr uint8_t kConsumed = 0x80;
inline constexpr uint8_t kEnd = 0xFF;
}  // namespace el

struct Element {
  uint8_t kind = el::kEnd;
  int priority = 0;  // operator: its priority; temporary: its number
  std::string text;
  std::vector<int> cols;  // the line column of each byte of text (0: made here)
  int col() const { return cols.empty() ? 0 : cols[0]; }
};

// A generated statement's text with the line columns of its bytes, so
// that an error in it points into the line.
struct Text {
  std::string s;
  std::vector<int> cols;
  void add(std::string_view t, const std::vector<int>* c = nullptr) {
    s += t;
    for (size_t k = 0; k < t.size(); ++k) cols.push_back(c && k < c->size() ? (*c)[k] : 0);
  }
};

bool blank(uint8_t c) { return c == ' ' || c == '\t'; }
bool ends_always(uint8_t c) { return std::string_view("=^&|%/*").find(static_cast<char>(c)) != std::string_view::npos; }
bool sign_char(uint8_t c) { return c == '+' || c == '-' || c == '!'; }
char fold(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c); }

int priority_of(std::string_view op) {
  size_t p = op.size() == 1 ? kOperators.find(op[0]) : std::string_view::npos;
  return p == std::string_view::npos ? -1 : kPriority[p];
}

}  // namespace

void Compiler::compile_single_operation(std::string_view text_in, bool listing, const int* cols) {
  if (listing) debug_line(fmt::format("     {:<4x}: EXPRESSION\t:-  ", pc_) + std::string(text_in));
  Cursor c{text_in, 0, cols};
  if (!next_token(c)) return;
  const Token target = tok_;
  std::vector<uint8_t> target_index, operand_index;
  if (target.indexed()) read_index(c, target_index);
  if (!next_token(c)) {
    st_call(Cursor{text_in, 0, cols});
    return;
  }
  size_t opi = 1;  // anything that is not an operator counts as "+"
  if (tok_.text.size() == 1) {
    size_t p = kOperators.find(tok_.text[0]);
    if (p != std::string_view::npos) opi = p;
  }
  bool have = true;
  if (tok_.kind == kind::kOther) have = next_token(c);
  int target_word;
  {
    FaultAt at(*this, target.col);
    target_word = target.is_name() ? lookup_symbol(target.text, target.kind & 0x07, 0) : target.value;
  }
  int target_kind = target.nib();
  if (!have) error("Expression has no second operand");
  if (have && tok_.is("WINDOW")) {
    if (!next_token(c)) error("Expression has no second operand");
    target_kind += 8;
  }
  Token src = tok_;
  Ins ins;
  image::encode_pair(ins.b, kOpcodes[opi], {static_cast<uint8_t>(target_kind), static_cast<uint16_t>(target_word)},
                     operand_of(src));
  if (src.indexed()) read_index(c, operand_index);
  ins.idx = operand_index;
  ins.idx.insert(ins.idx.end(), target_index.begin(), target_index.end());
  emit(ins);
}

void Compiler::compile_expression_statement(const Token& first, Cursor after) {
  std::string stmt = first.text;
  std::vector<int> stmt_cols(stmt.size(), 0);
  if (!stmt_cols.empty()) stmt_cols[0] = first.col;
  if (first.indexed()) {
    stmt += "(";
    stmt_cols.push_back(0);
    --paren_;  // the text is scanned once more
  }
  if (!after.none() && after.i < static_cast<int>(after.s.size())) {
    stmt += after.s.substr(static_cast<size_t>(after.i));
    for (int k = after.i; k < static_cast<int>(after.s.size()); ++k) stmt_cols.push_back(column_of(after, k));
  }
  temps_ = 0;
  temp_strings_ = !first.numeric();

  if (legacy_) {
    compile_single_operation(stmt, false, stmt_cols.data());
    return;
  }
  // A comment starts at the first ";" outside double quotes.
  for (size_t i = 0, quoted = 0; i < stmt.size(); ++i) {
    uint8_t ch = static_cast<uint8_t>(stmt[i]);
    if (ch == 0xFF) {
      ++i;
    } else if (ch == '"') {
      quoted ^= 1;
    } else if (ch == ';' && !quoted) {
      stmt.resize(i);
      break;
    } else if (ch == 0) {
      stmt.resize(i);
      break;
    }
  }
  stmt_cols.resize(stmt.size());

  // Split into elements.
  std::vector<Element> els;
  els.reserve(limits::kElements + 8);
  {
    uint8_t prev = el::kOperator;
    size_t i = 0;
    auto at = [&](size_t k) -> uint8_t { return k < stmt.size() ? static_cast<uint8_t>(stmt[k]) : 0; };
    auto col_at = [&](size_t k) { return k < stmt_cols.size() ? stmt_cols[k] : 0; };
    auto add = [&](Element e) {
      if (e.kind == el::kOperand || e.kind == el::kOperator) {
        if (e.kind == prev) {
          FaultAt fault(*this, e.col());
          error("Invalid Operation");
        }
        prev = e.kind;
      }
      if (static_cast<int>(els.size()) < limits::kElements - 1) els.push_back(std::move(e));
    };
    for (;;) {
      while (blank(at(i))) ++i;
      uint8_t c = at(i);
      if (c == 0) break;
      if (c == '(' || c == ')') {
        add(Element{el::kParen, 0, std::string(1, static_cast<char>(c)), {col_at(i)}});
        ++i;
        continue;
      }
      if (ends_always(c) || (sign_char(c) && prev == el::kOperand)) {
        std::string t(1, static_cast<char>(c));
        add(Element{el::kOperator, priority_of(t), t, {col_at(i)}});
        ++i;
        continue;
      }
      std::string t;
      std::vector<int> tc;  // the columns of t's bytes
      auto put = [&](uint8_t b, size_t k) {
        t.push_back(static_cast<char>(b));
        tc.push_back(col_at(k));
      };
      size_t sign_end = 0;
      if (sign_char(c)) {
        put(c, i);
        sign_end = ++i;
      }
      for (;;) {
        c = at(i);
        if (c == 0) break;
        if (c == '"' || c == '\'') {
          const uint8_t q = c;
          put(c, i);
          ++i;
          while (at(i) != 0 && at(i) != q) {
            if (at(i) == 0xFF && at(i + 1) != 0) {
              put(at(i), i);
              ++i;
            }
            put(at(i), i);
            ++i;
          }
          if (at(i) == q) {
            put(q, i);
            ++i;
          }
          break;
        }
        if (c == 0xFF) {
          put(c, i);
          if (at(i + 1) != 0) put(at(i + 1), i + 1);
          i += at(i + 1) != 0 ? 2 : 1;
          continue;
        }
        if (c == '(') {
          // A name with its index: up to the matching ")".
          int depth = 0;
          while (at(i) != 0) {
            uint8_t d = at(i);
            put(static_cast<uint8_t>(fold(d)), i);
            ++i;
            if (d == '(') ++depth;
            else if (d == ')' && --depth == 0) break;
          }
          continue;
        }
        if (c == ')' || ends_always(c) || sign_char(c)) break;
        if (blank(c)) {
          if (t == "WINDOW") {
            put(' ', i);
            while (blank(at(i))) ++i;
            continue;
          }
          put(' ', i);
          ++i;
          break;
        }
        if (c == '$' && sign_end) {
          // A sign before a string name: the element is the sign alone.
          t.resize(1);
          tc.resize(1);
          i = sign_end;
          break;
        }
        put(static_cast<uint8_t>(fold(c)), i);
        ++i;
      }
      add(Element{el::kOperand, 0, std::move(t), std::move(tc)});
    }
  }

  const size_t count = els.size();
  if (count == 1 || count == 3) {
    compile_single_operation(stmt, false, stmt_cols.data());
    return;
  }
  els.push_back(Element{});

  auto temp_name = [&](int n) { return fmt::format("tmp{}{}", n % 100, temp_strings_ ? "$" : ""); };
  // A temporary is the compiler's; an element keeps its columns.
  auto add_name = [&](Text& to, const Element& e) {
    if (e.kind == el::kTemporary) to.add(temp_name(e.priority));
    else to.add(e.text, &e.cols);
  };

  auto apply = [&](size_t s) {
    for (int p = 0; p <= 3; ++p) {
      for (size_t i = s; els[i].kind != el::kEnd; ++i) {
        if (els[i].kind != el::kOperator || els[i].priority != p) continue;
        long L = -1, R = -1;
        for (long k = static_cast<long>(i) - 1; k >= static_cast<long>(s); --k)
          if (els[static_cast<size_t>(k)].kind != el::kConsumed) {
            L = k;
            break;
          }
        for (size_t k = i + 1; els[k].kind != el::kEnd; ++k)
          if (els[k].kind != el::kConsumed) {
            R = static_cast<long>(k);
            break;
          }
        Text text;
        if (L >= 0 && (els[static_cast<size_t>(L)].kind == el::kTemporary || els[i].text == "=")) {
          add_name(text, els[static_cast<size_t>(L)]);
        } else {
          const int n = temps_++;
          Text load;
          load.add(temp_name(n) + " = ");
          if (L >= 0) add_name(load, els[static_cast<size_t>(L)]);
          compile_single_operation(load.s, true, load.cols.data());
          text.add(temp_name(n));
          if (L >= 0) {
            els[static_cast<size_t>(L)].kind = el::kTemporary;
            els[static_cast<size_t>(L)].priority = n;
          }
        }
        text.add(" ");
        text.add(els[i].text, &els[i].cols);
        text.add(" ");
        if (R >= 0) add_name(text, els[static_cast<size_t>(R)]);
        els[i].kind = el::kConsumed;
        if (R >= 0) els[static_cast<size_t>(R)].kind = el::kConsumed;
        compile_single_operation(text.s, true, text.cols.data());
      }
    }
  };

  bool too_complicated = false;
  auto reduce = [&](auto&& self, size_t s) -> void {
    for (size_t i = s; els[i].kind != el::kEnd; ++i) {
      if (els[i].kind != el::kParen || els[i].text != "(") continue;
      const size_t copy = els.size();
      int depth = 0;
      bool matched = false;
      size_t j = i + 1;
      for (; els[j].kind != el::kEnd; ++j) {
        if (els[j].kind == el::kParen) {
          if (els[j].text == "(") {
            ++depth;
          } else if (depth == 0) {
            matched = true;
            break;
          } else {
            --depth;
          }
        }
        if (static_cast<int>(els.size()) >= limits::kElements - 1) {
          FaultAt fault(*this, els[j].col());
          if (!too_complicated) error("Expression is too complicated");
          too_complicated = true;
        } else {
          els.push_back(els[j]);
        }
        els[j].kind = el::kConsumed;
      }
      els[i].kind = el::kConsumed;
      if (!matched) {
        FaultAt fault(*this, els[i].col());
        error("Mismatched Parenthesis");
        els.resize(copy);
        continue;
      }
      els[j].kind = el::kConsumed;
      els.push_back(Element{});
      self(self, copy);
      apply(copy);
      if (els[copy].kind != el::kEnd) {
        els[i] = els[copy];
        els[copy].kind = el::kConsumed;
      }
    }
  };
  reduce(reduce, 0);
  apply(0);
}

}  // namespace kx::compiler::detail
