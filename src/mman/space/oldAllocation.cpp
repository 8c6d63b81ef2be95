/*
 * Takes entries and bodies for old space from the free lists or from a segment's gap, returns
 * them, and resizes bodies. allocInOldSpace() claims an entry, then a body, and undoes the first
 * if the second fails. A body request searches the free blocks from the rover on, and findGap()
 * may switch the current segment before the gap is used. The list, its counters and the bound on
 * its largest block must change together, or a search ends too early or passes over a block that
 * fits.
 */
#include "mman/space/oldAllocation.h"

#include <algorithm>

#include "mman/gc/mmScavenge.h"
#include "mman/space/bodies.h"
#include "mman/space/remembered.h"
#include "mman/storeCheck.h"

namespace {

// growOldObject() asks for this many slots fewer at each attempt.
constexpr Word kGrowthBackOff = 25;

// No free block is larger. Without this bound, every allocation would visit all the scraps that are
// too small for it, of which a sweep can leave millions.
Word largestFreeBlock;

bool reserveLiesOutside(const SpaceSeg& chosen) {
  for (const SpaceSeg& segment : oldSegments()) {
    if (&segment != &chosen && segment.gapSlots() > osReserveSlots) return true;
  }
  return false;
}

// Makes the segment with the smallest gap that is large enough the current one.
bool findContiguousSlotsInOldSpaceSlowly(Word slots, Reserve reserve) {
  SpaceSeg* best = nullptr;
  for (SpaceSeg& segment : oldSegments()) {
    const Word gap = segment.gapSlots();
    if (gap > slots && (best == nullptr || gap < best->gapSlots())) best = &segment;
  }
  if (best == nullptr) return false;
  // Either the chosen segment keeps the reserve after the request or another one has it. With a
  // reserve of 1000 and 200 slots wanted, gaps of 300 and 1500 select the 300, while gaps of 300
  // and 900 are refused. No second candidate need be tried: one with more than slots +
  // osReserveSlots would itself count as the reserve outside.
  if (reserve == Reserve::respect && best->gapSlots() <= slots + osReserveSlots &&
      !reserveLiesOutside(*best)) {
    return false;
  }
  oldSpaceSegs.current = best;
  return true;
}

// Sees to it that so many slots may be taken from the gap of the current segment.
bool findGap(Word slots, Reserve reserve) {
  const Word needed = reserve == Reserve::respect ? slots + osReserveSlots : slots;
  return oldSpace().gapSlots() >= needed || findContiguousSlotsInOldSpaceSlowly(slots, reserve);
}

// Takes the top of the block, so that the rest keeps its place in the list.
Address takeFromBlockAfter(Address before, Word slots) {
  const Address address = freeBlockAt(before).next();
  FreeBlock& block = freeBlockAt(address);
  const Word rest = block.slots() - slots;
  if (rest == 0) {
    freeBlockAt(before).setNext(block.next());
    --oldSpaceSegs.freeBlocks;
    ++dataListStats.exactFits;
  } else {
    // With words of 4 bytes, a block of 10 slots at 1000 that gives up 4 keeps its address and 6
    // slots; the caller gets 1000 + 24 = 1024.
    block.set(block.next(), rest);
    ++dataListStats.splits;
  }
  oldSpaceSegs.freeSlots -= slots;
  oldSpaceSegs.rover = before;
  return address + rest * kWordBytes;
}

Address takeFromFreeList(Word slots) {
  if (oldSpaceSegs.freeDataHead == 0 || slots > largestFreeBlock) return 0;
  Word largest = 0;
  Address before = oldSpaceSegs.rover;
  // The head cell reads like a block whose next is the first one, so a search that reaches the end
  // of the list wraps round, and the count stops it after one full turn.
  for (Word unseen = oldSpaceSegs.freeBlocks; unseen > 0; --unseen) {
    if (freeBlockAt(before).next() == 0) before = oldSpaceSegs.headCell();
    const Address block = freeBlockAt(before).next();
    ++dataListStats.probes;
    if (freeBlockAt(block).slots() >= slots) return takeFromBlockAfter(before, slots);
    largest = std::max(largest, freeBlockAt(block).slots());
    before = block;
  }
  // All blocks have been seen, so the bound is exact now. Taking blocks later may leave it too
  // high, which costs no more than a vain search.
  largestFreeBlock = largest;
  ++dataListStats.failures;
  return 0;
}

Oop allocOtEntry(Reserve reserve) {
  if (oldSpaceSegs.freeOtHead == 0) {
    return findGap(kHeaderSlots, reserve) ? oldSpace().takeEntry() : Oop::none;
  }
  const Oop entry = asOop(oldSpaceSegs.freeOtHead);
  oldSpaceSegs.freeOtHead = headerOf(entry).dataPtr;
  --oldSpaceSegs.freeOtCount;
  return entry;
}

void freeOtEntry(Oop entry) {
  // Free entries are chained through dataPtr, and a class of Oop::none makes isLiveOldEntry()
  // reject them.
  headerOf(entry) = {oldSpaceSegs.freeOtHead, Oop::none, 0};
  oldSpaceSegs.freeOtHead = bits(entry);
  ++oldSpaceSegs.freeOtCount;
}

Word footprintSlots(Word bytes) { return bodyFootprint(bytes) / kWordBytes; }

// Moves the body to a block with so many more slots.
bool tryToGrow(Oop object, Word extraSlots) {
  const Word oldSlots = slotCountOf(object);
  const Word bytes = byteSizeOf(object) + extraSlots * kWordBytes;
  const Address block = allocOldData(footprintSlots(bytes), Reserve::use);
  if (block == 0) return false;

  Word* const body = pointerAt<Word>(block) + (needsSizeWord(bytes) ? 1 : 0);
  std::ranges::copy(wordsOf(object), body);
  std::fill_n(body + oldSlots, extraSlots, isPointers(object) ? bits(nilOop()) : 0);
  // The old body must outlive the copy, because recycling may write a free block's links into it.
  recycleBody(object);
  setInlineBody(object, block, bytes);
  return true;
}

}  // namespace

