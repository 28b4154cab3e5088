// Opcode numbers the compiler emits, taken from the one shared opcode table.
#pragma once

#include <cstdint>

#include "runtime/opcodes.h"

namespace kx::compiler::op {

inline constexpr uint8_t END = op_byte(Opcode::END);
inline constexpr uint8_t ACCEPT = op_byte(Opcode::ACCEPT);
inline constexpr uint8_t ACCEPT_HIDDEN = op_byte(Opcode::ACCEPT_HIDDEN);
inline constexpr uint8_t DISPLAY = op_byte(Opcode::DISPLAY);
inline constexpr uint8_t JUMP = op_byte(Opcode::JUMP);
inline constexpr uint8_t CALL = op_byte(Opcode::CALL);
inline constexpr uint8_t RETURN = op_byte(Opcode::RETURN);
inline constexpr uint8_t STOP = op_byte(Opcode::STOP);
inline constexpr uint8_t WAIT = op_byte(Opcode::WAIT);
inline constexpr uint8_t SUSPEND = op_byte(Opcode::SUSPEND);
inline constexpr uint8_t COMPARE = op_byte(Opcode::COMPARE);
inline constexpr uint8_t LET = op_byte(Opcode::LET);
inline constexpr uint8_t ADD = op_byte(Opcode::ADD);
inline constexpr uint8_t SUBTRACT = op_byte(Opcode::SUBTRACT);
inline constexpr uint8_t MULTIPLY = op_byte(Opcode::MULTIPLY);
inline constexpr uint8_t DIVIDE = op_byte(Opcode::DIVIDE);
inline constexpr uint8_t AND = op_byte(Opcode::AND);
inline constexpr uint8_t TYPE = op_byte(Opcode::TYPE);
inline constexpr uint8_t WINDOW = op_byte(Opcode::WINDOW);
inline constexpr uint8_t WHENEVER = op_byte(Opcode::WHENEVER);
inline constexpr uint8_t CANCEL = op_byte(Opcode::CANCEL);
inline constexpr uint8_t RESTART = op_byte(Opcode::RESTART);
inline constexpr uint8_t BEEP = op_byte(Opcode::BEEP);
inline constexpr uint8_t SUBSTRING = op_byte(Opcode::SUBSTRING);
inline constexpr uint8_t PERMIT = op_byte(Opcode::PERMIT);
inline constexpr uint8_t PREVENT = op_byte(Opcode::PREVENT);
inline constexpr uint8_t TOUPPER = op_byte(Opcode::TOUPPER);
inline constexpr uint8_t TOLOWER = op_byte(Opcode::TOLOWER);
inline constexpr uint8_t PEEK = op_byte(Opcode::PEEK);
inline constexpr uint8_t POKE = op_byte(Opcode::POKE);
inline constexpr uint8_t IN = op_byte(Opcode::IN);
inline constexpr uint8_t OUT = op_byte(Opcode::OUT);
inline constexpr uint8_t INT = op_byte(Opcode::INT);
inline constexpr uint8_t HIT = op_byte(Opcode::HIT);
inline constexpr uint8_t ASC_SCAN = op_byte(Opcode::ASC_SCAN);
inline constexpr uint8_t SCAN_ASC = op_byte(Opcode::SCAN_ASC);
inline constexpr uint8_t ACCEPT_LENGTH = op_byte(Opcode::ACCEPT_LENGTH);
inline constexpr uint8_t ACCEPT_HIDDEN_LENGTH = op_byte(Opcode::ACCEPT_HIDDEN_LENGTH);
inline constexpr uint8_t READ = op_byte(Opcode::READ);
inline constexpr uint8_t WRITE = op_byte(Opcode::WRITE);
inline constexpr uint8_t CREATE = op_byte(Opcode::CREATE);
inline constexpr uint8_t CONNECT = op_byte(Opcode::CONNECT);
inline constexpr uint8_t UNHOOK = op_byte(Opcode::UNHOOK);
inline constexpr uint8_t MENU = op_byte(Opcode::MENU);
inline constexpr uint8_t CHOICE = op_byte(Opcode::CHOICE);
inline constexpr uint8_t ENDCHOICE = op_byte(Opcode::ENDCHOICE);
inline constexpr uint8_t REMOVE = op_byte(Opcode::REMOVE);
inline constexpr uint8_t WHEN_USE = op_byte(Opcode::WHEN_USE);
inline constexpr uint8_t LEN = op_byte(Opcode::LEN);
inline constexpr uint8_t ASC = op_byte(Opcode::ASC);
inline constexpr uint8_t CHR = op_byte(Opcode::CHR);
inline constexpr uint8_t DO = op_byte(Opcode::DO);
inline constexpr uint8_t INW = op_byte(Opcode::INW);
inline constexpr uint8_t OUTW = op_byte(Opcode::OUTW);
inline constexpr uint8_t PEEKW = op_byte(Opcode::PEEKW);
inline constexpr uint8_t POKEW = op_byte(Opcode::POKEW);
inline constexpr uint8_t COMMON = op_byte(Opcode::COMMON);
inline constexpr uint8_t MODULO = op_byte(Opcode::MODULO);
inline constexpr uint8_t OR = op_byte(Opcode::OR);
inline constexpr uint8_t XOR = op_byte(Opcode::XOR);
inline constexpr uint8_t INSTRING = op_byte(Opcode::INSTRING);
inline constexpr uint8_t REBOOT = op_byte(Opcode::REBOOT);
inline constexpr uint8_t F_RESET = op_byte(Opcode::F_RESET);

}  // namespace kx::compiler::op
