#include "mman/space/blockTable.h"

#include "mman/space/newSpace.h"

namespace {

void findFirstFree(BlockTable& table, BlockTableEntry* from) {
  while (!from->isFree()) from = from->next;
  table.firstFree = from;
}

bool fitsExactly(const BlockTable& table, const BlockTableEntry& block, Word slots) {
  return block.slots == slots && &block != table.lastBlock;
}

// Anything but an exact fit needs a row for the rest, which the last block pays for.
bool canServe(const BlockTable& table, const BlockTableEntry& block, Word slots) {
  if (!block.isFree() || block.slots < slots) return false;
  if (fitsExactly(table, block, slots)) return true;
  const Word spare = table.lastBlock->slots - (&block == table.lastBlock ? slots : 0);
  return spare >= kBlockRowSlots;
}

// Makes the row's neighbours point at it.
void linkIn(BlockTable& table, BlockTableEntry& row) {
  (row.prev != nullptr ? row.prev->next : table.firstBlock) = &row;
  (row.next != nullptr ? row.next->prev : table.lastBlock) = &row;
}

void splitBlock(BlockTable& table, BlockTableEntry& block, Word slots) {
  table.lastBlock->slots -= kBlockRowSlots;
  table.freeSlots -= kBlockRowSlots;
  BlockTableEntry& rest = *--table.tableLow;
  rest = {&block, block.next, Oop::none, block.data + slots * kWordBytes, block.slots - slots};
  linkIn(table, rest);
  block.slots = slots;
}

// A free block goes if it is empty or another free block follows, which then starts earlier.
void coalesceFreeBlocks(BlockTable& table) {
  for (BlockTableEntry* block = table.firstBlock; block != table.lastBlock;) {
    BlockTableEntry& next = *block->next;
    if (block->isFree() && (block->slots == 0 || next.isFree())) {
      next.prev = block->prev;
      next.data = block->data;
      next.slots += block->slots;
      linkIn(table, next);
      *block = {};
    }
    block = &next;
  }
}

// Fills each unused row with the lowest row that is in use.
void dropUnusedRows(BlockTable& table) {
  const BlockTableEntry* const formerLow = table.tableLow;
  for (BlockTableEntry* row = table.tableTop;; --row) {
    while (table.tableLow->data == 0) ++table.tableLow;
    if (row <= table.tableLow) break;
    if (row->data != 0) continue;
    *row = *table.tableLow++;
    linkIn(table, *row);
  }
  table.lastBlock->slots += (table.tableLow - formerLow) * kBlockRowSlots;
}

}  // namespace

void initEmptyBlockTable(BlockTable& table, Address start, Word slots) {
  const Word dataSlots = slots - kBlockRowSlots;
  auto* const row = pointerAt<BlockTableEntry>(start + dataSlots * kWordBytes);
  *row = {nullptr, nullptr, Oop::none, start, dataSlots};
  table = {row, row, row, row, row, dataSlots};
}

void recountFreeBlocks(BlockTable& table) {
  table.freeSlots = 0;
  for (const BlockTableEntry& block : table.blocks()) {
    if (block.isFree()) table.freeSlots += block.slots;
  }
  findFirstFree(table, table.firstBlock);
}

Address claimBlock(BlockTable& table, Oop owner, Word slots) {
  if (table.freeSlots < slots) return 0;
  for (BlockTableEntry& block : Chain<BlockTableEntry>{table.firstFree}) {
    if (!canServe(table, block, slots)) continue;
    if (!fitsExactly(table, block, slots)) splitBlock(table, block, slots);
    setBlockOwner(table, block, owner);
    return block.data;
  }
  return 0;
}

BlockTableEntry* blockOwnedBy(const BlockTable& table, Oop owner) {
  for (BlockTableEntry& block : table.blocks()) {
    if (block.owner == owner) return &block;
  }
  return nullptr;
}

void setBlockOwner(BlockTable& table, BlockTableEntry& block, Oop owner) {
  if (block.isFree()) table.freeSlots -= block.slots;
  block.owner = owner;
  if (block.isFree()) {
    table.freeSlots += block.slots;
    if (block.data < table.firstFree->data) table.firstFree = &block;
  } else if (&block == table.firstFree) {
    findFirstFree(table, &block);
  }
}

void compactBlockTable(BlockTable& table) {
  coalesceFreeBlocks(table);
  dropUnusedRows(table);
  recountFreeBlocks(table);
}

void renewBlockOwners(BlockTable& table, Oop (*survivor)(Oop owner)) {
  for (BlockTableEntry& block : table.blocks()) {
    if (!block.isFree()) block.owner = survivor(block.owner);
  }
  compactBlockTable(table);
}

Word usedBlockCount(const BlockTable& table) {
  Word count = 0;
  for (const BlockTableEntry& block : table.blocks()) count += block.isFree() ? 0 : 1;
  return count;
}

Word occupiedDataSlots(const BlockTable& table) {
  return (addressOf(table.tableLow) - table.firstBlock->data) / kWordBytes - table.freeSlots;
}

Oop allocWithBlock(Oop classOop, Word bytes, Word flags, Word sizeCode, Word blockSlots,
                   Address (*claim)(Oop owner, Word slots)) {
  if ((flags & kHasPtrs) != 0) return Oop::none;
  const Oop object = asOop(claimNewSpace(kHeaderBytes));
  if (object == Oop::none) return Oop::none;
  const Address block = claim(object, blockSlots);
  if (block == 0) {
    // Nothing was allocated in new space since, so the header is still the last thing there.
    (eden.holds(bits(object)) ? eden : pastSpace).top = bits(object);
    return Oop::none;
  }
  headerOf(object) = {block + kWordBytes, classOop, withSizeCode(flags, sizeCode)};
  sizeWordOf(headerOf(object).dataPtr) = bytes;
  return object;
}
