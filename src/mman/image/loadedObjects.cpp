/*
 * Steps through past space header by header and recognizes remembered tables, with loadedBodyOf
 * checking a body before its words are used.
 */
#include "mman/image/loadedObjects.h"

#include "mman/space/bodies.h"
#include "mman/space/oopStack.h"

Oop nextLoadedPastHeader(Oop header) {
  const Address behind = bits(header) + kHeaderBytes;
  const Word slotsLeft = (loaded.past.end() - behind) / kWordBytes;
  Word slots = 0;
  if (headerOf(header).classOop == Oop::none) {
    // A filler keeps its length here: with 3, the next header starts three words behind this one.
    slots = headerOf(header).flags;
  } else if (const Extent room = loadedBodyOf(header).room; room.start == behind) {
    slots = room.bytes / kWordBytes;
  } else if (slotsLeft != 0 && isSkipWord(*pointerAt<Word>(behind))) {
    slots = skippedBytes(*pointerAt<Word>(behind)) / kWordBytes;
  }
  // A damaged length must not carry the walk past the section's end.
  requireSound(slots <= slotsLeft);
  return asOop(behind + slots * kWordBytes);
}

Oop loadedRegistrySlot(Slot slot) {
  // The size is tested first, because a saved registry may end before this slot.
  const bool isPresent = indexOf(slot) < loadedBodyOf(sysOopRegistryOop).words().size();
  return isPresent && !isNil(registry(slot)) ? registry(slot) : Oop::none;
}

bool isRememberedTable(Oop object) {
  if (object == registry(Slot::rt)) return true;
  if (!hasSavedSizeWord(object)) return false;
  const Oop oldRt = loadedRegistrySlot(Slot::oldRt);
  bool found = false;
  if (oldRt != Oop::none) {
    forEachOopStackSeg(oldRt, [&](Oop segment) { found = found || segment == object; });
  }
  return found;
}
