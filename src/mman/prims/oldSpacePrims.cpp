// The memory report, and the primitives that set room aside in old space.
#include "mman/gc/markSweep.h"
#include "mman/gc/mmGarbage.h"
#include "mman/gc/mmScavenge.h"
#include "mman/image/spaceSizes.h"
#include "mman/prims/memoryPrims.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/permSpace.h"
#include "mman/space/remembered.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

// The report has grown twice; a class shows by its named fields how much of it is wanted.
constexpr Word kBasicFields = 50;
// Perm space adds 6 figures to the basic 50, and fixed space 5 more. A class with 58 named fields
// gets the first 56, and its last two stay as they were allocated.
constexpr Word kFieldsWithPermSpace = 56;
constexpr Word kFieldsWithFixedSpace = 61;

// The indexed part of the answer is sized with this number, so reportSegments must add exactly
// this many figures for a segment of either kind.
constexpr Word kFiguresPerSegment = 3;

// Writes slot after slot. Immediates need no store check.
struct Report {
  // The slot to be written next. Nothing here looks for the end of the object, so memoryUsage must
  // have allocated room for whatever is added.
  Oop* next;

  void add(std::initializer_list<Word> figures) {
    for (const Word figure : figures) *next++ = saturatedInteger(figure);
  }
  void add(const ObjectTally& tally) { add({tally.objects, tally.bytes}); }
  void add(const SpaceSeg& segment) {
    add({segment.capacityBytes(), segment.entryCount(), segment.dataBytes()});
  }
};

// A reader knows a figure only by its position. One inserted here, or in the three functions that
// follow, moves those after it.
void reportYoungSpaces(Report& report) {
  report.add({kHeaderBytes, kWordBytes, kWordBytes, rtCapacity(), rtCount});
  report.add({eden.capacityBytes(), eden.usedBytes(), eden.limit - eden.start});
  report.add({pastSpace.capacityBytes(), pastSpace.usedBytes(), badTimesThreshold * kWordBytes});
  report.add({largeSpace.capacityBytes(),
              occupiedDataSlots(largeSpace) * kWordBytes + largeSpace.entryCount() * kBlockRowBytes,
              largeTenureThreshold * kWordBytes, usedBlockCount(largeSpace), kBlockRowBytes});
}

void reportFreeLists(Report& report) {
  report.add(
      {oldSpaceSegs.freeOtCount, oldSpaceSegs.freeBlocks, oldSpaceSegs.freeSlots * kWordBytes});
  report.add({dataListStats.failures, dataListStats.splits, dataListStats.exactFits,
              dataListStats.probes});
}

void reportIncrementalCollector(Report& report) {
  *report.next++ = character(static_cast<Word>(currentIncGCState));
  report.add(incGCCounts.marked);
  report.add(incGCCounts.weak);
  // A plain number, so the braces are needed to make a list of one. The tallies around it add two
  // figures each.
  report.add({incGCCounts.unmarked});
  report.add(incGCCounts.nilled);
  report.add({oldAllocationCounts.entries, oldAllocationCounts.bytes, incGCCounts.examined});
  report.add(incGCCounts.reclaimed);
}

void reportOldSpace(Report& report) {
  // The low space limit reads 0 when no semaphore is set, and also once lowSpaceResponse has run,
  // until the image sets a new limit.
  report.add({slotsLeftInOldSpace() * kWordBytes, osReserveSlots * kWordBytes,
              availableOldSlots() * kWordBytes, lowSpaceLimit});
  Word capacity = 0;
  for (const SpaceSeg& segment : oldSegments()) capacity += segment.capacityBytes();
  report.add(
      {capacity, otEntriesUsedInOldSpace(), slotsUsedInOldSpace() * kWordBytes, numOldSpaceSegs()});
  report.add({numScavenges, numIncGCs, numGCs, numDataCompactions});
  report.add({spaceSlots.stackZone * kWordBytes, spaceSlots.nMethodZone * kWordBytes});
}

