// The two remembered tables, which the store check fills.
//
// Rt names the old and perm objects that may refer to new space; with the frames they are the roots
// of a scavenge. It is a flat array in the body of a byte object. OldRt names the perm objects that
// may refer to old space, or whose body lies outside perm space; they are roots of the old-space
// collectors. It is an oop stack.
//
// An object is in a table, once, exactly when its flag kInRt or kIsInOldRt is set.
#pragma once

#include <span>

#include "base/spaces.h"
#include "mman/space/oopStack.h"

// ---- Rt ----

inline Oop rtOop;
inline Word rtCount;

// Good until the table grows.
inline std::span<Oop> rtEntries() { return {bodyOf<Oop>(rtOop), rtCount}; }
inline Word rtCapacity() { return slotCountOf(rtOop); }

// Adopts the table in the registry, whose entries end at its first zero word.
void initRt();

bool growRt();

// Makes sure that the next registerInRt() succeeds.
inline bool reserveRtEntry() { return rtCount < rtCapacity() || growRt(); }

// False if the table cannot grow.
inline bool registerInRt(Oop object) {
  if (hasFlag(object, kInRt)) return true;
  if (!reserveRtEntry()) return false;
  bodyOf<Oop>(rtOop)[rtCount++] = object;
  setFlag(object, kInRt);
  return true;
}

// The last entry takes the place of the one removed.
inline void removeRtEntry(Word index) {
  const auto entries = rtEntries();
  clearFlag(entries[index], kInRt);
  entries[index] = entries.back();
  --rtCount;
}

// Drops the entries that a finished mark has not reached.
void compactRt();

void shrinkRt();

// Zeroes the unused words, so that the next load finds the end.
void canonicalizeRt();

bool objReallyInRt(Oop object);

// ---- OldRt ----

// The handle. The registry's copy of it is up to date only after cacheOldRtOop().
inline Oop oldRtOop;

// Adopts the table that the image came with. A file may name old objects in it too; they go.
void initOldRt(Oop handle);

// Makes the table for an image that has none. It leaves the registry alone.
bool createOldRt();

// Enters every perm object that belongs in the table; for objects that have just become perm.
bool rememberPermReferences();

// False if the table cannot grow.
bool registerInOldRt(Oop object);

void cacheOldRtOop();

// Drops the entries that `keep` refuses.
template <typename Keep>
void filterOldRt(Keep keep) {
  filterOopStack(oldRtOop, [&](Oop entry) {
    if (keep(entry)) return true;
    clearFlag(entry, kIsInOldRt);
    return false;
  });
}

// Drops the entries that a finished mark has not reached.
void compactOldRt();

void shrinkOldRt();
void emptyOldRt();

bool objReallyInOldRt(Oop object);

// Takes any oop.
inline bool refersToOldSpace(Oop oop) { return isHeapObject(oop) && isOld(oop); }

// Whether the class, the body or any slot of an object lies above perm space. A large or fixed body
// counts: whoever loads the image may send a large body to old data without entering its owner.
bool objPointsToOldSpace(Oop object);
