// Statement recognition and the statement handlers.
#include <fmt/format.h>

#include <algorithm>

#include "compiler/compiler_impl.h"
#include "image/instruction.h"
#include "image/opcodes.h"

namespace kx::compiler::detail {
namespace {

enum Kw {
  kAccept, kCall, kCapture, kDisplay, kExit, kIf, kEndif, kGet, kGo, kGoto, kRepeat, kUntil, kRemark, kRem,
  kSend, kStop, kSuspend, kType, kWait, kWhenever, kWe, kWindow, kElse, kEndwhen, kWhenexit, kExitwhen,
  kCancel, kRestart, kBeep, kD_, kEw, kSubstrin, kSs, kDim, kPermit, kPrevent, kToupper, kTolower, kPeek,
  kPoke, kIn, kOut, kEvery, kInt, kHit, kAscScan, kScanAsc, kRead, kWrite, kCreate, kConnect, kUnhook,
  kMenu, kIs, kChoice, kEndchoic, kDo, kRemove, kLen, kAsc, kChr, kCommon, kProc, kEndproc, kInw, kOutw,
  kPeekw, kPokew, kWhenUse, kInstring, kReboot, kDisconne, kFReset, kKeywordCount
};

// The statement keywords, in table order; matched on their first eight characters.
constexpr std::string_view kKeywords[] = {
    "ACCEPT",   "CALL",     "CAPTURE",  "DISPLAY",  "EXIT",     "IF",       "ENDIF",    "GET",
    "GO",       "GOTO",     "REPEAT",   "UNTIL",    "REMARK",   "REM",      "SEND",     "STOP",
    "SUSPEND",  "TYPE",     "WAIT",     "WHENEVER", "WE",       "WINDOW",   "ELSE",     "ENDWHEN",
    "WHENEXIT", "EXITWHEN", "CANCEL",   "RESTART",  "BEEP",     "D_",       "EW",       "SUBSTRIN",
    "SS",       "DIM",      "PERMIT",   "PREVENT",  "TOUPPER",  "TOLOWER",  "PEEK",     "POKE",
    "IN",       "OUT",      "EVERY",    "INT",      "HIT",      "ASC_SCAN", "SCAN_ASC", "READ",
    "WRITE",    "CREATE",   "CONNECT",  "UNHOOK",   "MENU",     "IS",       "CHOICE",   "ENDCHOIC",
    "DO",       "REMOVE",   "LEN",      "ASC",      "CHR$",     "COMMON",   "PROC",     "ENDPROC",
    "INW",      "OUTW",     "PEEKW",    "POKEW",    "WHEN_USE", "INSTRING", "REBOOT",   "DISCONNE",
    "F_RESET",
};
static_assert(std::size(kKeywords) == kKeywordCount && kKeywordCount == 73);

int keyword_of(const Token& t) {
  static const auto map = [] {
    std::unordered_map<std::string_view, int> m;
    for (int k = 0; k < kKeywordCount; ++k) m.emplace(kKeywords[k], k);
    return m;
  }();
  if (!t.is_name()) return -1;
  auto it = map.find(t.text);
  return it == map.end() ? -1 : it->second;
}

bool is_noise(const Token& t) {
  static constexpr std::string_view kNoise[] = {"WINDOW", "CONTAINS", "IN", "RECEIVED",
                                                "APPEARS", "REC", "IS", "CONTAINE"};
  if (!t.is_name()) return false;
  return std::find(std::begin(kNoise), std::end(kNoise), t.text) != std::end(kNoise);
}

// KEYED, TRAPPED and HIT as condition operands.
int event_value(const Token& t) {
  if (t.is("KEYED")) return -39;
  if (t.is("TRAPPED")) return -40;
  if (t.is("HIT")) return -41;
  return 0;
}

int condition_word(const Token& t) {
  static constexpr std::string_view kWords[] = {"EQ", "LT", "LE", "GT", "GE", "NE"};
  if (!t.is_name()) return 0;
  for (int n = 0; n < 6; ++n)
    if (t.text == kWords[n]) return n + 1;
  return 0;
}

int condition_symbol(std::string_view ops) {
  static constexpr std::string_view kSymbols[] = {"=", "<", "<=", ">", ">=", "!="};
  for (int n = 0; n < 6; ++n)
    if (ops == kSymbols[n]) return n + 1;
  return 0;
}

std::string_view condition_name(int mask) {
  static constexpr std::string_view kNames[] = {"EQ", "LT", "LE", "GT", "GE", "NE"};
  return (mask >= 1 && mask <= 6) ? kNames[mask - 1] : std::string_view{};
}

std::string compress_spaces(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != ' ') {
      out.push_back(s[i++]);
      continue;
    }
    size_t run = 0;
    while (i + run < s.size() && s[i + run] == ' ') ++run;
    i += run;
    while (run > 0) {
      size_t piece = std::min<size_t>(run, 31);
      out.push_back(' ');
      if (piece >= 2) out.push_back(static_cast<char>(piece));
      run -= piece;
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- blocks

int Compiler::push_block(int& counter) {
  if (static_cast<int>(nesting_.size()) >= limits::kNesting) fatal("Fatal error - IF/REPEAT nesting too deep");
  int n = counter++;
  nesting_.push_back(n);
  return n;
}

int Compiler::pop_block() {
  if (nesting_.empty()) {
    error("ELSE/ENDIF/ENDWHEN/UNTIL out of sequence");
    return 0;
  }
  int n = nesting_.back();
  nesting_.pop_back();
  return n;
}

std::string Compiler::gen_label(std::string_view prefix, int n) const {
  return std::string(prefix) + std::to_string(n % 1000);
}

void Compiler::define_generated(std::string_view prefix, int n) {
  std::string name = gen_label(prefix, n);
  debug_line(fmt::format("     {:04x}> {}:", pc_, name));
  define_label(name);
}

void Compiler::emit_jump(int mask, const std::string& label) {
  debug_line(fmt::format("     {:04x}>     jump {} {}", pc_, condition_name(mask), label));
  const int target = lookup_symbol(label, sym::kReference, pc_ + static_cast<int>(image::kFlagAddrAddressAt));
  Ins ins;
  image::encode_flag_addr(ins.b, op::JUMP, {static_cast<uint8_t>(mask), static_cast<uint16_t>(target)});
  emit(ins);
}

bool Compiler::compile_condition(Cursor& c, int& mask) {
  Ins ins;
  mask = 0;
  std::string ops;
  int count = 0;
  image::Operand sides[2] = {};
  while (count < 2 && next_token(c)) {
    if (is_noise(tok_)) continue;
    if (tok_.kind == kind::kOther) {
      if (ops.size() < 3) ops += tok_.text.substr(0, 3 - ops.size());
      mask = condition_symbol(ops);
      continue;
    }
    if (tok_.kind != kind::kString && mask == 0 && condition_word(tok_)) {
      mask = condition_word(tok_);
      continue;
    }
    Token t = tok_;
    int ev = event_value(t);
    sides[count] = {t.nib(), static_cast<uint16_t>(ev ? ev : operand(t))};
    if (t.indexed()) read_index(c, ins.idx);
    ++count;
  }
  if (count < 2) {
    error("Not enough operands for a comparison");
    return false;
  }
  image::encode_pair(ins.b, op::COMPARE, sides[0], sides[1]);
  emit(ins);
  if (mask == 0) mask = 1;
  return true;
}

void Compiler::close_pending() {
  while (pending_ > 0) {
    --pending_;
    st_endif();
  }
}

// ---------------------------------------------------------------- statements

void Compiler::compile_statement(Cursor c) {
  paren_ = 0;
  bool have;
  while ((have = next_token(c)) && (tok_.kind & kind::kLabel)) define_label(tok_.text);
  if (!have) return;

  if (tok_.is("KX1") || tok_.is("KX2")) {
    legacy_ = tok_.text == "KX1";
    if (legacy_) {
      static constexpr std::string_view kDispOff = "_DISP_ON = 0";
      compile_statement(Cursor{kDispOff, 0});
    }
    return;
  }
  int k = keyword_of(tok_);
  close_pending();
  if (k >= 0) {
    dispatch_keyword(k, c);
  } else if (tok_.is_name()) {
    Token first = tok_;
    compile_expression_statement(first, c);
  } else {
    error("Unrecognised statement");
  }
  if (paren_ != 0) error("Mismatched parenthesis");
}

bool Compiler::dispatch_keyword(int k, Cursor c) {
  switch (k) {
    case kAccept: st_accept(c); break;
    case kCall: st_call(c); break;
    case kCapture: case kGet: case kRemark: case kRem: break;
    case kDisplay: case kD_: st_items(c, op::DISPLAY, "display"); break;
    case kExit: emit_kind(op::RETURN, kReturnCall); break;
    case kIf: st_if(c); break;
    case kEndif: st_endif(); break;
    case kGo: st_goto(c, true); break;
    case kGoto: st_goto(c, false); break;
    case kRepeat: st_repeat(); break;
    case kUntil: st_until(c); break;
    case kSend: case kType: st_items(c, op::TYPE, "type"); break;
    case kHit: st_items(c, op::HIT, "hit"); break;
    case kStop: emit_kind(op::STOP, kCallFlags); break;
    case kSuspend: emit_kind(op::SUSPEND, kCallFlags); break;
    case kRestart: emit_kind(op::RESTART, 0); break;
    case kWait: st_wait(c); break;
    case kWhenever: case kWe: st_whenever(c); break;
    case kWindow: st_window(c); break;
    case kElse: st_else(c); break;
    case kEndwhen: case kEw: st_endwhen(); break;
    case kWhenexit: case kExitwhen: emit_kind(op::RETURN, kReturnEvent); break;
    case kCancel: st_cancel(c); break;
    case kBeep: {
      if (!next_token(c)) error("No BEEP parameter");
      Token t = tok_;
      Ins ins;
      image::encode_value(ins.b, op::BEEP, operand_of(t));
      if (t.indexed()) read_index(c, ins.idx);
      emit(ins);
      break;
    }
    case kSubstrin: case kSs: st_four_operands(c, op::SUBSTRING); break;
    case kInstring: case kIs: st_four_operands(c, op::INSTRING); break;
    case kDim: st_dim(c); break;
    case kPermit: st_one_operand(c, op::PERMIT, "PERMIT"); break;
    case kPrevent: st_one_operand(c, op::PREVENT, "PREVENT"); break;
    case kToupper: st_one_operand(c, op::TOUPPER, "TOUPPER"); break;
    case kTolower: st_one_operand(c, op::TOLOWER, "TOLOWER"); break;
    case kInt: st_one_operand(c, op::INT, "INT"); break;
    case kFReset: st_one_operand(c, op::F_RESET, "F_RESET"); break;
    case kPeek: st_two_operands(c, op::PEEK, "PEEK"); break;
    case kPoke: st_two_operands(c, op::POKE, "POKE"); break;
    case kIn: st_two_operands(c, op::IN, "IN"); break;
    case kOut: st_two_operands(c, op::OUT, "OUT"); break;
    case kInw: st_two_operands(c, op::INW, "INW"); break;
    case kOutw: st_two_operands(c, op::OUTW, "OUTW"); break;
    case kPeekw: st_two_operands(c, op::PEEKW, "PEEKW"); break;
    case kPokew: st_two_operands(c, op::POKEW, "POKEW"); break;
    case kAscScan: st_two_operands(c, op::ASC_SCAN, "ASC_SCAN"); break;
    case kScanAsc: st_two_operands(c, op::SCAN_ASC, "SCAN_ASC"); break;
    case kLen: st_two_operands(c, op::LEN, "len"); break;
    case kAsc: st_two_operands(c, op::ASC, "asc"); break;
    case kChr: st_two_operands(c, op::CHR, "chr$"); break;
    case kEvery: st_every(c); break;
    case kRead: st_read_write(c, true); break;
    case kWrite: st_read_write(c, false); break;
    case kCreate: st_create(c); break;
    case kConnect: emit_kind(op::CONNECT, kx::kConnect); break;
    case kDisconne: emit_kind(op::CONNECT, kx::kDisconnect); break;
    case kUnhook: emit_kind(op::UNHOOK, 0); break;
    case kReboot: {
      // An END follows: without a restart entry to go to, the procedure
      // ends there.
      Ins ins;
      image::encode_op(ins.b, op::REBOOT);
      image::encode_op(ins.b, op::END);
      emit(ins);
      break;
    }
    case kMenu: st_menu(c); break;
    case kChoice: st_choice(c); break;
    case kEndchoic: st_endchoice(c); break;
    case kDo: st_do(c); break;
    case kRemove: emit_kind(op::REMOVE, 0); break;
    case kCommon: st_common(c); break;
    case kProc: st_proc(c); break;
    case kEndproc: st_endproc(); break;
    case kWhenUse: st_when_use(); break;
    default: return false;
  }
  return true;
}

// ---------------------------------------------------------------- control flow

void Compiler::st_goto(Cursor c, bool go) {
  if (!next_token(c)) {
    error("Nowhere to go to");
    return;
  }
  if (go && tok_.is("TO") && !next_token(c)) {
    error("Nowhere to go to");
    return;
  }
  if (!tok_.is_name()) {
    error(tok_.text + " is an invalid label");
    return;
  }
  std::string label = tok_.text;
  emit_jump(mask::always, label);
}

void Compiler::st_call(Cursor c) {
  if (!next_token(c)) {
    error("Nowhere to call");
    return;
  }
  if (!tok_.is_name()) {
    error(tok_.text + " is an invalid label");
    return;
  }
  Token t = tok_;
  if (t.text.size() > 1 && t.text[0] == '_' && system_variable(std::string_view(t.text).substr(1))) {
    error("( " + t.text + " ) system variable assignment error ");
    return;
  }
  const int target = lookup_symbol(t.text, sym::kReference, pc_ + static_cast<int>(image::kFlagAddrAddressAt));
  Ins ins;
  image::encode_flag_addr(ins.b, op::CALL, {kCallFlags, static_cast<uint16_t>(target)});
  emit(ins);
}

void Compiler::st_if(Cursor c) {
  const int n = eif_;
  int mask;
  if (!compile_condition(c, mask)) return;
  emit_jump(mask::negate(static_cast<uint8_t>(mask)), gen_label(".eif", n));
  push_block(eif_);
  if (has_more(c)) {
    compile_statement(c);
    ++pending_;
  }
}

void Compiler::st_else(Cursor c) {
  emit_jump(mask::always, gen_label(".eif", eif_));
  define_generated(".eif", pop_block());
  push_block(eif_);
  if (has_more(c)) {
    compile_statement(c);
    ++pending_;
  }
}

void Compiler::st_endif() { define_generated(".eif", pop_block()); }

void Compiler::st_repeat() {
  define_generated(".rep", rep_);
  push_block(rep_);
}

void Compiler::st_until(Cursor c) {
  const int n = pop_block();
  int mask;
  if (!compile_condition(c, mask)) return;
  emit_jump(mask::negate(static_cast<uint8_t>(mask)), gen_label(".rep", n));
}

bool Compiler::whenever_core(Cursor& c, int second_byte) {
  // The WHENEVER goes before the COMPARE, written once the condition is.
  const int start = pc_;
  const int n = enw_;
  pc_ += static_cast<int>(image::kWheneverSize);
  int mask;
  if (!compile_condition(c, mask)) {
    pc_ = start;
    return false;
  }
  image::Bytes head;
  image::encode_kind(head, op::WHENEVER, static_cast<uint8_t>(second_byte));
  put_bytes(start, head);
  emit_jump(mask::negate(static_cast<uint8_t>(mask)), gen_label(".enw", n));
  push_block(enw_);
  return true;
}

void Compiler::st_whenever(Cursor c) {
  if (!whenever_core(c, image::whenever::condition)) return;
  if (has_more(c)) {
    compile_statement(c);
    st_endwhen();
  }
}

void Compiler::st_every(Cursor c) {
  const int n = enw_;
  if (!next_token(c)) {
    error("No time interval specified");
    return;
  }
  if (!tok_.numeric()) {
    error("Parameter to 'EVERY' must be numeric");
    return;
  }
  Token t = tok_;
  const int start = pc_;
  // The count's kind is numeric, whose bit tells EVERY from WHENEVER.
  image::Every every{operand_of(t), 0};
  Ins ins;
  image::encode_every(ins.b, op::WHENEVER, every);
  if (t.indexed()) read_index(c, ins.idx);
  emit(ins);
  emit_jump(mask::always, gen_label(".enw", n));
  push_block(enw_);
  Cursor rest = c;
  while (peek_token(c)) {
    int unit = -1;
    for (std::string_view w : {"TICK", "TICKS"})
      if (tok_.is(w)) unit = 0;
    for (std::string_view w : {"SEC", "SECS", "SECOND", "SECONDS"})
      if (tok_.is(w)) unit = 1;
    for (std::string_view w : {"MIN", "MINS", "MINUTE", "MINUTES"})
      if (tok_.is(w)) unit = 2;
    for (std::string_view w : {"HOUR", "HOURS"})
      if (tok_.is(w)) unit = 3;
    if (unit < 0) {
      compile_statement(rest);
      st_endwhen();
      break;
    }
    // Unit words add up (the runtime takes the largest unit beyond).
    every.unit = static_cast<uint8_t>(every.unit + unit);
    image::Bytes head;
    image::encode_every(head, op::WHENEVER, every);
    put_bytes(start, head);
    rest = c;
  }
}

void Compiler::st_when_use() {
  emit_kind(op::WHEN_USE, 0);
  emit_jump(mask::past_when_use, gen_label(".enw", enw_));
  push_block(enw_);
}

void Compiler::st_endwhen() {
  emit_kind(op::RETURN, kReturnEvent);
  define_generated(".enw", pop_block());
}

void Compiler::st_cancel(Cursor c) {
  if (!next_token(c)) {
    Ins ins;
    image::encode_flag_addr(ins.b, op::CANCEL, {kCancelAll, 0});
    emit(ins);
    return;
  }
  do {
    if (!tok_.is_name()) {
      error(tok_.text + " is an invalid label");
      continue;
    }
    const int id = lookup_symbol(tok_.text, sym::kReference, pc_ + static_cast<int>(image::kFlagAddrAddressAt));
    Ins ins;
    image::encode_flag_addr(ins.b, op::CANCEL, {kCancelOne, static_cast<uint16_t>(id)});
    emit(ins);
  } while (next_token(c));
}

void Compiler::st_proc(Cursor c) {
  if (!next_token(c)) {
    error("No PROC name given");
    return;
  }
  if (tok_.kind != kind::kName) {
    error("'" + tok_.text + "' is not a valid PROC name");
    return;
  }
  std::string name = tok_.text;
  const int n = push_block(pro_);
  emit_jump(mask::always, gen_label(".pro", n));
  define_label(name);
}

void Compiler::st_endproc() {
  emit_kind(op::RETURN, kReturnCall);
  define_generated(".pro", pop_block());
}

// ---------------------------------------------------------------- declarations

void Compiler::st_dim(Cursor c) {
  while (next_token(c)) {
    if (!tok_.is_name()) continue;
    Token t = tok_;
    if (!t.indexed()) {
      error("DIM operand '" + t.text + "' is not an indexed variable");
      return;
    }
    if (!next_token(c) || tok_.kind != kind::kNumber) {
      error("DIM size must be a numeric constant");
      return;
    }
    // A negative size would wind the counter back into numbers that are
    // already given out (and below 0, onto the system variables).
    array_size_ = std::max<int>(0, tok_.value);
    FaultAt at(*this, t.col);
    lookup_symbol(t.text, t.kind & 0x07, 0);
    array_size_ = limits::kDefaultArraySize;
  }
}

void Compiler::st_common(Cursor c) {
  // Offset 7 is only "directly after a COMMON" when offset 1 holds one;
  // other code ending there would be overwritten by the rewrite below.
  if (pc_ != kFirstInstruction && !(pc_ == kFirstAfterCommon && buf_[kFirstInstruction] == op::COMMON)) {
    error("COMMON must be the first KXL statement");
    return;
  }
  while (next_token(c)) {
    if (!tok_.is_name()) continue;
    Token t = tok_;
    if (t.indexed()) {
      if (!next_token(c) || tok_.kind != kind::kNumber) {
        error("COMMON size must be a numeric constant");
        break;
      }
      array_size_ = std::max<int>(0, tok_.value);
    }
    FaultAt at(*this, t.col);
    lookup_symbol(t.text, t.kind & 0x07, 0);
    array_size_ = limits::kDefaultArraySize;
  }
  image::Bytes common;
  image::encode_counts(common, op::COMMON,
                       {static_cast<uint16_t>(num_counter_), static_cast<uint16_t>(str_counter_)});
  put_bytes(kFirstInstruction, common);
  pc_ = kFirstAfterCommon;
}

// ---------------------------------------------------------------- keyboard and screen

void Compiler::st_items(Cursor c, int opcode, std::string_view what) {
  int count = 0;
  while (next_token(c)) {
    Token t = tok_;
    Ins ins;
    image::encode_value(ins.b, static_cast<uint8_t>(opcode), operand_of(t));
    if (t.indexed()) read_index(c, ins.idx);
    emit(ins);
    ++count;
  }
  if (count) return;
  error(fmt::format("Nothing to {}", what));
  if (opcode == op::DISPLAY) {
    Ins ins;
    image::encode_value(ins.b, static_cast<uint8_t>(opcode), {0, static_cast<uint16_t>(store_string(""))});
    emit(ins);
  }
}

void Compiler::st_accept(Cursor c) {
  Ins ins;
  uint8_t opcode = op::ACCEPT_LENGTH;
  image::AcceptLength a{};
  if (!next_token(c)) error("No accept parameter");
  else if (!tok_.is_name()) error(tok_.text + " is invalid param for accept");
  Token v = tok_;
  a.variable = operand_of(v);
  if (v.indexed()) read_index(c, ins.idx);
  if (next_token(c)) {
    if (tok_.is("NOECHO")) {
      opcode = op::ACCEPT_HIDDEN_LENGTH;
    } else if (tok_.numeric()) {
      Token l = tok_;
      a.length = operand_of(l);
      if (l.indexed()) read_index(c, ins.idx);
      if (next_token(c) && tok_.is("NOECHO")) opcode = op::ACCEPT_HIDDEN_LENGTH;
    }
  }
  image::encode_accept_length(ins.b, opcode, a);
  emit(ins);
}

void Compiler::st_wait(Cursor c) {
  Cursor cond = c;
  bool have = next_token(c);
  while (have && (tok_.is("FOR") || tok_.is("UNTIL"))) {
    cond = c;
    have = next_token(c);
  }
  if (!have) {
    error("Nothing to wait for");
    return;
  }
  int kinds[2] = {0, 0};
  int words[2] = {0, 0};
  int count = 0;
  bool indexed = false;
  auto take = [&]() {
    Token t = tok_;
    int k = t.nib();
    int ev = event_value(t);
    if (ev) {
      k &= ~2;
      words[count] = ev;
    } else {
      words[count] = operand(t);
    }
    kinds[count++] = k;
    // The WAIT forms carry no index operands; the index is read so that it
    // is not taken for the next operand.
    if (t.indexed()) {
      indexed = true;
      next_token(c);
    }
  };
  auto no_index = [&]() {
    if (indexed) error("Indexed variable not allowed");
  };

  auto emit_time = [&](bool seconds) {
    no_index();
    Ins ins;
    image::encode_wait_time(ins.b, op::WAIT,
                            {{static_cast<uint8_t>(kinds[0]), static_cast<uint16_t>(words[0])}, seconds});
    emit(ins);
  };

  if (!is_noise(tok_)) {
    take();
    if (!next_token(c)) {
      emit_time(true);
      return;
    }
    bool ticks = tok_.is("TICK") || tok_.is("TICKS");
    bool secs = tok_.is("SEC") || tok_.is("SECS") || tok_.is("SECOND") || tok_.is("SECONDS");
    if (ticks || secs) {
      emit_time(secs);
      return;
    }
  }
  // Collect the remaining operand(s), starting with the token in hand.
  bool more = true;
  while (more && count < 2) {
    if (!(tok_.kind == kind::kOther || condition_word(tok_) || is_noise(tok_))) take();
    if (count < 2) more = next_token(c);
  }
  if (count < 2) {
    error("Incomplete WAIT statement");
    return;
  }
  // One number and one string: the key or text form, a pair without
  // index operands.
  const image::Operand first{static_cast<uint8_t>(kinds[0] & 3), static_cast<uint16_t>(words[0])};
  const image::Operand second{static_cast<uint8_t>(kinds[1] & 3), static_cast<uint16_t>(words[1])};
  if (first.numeric() != second.numeric()) {
    no_index();
    Ins ins;
    image::encode_pair(ins.b, op::WAIT, first, second);
    emit(ins);
    return;
  }
  // Two numbers or two strings: a waiting event action on the condition.
  if (whenever_core(cond, image::whenever::wait_until)) define_generated(".enw", pop_block());
}

void Compiler::st_window(Cursor c) {
  const Cursor start = c;
  Ins ins;
  image::WindowOperands w{};
  image::Operand* const slots[] = {&w.n, &w.rows_m1, &w.cols_m1, &w.left, &w.top};
  int n = 0;
  Token first, first_index;
  while (n < 5) {
    if (!next_token(c)) {
      error("Not enough parameters");
      break;
    }
    if (tok_.numeric()) {
      Token t = tok_;
      *slots[n] = operand_of(t);
      if (t.indexed()) {
        read_index(c, ins.idx);
        if (n == 0) first_index = tok_;
      }
      if (n == 0) first = t;
      ++n;
      continue;
    }
    const bool is_operator = tok_.kind == kind::kOther && tok_.text.size() == 1 &&
                             std::string_view("=+-*/&%|^").find(tok_.text[0]) != std::string_view::npos;
    if (is_operator && n == 1) {
      // WINDOW 1 = A$ is 1 = WINDOW A$: paint or capture through a window.
      auto source_text = [](const Token& t) {
        return (t.text.empty() && t.kind == kind::kNumber) ? std::to_string(t.value) : t.text;
      };
      std::string s = source_text(first);
      if (first.indexed()) s += fmt::format("({})", source_text(first_index));
      s += " " + tok_.text + " WINDOW ";
      if (!c.none()) s += std::string(c.s.substr(static_cast<size_t>(std::min<int>(c.i, static_cast<int>(c.s.size())))));
      compile_single_operation(s, true);
      return;
    }
    error("All parameters must be numeric");
    break;
  }
  if (!has_more(c)) {
    image::encode_window(ins.b, op::WINDOW, w);
    emit(ins);
    return;
  }
  // More than five parameters: a window with colours, border and text lines.
  st_menu(start);
}

void Compiler::st_menu(Cursor c) {
  Ins head;
  std::array<image::Operand, image::kMenuOperands> values{};
  int slot = 0;
  while (slot < image::kMenuOperands) {
    if (!next_token(c)) {
      error("Not enough menu parameters");
      break;
    }
    if (tok_.is("COLOUR") || tok_.is("COLOR") || tok_.is("COL")) {
      if (slot == 4 || slot == 6) continue;
      error("'" + tok_.text + "' is in the wrong place");
      break;
    }
    if (tok_.is("BORDER")) {
      if (slot == 5) continue;
      error("'" + tok_.text + "' is in the wrong place");
      break;
    }
    if (!tok_.numeric()) {
      error("All parameters must be numeric");
      break;
    }
    Token t = tok_;
    values[static_cast<size_t>(slot)] = operand_of(t);
    if (t.indexed()) read_index(c, head.idx);
    ++slot;
  }
  image::encode_menu_head(head.b, op::MENU, values);
  emit(head);

  bool ended = false;
  bool choices = false;
  for (int lines = 0; !ended; ++lines) {
    if (!read_source_line()) break;  // no end word before the end: the menu ends here
    Cursor lc{line(), 0};
    Ins items;
    bool first = true;
    while (next_token(lc)) {
      if (tok_.is("ENDMENU") || tok_.is("ENDWINDO") || tok_.is("EM") || tok_.is("EW")) {
        ended = true;
        choices = next_token(lc) && tok_.is("CHOICES");
        break;
      }
      Token t = tok_;
      int w = t.kind == kind::kString ? store_string(compress_spaces(t.text)) : operand(t);
      image::encode_menu_item(
          items.b, {{static_cast<uint8_t>(t.nib() | (first ? image::kMenuLineStart : 0)), static_cast<uint16_t>(w)}});
      first = false;
      if (t.indexed()) {
        std::vector<uint8_t> index;
        read_index(lc, index);
        items.b.insert(items.b.end(), index.begin(), index.end());
      }
    }
    if (lines >= limits::kMenuLines && !ended) {
      error("Too many menu lines");
      break;
    }
    emit(items);
  }
  Ins end;
  image::encode_menu_item(end.b, {{image::kMenuEnd, 0}});
  emit(end);
  if (choices) {
    const int n = push_block(men_);
    push_block(men_);
    push_block(men_);
    emit_jump(mask::always, gen_label(".men", n + 2));
    define_generated(".men", n + 1);
  }
}

void Compiler::st_choice(Cursor c) {
  const int n = nesting_.size() >= 3 ? nesting_[nesting_.size() - 3] : 0;
  emit_jump(mask::always, gen_label(".men", n));
  bool have = next_token(c);
  if (have && tok_.is("LINE")) have = next_token(c);
  Token t = tok_;
  uint8_t k = t.nib();
  if (!have) error("No choice line number");
  else if (!t.numeric()) error("Line number must be numeric");
  else if (t.indexed()) {
    error("Indexed variable not allowed");
    k &= ~kind::kIndexed;  // no index operand follows
  }
  define_generated(".men", pop_block());
  const int link = push_block(men_);
  const image::Operand line_value{k, static_cast<uint16_t>(operand(t))};
  const int next = lookup_symbol(gen_label(".men", link), sym::kReference, pc_ + static_cast<int>(image::kChoiceNextAt));
  Ins ins;
  image::encode_choice(ins.b, op::CHOICE, {line_value, static_cast<uint16_t>(next)});
  emit(ins);
}

void Compiler::st_endchoice(Cursor c) {
  const int n = nesting_.size() >= 3 ? nesting_[nesting_.size() - 3] : 0;
  emit_jump(mask::always, gen_label(".men", n));
  define_generated(".men", pop_block());
  int flag;
  if (!next_token(c)) {
    flag = 1;
  } else {
    bool have = true;
    if (tok_.is("REMOVE")) have = next_token(c);
    flag = (have && tok_.is("BEFORE")) ? 1 : 0;
  }
  const int after_jump = pop_block();
  const int target =
      lookup_symbol(gen_label(".men", after_jump), sym::kReference, pc_ + static_cast<int>(image::kFlagAddrAddressAt));
  Ins ins;
  image::encode_flag_addr(ins.b, op::ENDCHOICE, {static_cast<uint8_t>(flag), static_cast<uint16_t>(target)});
  emit(ins);
  define_generated(".men", pop_block());
  if (!flag) emit_kind(op::REMOVE, 0);
}

// ---------------------------------------------------------------- string, system and file

void Compiler::st_one_operand(Cursor c, int opcode, std::string_view keyword) {
  const bool have = next_token(c);
  Token t = tok_;
  if (opcode == op::INT) {
    if (!have) error("INT requires one parameter");
    else if (!t.numeric()) error("Parameter must be numeric");
  } else if (opcode == op::F_RESET) {
    if (!have) error("No file to Reset");
    else if (t.numeric()) error("Filename must be string");
  } else {
    if (!have) error(fmt::format("No {} parameter", keyword));
    else if (t.numeric()) error("Parameter must be a string");
  }
  Ins ins;
  image::encode_value(ins.b, static_cast<uint8_t>(opcode), operand_of(t));
  if (t.indexed()) read_index(c, ins.idx);
  emit(ins);
}

void Compiler::st_two_operands(Cursor c, int opcode, std::string_view keyword) {
  const bool string_function = opcode == op::LEN || opcode == op::ASC || opcode == op::CHR;
  const bool numeric_only = !string_function && opcode != op::ASC_SCAN && opcode != op::SCAN_ASC;
  Ins ins;
  image::Operand sides[2];
  Token operands[2];
  for (int n = 0; n < 2; ++n) {
    if (!next_token(c)) {
      if (string_function) error(fmt::format("'{}' needs two operands", keyword));
      else error(fmt::format("{} must have two parameters", keyword));
    }
    Token t = tok_;
    operands[n] = t;
    if (numeric_only && !t.numeric()) error("Params must be numeric");
    sides[n] = operand_of(t);
    if (t.indexed()) read_index(c, ins.idx);
  }
  image::encode_pair(ins.b, static_cast<uint8_t>(opcode), sides[0], sides[1]);
  if (string_function && !(sides[0].numeric() && !sides[1].numeric()))
    error_at(operands[sides[0].numeric() ? 1 : 0], fmt::format("Operands for '{}' must be NUMBER STRING", keyword));
  emit(ins);
}

void Compiler::st_four_operands(Cursor c, int opcode) {
  Ins ins;
  image::Operand o[4];
  Token operands[4];
  for (int n = 0; n < 4; ++n) {
    if (!next_token(c)) error("Fewer than four substring/instring parameters");
    Token t = tok_;
    operands[n] = t;
    o[n] = operand_of(t);
    if (t.indexed()) read_index(c, ins.idx);
  }
  for (int n = 0; n < 2; ++n)
    if (o[n].numeric()) error_at(operands[n], "First two params must be strings");
  for (int n = 2; n < 4; ++n)
    if (!o[n].numeric()) error_at(operands[n], "Second two params must be numeric");
  image::encode_kinds4(ins.b, static_cast<uint8_t>(opcode), {o[0], o[1], o[2], o[3]});
  emit(ins);
}

void Compiler::st_do(Cursor c) {
  Ins ins;
  std::array<image::Operand, image::kDoSlots> slots{};
  size_t n = 0;
  while (n < slots.size() && next_token(c)) {
    Token t = tok_;
    if (t.numeric()) error("'" + t.text + "' is not a string operand");
    slots[n] = operand_of(t);
    if (t.indexed()) read_index(c, ins.idx);
    ++n;
  }
  if (n < slots.size()) slots[n] = {kx::kind::do_list_end, static_cast<uint16_t>(store_string(""))};
  image::encode_do(ins.b, op::DO, slots);
  emit(ins);
}

void Compiler::st_read_write(Cursor c, bool read) {
  Ins ins;
  // -1: no record number given.
  image::Record r{{0, 0xFFFF}, {}, {}, 0, {}};
  auto need = [&](const char* msg) {
    if (next_token(c)) return true;
    error(msg);
    return false;
  };
  auto value_into = [&](image::Operand& slot) {
    Token t = tok_;
    slot = operand_of(t);
    if (t.indexed()) read_index(c, ins.idx);
  };
  do {
    if (!need("No file to Access")) break;
    if (read) {
      if ((tok_.is("RECORD") || tok_.is("FIELD")) && !need("No file to Access")) break;
      if (tok_.numeric() && !tok_.is("FILE")) {
        value_into(r.record);
        if (!need("No file to Access")) break;
      }
    }
    if (tok_.is("FILE") && !need("No file to Access")) break;
    if (tok_.numeric()) error("Filename must be a string");
    value_into(r.file);
    if (!need("Nothing to read into")) break;
    if ((tok_.is("INTO") || tok_.is("FROM")) && !need("Nothing to read into")) break;
    value_into(r.variable);
    if (!next_token(c)) break;
    if (tok_.is("LENGTH") || tok_.is("SIZE")) {
      r.option = 1;
      if (!need("No record size specified")) break;
      value_into(r.value);
    } else if (tok_.is("DELIMITE") || tok_.is("SEPARATE") || tok_.is("SEPARATO")) {
      r.option = image::kRecordDelimited;
      if (!need("No delimiter specified")) break;
      if (tok_.is("BY") && !need("No delimiter specified")) break;
      value_into(r.value);
    } else {
      error("Unknown record option specified");
    }
  } while (false);
  image::encode_record(ins.b, read ? op::READ : op::WRITE, r);
  emit(ins);
}

void Compiler::st_create(Cursor c) {
  Ins ins;
  image::FileIndex fi{};
  if (!next_token(c)) error("No file to Create");
  else if (tok_.numeric()) error("Filename must be string");
  Token f = tok_;
  fi.file = operand_of(f);
  // An indexed file name has its index read at once, so that the index
  // does not pass for the next word.
  if (f.indexed()) read_index(c, ins.idx);
  if (next_token(c)) {
    if (tok_.is("INDEX") || tok_.is("INDEXED")) {
      // -1: no size given.
      fi.blocks.word = 0xFFFF;
      if (next_token(c)) {
        Token s = tok_;
        if (!s.numeric()) error("Index size must be numeric");
        fi.blocks = operand_of(s);
        if (s.indexed()) read_index(c, ins.idx);
      }
    } else {
      error("'" + tok_.text + "' is not a recognised parameter");
    }
  }
  image::encode_file_index(ins.b, op::CREATE, fi);
  emit(ins);
}

}  // namespace kx::compiler::detail
