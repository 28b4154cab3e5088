// The procedure runtime: image area, variables, string heap, interpreter
// loop and the instructions of values, expressions and control flow.
//
// The interpreter runs as a background task on a pc::Fiber of its own.  Its
// only way back to whoever drives it is yield(), which returns the wake
// reason; the driver (the resident timer and keyboard hooks, or a test)
// calls wake() with a reason to continue it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/fiber.h"
#include "pc/machine.h"
#include "runtime/constants.h"
#include "runtime/sysvars.h"
#include "runtime/display.h"
#include "runtime/events.h"
#include "image/instruction.h"
#include "runtime/image.h"
#include "runtime/record_files.h"
#include "runtime/typing.h"
#include "runtime/window.h"

namespace kx::common {
class Library;
}

namespace kx::runtime {


// Where the runtime's data block (image area, parameter table, register
// strings) lives in emulated memory.
struct DataBlock {
  std::uint16_t segment = 0;
};

// The one place that decides the data block's position: a fixed segment
// below video memory for a runtime on its own (tests, benchmarks), or the
// given segment inside the resident program's own DOS memory block.
DataBlock place_data_block(pc::Machine& machine, std::uint16_t resident_segment = 0);
inline constexpr std::uint16_t kFixedDataSegment = 0x6000;

// Result of a run request.
enum class RunStatus {
  Started,   // installed; the task has reached its first yield
  TooLarge,  // code + strings + parameter copies exceed the image area; nothing copied
};

// Services that other parts of the system provide.  The defaults do the
// least harmful thing so that the core can run without them.
class RuntimeHost {
 public:
  virtual ~RuntimeHost() = default;
  // Whole contents of a file for DO, or nothing when it cannot be opened.
  virtual std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
    (void)path;
    return std::nullopt;
  }
  // Waits for one key and returns its key word.
  virtual std::uint16_t console_getch() { return 0; }
  // The interrupt base's tick-period service.
  virtual void set_clock_rate(std::int16_t rate) { (void)rate; }
  // DOS busy flag; waiting for it to clear is the caller's loop.
  virtual bool dos_busy() { return false; }
  // The loader's dialogue, run by the idle loop after the file-menu hot key.
  virtual void file_menu() {}
  // A short pause (after the stack-overflow message).
  virtual void pause() {}
  // Re-detect the video adapter (writes of _SNOW and resets).
  virtual void video_detect() {}
  // Feeds one raw scan code through the BIOS keyboard handler; false when
  // that cannot be done now (the feed is tried again at the next tick).
  virtual bool feed_scan_code(std::uint8_t code) {
    (void)code;
    return true;
  }
  // DO's run request through the resident API (the image copied into the
  // caller's memory first).  Does not return when the request is taken;
  // nothing: no resident API, the runtime installs the image itself.
  virtual std::optional<RunStatus> api_run_request(const ProcedureImage& image,
                                                   const std::vector<std::string>& params) {
    (void)image, (void)params;
    return std::nullopt;
  }
  // UNHOOK: takes the resident program out of memory; false when its
  // memory could not be freed.
  virtual bool unhook() { return false; }
};

// Thrown by a service that gives up (a corrupt file, a critical error the
// user abandons): the interpreter's recovery point catches it.
struct Abandon {};

// Program counter: a code offset, or none.
using Pc = std::uint32_t;
inline constexpr Pc kNone = 0xFFFFFFFFu;

// The operators of the assignment family (the `op` of apply, store_number
// and store_string).
namespace assign {
inline constexpr int let = 1, add = 2, subtract = 3, multiply = 4, divide = 5, and_ = 6, modulo = 7, or_ = 8,
                     xor_ = 9;
}
// The operator an assignment opcode applies; 0 for any other byte.
constexpr int assign_operator(std::uint8_t opcode) {
  switch (opcode) {
    case op::LET: return assign::let;
    case op::ADD: return assign::add;
    case op::SUBTRACT: return assign::subtract;
    case op::MULTIPLY: return assign::multiply;
    case op::DIVIDE: return assign::divide;
    case op::AND: return assign::and_;
    case op::MODULO: return assign::modulo;
    case op::OR: return assign::or_;
    case op::XOR: return assign::xor_;
    default: return 0;
  }
}

