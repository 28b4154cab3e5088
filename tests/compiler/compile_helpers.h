#pragma once

#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace kx::compiler::testing {

// Collects everything the compiler writes.
class CaptureOutput : public CompilerOutput {
 public:
  std::string text;
  std::vector<std::string> errors;    // diagnostic texts of errors
  std::vector<std::string> warnings;  // diagnostic texts of warnings
  std::vector<int> error_lines;
  std::vector<int> columns;  // of every diagnostic, errors and warnings
  std::vector<std::string> places;  // every diagnostic as "LINE:COLUMN TEXT"
  int answer = 'n';
  int pauses = 0;
  bool quit_at_pause = false;

  void write(std::string_view t) override { text += t; }
  void new_line() override { text += "\n"; }
  void progress(std::string_view) override {}
  bool pause_prompt() override {
    ++pauses;
    return quit_at_pause;
  }
  int continue_answer() override { return answer; }
  void diagnostic(Severity s, int line, int column, std::string_view t) override {
    columns.push_back(column);
    places.push_back(std::to_string(line) + ":" + std::to_string(column) + " " + std::string(t));
    if (s == Severity::Error) {
      errors.emplace_back(t);
      error_lines.push_back(line);
    } else {
      warnings.emplace_back(t);
    }
  }
};

struct Compiled {
  CompileResult result;
  CaptureOutput out;
};

// Compiles `source` (lines separated by '\n').
Compiled compile(const std::string& source, ListingOptions listing = {});

// Code bytes as lower-case hex separated by blanks.
std::string hex(const std::vector<uint8_t>& bytes, size_t from = 0, size_t to = std::string::npos);

// The code of the user's statements: from offset 1 up to the SUSPEND and
// RESTART the compiler adds at the end.
std::string body_hex(const Compiled& c);

// The string at a string offset of the image.
std::string string_at(const Compiled& c, int offset);

}  // namespace kx::compiler::testing
