// Weak objects, ephemerons, and the queue through which the image learns of their losses. All
// three collectors apply the rules here.
//
// The indexed slots of a weak object keep nothing alive; one whose referent dies is overwritten,
// and the object is queued. An ephemeron keeps nothing alive until its key, slot 0, is reached in
// some other way; if it never is, the ephemeron is queued and becomes an ordinary object.
//
// The queue is a WeakArray itself. Its entries lie together, and all its other slots are nil.
#pragma once

#include "base/classes.h"

enum class Strength { strong, weak, ephemeron };

// The class is passed apart because a scavenge may have moved it.
inline Strength strengthOf(Oop object, Oop classOop, Oop weakArrayClass) {
  if (!hasFlag(object, kHasPtrs)) return Strength::strong;
  if (classOop == weakArrayClass) return Strength::weak;
  if (!hasFlag(object, kIsPersistentClean)) return Strength::strong;
  if (classFormat(classOop).isIndexable()) return Strength::weak;
  return sizeCodeOf(object) != 0 ? Strength::ephemeron : Strength::strong;
}

inline Strength strengthOf(Oop object) {
  return strengthOf(object, headerOf(object).classOop, registry(Slot::weakArrayClass));
}

inline Oop ephemeronKeyOf(Oop ephemeron) { return slotAt(ephemeron, 0); }

// What takes the place of a dead referent.
inline Oop deadSlotValueFor(Oop weakObject) {
  return isInstanceOf(weakObject, Slot::weakArrayClass) ? smallInteger(0)
                                                        : registry(Slot::deadWeakSlot);
}

// After a mark: overwrites the indexed slots that refer to unmarked objects, and queues the object
// if there were any.
void nilUnmarkedWeakPtrs(Oop weakObject);

// Finds the image's queue, or makes one.
void initFinalQueue();

void addToFinalQueue(Oop object);

// Whether so many more objects can be queued.
bool reserveOnEphemeronQueue(Word count);

// Queues an ephemeron, unless that has happened already.
void addToEphemeronQueue(Oop ephemeron);

// Moves the entries to the start, where the next load looks for them.
void shiftFinalQueueEntries();

void shrinkFinalQueue();

// Signals the image's semaphore if there is something for it to fetch.
void signalFinalizationIfRequired();

void initFinalizationPrims();
