/*
 * Promotion copies the first old segment's record into perm space and restarts old space from the
 * headroom; demotion absorbs perm space, then clears the marks.
 */
#include "mman/image/loadPolicy.h"

#include "mman/space/oldAllocation.h"
#include "mman/space/permSpace.h"
#include "mman/space/remembered.h"

bool loadOldIntoPerm() {
  const SpaceSeg& segment = *oldSpaceSegs.first;
  for (const OtEntry& entry : segment.entries()) {
    // Relocation expects a perm table without free entries.
    if (entry.classOop == Oop::none) makeEmptyByteArray(oopOf(entry));
  }

  permSpace = segment;
  permSpace.next = nullptr;
  // Taken before oldSpaceSegs is reset below, which would lose this list head.
  permSpaceSegs.freeDataHead = oldSpaceSegs.freeDataHead;
  permSpaceLowerBound = segment.dataStart;
  oldPermSpaceBoundary = permSpaceUpperBound = segment.end();
  permSpaceExists = true;
  markPermSpace(true);

  SpaceSeg* const headroom = segment.next;
  headroom->prev = nullptr;
  oldSpaceSegs = {};
  oldSpaceSegs.first = oldSpaceSegs.last = oldSpaceSegs.current = headroom;
  resetThreadedData();

  // Start-up has put bodies and objects in the headroom, and no store check saw them as old.
  return rememberPermReferences();
}

void loadPermIntoOld() {
  absorbPermSpace();
  absorbPermFreeList();
  permSpaceUpperBound = permSpaceLowerBound;
  permSpaceExists = permSpaceAbsorbed = false;

  emptyOldRt();
  // Absorbing comes first, so that this walk also reaches the entries that were perm.
  for (const SpaceSeg& segment : oldSegments()) {
    for (OtEntry& entry : segment.entries()) entry.flags &= ~kPermMarks;
  }
}
