// The layout that large space and each segment of fixed space share: bodies without headers, and
// above them a table with one row for each block.
//
//   | block | block | ... | last block, always free | row | row | ... | row |
//                                                   ^ tableLow        ^ tableTop
//
// The blocks tile the region, and their rows are linked in address order wherever they lie in the
// table. The table grows down into the last block. A block in use starts with the size word of its
// body, and its owner is always the object's present header.
#pragma once

#include "base/object.h"
#include "mman/space/chain.h"

// Image files store these.
struct BlockTableEntry {
  BlockTableEntry* prev;
  BlockTableEntry* next;
  Oop owner;     // none for a free block
  Address data;  // 0 for a row that is not in use
  Word slots;

  bool isFree() const { return owner == Oop::none; }
  Address end() const { return data + slots * kWordBytes; }
};

constexpr Word kBlockRowBytes = sizeof(BlockTableEntry);
constexpr Word kBlockRowSlots = kBlockRowBytes / kWordBytes;
static_assert(kBlockRowBytes == 20);

struct BlockTable {
  BlockTableEntry* tableTop;
  BlockTableEntry* tableLow;
  BlockTableEntry* firstBlock;
  BlockTableEntry* firstFree;  // no free block lies below it
  BlockTableEntry* lastBlock;
  Word freeSlots;

  Chain<BlockTableEntry> blocks() const { return {firstBlock}; }

  // The rows beside the one that an empty table has too.
  Word entryCount() const { return tableTop - tableLow; }
  Word capacityBytes() const { return addressOf(tableTop + 1) - firstBlock->data; }
  bool holds(Address body) const { return body >= firstBlock->data && body <= lastBlock->end(); }
};

// One free block over the whole region.
void initEmptyBlockTable(BlockTable& table, Address start, Word slots);

// Recomputes firstFree and freeSlots from the chain of blocks.
void recountFreeBlocks(BlockTable& table);

// Gives the first free block that can serve so many slots to `owner`, and answers its address; 0 if
// there is none.
Address claimBlock(BlockTable& table, Oop owner, Word slots);

// Null if the object owns no block here.
BlockTableEntry* blockOwnedBy(const BlockTable& table, Oop owner);

// Oop::none frees the block.
void setBlockOwner(BlockTable& table, BlockTableEntry& block, Oop owner);

// Merges neighbouring free blocks, and gives the rows that are not in use back to the last block.
void compactBlockTable(BlockTable& table);

// Replaces every owner by what `survivor` answers for it, and compacts the table.
void renewBlockOwners(BlockTable& table, Oop (*survivor)(Oop owner));

Word usedBlockCount(const BlockTable& table);
Word occupiedDataSlots(const BlockTable& table);

// Makes a new header for a body of `bytes` in a block that `claim` finds for that header.
Oop allocWithBlock(Oop classOop, Word bytes, Word flags, Word sizeCode, Word blockSlots,
                   Address (*claim)(Oop owner, Word slots));