void reportPermSpace(Report& report) {
  // Three figures as for any segment, which with the three below make the 6 that separate
  // kBasicFields from kFieldsWithPermSpace.
  report.add(permSpace);
  report.add({totalEntriesInOopStack(oldRtOop), liveEntriesInOopStack(oldRtOop), numGlobalGCs});
}

void reportFixedSpace(Report& report) {
  Word capacity = 0;
  Word objects = 0;
  Word entries = 0;
  for (const FixedSpaceSeg& segment : fixedSegments()) {
    capacity += segment.table.capacityBytes();
    objects += usedBlockCount(segment.table);
    entries += segment.table.entryCount();
  }
  report.add({numFixedSpaceSegs(), capacity,
              occupiedFsDataSlots() * kWordBytes + objects * kBlockRowBytes, entries,
              kBlockRowBytes});
}

void reportSegments(Report& report, bool withFixedSpace) {
  for (const SpaceSeg& segment : oldSegments()) report.add(segment);
  if (!withFixedSpace) return;
  for (const FixedSpaceSeg& segment : fixedSegments()) {
    // The same three figures in the same order as for an old segment, taken here from the
    // segment's table.
    report.add({segment.table.capacityBytes(), segment.table.entryCount(),
                occupiedDataSlots(segment.table) * kWordBytes});
  }
}

// The receiver is the class to instantiate. It must be indexable, hold oops and have at least
// kBasicFields named fields; the segments go into the indexed slots.
Oop memoryUsage(Oop receiver, Oop resetStatistics) {
  if (classType(receiver) != ClassType::indexable) return fail(Failure::inappropriate, 1);
  const ClassFormat format = classFormat(receiver);
  const Word named = format.namedFields();
  if (!format.holdsOops() || named < kBasicFields) return fail(Failure::inappropriate, 1);
  if (!isBoolean(resetStatistics)) return fail(Failure::badArgument, 1);

  const bool withFixedSpace = named >= kFieldsWithFixedSpace;
  // With 4 old segments and 2 fixed ones, a class of 61 named fields gets 6 * 3 = 18 indexed
  // slots, and one of 56 gets 12. reportSegments must be given the same flag, or it would write
  // more or less than was allocated.
  const Word segments = numOldSpaceSegs() + (withFixedSpace ? numFixedSpaceSegs() : 0);
  const Oop result = allocVSObj(receiver, segments * kFiguresPerSegment);
  if (result == Oop::none) return fail(Failure::noMemory, 1);
  if (resetStatistics == trueOop()) dataListStats = {};

  Report report{bodyOf<Oop>(result)};
  reportYoungSpaces(report);
  reportFreeLists(report);
  reportIncrementalCollector(report);
  reportOldSpace(report);
  // The four functions write 16, 7, 13 and 14 figures, 50 in all. A change to one of them has to
  // keep this sum or change the constants with it.
  assert(report.next == bodyOf<Oop>(result) + kBasicFields);
  if (named >= kFieldsWithPermSpace) reportPermSpace(report);
  if (withFixedSpace) reportFixedSpace(report);
  // Named fields that the report does not know are skipped, so that the segments start at the
  // first indexed slot however many names the class has.
  report.next = bodyOf<Oop>(result) + named;
  reportSegments(report, withFixedSpace);
  return result;
}

Oop reserveSpaceForData(Oop, Oop bytes) {
  if (!isCount(bytes)) return fail(Failure::badArgument, 1);
  return booleanOop(reserveOldData(countOf(bytes) / kWordBytes));
}

Oop setOsReserve(Oop receiver, Oop bytes) {
  if (!isCount(bytes)) return fail(Failure::badArgument, 1);
  // Kept in whole slots, so memoryUsage shows the reserve rounded down to a multiple of
  // kWordBytes.
  osReserveSlots = countOf(bytes) / kWordBytes;
  return receiver;
}

}  // namespace

void initOldSpacePrims() {
  addCPrimitives({{326, memoryUsage}, {328, reserveSpaceForData}, {409, setOsReserve}});
}
