// Diagnostics as a command-line compiler writes them:
//
//   FILE:LINE:COL: error: MESSAGE
//      12 | TYPE "abc
//         |      ^
//
// with colour when asked.  The compiler's console output (listing,
// statistics, the continue question) is passed on to `listing` when one is
// given and dropped otherwise.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "compiler/output.h"

namespace kx::compiler {

class DiagnosticPrinter : public CompilerOutput {
 public:
  // source: the program text the compiler is given (lines end in LF, CRs
  // ignored, tabs expanded to multiples of 8 as the compiler counts them).
  DiagnosticPrinter(std::ostream& err, std::string file, std::string_view source, bool colour,
                    CompilerOutput* listing = nullptr);

  int errors() const { return errors_; }
  int warnings() const { return warnings_; }

  void write(std::string_view text) override;
  void new_line() override;
  void progress(std::string_view text) override;
  int continue_answer() override;
  void printer_write(std::string_view text) override;
  void printer_new_line() override;
  void printer_form_feed() override;
  void diagnostic(Severity s, int line, int column, std::string_view text) override;

 private:
  std::string source_line(int line) const;

  std::ostream& err_;
  std::string file_;
  std::string_view source_;
  bool colour_;
  CompilerOutput* listing_;
  int errors_ = 0, warnings_ = 0;
};

// --color=never|auto|always: auto is colour when `fd` is a terminal.
// False for any other word.
bool parse_colour_choice(std::string_view word, int fd, bool& colour);

}  // namespace kx::compiler
