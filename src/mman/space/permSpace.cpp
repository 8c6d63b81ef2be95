/*
 * Allocates and gives up perm objects, and moves the whole segment into old space and back. An
 * allocation takes an entry and a body from one gap, then enters the object in the remembered
 * tables that its class and fill word call for. After absorbPermSpace() the gap is empty, so
 * allocInPermSpace() fails until restorePermSpace() has run.
 */
#include "mman/space/permSpace.h"

#include "mman/gc/mmGarbage.h"
#include "mman/space/bodies.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/remembered.h"

namespace {

// Takes a class word or a fill word.
bool rememberReference(Oop object, Word word) {
  if (isInNewSpace(word)) return registerInRt(object);
  return !refersToOldSpace(asOop(word)) || registerInOldRt(object);
}

}  // namespace

Oop allocInPermSpace(Oop classOop, Word bytes, Word flags, Fill fill) {
  const Word slots = bodyFootprint(bytes) / kWordBytes;
  // takeEntry() and takeData() check nothing, so the body and the entry must fit together before
  // either is taken.
  if (permSpace.gapSlots() < slots + kHeaderSlots) return Oop::none;

  const Oop object = permSpace.takeEntry();
  headerOf(object) = {0, classOop, flags | kPermMarks};
  setInlineBody(object, permSpace.takeData(slots), bytes);
  fillBody(object, fill);
  if (!rememberReference(object, bits(classOop)) ||
      !rememberReference(object, static_cast<Word>(fill))) {
    recyclePermObj(object);
    return Oop::none;
  }
  // Born marked, so a mark in progress would not come by to see its class.
  regreyIfMarking(object);
  return object;
}

void recyclePermObj(Oop object) {
  recycleBody(object);
  makeEmptyByteArray(object);
  headerOf(object).dataPtr = permSpace.dataStart;
}

void recyclePermData(Address block, Word slots) {
  // An empty body owns no word, and a link written at its address would overwrite whatever lies
  // there.
  if (slots != 0) permSpaceSegs.pushFreeBlock(block, slots);
}

void markPermSpace(bool marked) {
  for (OtEntry& entry : permSpace.entries()) {
    entry.flags = marked ? entry.flags | kPermMarks : entry.flags & ~kPermMarks;
  }
}

void nilPermSpacePtrs(Address address) {
  permSpace = {};
  permSpace.dataStart = permSpace.dataTop = address;
  // Puts lowestEntry() and dataTop both at the address, which makes a gap of 0 slots and a table
  // of 0 entries.
  permSpace.otLow = permSpace.otHigh = address - kHeaderBytes;
}

void absorbPermSpace() {
  if (!permSpaceExists) return;
  SpaceSeg& segment = *pointerAt<SpaceSeg>(permSpace.dataStart - sizeof(SpaceSeg));
  segment = permSpace;
  linkInAddressOrder(oldSpaceSegs, segment);
  oldPermSpaceBoundary = segment.dataStart;
  nilPermSpacePtrs(segment.dataStart);
  permSpaceAbsorbed = true;
}

void restorePermSpace() {
  if (!permSpaceAbsorbed) return;
  // The segment lies below the rest of old space, so address order has put it first.
  permSpace = *oldSpaceSegs.first;
  oldSpaceSegs.first = permSpace.next;
  oldSpaceSegs.first->prev = nullptr;
  permSpace.next = nullptr;
  oldPermSpaceBoundary = permSpace.end();
  permSpaceAbsorbed = false;
}

void absorbPermFreeList() {
  while (permSpaceSegs.freeDataHead != 0) {
    const Address block = permSpaceSegs.freeDataHead;
    // The link is read before the block is handed over, since old space may then write its own.
    permSpaceSegs.freeDataHead = freeBlockAt(block).next();
    recycleOldData(block, freeBlockAt(block).slots());
  }
}
