/*
 * Claims, hands over and compacts the blocks that carry large bodies. An allocation first tries
 * the table as it stands. If that fails, bodies whose owners are not new move to old data, and the
 * rest slide down before the claim is tried once more, because the freed blocks may lie scattered.
 * Both steps rewrite the owners' headers, so an address taken earlier may be stale.
 */
#include "mman/space/largeSpace.h"

#include <cstring>
#include <utility>

#include "mman/space/bodies.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/remembered.h"

namespace {

void moveLsDataToOldSpace(BlockTableEntry& block) {
  const Oop owner = block.owner;
  // Compaction finds the perm objects with bodies in old data through OldRt.
  if (isPerm(owner) && !registerInOldRt(owner)) return;

  const Word bytes = byteSizeOf(owner);
  const Address start = allocOldData(bodyFootprint(bytes) / kWordBytes, Reserve::respect);
  if (start == 0) return;
  // The old address must be read before setInlineBody() points the header at the new block, or the
  // copy would read from its own destination.
  const Byte* const contents = bodyOf<Byte>(owner);
  setInlineBody(owner, start, bytes);
  std::memcpy(bodyOf<Byte>(owner), contents, roundUpToWord(bytes));
  setBlockOwner(largeSpace, block, Oop::none);
}

bool moveOldObjectsFromLargeSpace(Word wantedFreeSlots) {
  for (BlockTableEntry* block = largeSpace.lastBlock;
       block != nullptr && largeSpace.freeSlots < wantedFreeSlots; block = block->prev) {
    if (!block->isFree() && !isNew(block->owner)) moveLsDataToOldSpace(*block);
  }
  return largeSpace.freeSlots >= wantedFreeSlots;
}

}  // namespace

Address registerLargeObj(Oop owner, Word slots) {
  if (const Address block = claimBlock(largeSpace, owner, slots); block != 0) return block;
  const Word needed = slots + kBlockRowSlots;
  // A request that the whole region could not hold, table row included, fails here, before any
  // body is moved for nothing.
  const Word region = (addressOf(largeSpace.tableLow) - largeSpace.firstBlock->data) / kWordBytes;
  if (region < needed || !moveOldObjectsFromLargeSpace(needed)) return 0;
  compactLargeSpace();
  return claimBlock(largeSpace, owner, slots);
}

Oop allocInLargeSpace(Oop classOop, Word bytes, Word flags, Fill fill) {
  const Word blockSlots = 1 + slotsFor(bytes);
  return fillBody(
      allocWithBlock(classOop, bytes, flags, kLargeSpaceCode, blockSlots, registerLargeObj), fill);
}

void reRegisterLargeObj(Oop oldOwner, Oop newOwner) {
  BlockTableEntry* const block = blockOwnedBy(largeSpace, oldOwner);
  if (block != nullptr) setBlockOwner(largeSpace, *block, newOwner);
}

// With a threshold of 5000 and 3800 free slots the answer is 1200. The comparison keeps the
// unsigned difference from wrapping.
Word largeSlotsToTenure() {
  return largeTenureThreshold > largeSpace.freeSlots ? largeTenureThreshold - largeSpace.freeSlots
                                                     : 0;
}

void compactLargeSpace() {
  // Every block moves down by the free slots below it, which all end up in the last block.
  Address to = largeSpace.firstFree->data;
  for (BlockTableEntry& block : Chain<BlockTableEntry>{largeSpace.firstFree}) {
    const Address from = std::exchange(block.data, to);
    if (block.isFree()) {
      block.slots = 0;
      continue;
    }
    // Source and target overlap when the block moves by less than its size. Working upwards, no
    // copy lands on a body that still has to move.
    std::memmove(pointerAt<Byte>(to), pointerAt<Byte>(from), block.slots * kWordBytes);
    // Subtracting the distance keeps the body's offset within its block.
    headerOf(block.owner).dataPtr -= from - to;
    to = block.end();
  }
  largeSpace.lastBlock->slots = (addressOf(largeSpace.tableLow) - to) / kWordBytes;
  compactBlockTable(largeSpace);
}
