#include "mman/space/fixedSpace.h"

#include <algorithm>

#include "mman/allocation.h"
#include "mman/moreMemory.h"
#include "mman/space/largeSpace.h"

namespace {

constexpr Word kTerminatorBytes = 2;

Address claimInAnySegment(Oop owner, Word slots) {
  for (FixedSpaceSeg& segment : fixedSegments()) {
    if (const Address block = claimBlock(segment.table, owner, slots); block != 0) {
      fixedSpaceSegs.current = &segment;
      return block;
    }
  }
  return 0;
}

Address registerFixedObj(Oop owner, Word slots) {
  if (const Address block = claimBlock(fixedSpace(), owner, slots); block != 0) return block;
  if (const Address block = claimInAnySegment(owner, slots); block != 0) return block;
  compactFixedSpace();
  return claimInAnySegment(owner, slots);
}

}  // namespace

Oop allocInFixedSpace(Oop classOop, Word bytes, Word flags, Fill fill) {
  const Word blockSlots = 1 + slotsFor(bytes + kTerminatorBytes);
  const Oop object = fillBody(
      allocWithBlock(classOop, bytes, flags, kFixedSpaceCode, blockSlots, registerFixedObj), fill);
  if (object != Oop::none) std::fill_n(bodyOf<Byte>(object) + bytes, kTerminatorBytes, 0);
  return object;
}

bool growFixedSpace(Word slots) {
  if (slots == 0) return true;
  const Word bytes = (kFixedSpaceSegSlots + std::max(slots, kBlockRowSlots)) * kWordBytes;
  const MemoryBlock memory = moreMemoryAbove(bytes, oldPermSpaceBoundary);
  if (memory.start == 0) return false;

  FixedSpaceSeg& segment = *pointerAt<FixedSpaceSeg>(memory.start);
  initEmptyBlockTable(segment.table, memory.start + sizeof segment,
                      memory.bytes / kWordBytes - kFixedSpaceSegSlots);
  linkInAddressOrder(fixedSpaceSegs, segment);
  return true;
}

BlockTable* fixedSegmentFor(Address body) {
  for (FixedSpaceSeg& segment : fixedSegments()) {
    if (segment.table.holds(body)) return &segment.table;
  }
  return nullptr;
}

void reRegisterFixedObj(Oop oldOwner, Oop newOwner) {
  BlockTable* const table = fixedSegmentFor(headerOf(oldOwner).dataPtr);
  BlockTableEntry* const block = table != nullptr ? blockOwnedBy(*table, oldOwner) : nullptr;
  if (block != nullptr) setBlockOwner(*table, *block, newOwner);
}

void compactFixedSpace() {
  for (FixedSpaceSeg& segment : fixedSegments()) compactBlockTable(segment.table);
}

void renewAllBlockOwners(Oop (*survivor)(Oop owner)) {
  renewBlockOwners(largeSpace, survivor);
  for (FixedSpaceSeg& segment : fixedSegments()) renewBlockOwners(segment.table, survivor);
}

Word occupiedFsDataSlots() {
  Word slots = 0;
  for (const FixedSpaceSeg& segment : fixedSegments()) slots += occupiedDataSlots(segment.table);
  return slots;
}

Word occupiedFtSlots() {
  Word rows = 0;
  for (const FixedSpaceSeg& segment : fixedSegments()) rows += segment.table.entryCount() + 1;
  return rows * kBlockRowSlots;
}
