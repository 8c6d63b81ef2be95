/*
 * Hands out blocks from the first reservation, aligned by asking for more than is needed, or from
 * a separate mapping where the platform grants one.
 */
#include "mman/moreMemory.h"

MemoryBlock moreMemory(Word bytes, Word alignment, Protection protection) {
  // The spare bytes let the start move up: with an alignment of 4096, a block at 0x10010 starts at
  // 0x11000.
  const Word extra = alignment > kWordBytes ? alignment - 1 : 0;
  // A sum that wraps round comes out smaller than bytes, and counts as no memory.
  if (bytes + extra < bytes) return {};
  const Address block = pdMoreMemory(bytes + extra, protection);
  if (block == 0) return {};
  return {.start = (block + extra) & ~extra, .bytes = bytes};
}

MemoryBlock moreMemoryAbove(Word bytes, Address lowest) {
  const auto region = pdMapMemory(bytes, lowest, Protection::readWrite);
  if (!region.empty()) return {addressOf(region.data()), region.size(), true};

  // The reservation is handed out upwards, and perm space was its first block.
  const MemoryBlock block = moreMemory(bytes, kWordBytes, Protection::readWrite);
  assert(block.start == 0 || block.start >= lowest);
  return block;
}

bool lessMemory(Address start, Word bytes) { return pdUnmapMemory(start, bytes); }
