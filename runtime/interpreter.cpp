// The interpreter loop, the one dispatch switch, and the control-flow
// instructions.  Handlers take the program counter of their instruction and
// return the next one (kNone ends the procedure).
#include <algorithm>
#include <bit>
#include <cstring>

#include "image/opcodes.h"
#include "runtime/runtime.h"
#include "runtime/sysvars.h"

namespace kx::runtime {

namespace {

// Bytes a handler may read directly from its instruction: the fixed part
// from the opcode table, 32 where the length varies, 1 for non-opcodes.
constexpr std::array<std::uint8_t, 256> make_fetch_sizes() {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = 1;
  for (const auto& op : kx::kOpcodeTable) t[op.number] = op.size ? op.size : 32;
  return t;
}
constexpr auto kFetchSize = make_fetch_sizes();

// The length of an instruction with no operands of variable length.
constexpr Pc fixed_size(Opcode o) { return kOpcodeTable[op_byte(o)].size; }
}  // namespace

// The instruction's bytes.  An instruction that the end of the code area
// cuts off is copied into a zero-padded buffer, so that no handler reads
// past the code; a program counter beyond the code therefore reads END.
const std::uint8_t* Runtime::fetch(Pc pc) {
  if (pc < code_len_ && pc + kFetchSize[code_[pc]] <= code_len_) return code_ + pc;
  scratch_code_.fill(0);
  if (pc < code_len_) std::memcpy(scratch_code_.data(), code_ + pc, code_len_ - pc);
  return scratch_code_.data();
}

namespace {
// The forms of Runtime::Decoded, each a piece of the loop.  The assignment
// forms come in nine, one per operator (assign::let .. assign::xor_).
namespace form {
enum : std::uint8_t {
  undecoded,
  slow,  // through dispatch()
  substring,
  jump,
  compare_constant,
  compare_variable,
  compare_jump_constant,  // and the JUMP after it
  compare_jump_variable,
  string_constant,                          // = and + on plain strings (two each)
  string_variable = string_constant + 2,
  system_number = string_variable + 2,      // = and + from a system number
  assign_constant = system_number + 2,      // t op= constant
  assign_variable = assign_constant + 9,    // t op= variable
  expression_constant = assign_variable + 9,  // t = X, t op= constant, X = t
  expression_variable = expression_constant + 9,
  count = expression_variable + 9,
};
}  // namespace form
}  // namespace

// At ip a LET t, X (both plain user numbers): do the two instructions after
// it finish an expression statement over plain user numbers (t op= v,
// X = t)?  The closing LET X, t is told by its first four bytes and its
// last word.
bool Runtime::expression_pattern(const std::uint8_t* ip) {
  static_assert(std::endian::native == std::endian::little, "the words are compared as the image stores them");
  const std::uint8_t* ip2 = ip + image::kPairSize;
  const std::uint8_t* ip3 = ip2 + image::kPairSize;
  std::uint32_t head;  // LET, flags, X of the closing instruction
  std::uint16_t temp;  // its source: t
  std::memcpy(&head, ip3, sizeof head);
  std::memcpy(&temp, ip3 + 4, sizeof temp);
  const image::Pair first = image::decode_pair(ip);
  return head == (op::LET | std::uint32_t(kBothNumberVariables) << 8 | std::uint32_t(first.second.word) << 16) &&
         temp == first.first.word && image::decode_pair(ip2).first.word == first.first.word &&
         plain_pair(ip2) != PlainPair::None && assign_operator(ip2[0]) != 0;
}

// How the loop runs the instruction at pc (a whole pair fits before the end
// of the code): the same tests as the handlers make (plain_pair, see
// plain_numbers), made once.
void Runtime::decode_inline(Pc pc, Decoded& d) const {
  const std::uint8_t* ip = code_ + pc;
  const std::uint8_t opcode = ip[0];
  d.form = form::slow;
  if (opcode == op::JUMP) {
    const image::FlagAddr j = image::decode_flag_addr(ip);
    d.form = form::jump;
    d.mask = j.flags;
    d.aux = j.address;
    return;
  }
  if (opcode == op::SUBSTRING) {
    if (pc + image::kKinds4Size <= code_len_ && decode_substring(ip, d)) d.form = form::substring;
    return;
  }
  const int op = assign_operator(opcode);
  if (opcode != op::COMPARE && op == 0) return;
  const image::Pair p = image::decode_pair(ip);
  const PlainPair plain = plain_pair(ip);
  if (plain == PlainPair::None) {
    if (op != assign::let && op != assign::add) return;
    const PlainPair strings = plain_string_pair(ip);
    if (strings != PlainPair::None) {
      d.form = std::uint8_t((strings == PlainPair::Constant ? form::string_constant : form::string_variable) + op - 1);
      d.a = p.first.word;
      d.b = p.second.word;
      if (strings == PlainPair::Constant) d.aux = std::uint32_t(string_constant(d.b).size());
    } else if (system_pair(ip)) {
      // A system number whose reading is its slot is read as a user number is.
      const bool stored = !sv::read_is_computed(std::int16_t(p.second.word));
      d.form = std::uint8_t((stored ? form::assign_variable : form::system_number) + op - 1);
      d.a = std::uint16_t(p.first.word + kSystemSlots);
      d.b = stored ? std::uint16_t(std::int16_t(p.second.word) + kSystemSlots) : p.second.word;
    }
    return;
  }
  const bool constant = plain == PlainPair::Constant;
  d.a = std::uint16_t(p.first.word + kSystemSlots);
  d.b = constant ? p.second.word : std::uint16_t(p.second.word + kSystemSlots);
  if (opcode == op::COMPARE) {
    const Pc after = pc + image::kPairSize;
    if (after + image::kFlagAddrSize <= code_len_ && code_[after] == op::JUMP) {
      const image::FlagAddr j = image::decode_flag_addr(code_ + after);
      d.form = constant ? form::compare_jump_constant : form::compare_jump_variable;
      d.mask = j.flags;
      d.aux = j.address;
    } else {
      d.form = constant ? form::compare_constant : form::compare_variable;
    }
    return;
  }
  if (opcode == op::LET && !constant && pc + 3 * image::kPairSize <= code_len_ && expression_pattern(ip)) {
    const std::uint8_t* ip2 = ip + image::kPairSize;
    const image::Pair p2 = image::decode_pair(ip2);
    const bool constant2 = plain_pair(ip2) == PlainPair::Constant;
    d.x = d.b;
    d.b = constant2 ? p2.second.word : std::uint16_t(p2.second.word + kSystemSlots);
    if (constant2) d.aux = divisor_reciprocal(std::int16_t(d.b));
    d.form = std::uint8_t((constant2 ? form::expression_constant : form::expression_variable) + assign_operator(ip2[0]) - 1);
    return;
  }
  d.form = std::uint8_t((constant ? form::assign_constant : form::assign_variable) + op - 1);
  if (constant) d.aux = divisor_reciprocal(std::int16_t(d.b));
}

// The loop proper.  The instructions that loops are made of (JUMP, and
// COMPARE and the assignment family on plain user numbers, see
// plain_numbers; = and + on plain string variables, see plain_strings, or
// from a system number, see system_number; SUBSTRING of plain operands) run
// inline here, with the handlers' own helpers; everything else, and every
// unusual operand, goes through dispatch().  The inline ones never wait and
// never raise the event-pending flag, so only dispatch() needs the event
// check; nothing else runs while the task runs, so the flag cannot change
// behind our back.
//
// An instruction is decoded once (decode_inline) and then run from what was
// decoded, for as long as only inline instructions run: they change no code
// (the heap lies above it).  Each ends by going straight to the next one's
// piece of code (a computed goto), so that every piece has a branch of its
// own for the processor to predict.
//
// Two sequences run as one step, each instruction in its turn, so that every
// variable ends as the instructions one by one would leave it and the
// instruction count stays exact: a COMPARE and the JUMP after it, and the
// three instructions an expression statement such as X = X + 1 compiles to
// (t = X, t + 1, X = t).
//
// While tracing, every instruction goes through dispatch(), after its trace
// line: the same meaning, one line per instruction.
void Runtime::run_loop() {
  const std::uint8_t* const code = code_;
  const std::uint32_t len = code_len_;  // fixed while this image runs
  Pc pc = pc_;
  if (pc == kNone || budget_ == 0) return;
  // The inline instructions touch only user numbers, string variables and
  // the condition register: the counts live in registers between handler
  // calls, and the trace switch and the stop state can only change inside one.
  std::uint64_t budget = budget_;
  std::uint32_t uncharged = uncharged_;
  bool tracing = nums_[sv::slot(sv::TRACE)] != 0;
  // Program counters below this one run inline: 0 while tracing, else every
  // one at which a whole pair fits (the longest inline instruction but
  // SUBSTRING, whose decoding checks its own length).
  const std::uint32_t pair_end = len >= image::kPairSize ? len - std::uint32_t(image::kPairSize) + 1 : 0;
  std::uint32_t inline_end = tracing ? 0 : pair_end;
  // One count down per instruction: `left` instructions until the next
  // charge of virtual time or the end of the budget, whichever comes first,
  // out of `span`.
  std::uint32_t span = 0, left = 0;
  const auto settle = [&] {
    const std::uint32_t done = span - left;
    uncharged += done;
    budget -= done;
    span = left;
  };
  const auto refill = [&] {
    span = left = std::uint32_t(std::min<std::uint64_t>(budget, kChargeBatch - uncharged));
  };
  refill();

  if (!decoded_) decoded_ = std::make_unique<DecodedCache>();
  DecodedCache& cache = *decoded_;
  Decoded* const slots = cache.slots.data();
  std::uint32_t generation = 0;  // of the cache, shifted into place
  const auto invalidate = [&] {
    if (++cache.generation > 0xFFFF) {
      cache.slots.fill(Decoded{});
      cache.generation = 1;
    }
    generation = cache.generation << 16;
  };
  // The known string lengths (known_) are trusted from here on, until the
  // next handler or charge, and not outside the loop (known_generation_ 0).
  const auto trust_lengths = [&] {
    if (++cache.lengths == 0) {
      known_.fill(KnownLength{});
      cache.lengths = 1;
    }
    known_generation_ = cache.lengths;
  };
  invalidate();
  trust_lengths();

  const void* form_code[form::count];
  form_code[form::undecoded] = &&slow;  // never current: key 0
  form_code[form::slow] = &&slow;
  form_code[form::string_constant + assign::let - 1] = &&string_constant_let;
  form_code[form::string_constant + assign::add - 1] = &&string_constant_add;
  form_code[form::string_variable + assign::let - 1] = &&string_variable_let;
  form_code[form::string_variable + assign::add - 1] = &&string_variable_add;
  form_code[form::system_number + assign::let - 1] = &&system_number_let;
  form_code[form::system_number + assign::add - 1] = &&system_number_add;
  form_code[form::substring] = &&substring;
  form_code[form::jump] = &&jump;
  form_code[form::compare_constant] = &&compare_constant;
  form_code[form::compare_variable] = &&compare_variable;
  form_code[form::compare_jump_constant] = &&compare_jump_constant;
  form_code[form::compare_jump_variable] = &&compare_jump_variable;
#define KX_FORM_ENTRIES(opcode)                                                              \
  form_code[form::assign_constant + assign_operator(op::opcode) - 1] = &&assign_constant_##opcode;         \
  form_code[form::assign_variable + assign_operator(op::opcode) - 1] = &&assign_variable_##opcode;         \
  form_code[form::expression_constant + assign_operator(op::opcode) - 1] = &&expression_constant_##opcode; \
  form_code[form::expression_variable + assign_operator(op::opcode) - 1] = &&expression_variable_##opcode;
  KX_FORM_ENTRIES(LET)
  KX_FORM_ENTRIES(ADD)
  KX_FORM_ENTRIES(SUBTRACT)
  KX_FORM_ENTRIES(MULTIPLY)
  KX_FORM_ENTRIES(DIVIDE)
  KX_FORM_ENTRIES(AND)
  KX_FORM_ENTRIES(MODULO)
  KX_FORM_ENTRIES(OR)
  KX_FORM_ENTRIES(XOR)
#undef KX_FORM_ENTRIES

  // Indexed through the object itself: a pointer of its own would take one
  // more register than the loop has.
  auto& n = nums_;
  const Decoded* d;
  // The next instruction, once this one is counted: decoded already, or
  // decoded now.  A slot is filled only where a whole pair fits and while
  // not tracing; what changes either starts a new generation.
#define KX_NEXT()                                                     \
  do {                                                                \
    if (--left == 0) goto batch;                                      \
    d = &slots[pc & (DecodedCache::kSlots - 1)];                      \
    if (d->key != (pc | generation)) goto decode;                     \
    goto* d->run;                                                     \
  } while (0)

start:
  d = &slots[pc & (DecodedCache::kSlots - 1)];
  if (d->key == (pc | generation)) goto* d->run;
decode : {
  if (pc >= inline_end) goto slow;
  Decoded& fresh = slots[pc & (DecodedCache::kSlots - 1)];
  decode_inline(pc, fresh);
  fresh.key = pc | generation;
  fresh.run = form_code[fresh.form];
  d = &fresh;
  goto* d->run;
}

jump:
  pc = (d->mask & cond_) ? Pc(d->aux) : pc + image::kFlagAddrSize;
  KX_NEXT();
compare_constant:
  cond_ = compare_numbers(n[d->a], std::int16_t(d->b));
  pc += image::kPairSize;
  KX_NEXT();
compare_variable:
  cond_ = compare_numbers(n[d->a], n[d->b]);
  pc += image::kPairSize;
  KX_NEXT();
#define KX_COMPARE_JUMP(label, second)                                                     \
  label : {                                                                                \
    const std::uint16_t c = compare_numbers(n[d->a], second);                              \
    cond_ = c;                                                                             \
    if (left > 1) {                                                                        \
      pc = (d->mask & c) ? Pc(d->aux) : pc + image::kPairSize + image::kFlagAddrSize;       \
      --left;                                                                              \
    } else {                                                                               \
      pc += image::kPairSize;                                                              \
    }                                                                                      \
    KX_NEXT();                                                                             \
  }
  KX_COMPARE_JUMP(compare_jump_constant, std::int16_t(d->b))
  KX_COMPARE_JUMP(compare_jump_variable, n[d->b])
#undef KX_COMPARE_JUMP
  // t op= v; the expression statement t = X, t op= v, X = t, or its LET
  // alone when the count has no room for all three.
#define KX_FORMS(opcode)                                                                   \
  assign_constant_##opcode:                                                                \
  n[d->a] = apply_constant(assign_operator(op::opcode), n[d->a], std::int16_t(d->b), d->aux); \
  pc += image::kPairSize;                                                                  \
  KX_NEXT();                                                                               \
  assign_variable_##opcode:                                                                \
  n[d->a] = apply(assign_operator(op::opcode), n[d->a], n[d->b]);                          \
  pc += image::kPairSize;                                                                  \
  KX_NEXT();                                                                               \
  expression_constant_##opcode : {                                                         \
    const std::int16_t x = n[d->x];                                                        \
    if (left > 2) {                                                                        \
      const std::int16_t r = apply_constant(assign_operator(op::opcode), x, std::int16_t(d->b), d->aux); \
      n[d->a] = r;                                                                         \
      n[d->x] = r;                                                                         \
      pc += 3 * image::kPairSize;                                                          \
      left -= 2;                                                                           \
    } else {                                                                               \
      n[d->a] = x;                                                                         \
      pc += image::kPairSize;                                                              \
    }                                                                                      \
    KX_NEXT();                                                                             \
  }                                                                                        \
  expression_variable_##opcode : {                                                         \
    const std::int16_t x = n[d->x];                                                        \
    n[d->a] = x;                                                                           \
    if (left > 2) {                                                                        \
      const std::int16_t r = apply(assign_operator(op::opcode), x, n[d->b]);               \
      n[d->a] = r;                                                                         \
      n[d->x] = r;                                                                         \
      pc += 3 * image::kPairSize;                                                          \
      left -= 2;                                                                           \
    } else {                                                                               \
      pc += image::kPairSize;                                                              \
    }                                                                                      \
    KX_NEXT();                                                                             \
  }
  KX_FORMS(LET)
  KX_FORMS(ADD)
  KX_FORMS(SUBTRACT)
  KX_FORMS(MULTIPLY)
  KX_FORMS(DIVIDE)
  KX_FORMS(AND)
  KX_FORMS(MODULO)
  KX_FORMS(OR)
  KX_FORMS(XOR)
