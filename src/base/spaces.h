// The order of the spaces in memory. Because it is fixed, one comparison tells an object's age.
//
//   low | nMethods | stacks | survivor | survivor | eden | perm | large | fixed | ... old ... |
//   high
//                           ^ newSpaceLowerBound         ^      ^ oldPermSpaceBoundary
//                                                        oldNewSpaceBoundary
//
// Large and fixed space hold bodies only, so every header above perm space is an old object.
#pragma once

#include "base/oop.h"

struct NewSpaceRegion {
  Address start;
  Address top;    // the next free byte
  Address limit;  // eden only: allocating past it asks for a scavenge
  Address end;

  Word usedBytes() const { return top - start; }
  Word capacityBytes() const { return end - start; }
  bool holds(Address address) const { return address >= start && address < top; }
};

static_assert(offsetof(NewSpaceRegion, top) == 4 && offsetof(NewSpaceRegion, limit) == 8,
              "translated code allocates through these words");

inline NewSpaceRegion eden;
inline NewSpaceRegion pastSpace;    // the survivors of the last scavenge
inline NewSpaceRegion futureSpace;  // empty between scavenges

inline Address newSpaceLowerBound;
inline Address oldNewSpaceBoundary;   // the end of eden; fixed once the image is loaded
inline Address oldPermSpaceBoundary;  // lowered while perm space is absorbed into old space

// These take a heap object.
inline bool isNew(Oop object) { return bits(object) < oldNewSpaceBoundary; }
inline bool isOld(Oop object) { return bits(object) >= oldPermSpaceBoundary; }
inline bool isPerm(Oop object) { return !isNew(object) && !isOld(object); }

// Takes any oop.
inline bool refersToNewSpace(Oop oop) { return isHeapObject(oop) && isNew(oop); }
