#include "mman/gc/compaction.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mman/registrySlots.h"
#include "mman/space/bodies.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/newSpace.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/permSpace.h"
#include "mman/space/remembered.h"

namespace {

// A segment takes no more bodies from higher ones once its gap is smaller than this.
constexpr Word kMinGapSlots = 1000;

using Segments = Chain<SpaceSeg>;

// A free entry may carry a stale mark from the image file.
bool isMarked(const OtEntry& entry) {
  return (entry.flags & kIsMarked) != 0 && entry.classOop != Oop::none;
}

bool ownsInlineBody(const OtEntry& entry) {
  return entry.classOop != Oop::none && hasInlineBody(oopOf(entry));
}

// ---- Entries ----

// Dead bodies become holes. Answers the number of live entries.
Word makeHolesOfDeadBodies(Segments segments) {
  Word live = 0;
  for (const SpaceSeg& segment : segments) {
    for (const OtEntry& entry : segment.entries()) {
      if (isMarked(entry)) {
        ++live;
      } else if (ownsInlineBody(entry)) {
        writeSkipWord(bodyStartOf(oopOf(entry)), bodyFootprint(byteSizeOf(oopOf(entry))));
      }
    }
  }
  return live;
}

// Runs down the part of each table that is kept, from the lowest segment on.
struct FreeFinger {
  const SpaceSeg* segment;
  Address at;

  OtEntry& nextHole() {
    for (;;) {
      while (at == segment->newOtLow) {
        segment = segment->next;
        at = segment->otHigh;
      }
      OtEntry& entry = *pointerAt<OtEntry>(at);
      at -= kHeaderBytes;
      if (!isMarked(entry)) return entry;
    }
  }
};

// The tables keep as many entries as are live, the lower segments first, so there is exactly one
// hole in the kept part for every live entry beyond it.
void compactOt(Segments segments) {
  Word live = makeHolesOfDeadBodies(segments);
  for (SpaceSeg& segment : segments) {
    const Word kept = std::min(live, segment.entryCount());
    live -= kept;
    segment.newOtLow = segment.otHigh - kept * kHeaderBytes;
    segment.dataLimit = segment.newOtLow + kHeaderBytes;
  }

  FreeFinger finger{segments.first, segments.first->otHigh};
  for (const SpaceSeg& segment : segments) {
    for (Address at = segment.newOtLow; at != segment.otLow; at -= kHeaderBytes) {
      OtEntry& entry = *pointerAt<OtEntry>(at);
      if (!isMarked(entry)) continue;
      OtEntry& hole = finger.nextHole();
      hole = entry;
      entry.dataPtr = addressOf(&hole);
      entry.flags |= kIsForwarded;
    }
  }
  for (SpaceSeg& segment : segments) segment.otLow = segment.newOtLow;
}

// Takes any oop.
Oop oopAfterOtCompaction(Oop oop) {
  return isHeapObject(oop) && hasFlag(oop, kIsForwarded) ? asOop(headerOf(oop).dataPtr) : oop;
}

void redirect(Oop& reference) {
  // Most references stay as they are, and their memory then need not be written back.
  if (const Oop moved = oopAfterOtCompaction(reference); moved != reference) reference = moved;
}

void redirectReferences(Oop object) {
  redirect(headerOf(object).classOop);
  if (hasFlag(object, kHasPtrs)) std::ranges::for_each(slotsOf(object), redirect);
}

// All that may name a moved entry, apart from the objects of the compacted tables.
void redirectRoots(PermSpace perm) {
  redirect(sysOopRegistryOop);
  redirect(rtOop);
  std::ranges::for_each(rtEntries(), redirect);
  sweepOopStack(oldRtOop, oopAfterOtCompaction);
  renewAllBlockOwners(oopAfterOtCompaction);
  forEachNewObject(redirectReferences);
  if (perm == PermSpace::spared) enumOopStack(oldRtOop, redirectReferences);
}

// ---- Threading ----

void threadBody(Oop object) {
  Word& firstWord = *pointerAt<Word>(bodyStartOf(object));
  headerOf(object).dataPtr = std::exchange(firstWord, bits(object));
}

void scanOldRtCreatingBackPtrs() {
  enumOopStack(oldRtOop, [](Oop entry) {
    if (hasBodyInOldData(entry)) threadBody(entry);
  });
}

// One pass does all three, while the body is at hand.
void redirectUnmarkAndThread(Segments segments) {
  for (const SpaceSeg& segment : segments) {
    for (OtEntry& entry : segment.entries()) {
      redirectReferences(oopOf(entry));
      entry.flags &= ~kIsMarked;
      if (hasInlineBody(oopOf(entry))) threadBody(oopOf(entry));
    }
  }
}

void makeHolesOfFreeBlocks(SpaceSegList& space) {
  while (space.freeDataHead != 0) {
    const Address block = space.freeDataHead;
    space.freeDataHead = freeBlockAt(block).next();
    writeSkipWord(block, freeBlockAt(block).slots() * kWordBytes);
  }
}

// ---- Bodies ----

// What a walk over a threaded data area finds at an address.
struct Stretch {
  Oop owner;  // none for a hole
  Word bytes;
};

Stretch stretchAt(Address at) {
  const Word word = *pointerAt<Word>(at);
  if (isSkipWord(word)) return {Oop::none, skippedBytes(word)};
  const Oop owner = asOop(word);
  const Word code = sizeCodeOf(owner);
  return {owner, bodyFootprint(code == kSizeWordCode ? headerOf(owner).dataPtr : code)};
}

void moveAndUnthread(const Stretch& body, Address from, Address to) {
  if (to != from) std::memmove(pointerAt<Byte>(to), pointerAt<Byte>(from), body.bytes);
  Address& dataPtr = headerOf(body.owner).dataPtr;
  *pointerAt<Word>(to) = dataPtr;
  dataPtr = sizeCodeOf(body.owner) == kSizeWordCode ? to + kWordBytes : to;
}

void compactSegmentData(SpaceSeg& segment) {
  Address to = segment.dataStart;
  for (Address from = to; from != segment.dataTop;) {
    const Stretch stretch = stretchAt(from);
    if (stretch.owner != Oop::none) {
      moveAndUnthread(stretch, from, to);
      to += stretch.bytes;
    }
    from += stretch.bytes;
  }
  segment.dataTop = to;
}

Word roomIn(const SpaceSeg& segment) { return segment.dataLimit - segment.dataTop; }
bool takesMoreBodies(const SpaceSeg& segment) {
  return roomIn(segment) >= kMinGapSlots * kWordBytes;
}

// Neighbouring holes are merged on the way, so that the next walk need not pass them one by one.
void copyToSegmentFromSegment(SpaceSeg& destination, const SpaceSeg& source) {
  Address hole = source.dataStart;
  for (Address at = hole; at != source.dataTop && takesMoreBodies(destination);) {
    const Stretch stretch = stretchAt(at);
    const bool stays = stretch.owner != Oop::none && stretch.bytes > roomIn(destination);
    if (stretch.owner != Oop::none && !stays) {
      moveAndUnthread(stretch, at, destination.takeData(stretch.bytes / kWordBytes));
    }
    at += stretch.bytes;
    if (stays) {
      hole = at;
    } else {
      writeSkipWord(hole, at - hole);
    }
  }
}

// Fills each segment from the highest ones, which may leave those empty and fit to be given back.
void compactOsSlots() {
  for (SpaceSeg& segment : oldSegments()) {
    compactSegmentData(segment);
    for (const SpaceSeg* source = oldSpaceSegs.last; source != &segment; source = source->prev) {
      copyToSegmentFromSegment(segment, *source);
    }
  }
}

}  // namespace

