// Allocating and freeing in old space; allocInOldSpace() itself is declared in mman/allocation.h.
// Entries and bodies come from the free lists first and from a segment's gap otherwise. One list of
// free blocks serves all segments; it is searched next-fit, and blocks merge only in a compaction.
#pragma once

#include "mman/allocation.h"
#include "mman/space/mmOldSpace.h"

constexpr Address kNoSweep = ~Address{0};

// How far the incremental sweep has come. An entry at or above it is dead unless it is marked, so
// an object that is allocated there is born marked.
inline Address nextObjToSweep = kNoSweep;

inline bool isLiveOldEntry(const OtEntry& entry) {
  return entry.classOop != Oop::none &&
         (addressOf(&entry) < nextObjToSweep || (entry.flags & kIsMarked) != 0);
}

// For the memory report.
struct DataListStats {
  Word failures;
  Word splits;
  Word exactFits;
  Word probes;
};

struct OldAllocationCounts {
  Word entries;
  Word bytes;
};

inline DataListStats dataListStats;
inline OldAllocationCounts oldAllocationCounts;

// Room for a body, or 0.
Address allocOldData(Word slots, Reserve reserve);

// Moves so many slots from a gap to the free list.
bool reserveOldData(Word slots);

void recycleOldData(Address block, Word slots);

// Frees an entry whose body is gone. One that a mark or Rt may still name becomes an empty
// ByteArray instead.
void recycleOldOtEntry(Oop entry);

// Makes an old or perm entry whose body is gone read as an empty ByteArray.
void makeEmptyByteArray(Oop entry);

// Forgets all free blocks.
void resetThreadedData();

// These change the size of an old or perm object by up to `wantedSlots`, and answer by how many; 0
// if not even `minSlots` were possible. Growing moves the body, and may use the reserve.
Word growOldObject(Oop object, Word wantedSlots, Word minSlots);
Word shrinkOldObject(Oop object, Word wantedSlots, Word minSlots);
