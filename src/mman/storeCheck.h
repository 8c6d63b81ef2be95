// The write barrier. Every store of an oop into an object passes through it, so that the collectors
// know each pointer from an older object to a younger one, and the incremental marker sees what is
// stored behind its back. It may grow a remembered table in old space, but moves no other object.
#pragma once

#include "base/object.h"
#include "base/report.h"
#include "base/spaces.h"

// The slow path, for a heap object stored into an old or perm object.
void checkStoreIntoOld(Oop object, Oop value, SourceLocation where = SourceLocation::current());

inline void checkStore(Oop object, Oop value, SourceLocation where = SourceLocation::current()) {
  if (isNew(object) || isImmediate(value)) return;
  if (isNew(value) && hasFlag(object, kInRt)) return;
  checkStoreIntoOld(object, value, where);
}

// The same check for a caller that can fail: false when a remembered table cannot grow.
bool tryCheckStore(Oop object, Oop value);

inline void storeSlot(Oop object, Word index, Oop value,
                      SourceLocation where = SourceLocation::current()) {
  assert(index < slotsOf(object).size());
  checkStore(object, value, where);
  bodyOf<Oop>(object)[index] = value;
}

// The check for an object whose slots were written wholesale: remembers it whatever they hold, and
// has a mark in progress look at it again. Does nothing for a new object.
void checkStoreOfWholeObject(Oop object, SourceLocation where = SourceLocation::current());