void sweepAndCompactOldSpace(PermSpace perm) {
  const bool withPerm = perm == PermSpace::collected;
  renewAllBlockOwners(
      [](Oop owner) { return isNew(owner) || hasFlag(owner, kIsMarked) ? owner : Oop::none; });
  compactLargeSpace();

  makeHolesOfFreeBlocks(oldSpaceSegs);
  resetThreadedData();
  oldSpaceSegs.freeOtHead = 0;
  oldSpaceSegs.freeOtCount = 0;
  compactOt(oldSegments());
  if (withPerm) {
    makeHolesOfFreeBlocks(permSpaceSegs);
    compactOt({&permSpace});
  }

  redirectRoots(perm);
  if (withPerm) {
    redirectUnmarkAndThread({&permSpace});
  } else {
    scanOldRtCreatingBackPtrs();
  }
  redirectUnmarkAndThread(oldSegments());

  if (withPerm) compactSegmentData(permSpace);
  compactOsSlots();
  updateSysOopRegistryPtrs();
  filterOldRt(objPointsToOldSpace);
  cacheOldRtOop();
}

void compactOldSpace() {
  scanOldRtCreatingBackPtrs();
  for (const SpaceSeg& segment : oldSegments()) {
    for (const OtEntry& entry : segment.entries()) {
      if (ownsInlineBody(entry)) threadBody(oopOf(entry));
    }
  }
  makeHolesOfFreeBlocks(oldSpaceSegs);
  resetThreadedData();
  for (SpaceSeg& segment : oldSegments()) compactSegmentData(segment);
  updateSysOopRegistryPtrs();
  dataListStats = {};
}