// 16-bit division by a constant without a division instruction: for
// 0 <= a <= 32768 and 1 <= d <= 32768, a * m >> 31 with m = 2^31 / d + 1 is
// a / d exactly (the error, below a / 2^31 <= 2^-16, never reaches the
// next whole number, which is at least 1 / d away).  0 for d = 0.
constexpr std::uint32_t divisor_reciprocal(std::int16_t d) {
  const std::uint32_t a = d < 0 ? std::uint32_t(-int(d)) : std::uint32_t(d);
  return a == 0 ? 0 : (std::uint32_t(1) << 31) / a + 1;
}
// t / d (or t % d with remainder) as the assignment family gives them --
// towards zero, wrapped to 16 bits, t itself for d = 0 -- with m the
// reciprocal of d.
constexpr std::int16_t divide_by(std::int16_t t, std::int16_t d, std::uint32_t m, bool remainder) {
  if (d == 0) return t;
  const std::uint64_t a = t < 0 ? std::uint64_t(-int(t)) : std::uint64_t(t);
  int q = int((a * m) >> 31);
  if ((t < 0) != (d < 0)) q = -q;
  return remainder ? std::int16_t(int(t) - q * int(d)) : std::int16_t(q);
}

// Why the interpreter loop last stopped running instructions.
enum class EndReason { None, End, Stop, Budget, StackOverflow, BadOpcode };

class Runtime : private EventProbe, private FileGuard {
 public:
  // lib: the module's common library; without one the runtime makes its own
  // with its area in the data block.
  Runtime(pc::Machine& machine, DataBlock block, RuntimeHost* host = nullptr,
          common::Library* lib = nullptr);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // ---- driver side (the API and the scheduler) ---------------------------
  // Installs the image and starts a fresh task; returns at its first yield.
  // A request that does not fit is refused: the image area and the running
  // task stay as they were.
  RunStatus run_request(const ProcedureImage& image, const std::vector<std::string>* params,
                        std::uint16_t mode = 2);
  // Stop request: returns the old stop state and sets bit 1.
  std::uint8_t stop_request();
  // Continues the task with a wake reason (0 ticks elapsed, -1 interval, ...).
  void wake(std::int16_t reason);
  // One timer tick of the scheduler: counts down the pending ticks (wake 0)
  // and the event interval (wake -1).
  void timer_tick();
  bool task_alive() const;          // a task exists and has not finished
  bool procedure_running() const { return running_; }
  // A run request installed an image; its first instruction is still to come.
  bool procedure_starting() const { return starting_; }
  std::int16_t pending_ticks() const { return pending_ticks_; }

  // ---- the task's side ----------------------------------------------------
  // Gives the processor back to the driver.  ticks: new pending tick count
  // (0 = none; absent = keep it).  typing_wait: also set the typing-wait
  // flag.  Returns the wake reason.
  std::int16_t yield(std::optional<std::int16_t> ticks = std::nullopt,
                     std::optional<bool> typing_wait = std::nullopt);

  // ---- inspection (tests, debugger, the resident shell) -------------------
  std::int16_t number(int n) const;             // plain slot of variable n (n + 80)
  void set_number(int n, std::int16_t v);       // plain slot write, no effects
  std::int16_t read_number(int n);              // as a procedure reads it
  void write_number(int n, std::int16_t v);     // as a procedure writes it
  std::string string_var(int n);                // as a procedure reads it
  void write_string(int n, std::string_view v); // as a procedure assigns it
  std::uint16_t string_entry(int n) const { return strs_[std::size_t(n)]; }
  std::uint16_t condition() const { return cond_; }
  std::uint8_t stop_state() const { return stop_state_; }
  std::uint16_t heap_start() const { return heap_start_; }
  std::uint16_t heap_top() const { return heap_top_; }
  std::uint16_t string_base() const { return string_base_; }
  std::uint16_t code_length() const { return code_len_; }
  std::uint16_t data_segment() const { return seg_; }
  Pc last_pc() const { return pc_; }
  EndReason end_reason() const { return end_reason_; }
  // The procedure has carried out its last statement: it stands at the
  // SUSPEND, RESTART pair the compiler closes every image with.
  bool at_closing_suspend() const;
  std::uint64_t instructions_run() const { return budget_start_ - budget_; }
  WindowRecord& window(int n) { return windows_[std::size_t(n)]; }
  // Whoever holds these may store a heap pointer in them.
  KeyTrigger& key_trigger(int i) { return events_.trigger(i); }
  ConditionRecord& condition_record(int i) { return events_.record(i); }
  std::uint16_t return_stack_entry(int i) const { return rstack_[std::size_t(i)]; }
  bool carry_over_flag() const { return carry_flag_; }
  std::uint16_t video_segment() const { return video_seg_; }
  // Numbers of instructions after which the loop gives up (fuzzing); 0 = no limit.
  void set_instruction_budget(std::uint64_t n) { budget_start_ = budget_ = n ? n : ~std::uint64_t(0); }