Address allocOldData(Word slots, Reserve reserve) {
  // This 0 looks like a failure, so a caller with an empty body must tell the two apart by the
  // size.
  if (slots == 0) return 0;
  Address block = takeFromFreeList(slots);
  if (block == 0) {
    if (!findGap(slots, reserve)) return 0;
    block = oldSpace().takeData(slots);
  }
  if (!scavengeInProgress) checkLowSpace();
  oldAllocationCounts.bytes += slots * kWordBytes;
  return block;
}

Oop allocInOldSpace(Oop classOop, Word bytes, Word flags, Fill fill, Reserve reserve) {
  const Oop object = allocOtEntry(reserve);
  if (object == Oop::none) return Oop::none;
  const Address block = allocOldData(footprintSlots(bytes), reserve);
  if (block == 0 && bytes != 0) {
    freeOtEntry(object);
    return Oop::none;
  }

  headerOf(object) = {0, classOop, bits(object) >= nextObjToSweep ? flags | kIsMarked : flags};
  setInlineBody(object, block, bytes);
  fillBody(object, fill);
  if ((isInNewSpace(bits(classOop)) || isInNewSpace(static_cast<Word>(fill))) &&
      !registerInRt(object)) {
    recycleObj(object);
    return Oop::none;
  }
  ++oldAllocationCounts.entries;
  return object;
}

bool reserveOldData(Word slots) {
  if (!findGap(slots, Reserve::respect)) return false;
  recycleOldData(oldSpace().takeData(slots), slots);
  oldSpaceSegs.rover = oldSpaceSegs.headCell();
  dataListStats = {};
  return true;
}

void recycleOldData(Address block, Word slots) {
  if (slots == 0) return;
  oldSpaceSegs.pushFreeBlock(block, slots);
  ++oldSpaceSegs.freeBlocks;
  oldSpaceSegs.freeSlots += slots;
  // Without raising the bound, takeFromFreeList() would refuse requests that this block could
  // serve.
  largestFreeBlock = std::max(largestFreeBlock, slots);
}

void recycleOldOtEntry(Oop entry) {
  if (hasFlag(entry, kIsMarked | kInRt)) {
    makeEmptyByteArray(entry);
  } else {
    freeOtEntry(entry);
  }
}

void makeEmptyByteArray(Oop entry) {
  clearFlag(entry, kHasPtrs | kIsPersistentClean);
  setInlineBody(entry, 0, 0);
  const Oop byteArrayClass = registry(Slot::byteArrayClass);
  checkStore(entry, byteArrayClass);
  headerOf(entry).classOop = byteArrayClass;
}

void resetThreadedData() {
  oldSpaceSegs.freeDataHead = 0;
  oldSpaceSegs.rover = oldSpaceSegs.headCell();
  oldSpaceSegs.freeBlocks = 0;
  oldSpaceSegs.freeSlots = 0;
  largestFreeBlock = ~Word{0};  // the loader may go on to adopt the image's list
}

Word growOldObject(Oop object, Word wantedSlots, Word minSlots) {
  if (isNew(object) || hasBlockBody(object)) return 0;
  if (isPerm(object) && !registerInOldRt(object)) return 0;
  // Asking for 60 with a minimum of 5 tries 60, 35 and 10, then 5 after the loop. std::min() stops
  // the unsigned count at 0.
  for (Word slots = wantedSlots; slots > minSlots; slots -= std::min(slots, kGrowthBackOff)) {
    if (tryToGrow(object, slots)) return slots;
  }
  return tryToGrow(object, minSlots) ? minSlots : 0;
}

Word shrinkOldObject(Oop object, Word wantedSlots, Word minSlots) {
  if (!hasBodyInOldData(object) || slotCountOf(object) < minSlots) return 0;
  const Word removed = std::min(wantedSlots, slotCountOf(object));
  const Word oldBytes = byteSizeOf(object);
  // The last slot may be partly filled: taking all 3 slots from 10 bytes gives 0, where 10 - 12
  // would wrap.
  const Word bytes = oldBytes - std::min(oldBytes, removed * kWordBytes);
  const Address body = headerOf(object).dataPtr;

  // The body stays where it is, so a size word that is no longer needed becomes a free block of
  // its own. Going from 2020 to 2012 bytes frees that word and the 2 slots at body + 2012, and
  // answers 2.
  if (needsSizeWord(oldBytes) && !needsSizeWord(bytes)) recycleOldData(body - kWordBytes, 1);
  recycleOldData(body + roundUpToWord(bytes), removed);
  setInlineBody(object, needsSizeWord(bytes) ? body - kWordBytes : body, bytes);
  return removed;
}
