// Program files on a drive: the .COM image and the .EXE with its header,
// as EXEC loads them into a program's memory to run on the x86 processor.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/cpu.h"
#include "pc/memory.h"

namespace pc::dos {

// The largest .COM image: it and its stack share one segment with the PSP.
inline constexpr size_t kMaxComImage = 0xFF00;
// The return code of a program the processor's fault ended.
inline constexpr uint8_t kFaultReturnCode = 0xFF;
// The most of a file EXEC reads: more than conventional memory holds.
inline constexpr size_t kMaxProgramFile = 0xA0000;

struct ProgramImage {
  bool exe = false;
  std::vector<uint8_t> module;  // what is copied to the load segment
  std::vector<std::pair<uint16_t, uint16_t>> relocations;  // offset, segment
  uint16_t ip = 0x100, cs = 0, sp = 0, ss = 0;  // .EXE: relative to the load segment
  // The program's memory block, PSP included, in paragraphs: what it needs
  // at least and what it asks for.
  uint16_t min_paragraphs = 0, max_paragraphs = 0xFFFF;
};

// Reads the image out of a file's bytes (an .EXE when they begin with its
// signature, otherwise a .COM).  0, err::bad_format for a header that does
// not hold together, or err::insufficient_memory for an image too big.
uint16_t parse_program_file(const std::vector<uint8_t>& file, ProgramImage& out);

// Copies the image into the block of the program whose PSP is `psp` (its
// size from PSP:2), applies the relocations and gives the registers it
// starts with.
Regs load_program_image(Memory& mem, uint16_t psp, const ProgramImage& img);

}  // namespace pc::dos
