/*
 * Keeps the list of old segments and answers how much room they have. In a segment, data grows up
 * from behind the record and entries grow down from the far end, so the room left is the gap
 * between them. A new segment is linked in without becoming the current one; the allocator's
 * search selects it when the current gap is too small. Room in free blocks is counted apart, for
 * all segments together.
 */
#include "mman/space/mmOldSpace.h"

#include <limits>

#include "mman/image/spaceSizes.h"
#include "mman/moreMemory.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/permSpace.h"
#include "stack/requests.h"

namespace {

// With more slots than this, adding the record and converting to bytes in growOldSpace() would
// overflow a Word.
constexpr Word kMaxSegmentSlots = std::numeric_limits<Word>::max() / kWordBytes - kSpaceSegSlots;

SpaceSeg& addEmptySegment(const MemoryBlock& memory) {
  SpaceSeg& segment = *pointerAt<SpaceSeg>(memory.start);
  segment = {};
  segment.dataStart = segment.dataTop = memory.start + sizeof(SpaceSeg);
  segment.otLow = segment.otHigh = memory.start + memory.bytes - kHeaderBytes;
  segment.mapped = memory.mapped;
  linkInAddressOrder(oldSpaceSegs, segment);
  return segment;
}

template <typename Measure>
Word sumOverSegments(Measure measure) {
  Word sum = 0;
  for (const SpaceSeg& segment : oldSegments()) sum += measure(segment);
  return sum;
}

template <typename Test>
bool anySegment(Test test) {
  for (const SpaceSeg& segment : oldSegments()) {
    if (test(segment)) return true;
  }
  return false;
}

}  // namespace

void initOldSpaceBounds(Address start, Word segmentSlots, Word dataSlots, Word otEntries) {
  oldSpaceSegs = {};
  SpaceSeg& segment = addEmptySegment({start, segmentSlots * kWordBytes, false});
  segment.dataTop += dataSlots * kWordBytes;
  segment.otLow -= otEntries * kHeaderBytes;
  oldSpaceSegs.current = &segment;
  resetThreadedData();
  osReserveSlots = spaceSlots.eden + spaceSlots.survivor + spaceSlots.stackZone;
  nextObjToSweep = kNoSweep;
}

bool growOldSpace(Word slots) {
  if (slots == 0) return true;
  if (slots > kMaxSegmentSlots) return false;
  const MemoryBlock memory =
      moreMemoryAbove((slots + kSpaceSegSlots) * kWordBytes, oldPermSpaceBoundary);
  if (memory.start == 0) return false;
  addEmptySegment(memory);
  return true;
}

Word shrinkOldSpace(Word slots) {
  Word released = 0;
  // Starting behind the first segment keeps that one for good and means that each candidate has a
  // predecessor.
  for (SpaceSeg* at = oldSpaceSegs.first->next; at != nullptr && released < slots;) {
    // The record goes away with the memory, so unlinking and the step to the next segment work
    // from a copy.
    const SpaceSeg segment = *at;
    const Word bytes = segment.end() - addressOf(at);
    // Without data or entries, no free block or free entry lies here either, so the free lists
    // need no repair.
    if (segment.mapped != 0 && segment.dataBytes() == 0 && segment.entryCount() == 0 &&
        lessMemory(addressOf(at), bytes)) {
      segment.prev->next = segment.next;
      (segment.next != nullptr ? segment.next->prev : oldSpaceSegs.last) = segment.prev;
      released += bytes / kWordBytes;
    }
    at = segment.next;
  }
  // The current segment may be among those released.
  oldSpaceSegs.current = oldSpaceSegs.first;
  return released;
}

Word slotsLeftInOldSpace() {
  return sumOverSegments([](const SpaceSeg& segment) { return segment.gapSlots(); });
}

Word slotsLeftBeyondReserve() {
  const Word left = slotsLeftInOldSpace();
  return left > osReserveSlots ? left - osReserveSlots : 0;
}

Word availableOldSlots() { return oldSpaceSegs.freeSlots + slotsLeftBeyondReserve(); }

// Free blocks count as used, since they lie below dataTop.
Word slotsUsedInOldSpace() {
  return sumOverSegments([](const SpaceSeg& segment) { return segment.dataBytes(); }) / kWordBytes;
}

Word otEntriesUsedInOldSpace() {
  return sumOverSegments([](const SpaceSeg& segment) { return segment.entryCount(); });
}

bool sufficientFreeContiguousSpace(Word slots) {
  return anySegment([=](const SpaceSeg& segment) { return segment.gapSlots() >= slots; });
}

// Asks the current segment first and walks the list when that is not enough. With words of 4
// bytes, a limit of 40000 bytes wants 10000 slots: a reserve of 30000, a gap of 38000 and 3000
// free slots give 8000 + 3000, which will do. Testing the gap against the reserve first keeps the
// difference from wrapping.
void checkLowSpace() {
  if (lowSpaceLimit == 0) return;
  const Word wanted = lowSpaceLimit / kWordBytes;
  const Word gap = oldSpace().gapSlots();
  if (gap >= osReserveSlots && gap - osReserveSlots + oldSpaceSegs.freeSlots >= wanted) return;
  if (sufficientFreeContiguousSpace(osReserveSlots) && availableOldSlots() >= wanted) return;
  setRequest(Request::lowSpace);
}

bool addressInOldSegment(Address address) {
  return anySegment([=](const SpaceSeg& segment) { return segment.holds(address); });
}

bool addressInPermSegment(Address address) { return permSpace.holds(address); }

bool addressInOldOt(Address address) {
  return anySegment([=](const SpaceSeg& segment) { return segment.tableHolds(address); });
}

bool addressInPermOt(Address address) { return permSpace.tableHolds(address); }