  // Calendar copy that the date variables read (refreshed from DOS by the
  // resident program).
  struct Date {
    std::uint16_t year = 1980;
    std::uint8_t month = 1, day = 1, weekday = 2;
  };
  void set_date(Date d);  // into the library's software calendar
  void set_base_vector(std::uint8_t b) { base_vector_ = b; }
  void set_user_stack(std::uint16_t ss, std::uint16_t sp) { user_ss_ = ss, user_sp_ = sp; }

  // One instruction, for tests and the debugger: runs the instruction at pc
  // and returns the next program counter.
  Pc dispatch(Pc pc);
  // Runs the start-up steps of the installed image; returns the first pc.
  Pc image_startup();
  void reset_runtime(int phase);

  // ---- screen services (screen.cpp) ----------------------------------------
  common::Library& library() { return *lib_; }
  // Before every wait, typing and menu selection.
  void display_pause();
  // After waits, SUSPEND and STOP (flags = _DISP_ON), ENDCHOICE (8), REMOVE
  // (0).  False when nothing was restored.
  bool display_close(std::uint16_t flags);
  bool display_shown() const;
  // True while ACCEPT or a menu selection reads the user's keys: the key
  // events leave every key to the dialogue then.
  bool in_dialogue() const;
  // Closes the record files and stops the sound (reset, UNHOOK).
  void services_reset();
  // Undoes CONNECT (STOP, END, UNHOOK).
  void disconnect();

  // ---- events, keys and the scheduler (events.cpp, keys.cpp) ----------------
  // One timer interrupt (the resident timer routine).  True: the tick is the
  // fast clock's own and the BIOS must not see it.
  bool timer_interrupt();
  // How many of the next timer interrupts, at most `limit`, would only
  // count down (nothing typed, sounded, flipped or woken, the tick passed
  // on to the BIOS); and those n counted in one step.
  std::uint64_t timer_quiet(std::uint64_t limit) const;
  void timer_skip(std::uint64_t n);
  // One keystroke offered by the resident keyboard routine after key_filter:
  // the raw byte and the key word the translator made of it (0: none).
  // True: the key is consumed and the BIOS must not see it.
  bool keyboard_interrupt(std::uint8_t scan, std::uint16_t key);
  // A run request is installing an image: the timer leaves the task alone.
  void set_installing(bool on) { sched_.installing = on; }
  // A dialogue outside the interpreter (the file menu) reads the user's
  // keys: the key events leave every key to it.
  void set_dialogue_keys(bool on) { sched_.dialogue_keys = on; }
  bool task_busy() const;
  // Drops queued typing (end of a procedure, UNHOOK).
  void typing_clear() { typing_.clear(); }

 private:
  struct RestartImage {};   // a new image is installed: run it on a fresh stack

  // run request and the task
  bool install(const ProcedureImage& image, const std::vector<std::string>* params);
  void task_body();
  void run_image();
  void run_loop();
  void idle_loop();