#undef KX_FORMS

  // = and + on plain string variables (heap work only), or from a system
  // number that does not wait.
#define KX_OTHER_FORMS(name, op)                                                    \
  string_constant_##name:                                                           \
  store_known<op>(d->a, {reinterpret_cast<const char*>(data_) + string_base_ + d->b, d->aux}); \
  pc += image::kPairSize;                                                           \
  KX_NEXT();                                                                        \
  string_variable_##name:                                                           \
  store_known<op>(d->a, known_value(d->b));                                         \
  pc += image::kPairSize;                                                           \
  KX_NEXT();                                                                        \
  system_number_##name:                                                             \
  n[d->a] = apply(op, n[d->a], sys_read(std::int16_t(d->b)));                       \
  pc += image::kPairSize;                                                           \
  KX_NEXT();
  KX_OTHER_FORMS(let, assign::let)
  KX_OTHER_FORMS(add, assign::add)
#undef KX_OTHER_FORMS
substring:
  run_substring(*d);
  pc += image::kKinds4Size;
  KX_NEXT();

slow:
  known_generation_ = 0;
  if (tracing) trace_line(pc);
  settle();
  budget_ = budget;
  uncharged_ = uncharged;
  event_pending_ = 0;
  pc_ = pc;
  pc = dispatch(pc);
  invalidate();  // the handler may have changed the code (POKE, INT, ...)
  if (event_pending_ != 0) pc = event_check(pc);
  if (pc == kNone) {
    pc_ = pc;
    return;
  }
  tracing = nums_[sv::slot(sv::TRACE)] != 0;
  inline_end = tracing ? 0 : pair_end;
  if (stop_state_ != 0) {
    pc_ = pc;
    return;
  }
  trust_lengths();
  KX_NEXT();
