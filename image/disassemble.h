// A readable listing of a procedure image's code, one line per instruction,
// for tests, the compiler's debug output and looking at what it made.  The
// names and the operand layouts come from the opcode table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::image {

// Lines like "0001: LET       n0, 5". Operands: 5 a number, n3 a numeric
// variable, s2$ a string variable, "ab" a string constant (non-printable
// bytes as {xNN}), W the window flag, [i] an index operand.
std::vector<std::string> disassemble(const std::vector<std::uint8_t>& code, const std::vector<std::uint8_t>& strings);

}  // namespace kx::image