  // operands
  std::uint8_t code_byte(std::uint32_t off) const { return off < code_len_ ? code_[off] : 0; }
  std::uint16_t code_word(std::uint32_t off) const {
    return std::uint16_t(code_byte(off) | (code_byte(off + 1) << 8));
  }
  // The word-and-kind operand at off (an index, a MENU item); zeros where
  // the end of the code cuts it off.
  image::Operand code_operand(std::uint32_t off) const {
    const std::uint8_t b[kIndexOperandSize] = {code_byte(off), code_byte(off + 1), code_byte(off + 2)};
    return image::decode_index(b);
  }
  const std::uint8_t* fetch(Pc pc);
  std::int16_t eval_index(std::uint32_t& cur, int depth = 0);
  std::int16_t eval_number(std::uint8_t kind, std::uint16_t word, std::uint32_t& cur, int depth = 0);
  std::string_view eval_string(std::uint8_t kind, std::uint16_t word, std::uint32_t& cur,
                               std::string& scratch);
  std::string_view string_constant(std::uint16_t off) const;
  int resolve_number_var(std::uint8_t kind, std::uint16_t word, std::uint32_t& cur, bool& system);
  int resolve_string_var(std::uint8_t kind, std::uint16_t word, std::uint32_t& cur);
  void store_number(int op, int n, bool system, std::int16_t value);
  // One operator of the assignment family on 16-bit numbers.  Inline, so
  // that the loop's cases with a constant operator become the bare operation.
  static constexpr std::int16_t apply(int op, std::int16_t t, std::int16_t v) {
    switch (op) {
      case assign::let: return v;
      case assign::add: return std::int16_t(t + v);
      case assign::subtract: return std::int16_t(t - v);
      case assign::multiply: return std::int16_t(unsigned(std::uint16_t(t)) * std::uint16_t(v));  // no int overflow
      // -32768 / -1 overflows 16 bits: the quotient wraps to -32768 and the
      // remainder is 0, as 16-bit two's complement gives them.
      case assign::divide: return v == 0 ? t : std::int16_t(int(t) / int(v));
      case assign::and_: return std::int16_t(t & v);
      case assign::modulo: return v == 0 ? t : std::int16_t(int(t) % int(v));
      case assign::or_: return std::int16_t(t | v);
      case assign::xor_: return std::int16_t(t ^ v);
      default: return t;
    }
  }
  // apply with a constant operand v and its reciprocal m (the loop's
  // decoded forms): division and remainder without a division instruction.
  static constexpr std::int16_t apply_constant(int op, std::int16_t t, std::int16_t v, std::uint32_t m) {
    if (op == assign::divide || op == assign::modulo) return divide_by(t, v, m, op == assign::modulo);
    return apply(op, t, v);
  }
  // The condition register for a compared with b (as numbers: 30000 is
  // greater than -30000).
  static constexpr std::uint16_t compare_numbers(int a, int b) {
    static_assert(cond::equal == 1 && cond::less == 2 && cond::greater == 4);
    return std::uint16_t(int(a == b) | int(a < b) << 1 | int(a > b) << 2);  // no branches
  }
  // The operands of a pair instruction in the form loops are made of: a
  // plain user numeric variable first, a constant or a plain user numeric
  // variable second.  The loop's inline path and the handlers both start
  // here, so both give these instructions one meaning.
  static constexpr std::uint8_t kNumberVariable = kind::variable | kind::numeric;
  static constexpr std::uint8_t kVariableAndNumber = image::pair_flags(kNumberVariable, kind::numeric);
  static constexpr std::uint8_t kBothNumberVariables = image::pair_flags(kNumberVariable, kNumberVariable);
  enum class PlainPair { None, Constant, Variable };  // the form of the second operand
  static constexpr PlainPair plain_pair(const std::uint8_t* ip) {
    const image::Pair p = image::decode_pair(ip);
    if (p.first.word >= kUserNumbers) return PlainPair::None;
    if (ip[1] == kVariableAndNumber) return PlainPair::Constant;
    if (ip[1] == kBothNumberVariables && p.second.word < kUserNumbers) return PlainPair::Variable;
    return PlainPair::None;
  }
  bool plain_numbers(const std::uint8_t* ip, std::int16_t*& target, std::int16_t& value) {
    const image::Pair p = image::decode_pair(ip);
    switch (plain_pair(ip)) {
      case PlainPair::Constant: value = std::int16_t(p.second.word); break;
      case PlainPair::Variable: value = nums_[std::size_t(p.second.word) + kSystemSlots]; break;
      case PlainPair::None: return false;
    }
    target = &nums_[std::size_t(p.first.word) + kSystemSlots];
    return true;
  }
  // A plain user numeric variable first, a system number second whose
  // reading does not wait (E = _ERROR).
  static constexpr bool system_pair(const std::uint8_t* ip) {
    const image::Pair p = image::decode_pair(ip);
    const int n = std::int16_t(p.second.word);
    return ip[1] == kBothNumberVariables && p.first.word < kUserNumbers && n < 0 && !sv::read_may_wait(n);
  }
  bool system_number(const std::uint8_t* ip, std::int16_t*& target, std::int16_t& value) {
    if (!system_pair(ip)) return false;
    const image::Pair p = image::decode_pair(ip);
    value = sys_read(std::int16_t(p.second.word));
    target = &nums_[std::size_t(p.first.word) + kSystemSlots];
    return true;
  }
  // The same for strings: a plain string variable first, a string constant
  // or a plain string variable second.  Reading and storing them neither
  // waits nor raises an event.
  static constexpr std::uint8_t kStringVariable = kind::variable;
  static constexpr PlainPair plain_string_pair(const std::uint8_t* ip) {
    const image::Pair p = image::decode_pair(ip);
    if (p.first.word >= kStringSpill) return PlainPair::None;
    if (ip[1] == image::pair_flags(kStringVariable, 0)) return PlainPair::Constant;
    if (ip[1] == image::pair_flags(kStringVariable, kStringVariable) && p.second.word < kStringSpill)
      return PlainPair::Variable;
    return PlainPair::None;
  }
  bool plain_strings(const std::uint8_t* ip, int& target, std::string_view& value) {
    const image::Pair p = image::decode_pair(ip);
    switch (plain_string_pair(ip)) {
      case PlainPair::Constant: value = string_constant(p.second.word); break;
      case PlainPair::Variable: value = string_of(p.second.word); break;
      case PlainPair::None: return false;
    }
    target = p.first.word;
    return true;
  }
  // SUBSTRING of plain operands (a string variable as the target, a constant
  // or a string variable as the source, constants or plain user numbers as
  // the positions): carries it out and says so; false, and nothing done, for
  // any other form.  Made of decode_substring and run_substring, which the
  // loop calls apart.
  bool plain_substring(const std::uint8_t* ip);
  void store_string(int op, int n, std::string_view value);
  // The same for a plain string variable n (0 .. kStringSpill - 1), with
  // its old value's length as the loop knows it (known_value); one for each
  // of = and +, so that each is compiled for its operator.
  template <int op>
  void store_known(int n, std::string_view value);
  void store_into(int op, int n, std::string_view was, std::string_view value);
  void store_system_string(int op, int n, std::string_view value);
  [[gnu::noinline]] void store_string_aside(std::uint16_t& entry, std::string_view kept, std::string_view added);
  std::string_view heap_value(std::uint16_t ptr) const { return image_text(data_, ptr); }
  std::string_view string_of(int n);  // reading an empty entry assigns ""
  // The value of plain string variable n (0 .. kStringSpill - 1) as
  // string_of reads it, its length taken from known_ when that is current.
  std::string_view known_value(int n) {
    const KnownLength k = known_[std::size_t(n)];
    const std::uint16_t ptr = strs_[std::size_t(n)];
    if (k.generation == known_generation_ && known_generation_ != 0 && ptr != 0)
      return {reinterpret_cast<const char*>(data_) + ptr, k.length};
    if (ptr == 0) store_known<assign::let>(n, {});
    const std::string_view v = heap_value(strs_[std::size_t(n)]);
    known_[std::size_t(n)] = {std::uint16_t(v.size()), known_generation_};
    return v;
  }
  // Removes the value at ptr; `above` bytes over the top move down with the rest.
  void heap_remove(std::uint16_t ptr, std::size_t len, std::size_t above = 0);