#undef KX_NEXT

batch:
  settle();
  known_generation_ = 0;
  if (uncharged >= kChargeBatch) {
    pc_ = pc;
    uncharged_ = 0;
    // May hand control to the driver until its next run (the run limit),
    // which can ask the task to stop meanwhile, and change memory.
    const std::size_t image_bytes = std::size_t(string_base_) + string_len_ - layout::image_area;
    const bool compare = image_bytes <= DecodedCache::kSnapshot;
    if (compare) std::memcpy(cache.snapshot.data(), code, image_bytes);
    machine_.spend(std::uint64_t(uncharged) * kInstructionCycles);
    if (!compare || std::memcmp(cache.snapshot.data(), code, image_bytes) != 0) invalidate();
    uncharged = 0;
    if (stop_state_ != 0) {
      budget_ = budget;
      return;
    }
  }
  if (budget == 0) {
    budget_ = 0;
    uncharged_ = uncharged;
    pc_ = pc;
    return;
  }
  refill();
  trust_lengths();
  goto start;
}

Pc Runtime::dispatch(Pc pc) {
  const std::uint8_t* ip = fetch(pc);
  const std::uint8_t op = ip[0];
  switch (op) {
    case op_byte(Opcode::END):
    case op_byte(Opcode::STOP): return op_end(pc, op);
    case op_byte(Opcode::JUMP): {
      const image::FlagAddr j = image::decode_flag_addr(ip);
      return (j.flags & cond_) ? Pc(j.address) : pc + image::kFlagAddrSize;
    }
    case op_byte(Opcode::CALL): return op_call(pc, ip);
    case op_byte(Opcode::RETURN): return op_return(pc, ip);
    case op_byte(Opcode::SUSPEND): return op_suspend(pc);
    case op_byte(Opcode::COMPARE): return op_compare(pc, ip);
    case op_byte(Opcode::LET):
    case op_byte(Opcode::ADD):
    case op_byte(Opcode::SUBTRACT):
    case op_byte(Opcode::MULTIPLY):
    case op_byte(Opcode::DIVIDE):
    case op_byte(Opcode::AND):
    case op_byte(Opcode::MODULO):
    case op_byte(Opcode::OR):
    case op_byte(Opcode::XOR): return op_assign(pc, ip, assign_operator(op));
    case op_byte(Opcode::WINDOW): return op_window(pc, ip);
    case op_byte(Opcode::UNUSED19): return pc + fixed_size(Opcode::UNUSED19);
    case op_byte(Opcode::RESTART): return op_restart(pc);
    case op_byte(Opcode::SUBSTRING):
    case op_byte(Opcode::INSTRING): return op_substring(pc, ip, op);
    case op_byte(Opcode::TOUPPER):
    case op_byte(Opcode::TOLOWER): return op_case(pc, ip, op);
    case op_byte(Opcode::PEEK):
    case op_byte(Opcode::POKE):
    case op_byte(Opcode::PEEKW):
    case op_byte(Opcode::POKEW): return op_memory(pc, ip, op);
    case op_byte(Opcode::LEN):
    case op_byte(Opcode::ASC):
    case op_byte(Opcode::CHR): return op_string_fn(pc, ip, op);
    case op_byte(Opcode::DO): return op_do(pc, ip);
    case op_byte(Opcode::COMMON): return pc + fixed_size(Opcode::COMMON);  // consumed by start-up; harmless elsewhere
    case op_byte(Opcode::DISPLAY): return op_display(pc, ip);
    case op_byte(Opcode::ACCEPT):
    case op_byte(Opcode::ACCEPT_HIDDEN):
    case op_byte(Opcode::ACCEPT_LENGTH):
    case op_byte(Opcode::ACCEPT_HIDDEN_LENGTH): return op_accept(pc, ip, op);
    case op_byte(Opcode::MENU): return op_menu(pc, ip);
    case op_byte(Opcode::CHOICE): return op_choice(pc, ip);
    case op_byte(Opcode::ENDCHOICE): return op_endchoice(pc, ip);
    case op_byte(Opcode::REMOVE): return op_remove(pc);
    case op_byte(Opcode::READ):
    case op_byte(Opcode::WRITE): return op_record(pc, ip, op);
    case op_byte(Opcode::CREATE): return op_create(pc, ip);
    case op_byte(Opcode::F_RESET): return op_f_reset(pc, ip);
    case op_byte(Opcode::BEEP): return op_beep(pc, ip);
    case op_byte(Opcode::IN):
    case op_byte(Opcode::INW):
    case op_byte(Opcode::OUT):
    case op_byte(Opcode::OUTW): return op_port(pc, ip, op);
    case op_byte(Opcode::INT): return op_int(pc, ip);
    case op_byte(Opcode::CONNECT): return op_connect(pc, ip);
    case op_byte(Opcode::REBOOT): return op_reboot(pc);
    case op_byte(Opcode::WAIT): return op_wait(pc, ip);
    case op_byte(Opcode::WHENEVER): return op_whenever(pc, ip);
    case op_byte(Opcode::WHEN_USE): return op_when_use(pc, ip);
    case op_byte(Opcode::CANCEL): return op_cancel(pc, ip);
    case op_byte(Opcode::UNHOOK): return op_unhook(pc);
    case op_byte(Opcode::TYPE): return op_type(pc, ip, false);
    case op_byte(Opcode::HIT): return op_type(pc, ip, true);
    case op_byte(Opcode::PERMIT): return op_permit(pc, ip, true);
    case op_byte(Opcode::PREVENT): return op_permit(pc, ip, false);
    case op_byte(Opcode::ASC_SCAN): return op_asc_scan(pc, ip);
    case op_byte(Opcode::SCAN_ASC): return op_scan_asc(pc, ip);
    default: return op_unsupported(pc, op);
  }
}

