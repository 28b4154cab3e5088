// The compiler's frame: the driver, the image buffer and string area, the
// symbol table, diagnostics, listing and the end-of-compilation reports.
#include "compiler/compiler.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "compiler/compiler_impl.h"
#include "image/opcodes.h"

namespace kx::compiler {
namespace detail {
namespace {

// System variables in the order of their numbers: the n-th is variable -n.
// Written in KXL with a leading underscore; eight significant characters in
// all, so the long names appear shortened.
constexpr std::string_view kSystemVariables[] = {
    "TIMEOUT", "DELAY",   "DISPCOL", "ERROR",   "TIME",    "SECS",    "DAY",     "MONTH",   "YEAR",
    "CURX",    "CURY",    "STACK",   "MONTH$",  "MODE",    "DISP_ON", "DAY$",    "WINDOW",  "FLIP_TI",
    "WHEN_TI", "LAST_KE$", "LAST_KE", "TRACE",  "STRFREE", "SAVATTR", "NOTELEN", "DEFSEG",  "AX",
    "BX",      "CX",      "DX",      "SI",      "DI",      "BP",      "DS",      "ES",      "FLAGS",
    "HOURS",   "MINS",    "AX$",     "BX$",     "CX$",     "DX$",     "SI$",     "DI$",     "BP$",
    "BASE",    "WIDTH",   "IF_SCRN", "WE_SCRN", "DI_SCRN", "TYPE_ID", "DOS_OK",  "FILE_ER", "EOF",
    "PATH$",   "ACC_FLA", "SNOW",    "KX_VEC",  "BORDER",  "BORDCOL", "BORDER$", "HOTKEY",  "USER_SS",
    "USER_SP", "CLK_RAT", "XT_FLAG", "WAIT_MT", "DOS_INH", "LAST_SC", "BAR_COL", "BAR_W",   "BAR_X",
    "FIRSTCH", "PROMPT$", "VERSION$", "KEYBOAR",
};
static_assert(std::size(kSystemVariables) == 76);

const std::unordered_map<std::string_view, int>& system_variable_map() {
  static const auto map = [] {
    std::unordered_map<std::string_view, int> m;
    for (size_t n = 0; n < std::size(kSystemVariables); ++n) m.emplace(kSystemVariables[n], static_cast<int>(n) + 1);
    return m;
  }();
  return map;
}

std::string missing_statement(std::string_view label) {
  if (label.rfind(".enw", 0) == 0) return "ENDWHEN";
  if (label.rfind(".rep", 0) == 0) return "REPEAT or UNTIL";
  if (label.rfind(".eif", 0) == 0) return "ENDIF";
  if (label.rfind(".men", 0) == 0) return "CHOICE or ENDCHOICE";
  if (label.rfind(".pro", 0) == 0) return "ENDPROC";
  return {};
}

}  // namespace

Compiler::Compiler(const CompileSettings& settings, CompilerOutput& out) : settings_(settings), out_(out) {
  buf_.assign(limits::kImageBuffer, 0);
  symbols_.reserve(limits::kSymbols);
  forward_.assign(limits::kForwardRefs, ForwardRef{});
  string_index_.reserve(256);
  symbol_index_.reserve(512);
}

int Compiler::system_variable(std::string_view name) const {
  const auto& m = system_variable_map();
  auto it = m.find(name);
  return it == m.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- output

void Compiler::text(std::string_view s) {
  if (s.empty()) return;
  out_.write(s);
  if (settings_.listing.print) out_.printer_write(s);
  at_line_start_ = false;
}

void Compiler::nl() {
  out_.new_line();
  at_line_start_ = true;
  const auto& l = settings_.listing;
  if (l.print) {
    out_.printer_new_line();
    if (++printer_lines_ >= limits::kPrinterPage) {
      out_.printer_form_feed();
      printer_lines_ = 0;
    }
  }
  int rows = out_.page_rows();
  if ((l.list || writing_error_) && rows > 2 && ++screen_lines_ >= rows - 2) {
    screen_lines_ = 0;
    if (out_.pause_prompt()) throw UserAbandon{};
  }
}

void Compiler::begin_line() {
  if (!at_line_start_) nl();
}

void Compiler::debug_line(const std::string& s) {
  if (!settings_.listing.debug) return;
  begin_line();
  text(s);
  nl();
}

std::string Compiler::display_line(std::string_view l) const {
  std::string s;
  s.reserve(l.size());
  for (size_t i = 0; i < l.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(l[i]);
    if (c == 0xFF && i + 1 < l.size()) {
      s.push_back(l[i]);
      s.push_back(l[++i]);
    } else {
      s.push_back((c >= 1 && c <= 31) ? '.' : l[i]);
    }
  }
  return s;
}

void Compiler::error(const std::string& msg, Severity severity) {
  if (quiet_ > 0) return;
  writing_error_ = true;
  const auto& l = settings_.listing;
  if (!l.list && !l.print) {
    begin_line();
    text(fmt::format("L {}: ", line_no_) + display_line(line()));
  }
  begin_line();
  text("**** Error - " + msg);
  nl();
  writing_error_ = false;
  ++errors_;
  int column = fault_col_ ? fault_col_ : tok_col_;
  if (column == 0) {  // nothing read yet: the statement's first character
    const std::string_view l = line();
    const size_t first = l.find_first_not_of(' ');
    column = first == std::string_view::npos ? 0 : int(first) + 1;
  }
  out_.diagnostic(severity, line_no_, column, msg);
}

void Compiler::error_at(const Token& t, const std::string& msg) {
  FaultAt at(*this, t.col);
  error(msg);
}

// Shown like an error, but it does not count as one.
void Compiler::clash_warning(const std::string& msg) {
  error(msg, Severity::Warning);
  --errors_;
}

void Compiler::fatal(const std::string& msg) { throw FatalStop{msg}; }

// ---------------------------------------------------------------- image

void Compiler::put8(int pos, int v) {
  // Code never reaches into the string area: a write there is dropped, and
  // the overflow is reported once the statement is done.
  if (pos >= 0 && pos < str_low()) buf_[static_cast<size_t>(pos)] = static_cast<uint8_t>(v);
}

void Compiler::emit(const Ins& ins) {
  for (uint8_t b : ins.b) put8(pc_++, b);
  for (uint8_t b : ins.idx) put8(pc_++, b);
}

void Compiler::emit_kind(uint8_t opcode, uint8_t kind) {
  Ins ins;
  image::encode_kind(ins.b, opcode, kind);
  emit(ins);
}

void Compiler::put_bytes(int pos, const image::Bytes& bytes) {
  for (uint8_t b : bytes) put8(pos++, b);
}

int Compiler::store_string(std::string_view bytes) {
  size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  std::string key(bytes);
  auto it = string_index_.find(key);
  if (it != string_index_.end()) return it->second;
  if (str_low() - static_cast<int>(bytes.size() + 1) < pc_) fatal("Fatal error, Too much string data ");
  int offset = static_cast<int>(strings_.size());
  strings_.insert(strings_.end(), bytes.begin(), bytes.end());
  strings_.push_back(0);
  string_index_.emplace(std::move(key), offset);
  return offset;
}

// ---------------------------------------------------------------- symbols

void Compiler::add_forward(int symbol, int pos) {
  for (auto& r : forward_)
    if (r.pos == 0) {
      r.symbol = symbol;
      r.pos = pos;
      return;
    }
  fatal("Fatal error - Too many symbol references");
}

int Compiler::lookup_symbol(const std::string& name, uint16_t flags, int pos) {
  if (name.size() > 1 && name[0] == '_') {
    if (int n = system_variable(std::string_view(name).substr(1))) return -n;
  }
  auto it = symbol_index_.find(name);
  if (it != symbol_index_.end()) {
    Symbol& s = symbols_[static_cast<size_t>(it->second)];
    const int number = it->second + 1;
    if (flags & sym::kLabel) {
      if (flags & sym::kDefined) {
        if ((s.flags & sym::kDefinition) == sym::kDefinition) {
          error("Multiple definition of label " + name);
        } else if (!(s.flags & sym::kLabel)) {
          error("Label " + name + " already used as a variable");
        } else {
          s.flags = sym::kDefinition;
          s.value = static_cast<uint16_t>(pc_);
          s.line = line_no_;
          for (auto& r : forward_)
            if (r.pos != 0 && r.symbol == number) {
              put16(r.pos, s.value);
              r.pos = 0;
            }
        }
        return s.value;
      }
      if (s.flags & sym::kDefined) return s.value;
      add_forward(number, pos);
      return s.value;
    }
    if (s.flags & sym::kLabel) error("Variable " + name + " already used as a label");
    return s.value;
  }

  if (static_cast<int>(symbols_.size()) >= limits::kSymbols) fatal("Fatal error - Too many symbols\a\a\a");
  if (!name.empty() && name[0] == '_') error("Unknown system variable '" + name + "'");
  else if (system_variable(name))
    clash_warning("'" + name + "' - Name clashes with system variable");

  Symbol s;
  s.flags = flags;
  s.name = name;
  s.line = line_no_;
  s.col = fault_col_ ? fault_col_ : tok_col_;
  symbols_.push_back(s);
  const int index = static_cast<int>(symbols_.size()) - 1;
  symbol_index_.emplace(name, index);
  Symbol& e = symbols_.back();
  if (flags & sym::kLabel) {
    if (flags & sym::kDefined) e.value = static_cast<uint16_t>(pc_);
    else add_forward(index + 1, pos);
    return index + 1;
  }
  int& counter = (flags & sym::kNumeric) ? num_counter_ : str_counter_;
  e.value = static_cast<uint16_t>(counter);
  counter += (flags & sym::kIndexed) ? array_size_ : 1;
  if (flags & sym::kNumeric) {
    if (counter >= limits::kNumericVariables)
      fatal(fmt::format("Fatal error - More than {} numeric variables", limits::kNumericVariables));
  } else if (counter >= limits::kStringVariables) {
    fatal(fmt::format("Fatal error - More than {} string variables", limits::kStringVariables));
  }
  return e.value;
}

int Compiler::operand(const Token& t) {
  FaultAt at(*this, t.col);
  if (t.is_name()) return lookup_symbol(t.text, t.kind & 0x07, 0);
  if (t.kind == kind::kNumber) return t.value;
  return store_string(t.text);
}

void Compiler::read_index(Cursor& c, std::vector<uint8_t>& out) {
  if (!next_token(c)) error("Index missing");
  else if (!tok_.numeric()) error("Index must be numeric");
  else if (tok_.indexed()) error("Only single index allowed");
  // The index operand is written in every case: the instruction's kind
  // promises one, and the runtime would otherwise misread what follows.
  const Token t = tok_;
  image::encode_index(out, operand_of(t));
}

// ---------------------------------------------------------------- driver

CompileResult Compiler::run(std::string_view program_text) {
  size_t end = program_text.find('\0');
  src_ = end == std::string_view::npos ? program_text : program_text.substr(0, end);

  CompileResult result;
  auto take_image = [&]() {
    int len = std::clamp(pc_, 1, str_low());
    result.image.code.assign(buf_.begin(), buf_.begin() + len);
    result.image.strings = strings_;
  };
  try {
    begin_line();
    text(fmt::format(" {:4x}", settings_.unused_stack));
    nl();
    bool too_much_code = false;
    auto check_code = [&]() {
      if (pc_ > str_low()) {
        begin_line();
        text("Fatal error - Too much code generated \a\a\a");
        nl();
        result.fatal_message = "Fatal error - Too much code generated ";
        too_much_code = true;
      }
    };
    while (read_source_line()) {
      const int start = pc_;
      compile_statement(Cursor{line(), 0});
      check_code();
      if (too_much_code) break;
      if (settings_.listing.debug && pc_ > start) {
        for (int p = start; p < pc_; p += 20) {
          std::string s = fmt::format("     {:04x}>", p);
          for (int q = p; q < std::min(pc_, p + 20); ++q) s += fmt::format("{:02x} ", buf_[static_cast<size_t>(q)]);
          begin_line();
          text(s);
          nl();
        }
      }
      if (out_.key_waiting() && out_.pause_prompt()) throw UserAbandon{};
    }
    if (!too_much_code) {
      static constexpr std::string_view kSuspend = "SUSPEND", kRestart = "RESTART";
      compile_statement(Cursor{kSuspend, 0});
      compile_statement(Cursor{kRestart, 0});
      check_code();
    }
    if (too_much_code) {
      ++errors_;
      out_.diagnostic(Severity::Error, line_no_, 0, result.fatal_message);
      result.errors = errors_;
      take_image();
      if (out_.pause_prompt()) {
        result.status = CompileResult::Status::Abandoned;
        return result;
      }
      result.status = CompileResult::Status::GivenUp;
      return result;
    }

    // Undefined labels.
    bool heading = false;
    for (const auto& r : forward_) {
      if (r.pos == 0) continue;
      const Symbol& s = symbols_[static_cast<size_t>(r.symbol - 1)];
      if (!heading) {
        begin_line();
        text("Undefined labels:");
        nl();
        heading = true;
      }
      std::string m = fmt::format("'{}' at location {:04x} line {}", s.name, r.pos, s.line);
      std::string missing = missing_statement(s.name);
      if (!missing.empty()) m += " (Missing " + missing + ")";
      begin_line();
      text(m);
      nl();
      ++errors_;
      out_.diagnostic(Severity::Error, s.line, s.col, "Undefined label " + m);
    }

    const bool debug = settings_.listing.debug;
    if (debug) {
      begin_line();
      text("Name       Line Addr./Index   Attributes");
      nl();
      for (const auto& s : symbols_) {
        std::string l = s.name;
        l.resize(std::max<size_t>(l.size(), 11), ' ');
        l += fmt::format("{:4d}  ", s.line);
        if (s.flags & sym::kLabel) {
          l += fmt::format("{:04x}..........", s.value);
          l += (s.flags & sym::kDefined) ? "Defined " : "Undefined ";
          if (!s.name.empty() && s.name[0] == '.') l += "local ";
          l += "label";
        } else {
          l += fmt::format("       {:03x}....", s.value);
          l += (s.flags & sym::kNumeric) ? "Numeric " : "String ";
          l += (s.flags & sym::kVariable) ? "variable" : "constant";
          if (s.flags & sym::kIndexed) l += " (indexed)";
        }
        begin_line();
        text(l);
        nl();
      }
    }
    begin_line();
    text(fmt::format("Variables & Labels defined = {} (max {})", symbols_.size(), limits::kSymbols));
    nl();
    if (debug) {
      begin_line();
      text("Code generated:");
      nl();
      for (int p = 0; p < pc_; p += 16) {
        std::string l = fmt::format("{:04x}:  ", p);
        for (int q = p; q < std::min(pc_, p + 16); ++q) {
          if (q == p + 8) l += " - ";
          l += fmt::format("{:02x} ", buf_[static_cast<size_t>(q)]);
        }
        begin_line();
        text(l);
        nl();
      }
    }
    begin_line();
    text(fmt::format("Total program length = {} bytes", pc_));
    nl();
    if (debug) {
      begin_line();
      text("The following strings were declared:");
      nl();
      size_t p = 0;
      while (p < strings_.size()) {
        size_t first = p;
        std::string l;
        bool run = false, after_ff = false;
        auto flush = [&]() {
          if (run) l += "}";
          run = false;
          begin_line();
          text(fmt::format("{:04x}: ", first) + l);
          nl();
          l.clear();
        };
        for (;; ++p) {
          if (l.size() > 70) {
            flush();
            first = p;
          }
          uint8_t c = strings_[p];
          bool hex = c == 0 || after_ff || c < 0x20 || c > 0x7E;
          after_ff = c == 0xFF && !after_ff;
          if (hex && !run) l += "{x";
          if (!hex && run) l += "}";
          run = hex;
          if (hex) l += fmt::format("{:02x}", c);
          else l.push_back(static_cast<char>(c));
          if (c == 0) break;
        }
        ++p;
        flush();
      }
    }
    begin_line();
    text(fmt::format("Total text string length = {} bytes", strings_.size()));
    nl();
    begin_line();
    text(fmt::format("Free space = {} bytes", str_low() - pc_));
    nl();
    if (settings_.listing.print) out_.printer_form_feed();

    begin_line();
    text("Compilation completed");
    nl();
    result.errors = errors_;
    take_image();
    if (errors_ == 0) {
      result.status = CompileResult::Status::Accepted;
      return result;
    }
    begin_line();
    text(fmt::format(" {} error{} detected, do you want to continue ?\a", errors_, errors_ == 1 ? " was" : "s were"));
    int key = out_.continue_answer();
    nl();
    result.status = (key == 'Y' || key == 'y') ? CompileResult::Status::Accepted : CompileResult::Status::GivenUp;
    return result;
  } catch (const FatalStop& f) {
    begin_line();
    text(f.message);
    nl();
    std::string clean = f.message;
    clean.erase(std::remove(clean.begin(), clean.end(), '\a'), clean.end());
    ++errors_;
    out_.diagnostic(Severity::Error, line_no_, 0, clean);
    out_.pause_prompt();
    result.fatal_message = clean;
  } catch (const UserAbandon&) {
  }
  result.errors = errors_;
  result.status = CompileResult::Status::Abandoned;
  take_image();
  return result;
}

}  // namespace detail

CompileResult compile_procedure(std::string_view program_text, const CompileSettings& settings,
                                CompilerOutput& output) {
  detail::Compiler c(settings, output);
  return c.run(program_text);
}

}  // namespace kx::compiler