  // system variables
  std::int16_t sys_read(int n);
  void sys_write(int n, std::int16_t v);
  std::string_view sys_string_read(int n, std::string& scratch);
  void sys_string_write(int n, std::string_view v);
  void sys_reset();

  // instructions
  Pc op_assign(Pc pc, const std::uint8_t* ip, int op);
  // An instruction the loop runs inline, as it decoded it: which of the
  // loop's forms (its operator included) and the operands' places in nums_.
  struct Decoded {
    const void* run = nullptr;  // the loop's piece of code for the form
    std::uint32_t key = 0;  // pc | generation << 16; generation 0 is never current
    std::uint8_t form = 0;
    std::uint8_t mask = 0;   // a JUMP's mask (also of the JUMP after a COMPARE)
    std::uint16_t a = 0;     // the target, or COMPARE's first operand
    std::uint16_t b = 0;     // the constant, or the second operand
    std::uint16_t x = 0;     // the variable of an expression statement
    // By form: a JUMP's target; a string constant's length; a constant
    // divisor's reciprocal (divisor_reciprocal).
    std::uint32_t aux = 0;
  };
  static_assert(sizeof(Decoded) == 24, "a slot stays small: the cache is walked at every instruction");
  // Direct-mapped by program counter.  Valid while nothing but the loop's
  // own inline instructions runs: every handler call and every charge of
  // virtual time starts a new generation, since either may change the code.
  struct DecodedCache {
    static constexpr std::size_t kSlots = 1024;
    std::array<Decoded, kSlots> slots{};
    std::uint32_t generation = 0;
    // The code and the string constants as they stood before a charge, for
    // an image this short: a charge that leaves them as they were keeps the
    // generation (comparing them costs less than decoding again).
    static constexpr std::size_t kSnapshot = 2048;
    std::array<std::uint8_t, kSnapshot> snapshot{};
    // The last generation of the known string lengths (known_generation_).
    std::uint16_t lengths = 0;
  };
  static bool expression_pattern(const std::uint8_t* ip);
  // SUBSTRING of plain operands as a Decoded: a the target, b the source
  // (a variable, or a constant's offset with its length in aux's high half),
  // x and aux's low half the positions (a constant, or a variable's slot);
  // mask says which are variables (substring_operand).
  bool decode_substring(const std::uint8_t* ip, Decoded& d) const;
  void run_substring(const Decoded& d);
  void decode_inline(Pc pc, Decoded& d) const;
  Pc op_compare(Pc pc, const std::uint8_t* ip);
  Pc op_string_fn(Pc pc, const std::uint8_t* ip, std::uint8_t op);
  Pc op_case(Pc pc, const std::uint8_t* ip, std::uint8_t op);
  Pc op_substring(Pc pc, const std::uint8_t* ip, std::uint8_t op);
  Pc op_call(Pc pc, const std::uint8_t* ip);
  Pc op_return(Pc pc, const std::uint8_t* ip);
  Pc op_end(Pc pc, std::uint8_t op);
  Pc op_restart(Pc pc);
  Pc op_do(Pc pc, const std::uint8_t* ip);
  Pc op_window(Pc pc, const std::uint8_t* ip);
  Pc op_suspend(Pc pc);
  Pc op_memory(Pc pc, const std::uint8_t* ip, std::uint8_t op);
  Pc op_unsupported(Pc pc, std::uint8_t op);

