// The catalogue of native programs: what EXEC can start.  There is no x86
// code on this machine, so a "program file" is a C++ entry point registered
// under an 8.3 name; EXEC finds it as NAME, NAME.EXE or NAME.COM whatever
// directory the path names, and DIR of the root of C: lists it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos {

class Process;

struct NativeProgram {
  std::string name;              // "XRUNKIT": the base name, upper case
  std::string extension = "EXE";  // "EXE" or "COM": how it shows in DIR
  // The memory block EXEC gives the program, program segment prefix
  // included (in paragraphs).  The program may shrink or grow it with 4A.
  uint16_t paragraphs = 0x1000;
  // The program.  Returning is terminating with that exit code.
  std::function<int(Process&)> main;
  // When not 0: a smaller block, down to this, will do if no block of
  // `paragraphs` is free (a program file takes what there is).
  uint16_t min_paragraphs = 0;
  // The size DIR shows.
  uint32_t file_size() const { return uint32_t(paragraphs) * 16; }
};

class ProgramCatalogue {
 public:
  // Adds or replaces the program of that name.
  void add(NativeProgram p);
  // Finds by "NAME", "NAME.EXE" or "NAME.COM" (case-insensitive); other
  // extensions find nothing.
  const NativeProgram* find(std::string_view file_name) const;
  const std::vector<NativeProgram>& programs() const { return programs_; }

 private:
  std::vector<NativeProgram> programs_;
};

// Programs every machine gets (modules add theirs with a static
// ProgramRegistration; the object file must be linked in for it to run).
std::vector<NativeProgram>& standard_programs();
struct ProgramRegistration {
  explicit ProgramRegistration(NativeProgram p) { standard_programs().push_back(std::move(p)); }
};

}  // namespace pc::dos
