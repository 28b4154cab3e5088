// The KXL compiler: program text in, procedure image and listing out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/image.h"
#include "compiler/output.h"

namespace kx::compiler {

struct ListingOptions {
  bool list = false;   // source listing on the screen
  bool print = false;  // listing echoed to the printer
  bool debug = false;  // generated code, symbol table and strings
};

struct CompileResult {
  enum class Status {
    Accepted,   // no errors, or the user chose to go on with them
    GivenUp,    // errors and the user declined, or the code did not fit
    Abandoned,  // a fatal stop (or Esc at a pause): the caller returns to its checkpoint
  };
  Status status = Status::GivenUp;
  int errors = 0;
  std::string fatal_message;  // the fatal stop's text, without bells
  ProcedureImage image;       // as far as it was built
};

struct CompileSettings {
  ListingOptions listing;
  uint16_t unused_stack = 0;  // shown on the first line, as the workbench measures it
};

// Compiles the program text (bytes up to the first zero byte; lines end in
// LF, CRs are ignored, 0xFF and the byte after it are colour marks or keys).
CompileResult compile_procedure(std::string_view program_text, const CompileSettings& settings,
                                CompilerOutput& output);

}  // namespace kx::compiler
