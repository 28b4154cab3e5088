// The one opcode table of the procedure image byte code, as data, with the
// operand kinds and the fixed bytes of the instructions.
//
// The contract between the compiler (which emits) and the runtime (which
// dispatches), and the base of the disassembler.  Pure data: no dependency
// on pc/ or on anything else of ours.  Numbers are fixed by the .KXC format
// and never change; entries may gain information, never lose it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kx {

// How the bytes after the opcode are laid out.  Index operands (3 bytes:
// value word, kind byte; a kind with the index bit is followed by another
// one) follow the fixed part, in evaluation order.
enum class OpLayout : std::uint8_t {
  Op,           // op
  OpKind,       // op k                            (k: a fixed meaning, no operand)
  OpFlagAddr,   // op f w                          (w a code offset or identifier; no index)
  OpValue,      // op k w                          (one operand of kind k)
  OpPair,       // op f w1 w2                      (f high nibble: kind of w1, low: of w2)
  OpFileIndex,  // op f w file, w blocks           (CREATE: file low nibble, blocks high)
  OpCounts,     // op f w w                        (COMMON: two plain numbers)
  OpChoice,     // op k w addr                     (one operand of kind k, a code offset)
  OpAcceptLen,  // op k w var, k, unused, w length
  OpKinds4,     // op k k k k, unused, w w w w     (SUBSTRING, INSTRING)
  OpWindow,     // op, k n a b c d, w n a b c d
  OpRecord,     // op k1..k5, w record file variable option value (k4 unused)
  OpDo,         // op, five bytes of nine 4-bit kinds, ten words
  OpWait,       // time form op f w (f AND 0x0C set), text or key form op f w w
  OpWhenever,   // op k, or EVERY (k bit 0) op f w
  OpMenu,       // op, 7 kinds, 7 words, then items (w, k) up to k = 0xFF
};

