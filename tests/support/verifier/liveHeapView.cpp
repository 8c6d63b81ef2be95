/*
 * Describes the running system's heap as a HeapView, made from the live globals, and has verify
 * check it. Each space goes into heap.memory as an extent of addresses with a pointer to its
 * bytes, and the view's regions, segments and block tables refer to those extents. The heads of
 * the free lists and the collector's state are copied as they stand at the call. The result is the
 * text of the faults, empty when there are none.
 */
#include "heapVerifier.h"
#include "heapView.h"
#include "mman/gc/mmGarbage.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/permSpace.h"
#include "mman/space/remembered.h"

std::string verifyLiveHeap() {
  HeapView heap;
  const auto mapped = [&](Address start, Address end) {
    // Live objects lie at their own addresses, so the extent's start also serves as the pointer to
    // its bytes.
    heap.memory.push_back({{start, end - start}, pointerAt<const Byte>(start)});
    return heap.memory.back().extent;
  };
  const auto segmentOf = [&](const SpaceSeg& segment) {
    // A segment is mapped as two extents, its data and its entries; the space between dataTop and
    // lowestEntry() is left out.
    return HeapView::Segment{mapped(segment.dataStart, segment.dataTop),
                             mapped(segment.lowestEntry(), segment.end())};
  };
  const auto addBlocks = [&](const BlockTable& table, Word sizeCode) {
    mapped(table.firstBlock->data, addressOf(table.tableLow));
    // tableTop is the last slot of the table, not its end, hence the + 1.
    heap.blockSpaces.push_back({mapped(addressOf(table.tableLow), addressOf(table.tableTop + 1)),
                                sizeCode, table.freeSlots});
  };

  heap.newRegions = {mapped(eden.start, eden.top), mapped(pastSpace.start, pastSpace.top)};
  heap.perm = segmentOf(permSpace);
  for (const SpaceSeg& segment : oldSegments()) heap.oldSegments.push_back(segmentOf(segment));
  addBlocks(largeSpace, kLargeSpaceCode);
  for (const FixedSpaceSeg& segment : fixedSegments()) addBlocks(segment.table, kFixedSpaceCode);

  heap.freeOtHead = oldSpaceSegs.freeOtHead;
  heap.freeOtCount = oldSpaceSegs.freeOtCount;
  heap.freeDataHead = oldSpaceSegs.freeDataHead;
  // A rover that rests on the list's head cell points at no free chunk, and the view writes that
  // as 0.
  heap.rover = oldSpaceSegs.rover != oldSpaceSegs.headCell() ? oldSpaceSegs.rover : 0;
  heap.freeBlocks = oldSpaceSegs.freeBlocks;
  heap.freeSlots = oldSpaceSegs.freeSlots;
  heap.permFreeDataHead = permSpaceSegs.freeDataHead;

  heap.registry = sysOopRegistryOop;
  heap.rtCount = rtCount;
  heap.oldRt = oldRtOop;
  heap.isCollecting = currentIncGCState != IncGCState::resting;
  heap.nextObjToSweep = nextObjToSweep;

  std::string faults = verify(heap);
  // The view holds only the registry's oop, so the cached pointer to its body is compared here,
  // once the heap itself has shown no fault.
  if (faults.empty() && sysOopRegistry != bodyOf<Oop>(sysOopRegistryOop)) {
    faults = "the registry's body has moved unnoticed\n";
  }
  return faults;
}
