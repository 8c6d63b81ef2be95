#include "mman/image/loadPolicy.h"

#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/permSpace.h"
#include "mman/space/remembered.h"

namespace {

bool rememberPermOwners(const BlockTable& table) {
  for (const BlockTableEntry& block : table.blocks()) {
    if (!block.isFree() && isPerm(block.owner) && !registerInOldRt(block.owner)) return false;
  }
  return true;
}

}  // namespace

bool loadOldIntoPerm() {
  const SpaceSeg& segment = *oldSpaceSegs.first;
  for (const OtEntry& entry : segment.entries()) {
    if (entry.classOop == Oop::none) makeEmptyByteArray(oopOf(entry));
  }

  permSpace = segment;
  permSpace.next = nullptr;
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
  return rememberPermReferences() && rememberPermOwners(largeSpace) &&
         rememberPermOwners(fixedSpace());
}

void loadPermIntoOld() {
  absorbPermSpace();
  absorbPermFreeList();
  permSpaceUpperBound = permSpaceLowerBound;
  permSpaceExists = permSpaceAbsorbed = false;

  emptyOldRt();
  for (const SpaceSeg& segment : oldSegments()) {
    for (OtEntry& entry : segment.entries()) entry.flags &= ~kPermMarks;
  }
}