  // screen services (screen.cpp)
  Pc op_display(Pc pc, const std::uint8_t* ip);
  Pc op_accept(Pc pc, const std::uint8_t* ip, std::uint8_t op);
  Pc op_menu(Pc pc, const std::uint8_t* ip);
  Pc op_choice(Pc pc, const std::uint8_t* ip);
  Pc op_endchoice(Pc pc, const std::uint8_t* ip);
  Pc op_remove(Pc pc);
  void display_open(int window = -1);  // -1: the current window
  Display::Look look() const;  // the display window as the system variables say
  // ACCEPT, a menu selection or a critical-error dialogue reads the user's
  // keys (in_dialogue), and so no key event may take them.
  void set_dialogue(bool on);
  bool dialogue_ = false;
  void window_redefined(int n);
  void screen_reset();
  std::string capture_window(int window);
  void paint_window(int window, std::string_view text);
  // record files, sound and system access (files.cpp, system.cpp)
  Pc op_record(Pc pc, const std::uint8_t* ip, std::uint8_t op);
  Pc op_create(Pc pc, const std::uint8_t* ip);
  Pc op_f_reset(Pc pc, const std::uint8_t* ip);
  Pc op_beep(Pc pc, const std::uint8_t* ip);
  Pc op_port(Pc pc, const std::uint8_t* ip, std::uint8_t op);
  Pc op_int(Pc pc, const std::uint8_t* ip);
  Pc op_connect(Pc pc, const std::uint8_t* ip);
  Pc op_reboot(Pc pc);
  void wait_dos_free();
  // Runs DOS file work with the common critical-error dialogue (and the
  // Ctrl-Break handler) behind the DOS vectors instead of the foreground
  // program's.  False when the user abandoned the work in the dialogue: it
  // was cut off where DOS asked, and critical_file_error() is the DOS error
  // code to report.
  bool critical_guarded(const std::function<void()>& work);
  std::int16_t critical_file_error() const;
  // FileGuard (the record files' DOS work)
  bool guarded(const std::function<void()>& work) override { return critical_guarded(work); }
  std::int16_t abandoned_error() const override { return critical_file_error(); }
  std::string full_path(std::string_view name) const;
  // event engine (events.cpp)
  Pc event_check(Pc pc);
  Pc op_wait(Pc pc, const std::uint8_t* ip);
  Pc op_whenever(Pc pc, const std::uint8_t* ip);
  Pc op_when_use(Pc pc, const std::uint8_t* ip);
  Pc op_cancel(Pc pc, const std::uint8_t* ip);
  Pc op_unhook(Pc pc);
  Pc start_action(Pc pc, std::uint16_t action);
  // EventProbe
  bool comparison_holds(std::uint16_t id) override;
  std::uint16_t search_segment() override;
  const std::array<WindowRecord, kWindows>& search_windows() override { return windows_; }
  bool use_flag_up() override;
  std::uint16_t string_pointer(std::uint8_t kind, std::uint16_t word, std::uint32_t& cur);
  std::int16_t key_mode_of(std::int16_t v) const;
  void key_text_operands(const image::Pair& p, std::uint32_t& cur, std::int16_t& num, std::uint16_t& str);
  Pc register_condition(Pc compare_pc, std::uint16_t action, std::uint16_t id);
  std::int16_t yield_wait(bool resuming);
  // key output and input (keys.cpp)
  Pc op_type(Pc pc, const std::uint8_t* ip, bool hit);
  Pc op_permit(Pc pc, const std::uint8_t* ip, bool permit);
  Pc op_asc_scan(Pc pc, const std::uint8_t* ip);
  Pc op_scan_asc(Pc pc, const std::uint8_t* ip);
  void fast_clock(bool on) { typing_.fast_clock(on, own_.clk_rat); }
  void scheduler_wake(std::int16_t reason, bool& woken);
  void cursor_flip_step();
  void events_reset();

