// The memory arena: a chain of memory control blocks over conventional
// memory, kept in emulated memory exactly as DOS keeps it, so a program
// that walks the chain itself (a memory lister) sees what DOS sees.
//
// An MCB is one paragraph before its block: byte 0 'M' (more follow) or 'Z'
// (last), word 1 the owner's PSP segment (0 free, 8 DOS), word 3 the size in
// paragraphs, bytes 8-15 the owner's program name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/memory.h"

namespace pc::dos {

struct ArenaBlock {
  uint16_t mcb = 0;    // segment of the control block
  uint16_t owner = 0;
  uint16_t size = 0;   // paragraphs, control block excluded
  std::string name;    // the 8 name bytes, up to the first NUL
  uint16_t segment() const { return uint16_t(mcb + 1); }
};

class Arena {
 public:
  Arena(Memory& mem, uint16_t first, uint16_t end);
  // Writes a single free block over [first, end).
  void reset();

  // Which free block a new one comes from: the lowest that is large
  // enough, the smallest that is, or the top of the highest that is.
  enum class Fit : uint8_t { first = 0, best = 1, last = 2 };
  // 0 and the block's segment, or 8 with `largest` = the biggest free block.
  uint16_t allocate(uint16_t paragraphs, uint16_t owner, uint16_t& segment, uint16_t& largest,
                    Fit fit = Fit::first);
  // 0, 9 when `segment` is no block, 7 when the chain is broken.
  uint16_t release(uint16_t segment);
  // 0; 8 with `largest` = the most the block can grow to; 9; 7.
  uint16_t resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest);
  void set_owner(uint16_t segment, uint16_t owner);
  void set_name(uint16_t segment, std::string_view name);
  // Frees every block `owner` holds.
  void release_owned(uint16_t owner);

  // The chain as it stands; empty if it is broken.
  std::vector<ArenaBlock> blocks() const;
  bool valid() const;
  uint16_t first() const { return first_; }

 private:
  ArenaBlock read(uint16_t mcb) const;
  void write(uint16_t mcb, char kind, uint16_t owner, uint16_t size);
  // Merges runs of free blocks.
  void coalesce();
  // The control block of the block at `segment`, or 0 if there is none.
  uint16_t find(uint16_t segment) const;

  Memory& mem_;
  uint16_t first_, end_;
};

}  // namespace pc::dos