// Opcodes 64 and above, which no instruction of the table has: say so in
// the current window, wait for a key, end.
Pc Runtime::op_unsupported(Pc pc, std::uint8_t op) {
  (void)pc;
  std::string text = "Opcode " + std::to_string(op) + " (" + hex_field(op, 4) + ") not yet supported";
  message_in_current_window(text);
  host_->console_getch();
  end_reason_ = EndReason::BadOpcode;
  return kNone;
}

// ---- control flow ----------------------------------------------------------------

bool Runtime::push(std::uint16_t v) {
  std::int16_t& depth = nums_[sv::slot(sv::STACK)];
  if (depth < 0 || depth >= kReturnStackSize) return false;
  rstack_[std::size_t(depth)] = v;
  ++depth;
  return true;
}

std::uint16_t Runtime::pop() {
  std::int16_t& depth = nums_[sv::slot(sv::STACK)];
  depth = std::int16_t(depth - 1);
  if (depth < 0 || depth >= kReturnStackSize) return 0;
  return rstack_[std::size_t(depth)];
}

void Runtime::stack_overflow() {
  WindowRecord top{0, 79, 0, 0, 0, 0};
  window_write(mem_, video_seg_, top, "\a** Stack overflow  - End of execution **", kOverflowAttribute);
  host_->pause();
  pc_ = kNone;
  end_reason_ = EndReason::StackOverflow;
  throw Abandon{};
}