  // return stack
  bool push(std::uint16_t v);
  std::uint16_t pop();
  [[noreturn]] void stack_overflow();

  // screen bits of the interpreter itself
  void trace_line(Pc pc);
  void message_in_current_window(std::string_view text);
  int current_window() const;
  bool screen_search(int window, std::string_view text);

  pc::Machine& machine_;
  pc::Memory& mem_;
  RuntimeHost default_host_;
  RuntimeHost* host_;
  std::unique_ptr<common::Library> own_lib_;
  common::Library* lib_ = nullptr;
  std::unique_ptr<Display> display_;
  std::unique_ptr<RecordFiles> files_;
  std::uint16_t seg_;
  std::uint8_t* data_;           // host view of the data block
  const std::uint8_t* code_;     // = data_ + image area
  bool starting_ = false;

  // image
  std::uint16_t code_len_ = 0;
  std::uint16_t string_base_ = 0;  // data-segment offsets from here on
  std::uint16_t string_len_ = 0;
  std::uint16_t heap_start_ = 0;
  std::uint16_t heap_top_ = 0;
  std::uint16_t mode_ = 0;
  std::array<std::uint8_t, 64> scratch_code_{};  // zero-padded tail of the code area

  // variables
  std::array<std::int16_t, kNumericSlots + 1> nums_{};
  // Padded to whole blocks of the fix-ups (heap_moved_pointers); the
  // padding stays 0.
  alignas(16) std::array<std::uint16_t, (kStringVars + kMovedBlock - 1) / kMovedBlock * kMovedBlock> strs_{};
  // Entries from this one on have never held a value since the table was
  // cleared: the heap's pointer fix-ups stop here (procedures number their
  // strings from 0, so this is usually a handful).
  std::size_t strs_used_ = 0;
  // The length of each string variable's value, as a store or a reading
  // left it, so that the loop's inline instructions need not look for the
  // NUL.  Trusted only while known_generation_ is not 0 and the entry's
  // generation is current: the loop sets it to a new generation (a count
  // of its own, since a charge need not end the decoded cache's) while
  // only its inline instructions run, and to 0 around every handler and
  // every charge of virtual time, either of which may write into the heap
  // behind the stores' back.  Inline instructions store only texts read up
  // to their NUL, so a stored length is what a reading would find.
  struct KnownLength {
    std::uint16_t length = 0;
    std::uint16_t generation = 0;
  };
  std::array<KnownLength, kStringVars> known_{};
  std::uint16_t known_generation_ = 0;
  std::uint16_t cond_ = 0xFFFF;
  std::array<std::uint16_t, kReturnStackSize> rstack_{};