// X(number, identifier, mnemonic, layout, fixed size in bytes (0 = varies), effect)
#define KX_OPCODES(X)                                                                              \
  X(0, END, "END", Op, 1, "end of the procedure (the zero byte at code offset 0)")                 \
  X(1, ACCEPT, "ACCEPT", OpValue, 4, "read a line into var (length limit 81)")                   \
  X(2, ACCEPT_HIDDEN, "ACCEPT_HIDDEN", OpValue, 4, "as ACCEPT, echo '*'")                        \
  X(3, DISPLAY, "DISPLAY", OpValue, 4, "write a value to the current window")                    \
  X(4, JUMP, "JUMP", OpFlagAddr, 4, "jump to w when mask AND condition register is non-zero")       \
  X(5, CALL, "CALL", OpFlagAddr, 4, "push the next pc, jump to w")                                 \
  X(6, RETURN, "RETURN", OpKind, 2, "pop pc; k = 0 first restores an event frame")                  \
  X(7, STOP, "STOP", OpKind, 2, "end the procedure")                                                \
  X(8, WAIT, "WAIT", OpWait, 0, "wait for time (op f w) or keys/screen text (op f w w)")          \
  X(9, SUSPEND, "SUSPEND", OpKind, 2, "sleep until an event")                                       \
  X(10, COMPARE, "COMPARE", OpPair, 6, "set the condition register from A ? B")                \
  X(11, LET, "LET", OpPair, 6, "target = source")                                              \
  X(12, ADD, "ADD", OpPair, 6, "target += source (strings: append)")                          \
  X(13, SUBTRACT, "SUBTRACT", OpPair, 6, "target -= source")                                   \
  X(14, MULTIPLY, "MULTIPLY", OpPair, 6, "target *= source (low 16 bits)")                     \
  X(15, DIVIDE, "DIVIDE", OpPair, 6, "target /= source (0: unchanged)")                        \
  X(16, AND, "AND", OpPair, 6, "target &= source")                                             \
  X(17, TYPE, "TYPE", OpValue, 4, "type a string or a number's digits")                          \
  X(18, WINDOW, "WINDOW", OpWindow, 16, "define window n with ScreenRect a-d")                       \
  X(19, UNUSED19, "-", Op, 1, "not used: never emitted")                                            \
  X(20, WHENEVER, "WHENEVER", OpWhenever, 0, "register an event action (op k / EVERY: op f w)")       \
  X(21, CANCEL, "CANCEL", OpFlagAddr, 4, "0xFF: cancel all event actions; 0xFE w: those of id w")   \
  X(22, RESTART, "RESTART", OpKind, 2, "start the procedure again")                                 \
  X(23, BEEP, "BEEP", OpValue, 4, "sound a number or a string of notes")                         \
  X(24, SUBSTRING, "SUBSTRING", OpKinds4, 14, "A$ = B$ from position C to D inclusive")              \
  X(25, PERMIT, "PERMIT", OpValue, 4, "let only the listed user keys through")                   \
  X(26, PREVENT, "PREVENT", OpValue, 4, "hold back the listed user keys")                        \
  X(27, TOUPPER, "TOUPPER", OpValue, 4, "upper case in place")                                   \
  X(28, TOLOWER, "TOLOWER", OpValue, 4, "lower case in place")                                   \
  X(29, PEEK, "PEEK", OpPair, 6, "target = byte at _DEFSEG:offset")                            \
  X(30, POKE, "POKE", OpPair, 6, "byte at _DEFSEG:offset = value")                             \
  X(31, IN, "IN", OpPair, 6, "target = byte from port")                                        \
  X(32, OUT, "OUT", OpPair, 6, "byte to port")                                                 \
  X(33, INT, "INT", OpValue, 4, "software interrupt with the register variables")               \
  X(34, HIT, "HIT", OpValue, 4, "type raw scan codes")                                           \
  X(35, ASC_SCAN, "ASC_SCAN", OpPair, 6, "target$ = scan codes of key text source$")          \
  X(36, SCAN_ASC, "SCAN_ASC", OpPair, 6, "target$ = key text of scan codes source$")          \
  X(37, ACCEPT_LENGTH, "ACCEPT_LENGTH", OpAcceptLen, 8, "ACCEPT with a length limit (0: 81)")      \
  X(38, ACCEPT_HIDDEN_LENGTH, "ACCEPT_HIDDEN_LENGTH", OpAcceptLen, 8, "as 37, echo '*'")           \
  X(39, READ, "READ", OpRecord, 16, "read a record into a string variable")                         \
  X(40, WRITE, "WRITE", OpRecord, 16, "write a string as a record")                                 \
  X(41, CREATE, "CREATE", OpFileIndex, 6, "create a record file (w file low, w index high)")       \
  X(42, CONNECT, "CONNECT", OpKind, 2, "k = 0 connect, else disconnect")                            \
  X(43, UNHOOK, "UNHOOK", OpKind, 2, "remove the runtime from memory")                              \
  X(44, MENU, "MENU", OpMenu, 0, "draw a menu window: op, 7 kinds, 7 words, items, 0xFF")        \
  X(45, CHOICE, "CHOICE", OpChoice, 6, "register a menu choice, jump to skip")                   \
  X(46, ENDCHOICE, "ENDCHOICE", OpFlagAddr, 4, "let the user choose; k != 0 removes the menu")      \
  X(47, REMOVE, "REMOVE", OpKind, 2, "remove the top window")                                       \
  X(48, WHEN_USE, "WHEN_USE", OpKind, 2, "register the WHEN_USE action (a JUMP follows)")           \
  X(49, LEN, "LEN", OpPair, 6, "target = byte length of source$")                              \
  X(50, ASC, "ASC", OpPair, 6, "target = first byte of source$ (0 if empty)")                  \
  X(51, CHR, "CHR$", OpPair, 6, "target$ (second word) = one character of number")            \
  X(52, DO, "DO", OpDo, 26, "run another compiled procedure file")                                  \
  X(53, INW, "INW", OpPair, 6, "target = word from port")                                      \
  X(54, OUTW, "OUTW", OpPair, 6, "word to port")                                               \
  X(55, PEEKW, "PEEKW", OpPair, 6, "target = word at _DEFSEG:offset")                          \
  X(56, POKEW, "POKEW", OpPair, 6, "word at _DEFSEG:offset = value")                           \
  X(57, COMMON, "COMMON", OpCounts, 6, "numeric and string counts carried over by DO")           \
  X(58, MODULO, "MODULO", OpPair, 6, "target %= source (0: unchanged)")                        \
  X(59, OR, "OR", OpPair, 6, "target |= source")                                               \
  X(60, XOR, "XOR", OpPair, 6, "target ^= source")                                             \
  X(61, INSTRING, "INSTRING", OpKinds4, 14, "D = position of A$ in B$ from C, or -1")               \
  X(62, REBOOT, "REBOOT", Op, 1, "restart the computer")                                            \
  X(63, F_RESET, "F_RESET", OpValue, 4, "close a record file by name")

enum class Opcode : std::uint8_t {
#define KX_OP_ENUM(num, id, mn, lay, size, eff) id = num,
  KX_OPCODES(KX_OP_ENUM)
#undef KX_OP_ENUM
};

