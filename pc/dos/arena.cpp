#include "pc/dos/arena.h"

#include <algorithm>

#include "pc/dos/constants.h"

namespace pc::dos {

Arena::Arena(Memory& mem, uint16_t first, uint16_t end) : mem_(mem), first_(first), end_(end) { reset(); }

void Arena::reset() {
  write(first_, kMcbLast, kOwnerFree, uint16_t(end_ - first_ - 1));
  mem_.fill({first_, mcb_field::name}, 0, kMcbNameSize);
}

ArenaBlock Arena::read(uint16_t mcb) const {
  ArenaBlock b;
  b.mcb = mcb;
  b.owner = mem_.read16(FarPtr{mcb, mcb_field::owner});
  b.size = mem_.read16(FarPtr{mcb, mcb_field::size});
  for (int i = 0; i < kMcbNameSize; ++i) {
    char c = char(mem_.read8(FarPtr{mcb, uint16_t(mcb_field::name + i)}));
    if (!c) break;
    b.name.push_back(c);
  }
  return b;
}

void Arena::write(uint16_t mcb, char kind, uint16_t owner, uint16_t size) {
  mem_.write8(FarPtr{mcb, mcb_field::kind}, uint8_t(kind));
  mem_.write16(FarPtr{mcb, mcb_field::owner}, owner);
  mem_.write16(FarPtr{mcb, mcb_field::size}, size);
}

std::vector<ArenaBlock> Arena::blocks() const {
  std::vector<ArenaBlock> out;
  uint32_t mcb = first_;
  // A chain longer than the arena has paragraphs is a loop.
  for (uint32_t guard = 0; guard < 0x10000; ++guard) {
    if (mcb >= end_) return {};
    uint8_t kind = mem_.read8(FarPtr{uint16_t(mcb), 0});
    if (kind != kMcbMiddle && kind != kMcbLast) return {};
    ArenaBlock b = read(uint16_t(mcb));
    if (uint32_t(mcb) + 1 + b.size > end_) return {};
    out.push_back(b);
    if (kind == kMcbLast) return uint32_t(mcb) + 1 + b.size == end_ ? out : std::vector<ArenaBlock>{};
    mcb += 1 + b.size;
  }
  return {};
}

bool Arena::valid() const { return !blocks().empty(); }

void Arena::coalesce() {
  auto bl = blocks();
  for (size_t i = 0; i + 1 < bl.size();) {
    if (bl[i].owner == kOwnerFree && bl[i + 1].owner == kOwnerFree) {
      bool last = i + 2 == bl.size();
      bl[i].size = uint16_t(bl[i].size + 1 + bl[i + 1].size);
      write(bl[i].mcb, last ? kMcbLast : kMcbMiddle, kOwnerFree, bl[i].size);
      bl.erase(bl.begin() + long(i) + 1);
    } else {
      ++i;
    }
  }
}

uint16_t Arena::find(uint16_t segment) const {
  for (const auto& b : blocks())
    if (b.segment() == segment) return b.mcb;
  return 0;
}

uint16_t Arena::allocate(uint16_t paragraphs, uint16_t owner, uint16_t& segment, uint16_t& largest, Fit fit) {
  if (!valid()) return err::arena_trashed;
  coalesce();
  largest = 0;
  auto bl = blocks();
  size_t pick = bl.size();
  for (size_t i = 0; i < bl.size(); ++i) {
    const ArenaBlock& b = bl[i];
    if (b.owner != kOwnerFree) continue;
    largest = std::max(largest, b.size);
    if (b.size < paragraphs) continue;
    if (pick == bl.size() || fit == Fit::last || (fit == Fit::best && b.size < bl[pick].size)) pick = i;
    if (fit == Fit::first) break;  // the default of DOS
  }
  if (pick < bl.size()) {
    const size_t i = pick;
    const ArenaBlock& b = bl[i];
    bool last = i + 1 == bl.size();
    if (fit == Fit::last && b.size > paragraphs) {
      // From the top: the free rest stays below.
      const uint16_t at = uint16_t(b.mcb + b.size - paragraphs);
      write(b.mcb, kMcbMiddle, kOwnerFree, uint16_t(b.size - paragraphs - 1));
      write(at, last ? kMcbLast : kMcbMiddle, owner, paragraphs);
      mem_.fill({at, mcb_field::name}, 0, kMcbNameSize);
      segment = uint16_t(at + 1);
      return 0;
    }
    if (b.size > paragraphs) {
      uint16_t rest = uint16_t(b.mcb + 1 + paragraphs);
      write(rest, last ? kMcbLast : kMcbMiddle, kOwnerFree, uint16_t(b.size - paragraphs - 1));
      mem_.fill({rest, mcb_field::name}, 0, kMcbNameSize);
      write(b.mcb, kMcbMiddle, owner, paragraphs);
    } else {
      write(b.mcb, last ? kMcbLast : kMcbMiddle, owner, paragraphs);
    }
    mem_.fill({b.mcb, mcb_field::name}, 0, kMcbNameSize);
    segment = b.segment();
    return 0;
  }
  return err::insufficient_memory;
}

uint16_t Arena::release(uint16_t segment) {
  if (!valid()) return err::arena_trashed;
  uint16_t mcb = find(segment);
  if (!mcb) return err::invalid_block;
  mem_.write16(FarPtr{mcb, mcb_field::owner}, kOwnerFree);
  coalesce();
  return 0;
}

uint16_t Arena::resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  if (!valid()) return err::arena_trashed;
  coalesce();
  auto bl = blocks();
  auto it = std::find_if(bl.begin(), bl.end(), [&](const ArenaBlock& b) { return b.segment() == segment; });
  if (it == bl.end()) return err::invalid_block;
  size_t i = size_t(it - bl.begin());
  ArenaBlock b = *it;
  bool last = i + 1 == bl.size();
  bool next_free = !last && bl[i + 1].owner == kOwnerFree;
  uint32_t room = b.size + (next_free ? 1u + bl[i + 1].size : 0u);
  if (paragraphs > room) {
    largest = uint16_t(room);
    return err::insufficient_memory;
  }
  bool ends_chain = last || (next_free && i + 2 == bl.size());
  if (paragraphs == room) {
    write(b.mcb, ends_chain ? kMcbLast : kMcbMiddle, b.owner, paragraphs);
  } else {
    uint16_t rest = uint16_t(b.mcb + 1 + paragraphs);
    write(b.mcb, kMcbMiddle, b.owner, paragraphs);
    write(rest, ends_chain ? kMcbLast : kMcbMiddle, kOwnerFree, uint16_t(room - paragraphs - 1));
    mem_.fill({rest, mcb_field::name}, 0, kMcbNameSize);
  }
  coalesce();
  return 0;
}

void Arena::set_owner(uint16_t segment, uint16_t owner) {
  if (uint16_t mcb = find(segment)) mem_.write16(FarPtr{mcb, mcb_field::owner}, owner);
}

void Arena::set_name(uint16_t segment, std::string_view name) {
  uint16_t mcb = find(segment);
  if (!mcb) return;
  for (int i = 0; i < kMcbNameSize; ++i)
    mem_.write8(FarPtr{mcb, uint16_t(mcb_field::name + i)}, i < int(name.size()) ? uint8_t(name[size_t(i)]) : 0);
}

void Arena::release_owned(uint16_t owner) {
  for (const auto& b : blocks())
    if (b.owner == owner) mem_.write16(FarPtr{b.mcb, mcb_field::owner}, kOwnerFree);
  coalesce();
}

}  // namespace pc::dos
