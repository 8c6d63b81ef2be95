/*
 * Grows, trims, marks and relocates rings of segments that are linked through their own bodies. A
 * push into a full segment moves on to an empty neighbour or links in a new segment there, so the
 * spares stay between the newest and the oldest entries. Walks end when they are back at the
 * handle, so a ring must be closed even when it has one segment.
 */
#include "mman/space/oopStack.h"

#include "mman/gc/mmGarbage.h"
#include "mman/space/oldAllocation.h"

namespace {

// The header stays behind as an empty ByteArray, for a later collection to free.
void releaseOopStackSeg(Oop segment) {
  constexpr Word kSlots = slotsFor(sizeof(OopStackSeg));
  shrinkOldObject(segment, kSlots, kSlots);
}

void link(Oop before, Oop after) {
  oopStackSeg(before).next = after;
  oopStackSeg(after).previous = before;
}

}  // namespace

Oop createOopStack() {
  const Oop segment = allocInOldSpace(registry(Slot::byteArrayClass), sizeof(OopStackSeg), kNoPtrs,
                                      kNoFill, Reserve::use);
  if (segment == Oop::none) return Oop::none;
  // Marking does not follow the ring, so a segment added meanwhile needs its own mark to outlast
  // the sweep.
  if (isIncMarking()) setFlag(segment, kIsMarked);
  oopStackSeg(segment).count = 0;
  link(segment, segment);
  return segment;
}

void releaseOopStack(Oop& handle) {
  if (handle != Oop::none) forEachOopStackSeg(handle, releaseOopStackSeg);
  handle = Oop::none;
}

bool pushOopStackCallout(Oop& handle) {
  const Oop next = oopStackSeg(handle).next;
  // In a ring of one, next is the full handle itself, so the test fails and a segment is added.
  if (oopStackSeg(next).count == 0) {
    handle = next;
    return true;
  }
  const Oop added = createOopStack();
  if (added == Oop::none) return false;
  link(handle, added);
  link(added, next);
  handle = added;
  return true;
}

Oop oopStackFirstSegOop(Oop handle) {
  Oop segment = oopStackSeg(handle).next;
  while (segment != handle && oopStackSeg(segment).count == 0) segment = oopStackSeg(segment).next;
  return segment;
}

void shrinkOopStack(Oop handle) {
  const Oop first = oopStackFirstSegOop(handle);
  while (oopStackSeg(handle).next != first) {
    const Oop spare = oopStackSeg(handle).next;
    // The spare's link must be read before its body is released.
    link(handle, oopStackSeg(spare).next);
    releaseOopStackSeg(spare);
  }
}

void markOopStack(Oop handle) {
  forEachOopStackSeg(handle, [](Oop segment) { setFlag(segment, kIsMarked); });
}

void sweepOopStack(Oop& handle, Oop (*moved)(Oop)) {
  // From here on the segments are reached by their new names, so their headers must already be in
  // place.
  handle = moved(handle);
  Oop at = handle;
  do {
    OopStackSeg& segment = oopStackSeg(at);
    segment.next = moved(segment.next);
    segment.previous = moved(segment.previous);
    for (Oop& entry : std::span(segment.entries).first(segment.count)) entry = moved(entry);
    at = segment.next;
  } while (at != handle);
}

Word totalEntriesInOopStack(Oop handle) {
  Word total = 0;
  // Spares count too: three segments give 3000.
  forEachOopStackSeg(handle, [&](Oop) { total += OopStackSeg::kCapacity; });
  return total;
}

Word liveEntriesInOopStack(Oop handle) {
  Word live = 0;
  forEachOopStackSeg(handle, [&](Oop segment) { live += oopStackSeg(segment).count; });
  return live;
}