  // carry-over for DO
  std::array<char, kCarryOverSize> carry_{};
  bool carry_flag_ = false;

  // system variables with storage of their own
  struct OwnVars {
    std::int16_t flip_ti = -1, when_ti = 9, base = 0, width = 0, acc_fla = 0, snow = 0;
    std::int16_t clk_rat = 0, xt_flag = 0, wait_mt = -1, dos_inh = 0, last_sc = 0;
    std::int16_t bar_col = 0, bar_w = -1, bar_x = -1, firstch = 0, keyboard = 0;
  } own_;
  // A BEEP string interrupted by an event continues where it stopped.
  struct BeepState {
    std::size_t pos = 0;
    std::uint32_t pc = kNone;
    std::int16_t len = 0;
  } beep_;
  std::string path_;
  std::string prompt_ = ":";
  std::string border_ = "ABCDEFGH";
  std::string last_key_;  // one character or a key pair
  std::uint8_t base_vector_ = 0x80;
  std::uint16_t user_ss_ = 0, user_sp_ = 0;
  bool hotkey_menu_ = false, hotkey_continue_ = false;
  std::uint8_t attr_plane_ = 0;

  // interpreter
  std::int16_t event_pending_ = 0;
  std::uint8_t stop_state_ = 0;
  Pc pc_ = kNone;
  bool running_ = false;
  EndReason end_reason_ = EndReason::None;
  std::uint64_t budget_ = ~std::uint64_t(0);
  std::uint64_t budget_start_ = ~std::uint64_t(0);
  std::uint32_t uncharged_ = 0;  // instructions run since time was last charged
  std::unique_ptr<DecodedCache> decoded_;  // made by the first run of the loop
  std::uint16_t cur_attr_ = kResetAttribute;
  std::uint16_t video_seg_ = 0xB800;

  // event state that an action's frame saves (start_action) and RETURN restores
  std::int16_t event_level_ = -1;
  std::uint16_t typing_state_ = 0, typing_resume_ = 0, wait_marker_ = 0;
  std::array<std::int16_t, kReturnStackSize / kEventFrameSize + 1> frame_base_{};  // per level
  EventEngine events_;
  TypingQueue typing_;
  // The scheduler's own state (the timer interrupt's side).
  struct Scheduler {
    std::uint16_t continue_tracker = kContinueKeys;
    bool menu_armed = false;
    int flip_count = 0;
    int flip_line = 0, flip_dir = 1;  // the first step already moves
    bool installing = false;          // a run request is installing an image
    bool dialogue_keys = false;       // ACCEPT / menu selection reads the user's keys
  } sched_;

  // windows
  std::array<WindowRecord, kWindows> windows_{};
  WindowRecord strip_{24, kTraceStripColumns - 1, kTraceStripLeft, 0, kTraceStripLeft, 0};

  // task
  std::unique_ptr<pc::Fiber> task_;
  std::int16_t wake_reason_ = 0;
  std::int16_t pending_ticks_ = 0;
  bool typing_wait_ = false;
  std::int16_t event_countdown_ = 9;
};

}  // namespace kx::runtime

namespace kx::runtime {

// Decimal text of a number: optional minus sign, no spaces, "0" for zero.
std::string number_to_text(std::int16_t v);

// Optional sign, then decimal digits accumulated in 16 bits; stops at the
// first non-digit.  used = characters consumed, 0 when nothing numeric.
struct TextNumber {
  std::int16_t value = 0;
  int used = 0;
};
TextNumber text_to_number(std::string_view s);

}  // namespace kx::runtime
