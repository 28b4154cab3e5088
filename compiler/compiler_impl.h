// Internal state and operations of one compilation. Not part of the
// library's interface; statements.cpp, expression.cpp and compiler.cpp
// share it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/keynames.h"
#include "compiler/limits.h"
#include "image/instruction.h"
#include "image/opcodes.h"

namespace kx::compiler::detail {

// A position in a statement text: the current source line or a statement
// the compiler generated. i < 0 is "none": the statement has no more tokens.
struct Cursor {
  std::string_view s;
  int i = 0;
  // For a text the compiler put together from pieces of the line: the
  // line column (1-based) of each byte of `s`, 0 for what the compiler
  // made.  Null over the line itself or over a text of the compiler's.
  const int* cols = nullptr;
  bool none() const { return i < 0; }
  uint8_t at(int k) const { return k < 0 ? 0 : byte_at(s, static_cast<size_t>(k)); }
};

// Token kinds: the low nibble is the operand kind of the image (numeric,
// variable, indexed), so a token's nibble goes into a flags byte as it is.
namespace kind {
inline constexpr uint16_t kString = 0x00;
inline constexpr uint16_t kNumber = kx::kind::numeric;
inline constexpr uint16_t kStringName = kx::kind::variable;
inline constexpr uint16_t kName = kx::kind::variable | kx::kind::numeric;
inline constexpr uint16_t kIndexed = kx::kind::indexed;
inline constexpr uint16_t kOther = 0x10;
inline constexpr uint16_t kLabel = 0x40;
inline constexpr uint16_t kScanList = 0x80;
}  // namespace kind

struct Token {
  uint16_t kind = kind::kOther;
  int16_t value = 0;
  std::string text;
  int col = 0;  // 1-based column in the source line, 0 when the compiler made it

  uint8_t nib() const { return static_cast<uint8_t>(kind & 0x0F); }
  bool is_name() const { return kind < 0x10 && (kind & 0x02); }
  bool numeric() const { return kind < 0x10 && (kind & 0x01); }
  bool indexed() const { return kind < 0x10 && (kind & 0x04); }
  bool is(std::string_view word) const { return is_name() && text == word; }
};

// Symbol flags.
namespace sym {
inline constexpr uint16_t kNumeric = kx::kind::numeric;
inline constexpr uint16_t kVariable = kx::kind::variable;
inline constexpr uint16_t kIndexed = kx::kind::indexed;
inline constexpr uint16_t kForward = 0x10;
inline constexpr uint16_t kDefined = 0x20;
inline constexpr uint16_t kLabel = 0x40;
inline constexpr uint16_t kDefinition = 0x60;
inline constexpr uint16_t kReference = 0x50;
}  // namespace sym

struct Symbol {
  uint16_t flags = 0;
  std::string name;
  uint16_t value = 0;
  int line = 0;
  int col = 0;  // where the line that made it names it (0 unknown)
};

struct ForwardRef {
  int symbol = 0;  // 1-based symbol number
  int pos = 0;     // code position of the operand word; 0 = free record
};

// An instruction being assembled: its fixed part as the image layer's
// encoder for its layout writes it, then its index operands.
struct Ins {
  image::Bytes b;
  std::vector<uint8_t> idx;
};

// A fatal stop: the message is shown and the compilation is abandoned.
struct FatalStop {
  std::string message;
};
// The user chose Esc at a pause prompt.
struct UserAbandon {};

class Compiler {
 public:
  Compiler(const CompileSettings& settings, CompilerOutput& out);
  CompileResult run(std::string_view program_text);

  // ---- source lines and tokens (lexer.cpp) ----
  bool read_source_line();
  std::string_view line() const { return {line_buf_.data(), static_cast<size_t>(line_len_)}; }
  bool next_token(Cursor& c);
  bool has_more(Cursor c);  // a further token follows, nothing consumed
  bool peek_token(Cursor& c);  // next_token without reporting: the token is read again
  // The line column of byte `i` of the cursor's text, 0 when unknown.
  int column_of(const Cursor& c, int i) const;

  // ---- symbols (compiler.cpp) ----
  int lookup_symbol(const std::string& name, uint16_t flags, int pos);
  void define_label(const std::string& name) { lookup_symbol(name, sym::kDefinition, pc_); }
  int operand(const Token& t);
  // The token as an operand: its kind nibble and its word.
  image::Operand operand_of(const Token& t) { return {t.nib(), static_cast<uint16_t>(operand(t))}; }
  void read_index(Cursor& c, std::vector<uint8_t>& out);
  int system_variable(std::string_view name_without_underscore) const;
  void add_forward(int symbol, int pos);

