// The segments of old space, and how much room they have. The first is the one that was loaded;
// more come when the image asks. All lie above perm space.
//
// Some segment should always have a gap of osReserveSlots, because a scavenge cannot stop half-way
// and must be able to tenure whatever survives. Only the engine's own needs eat into that reserve.
#pragma once

#include "mman/space/chain.h"
#include "mman/space/segment.h"

inline SpaceSegList oldSpaceSegs;

inline SpaceSeg& oldSpace() { return *oldSpaceSegs.current; }
inline Chain<SpaceSeg> oldSegments() { return {oldSpaceSegs.first}; }

inline Word osReserveSlots;

// Request::lowSpace is raised when fewer bytes than this are free beside the reserve; 0 for never.
inline Word lowSpaceLimit;

// Makes the memory at `start` the only segment, with so much of it in use and nothing on the free
// lists, and sets the reserve to what new space and the stacks can hold.
void initOldSpaceBounds(Address start, Word segmentSlots, Word dataSlots, Word otEntries);

// Adds a segment with room for at least so many slots.
bool growOldSpace(Word slots);

// Gives empty segments back until so many slots are released, and answers how many were.
Word shrinkOldSpace(Word slots);

// ---- Measures ----

Word slotsLeftInOldSpace();  // in the gaps
Word slotsLeftBeyondReserve();
Word availableOldSlots();  // beyond the reserve, free blocks included
Word slotsUsedInOldSpace();
Word otEntriesUsedInOldSpace();
inline Word numOldSpaceSegs() { return oldSegments().length(); }
bool sufficientFreeContiguousSpace(Word slots);

// Raises Request::lowSpace if the room has fallen below lowSpaceLimit.
void checkLowSpace();

// ---- Addresses ----

bool addressInOldSegment(Address address);
bool addressInPermSegment(Address address);
bool addressInOldOt(Address address);
bool addressInPermOt(Address address);

inline bool addressInAnySegment(Address address) {
  return addressInOldSegment(address) || addressInPermSegment(address);
}

inline bool addressInAnyOt(Address address) {
  return addressInOldOt(address) || addressInPermOt(address);
}
