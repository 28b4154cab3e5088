// A readable listing of a procedure image's code, one line per instruction,
// for tests and for looking at what the compiler made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::compiler {

// Lines like "0001: LET       n0 = 5". Operands: 5 a number, n3 a numeric
// variable, s2$ a string variable, "ab" a string constant (non-printable
// bytes as {xNN}), W the window flag, [i] an index operand.
std::vector<std::string> disassemble(const std::vector<uint8_t>& code, const std::vector<uint8_t>& strings);

// Length in bytes of the instruction at `pc`, index operands included
// (0 when it runs past the end of the code).
size_t instruction_length(const std::vector<uint8_t>& code, size_t pc);

}  // namespace kx::compiler