Pc Runtime::op_call(Pc pc, const std::uint8_t* ip) {
  if (!push(std::uint16_t(pc + image::kFlagAddrSize))) stack_overflow();
  return image::decode_flag_addr(ip).address;
}

Pc Runtime::op_return(Pc pc, const std::uint8_t* ip) {
  (void)pc;
  if (image::decode_kind(ip) == kReturnEvent) {
    // Leaving an event action: its frame gives back what the main line had.
    if (event_level_ >= 0) --event_level_;
    wait_marker_ = pop();
    typing_resume_ = pop();
    typing_state_ = pop();
    pending_ticks_ = std::int16_t(pop());
  }
  const std::uint16_t to = pop();
  const std::int16_t depth = nums_[sv::slot(sv::STACK)];
  // A pop from outside the stack gives none: the procedure ends.
  if (depth < 0 || depth >= kReturnStackSize) {
    end_reason_ = EndReason::End;
    return kNone;
  }
  return to;
}

Pc Runtime::op_end(Pc pc, std::uint8_t op) {
  (void)pc;
  display_close(std::uint16_t(number(sv::DISP_ON)));
  typing_clear();
  disconnect();
  end_reason_ = op == op_byte(Opcode::STOP) ? EndReason::Stop : EndReason::End;
  return kNone;
}

