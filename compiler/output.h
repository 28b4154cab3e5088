// The one channel through which the compiler talks to the user. The
// workbench gives it the console window (pagination, pause prompt, the
// continue question); `kx compile` gives it standard output.
#pragma once

#include <string_view>

namespace kx::compiler {

enum class Severity { Error, Warning };

class CompilerOutput {
 public:
  virtual ~CompilerOutput() = default;

  // Text without line ends; may hold bell characters and 0xFF escapes.
  virtual void write(std::string_view text) = 0;
  // Carriage return and line feed.
  virtual void new_line() = 0;
  // The self-overwriting line counter shown while no listing is on ("\r%d ").
  virtual void progress(std::string_view text) { write(text); }

  // Rows of the window; pagination pauses after rows - 2 lines. 0 = never.
  virtual int page_rows() const { return 0; }
  // Shows the pause prompt and waits; true when the user chose to quit (Esc).
  virtual bool pause_prompt() { return false; }
  // True when a key is waiting: the user wants to pause the compilation.
  virtual bool key_waiting() { return false; }
  // Reads the answer to "... do you want to continue ?"; returns the key.
  virtual int continue_answer() { return 'n'; }

  // Printer echo of everything written while Print is on.
  virtual void printer_write(std::string_view) {}
  virtual void printer_new_line() {}
  virtual void printer_form_feed() {}

  // Every error (and the clash warning) once more, with its source line and
  // the column (1-based, counted with tabs expanded to multiples of 8; 0
  // when no place in the line is known), for front ends that show
  // diagnostics in an editor's form.
  virtual void diagnostic(Severity, int /*line*/, int /*column*/, std::string_view /*text*/) {}
};

}  // namespace kx::compiler
