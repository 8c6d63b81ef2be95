// Walking and searching the heap. Objects that an unfinished sweep has yet to free are left out,
// since what they refer to may be gone already.
#pragma once

#include "mman/gc/mmScavenge.h"
#include "mman/space/newSpace.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/permSpace.h"

// Visits new space (unless a scavenge is under way), perm space and old space. The visitor must not
// allocate.
template <typename Visit>
void scanObjectMemory(Visit visit) {
  if (!scavengeInProgress) forEachNewObject(visit);
  for (const OtEntry& entry : permSpace.entries()) visit(oopOf(entry));
  for (const SpaceSeg& segment : oldSegments()) {
    for (const OtEntry& entry : segment.entries()) {
      if (isLiveOldEntry(entry)) visit(oopOf(entry));
    }
  }
}

// A question to ask of every object: one of the tests below, and what it is about.
struct ObjectQuery {
  bool (*test)(Oop subject, Oop object);
  Oop subject;

  bool accepts(Oop object) const { return test(subject, object); }
};

bool objIsInstanceOf(Oop classOop, Oop object);
bool oopInObj(Oop held, Oop object);
bool objIsActive(Oop unused, Oop object);

// The first match after `from`, or Oop::none. The order is that of the addresses, through perm
// space and then old space; new space is not searched, and from there the search starts afresh.
Oop searchObjectMemory(Oop from, ObjectQuery query);

// An instance of a pointer-indexable class that holds every match, or, when there is no room for
// it, the bytes it would need as a SmallInteger.
Oop collectAllSpecifiedObjects(ObjectQuery query, Oop resultClass);