Pc Runtime::op_restart(Pc pc) {
  (void)pc;
  carry_flag_ = false;  // RESTART never uses a carry-over
  const Pc start = image_startup();
  host_->set_clock_rate(1);
  reset_runtime(0);
  return start;
}

bool Runtime::at_closing_suspend() const {
  constexpr Pc kSuspendSize = fixed_size(Opcode::SUSPEND);
  constexpr Pc kRestartSize = fixed_size(Opcode::RESTART);
  return running_ && pc_ != kNone && pc_ + kSuspendSize + kRestartSize == code_len_ &&
         code_byte(pc_) == op_byte(Opcode::SUSPEND) && code_byte(pc_ + kSuspendSize) == op_byte(Opcode::RESTART);
}

Pc Runtime::op_suspend(Pc pc) {
  display_pause();
  const std::int16_t reason = yield(0);
  if (reason != 0) {
    event_pending_ = reason;
    return pc;
  }
  display_close(std::uint16_t(number(sv::DISP_ON)));
  return pc + fixed_size(Opcode::SUSPEND);
}

Pc Runtime::op_window(Pc pc, const std::uint8_t* ip) {
  const image::WindowOperands o = image::decode_window(ip);
  std::uint32_t cur = pc + image::kWindowSize;
  int n = eval_number(o.n.kind, o.n.word, cur);
  n = n > 19 ? 19 : n < 0 ? 20 : n;
  WindowRecord& cw = windows_[std::size_t(current_window())];
  WindowRecord w;
  w.rows_m1 = eval_number(o.rows_m1.kind, o.rows_m1.word, cur);
  w.cols_m1 = eval_number(o.cols_m1.kind, o.cols_m1.word, cur);
  w.left = eval_number(o.left.kind, o.left.word, cur);
  w.top = eval_number(o.top.kind, o.top.word, cur);
  w.rows_m1 = std::clamp<std::int16_t>(w.rows_m1, 0, 24);
  w.cols_m1 = std::clamp<std::int16_t>(w.cols_m1, 0, 79);
  w.left = std::max<std::int16_t>(w.left, 0);
  w.top = std::max<std::int16_t>(w.top, 0);
  w = clip_to_screen(w);
  w.cur_x = cw.left;
  w.cur_y = cw.top;
  windows_[std::size_t(n)] = w;
  window_redefined(n);  // also draws window 20
  return cur;
}