struct OpcodeInfo {
  std::uint8_t number;
  std::string_view mnemonic;
  OpLayout layout;
  std::uint8_t size;  // fixed part in bytes, index operands not counted; 0 = varies
  std::string_view effect;
};

inline constexpr std::size_t kOpcodeCount = 64;

inline constexpr std::array<OpcodeInfo, kOpcodeCount> kOpcodeTable{{
#define KX_OP_INFO(num, id, mn, lay, size, eff) {num, mn, OpLayout::lay, size, eff},
    KX_OPCODES(KX_OP_INFO)
#undef KX_OP_INFO
}};

namespace detail {
#define KX_OP_COUNT(num, id, mn, lay, size, eff) +1
inline constexpr std::size_t kOpcodeListed = 0 KX_OPCODES(KX_OP_COUNT);
#undef KX_OP_COUNT
constexpr bool opcode_table_in_order() {
  for (std::size_t i = 0; i < kOpcodeTable.size(); ++i)
    if (kOpcodeTable[i].number != i) return false;
  return true;
}
}  // namespace detail

static_assert(detail::kOpcodeListed == kOpcodeCount, "the byte code has exactly 64 opcodes");
static_assert(detail::opcode_table_in_order(), "opcode table rows must be in number order");

constexpr std::uint8_t op_byte(Opcode op) { return static_cast<std::uint8_t>(op); }

// The opcode bytes by name, for code that emits or compares raw bytes.
namespace op {
#define KX_OP_BYTE(num, id, mn, lay, size, eff) inline constexpr std::uint8_t id = num;
KX_OPCODES(KX_OP_BYTE)
#undef KX_OP_BYTE
}  // namespace op

// nullptr-free lookup: bytes 64..255 are not opcodes.
constexpr const OpcodeInfo* opcode_info(std::uint8_t byte) {
  return byte < kOpcodeCount ? &kOpcodeTable[byte] : nullptr;
}

// ---- Operand encoding -------------------------------------------------------

// One nibble of a flags byte (high nibble: first word, low nibble: second).
namespace kind {
inline constexpr std::uint8_t numeric = 1;   // clear: string
inline constexpr std::uint8_t variable = 2;  // clear: constant (value / string offset)
inline constexpr std::uint8_t indexed = 4;   // an index operand follows the fixed part
inline constexpr std::uint8_t window = 8;    // the word designates a window's screen text
inline constexpr std::uint8_t target_window = 0x80;  // window bit of the high nibble
inline constexpr std::uint8_t do_list_end = 8;       // DO: a 4-bit kind of 8 ends the list
}  // namespace kind

// An index operand: value word, kind byte.
inline constexpr std::size_t kIndexOperandSize = 3;

// Condition register, as COMPARE leaves it.
namespace cond {
inline constexpr std::uint16_t equal = 1;
inline constexpr std::uint16_t less = 2;
inline constexpr std::uint16_t greater = 4;
inline constexpr std::uint16_t unset = 0xFFFF;  // during a COMPARE and after a reset
}  // namespace cond

// JUMP masks.  To skip a block when a condition fails, use negate(mask).
namespace mask {
inline constexpr std::uint8_t eq = 1, lt = 2, le = 3, gt = 4, ge = 5, ne = 6;
inline constexpr std::uint8_t always = 0x0F;
inline constexpr std::uint8_t past_when_use = 0xFF;  // over a WHEN_USE's action: always, every bit set
constexpr std::uint8_t negate(std::uint8_t m) { return static_cast<std::uint8_t>(7 - m); }
}  // namespace mask

// Second byte of instructions whose kind is fixed.
inline constexpr std::uint8_t kCallFlags = 0x10;    // CALL, STOP, SUSPEND
inline constexpr std::uint8_t kReturnCall = 0x10;   // RETURN from CALL (any non-zero)
inline constexpr std::uint8_t kReturnEvent = 0x00;  // RETURN from an event action
inline constexpr std::uint8_t kConnect = 0x00;     // CONNECT; any other byte disconnects
inline constexpr std::uint8_t kDisconnect = 0x80;  // what DISCONNECT is compiled to
inline constexpr std::uint8_t kCancelAll = 0xFF;
inline constexpr std::uint8_t kCancelOne = 0xFE;

// Code offset where execution starts, without and with a leading COMMON.
inline constexpr std::uint16_t kFirstInstruction = 1;
inline constexpr std::uint16_t kFirstAfterCommon = 7;

}  // namespace kx
