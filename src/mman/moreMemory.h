// Address space for the memory manager: from the first reservation, or mapped separately.
#pragma once

#include "base/pd.h"

struct MemoryBlock {
  Address start = 0;  // 0: there was no memory
  Word bytes = 0;     // a mapped block may be bigger than asked for
  bool mapped = false;
};

// A block of the first reservation, which is never given back. `alignment` is a power of two.
MemoryBlock moreMemory(Word bytes, Word alignment, Protection protection);

// A block for a further segment, at or above `lowest`: mapped if the platform can, and otherwise
// from what is left of the first reservation.
MemoryBlock moreMemoryAbove(Word bytes, Address lowest);

// Gives a mapped block back.
bool lessMemory(Address start, Word bytes);