Pc Runtime::op_memory(Pc pc, const std::uint8_t* ip, std::uint8_t op) {
  const image::Pair p = image::decode_pair(ip);
  const std::uint8_t hk = p.first.kind, lk = p.second.kind;
  std::uint32_t cur = pc + image::kPairSize;
  const std::uint16_t seg = std::uint16_t(number(sv::DEFSEG));
  const bool word = op == op_byte(Opcode::PEEKW) || op == op_byte(Opcode::POKEW);
  if (op == op_byte(Opcode::PEEK) || op == op_byte(Opcode::PEEKW)) {
    bool system = false;
    int n = 0;
    const bool target = hk & kind::variable;
    if (target)
      n = resolve_number_var(hk, p.first.word, cur, system);
    else if (hk & kind::indexed)
      eval_index(cur);
    const pc::FarPtr at{seg, std::uint16_t(eval_number(lk, p.second.word, cur))};
    const std::int16_t v = std::int16_t(word ? mem_.read16(at) : mem_.read8(at));
    if (target) store_number(1, n, system, v);
  } else {
    const std::int16_t v = eval_number(hk, p.first.word, cur);
    const pc::FarPtr at{seg, std::uint16_t(eval_number(lk, p.second.word, cur))};
    if (word)
      mem_.write16(at, std::uint16_t(v));
    else
      mem_.write8(at, std::uint8_t(v));
  }
  return cur;
}