  // ---- image (compiler.cpp) ----
  void put8(int pos, int v);
  void put16(int pos, int v) {
    put8(pos, v & 0xFF);
    put8(pos + 1, (v >> 8) & 0xFF);
  }
  void emit(const Ins& ins);
  void emit_kind(uint8_t opcode, uint8_t kind);  // op k
  void put_bytes(int pos, const image::Bytes& bytes);
  int store_string(std::string_view bytes);

  // ---- diagnostics and listing (compiler.cpp) ----
  // An error's column is the token at fault when the caller names it
  // (error_at, or inside a FaultAt), else the last token read.
  void error(const std::string& msg, Severity severity = Severity::Error);
  void error_at(const Token& t, const std::string& msg);
  struct FaultAt {
    FaultAt(Compiler& c, int col) : c_(c), saved_(c.fault_col_) {
      if (col > 0) c.fault_col_ = col;
    }
    ~FaultAt() { c_.fault_col_ = saved_; }
    FaultAt(const FaultAt&) = delete;
    FaultAt& operator=(const FaultAt&) = delete;

   private:
    Compiler& c_;
    int saved_;
  };
  void clash_warning(const std::string& msg);
  [[noreturn]] void fatal(const std::string& msg);
  void text(std::string_view s);
  void nl();
  void begin_line();
  void debug_line(const std::string& s);
  std::string display_line(std::string_view l) const;

  // ---- statements (statements.cpp) ----
  void compile_statement(Cursor c);
  bool dispatch_keyword(int keyword, Cursor c);
  int push_block(int& counter);
  int pop_block();
  std::string gen_label(std::string_view prefix, int n) const;
  void define_generated(std::string_view prefix, int n);
  void emit_jump(int mask, const std::string& label);
  bool compile_condition(Cursor& c, int& mask);
  bool whenever_core(Cursor& c, int second_byte);
  void close_pending();

  void st_goto(Cursor c, bool go);
  void st_call(Cursor c);
  void st_if(Cursor c);
  void st_else(Cursor c);
  void st_endif();
  void st_repeat();
  void st_until(Cursor c);
  void st_whenever(Cursor c);
  void st_every(Cursor c);
  void st_when_use();
  void st_endwhen();
  void st_cancel(Cursor c);
  void st_proc(Cursor c);
  void st_endproc();
  void st_dim(Cursor c);
  void st_common(Cursor c);
  void st_items(Cursor c, int opcode, std::string_view what);
  void st_accept(Cursor c);
  void st_wait(Cursor c);
  void st_window(Cursor c);
  void st_menu(Cursor c);
  void st_choice(Cursor c);
  void st_endchoice(Cursor c);
  void st_one_operand(Cursor c, int opcode, std::string_view keyword);
  void st_two_operands(Cursor c, int opcode, std::string_view keyword);
  void st_four_operands(Cursor c, int opcode);
  void st_do(Cursor c);
  void st_read_write(Cursor c, bool read);
  void st_create(Cursor c);

  // ---- expressions (expression.cpp) ----
  void compile_expression_statement(const Token& first, Cursor after);
  // `cols`: the line columns of the text's bytes (Cursor::cols), or null.
  void compile_single_operation(std::string_view text, bool listing, const int* cols = nullptr);

  // state
  const CompileSettings& settings_;
  CompilerOutput& out_;

  std::string_view src_;
  size_t src_pos_ = 0;
  std::array<char, 160> line_buf_{};
  int line_len_ = 0;
  int line_no_ = 0;
  int tok_col_ = 0;  // 1-based column of the last token read from the line, 0 none yet
  int fault_col_ = 0;  // column of the token an error is about (FaultAt), 0 none

  Token tok_;
  int paren_ = 0;
  bool legacy_ = false;

  std::vector<uint8_t> buf_;  // code area; the string area is kept apart
  std::vector<uint8_t> strings_;
  std::unordered_map<std::string, int> string_index_;
  int pc_ = 1;
  int str_low() const { return limits::kImageBuffer - static_cast<int>(strings_.size()); }

  std::vector<Symbol> symbols_;
  std::unordered_map<std::string, int> symbol_index_;  // name -> 0-based position
  std::vector<ForwardRef> forward_;
  int num_counter_ = 0;
  int str_counter_ = 0;
  int array_size_ = limits::kDefaultArraySize;

  std::vector<int> nesting_;
  int eif_ = 0, rep_ = 0, enw_ = 0, men_ = 0, pro_ = 0;
  int pending_ = 0;
  int temps_ = 0;
  bool temp_strings_ = false;

  int errors_ = 0;
  int quiet_ = 0;  // > 0 while a token is scanned only to look ahead
  bool at_line_start_ = true;
  bool writing_error_ = false;
  int screen_lines_ = 0;
  int printer_lines_ = 0;
};

}  // namespace kx::compiler::detail
