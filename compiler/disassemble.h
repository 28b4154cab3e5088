// The compiler's listing of generated code: the image layer's disassembler.
#pragma once

#include "image/disassemble.h"
#include "image/instruction.h"

namespace kx::compiler {
using image::disassemble;
using image::instruction_length;
}  // namespace kx::compiler