// DO: nine strings, 0 the file name, 1-8 its arguments.
Pc Runtime::op_do(Pc pc, const std::uint8_t* ip) {
  std::uint32_t cur = pc + image::kDoSize;
  std::vector<std::string> params;
  params.emplace_back(path_);
  std::size_t used = path_.size() + 1;
  for (int i = 0; i < image::kDoOperands; ++i) {
    const image::Operand o = image::decode_do_operand(ip, i);
    if (o.kind == kind::do_list_end) break;
    std::string scratch;
    std::string v(eval_string(o.kind, o.word, cur, scratch));
    // Copies share one work area; what does not fit is cut.
    const std::size_t room = used < kDoWorkArea ? kDoWorkArea - used - 1 : 0;
    if (v.size() > room) v.resize(room);
    used += v.size() + 1;
    params.push_back(std::move(v));
  }
  const Pc next = cur;

  // Carry the COMMON strings over.  Without a COMMON of our own the buffer
  // is emptied, so that no older procedure's strings reach the next one.
  carry_.fill(0);
  const std::uint8_t* first = fetch(kFirstInstruction);
  if (first[0] == op_byte(Opcode::COMMON)) {
    const int s = std::min<int>(image::decode_counts(first).strings, kStringSpill);
    std::size_t at = 0;
    for (int i = 0; i < s && at < carry_.size(); ++i) {
      std::string_view v = string_of(i);
      const std::size_t len = std::min(v.size(), carry_.size() - at - 1);
      if (len) std::memcpy(carry_.data() + at, v.data(), len);
      at += len + 1;
    }
  }
  while (host_->dos_busy()) yield(1);
  stop_state_ = 1;
  carry_flag_ = true;

  std::string name = params.size() > 1 ? params[1] : std::string();
  if (!(name.size() > 0 && name[0] == '\\') && !(name.size() > 1 && name[1] == ':'))
    name = (path_ + name).substr(0, kDoPathMax);
  const std::size_t slash = name.find_last_of('\\');
  const std::string_view last = slash == std::string::npos ? std::string_view(name)
                                                           : std::string_view(name).substr(slash + 1);
  if (last.find('.') == std::string_view::npos) name += ".kxc";

  auto fail = [&] {
    stop_state_ = 0;
    carry_flag_ = false;
    return next;
  };
  std::optional<std::vector<std::uint8_t>> file;
  try {
    // A critical error the user abandons ends DO like a missing file.
    if (!critical_guarded([&] { file = host_->read_file(name); })) return fail();
  } catch (const Abandon&) {
    return fail();
  }
  if (!file) return fail();
  KxcResult r = parse_kxc(*file);
  mem_.write16(pc::FarPtr{seg_, layout::length_cells}, r.code_length);
  mem_.write16(pc::FarPtr{seg_, std::uint16_t(layout::length_cells + 2)}, r.string_length);
  if (r.status != KxcStatus::Ok) {
    message_in_current_window("\a " + name + " is corrupt ");
    return fail();
  }
  // The run request either refuses (too large: we go on after DO) or
  // unwinds this task and starts the new image on a fresh stack.
  const std::optional<RunStatus> via_api = host_->api_run_request(r.image, params);
  if ((via_api ? *via_api : run_request(r.image, &params, 2)) == RunStatus::TooLarge) {
    message_in_current_window("\a " + name + " is too large ");
    return fail();
  }
  return next;  // not reached
}

// ---- the interpreter's own screen output ------------------------------------------

int Runtime::current_window() const {
  const int w = number(sv::WINDOW);
  return w >= 0 && w < kWindows ? w : 0;
}

void Runtime::message_in_current_window(std::string_view text) {
  window_write(mem_, video_seg_, windows_[std::size_t(current_window())], text, std::uint8_t(cur_attr_));
}

void Runtime::trace_line(Pc pc) {
  const int t = number(sv::TRACE);
  WindowRecord& w = (t > 0 && t < kWindows && windows_[std::size_t(t)].cols_m1 > 10)
                        ? windows_[std::size_t(t)]
                        : strip_;
  // The hardware cursor is not moved by this writer, so nothing to restore.
  const std::string line = "\n\r{" + hex_field(pc, 4) + " " + hex_field(code_byte(pc), 2) + " " +
                           hex_field(code_byte(pc + 1), 2) + "}";
  window_write(mem_, video_seg_, w, line, std::uint8_t(cur_attr_));
}

}  // namespace kx::runtime
