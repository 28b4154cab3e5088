// What a native program sees of itself: its program segment prefix, its
// command tail and environment, its memory block, and DOS through INT 21.
// Programs use DOS as a real program would, through registers and buffers
// in their own memory; the helpers here only save the register shuffling.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/cpu.h"
#include "pc/dos/constants.h"
#include "pc/memory.h"

namespace pc {
class Machine;
}

namespace pc::dos {

class Dos;
struct NativeProgram;

class Process {
 public:
  Process(Dos& dos, uint16_t psp, const NativeProgram& program);

  Dos& dos() { return dos_; }
  Machine& machine();
  uint16_t psp() const { return psp_; }
  const NativeProgram& program() const { return program_; }

  // The command tail exactly as DOS put it at PSP:81 (without the CR).
  std::string tail() const;
  // The tail split at blanks and tabs.
  std::vector<std::string> args() const;
  uint16_t env_segment() const;
  // NAME=value strings of this program's environment block.
  std::vector<std::string> environment() const;
  std::optional<std::string> getenv(std::string_view name) const;

  // The program's memory after its PSP (segment PSP + 0x10).
  FarPtr data(uint16_t off = 0) const { return {uint16_t(psp_ + psp::kParagraphs), off}; }

  // INT 21 with these registers; returns them as DOS left them.
  Regs int21(Regs r);
  // Writes `text` to standard output (handle 1) through DOS.
  void print(std::string_view text);
  // EXEC 4B00 of `name` with `tail` (e.g. " /X FOO") and this program's
  // environment (or the block at `env_seg`).  Returns 0 or the DOS error;
  // the child's return code then comes from 4D.
  uint16_t exec(std::string_view name, std::string_view tail, uint16_t env_seg = 0);
  // Ends the program (4C).
  [[noreturn]] void exit(uint8_t code);

  // Paragraphs from the PSP to the top of the block DOS gave the program.
  uint16_t block_paragraphs() const;
  // Whether staying resident closes standard output first, so the resident
  // part keeps no handle of the console it was started from.
  enum class Output { keep, close };
  // Ends the program keeping its first `paragraphs` (from the PSP) resident:
  // shrinks the block to them (4A), closes handle 1 if asked, runs `last`
  // (the transient part's final work, done in the shrunk block), then
  // terminates and stays resident (31, return code 0).  Returns only if DOS
  // refused to keep the program.
  void stay_resident(uint16_t paragraphs, Output output, const std::function<void()>& last = {});

  // The helpers above pass their buffers through a scratch area: by default
  // the last KiB of the block EXEC gave the program.  A program that
  // shrinks its block below that moves it first.
  static constexpr uint16_t kScratchSize = 1024;
  FarPtr scratch() const { return scratch_; }
  void set_scratch(FarPtr p) { scratch_ = p; }

 private:
  Dos& dos_;
  uint16_t psp_;
  const NativeProgram& program_;
  FarPtr scratch_;
};

// Gives back what a program that stayed resident holds, when it removes
// itself: its environment block (if it has one), then its own block, both
// through INT 21 49 as the program would.
void free_program_memory(Machine& m, uint16_t psp);

}  // namespace pc::dos
