#include "mman/gc/markSweep.h"

#include <algorithm>

#include "mman/gc/compaction.h"
#include "mman/gc/marking.h"
#include "mman/gc/mmGarbage.h"
#include "mman/gc/mmScavenge.h"
#include "mman/gc/notify.h"
#include "mman/space/mmOldSpace.h"
#include "mman/space/newSpace.h"
#include "mman/space/permSpace.h"
#include "mman/space/remembered.h"
#include "tran/codeRoots.h"

namespace {

struct {
  Oop* start;
  Oop* top;
  Oop* end;
} markList;

bool markListOverflow;

// Two lists that grow towards each other.
struct {
  Oop* start;
  Oop* top;     // weak objects lie below
  Oop* ephLow;  // held-back ephemerons lie from here on
  Oop* ephHigh;

  bool isFull() const { return top == ephLow; }
  std::span<Oop> weakObjects() const { return {start, top}; }
  std::span<Oop> ephemerons() const { return {ephLow, ephHigh}; }
} weakList;

bool delayingEphemerons;

struct GlobalMarker {
  static void reach(Oop oop) {
    if (!isUnmarkedObject(oop)) return;
    setFlag(oop, kIsMarked);
    if (markList.top == markList.end) {
      markListOverflow = true;
    } else {
      *markList.top++ = oop;
    }
  }

  static bool noteWeak(Oop object) {
    if (weakList.isFull()) return false;
    *weakList.top++ = object;
    return true;
  }

  static bool holdBack(Oop ephemeron) {
    if (!delayingEphemerons || weakList.isFull()) return false;
    *--weakList.ephLow = ephemeron;
    return true;
  }
};

// Traces an object that is marked already, and all that it leads to.
void markFrom(Oop object) {
  traceReferences<GlobalMarker>(object);
  while (markList.top != markList.start && !markListOverflow) {
    traceReferences<GlobalMarker>(*--markList.top);
  }
}

// Traces the held-back ephemerons whose keys are marked by now, and answers whether there were any.
bool markEphemeronsWithMarkedKeys() {
  bool any = false;
  for (Oop* held = weakList.ephHigh; held != weakList.ephLow;) {
    const Oop ephemeron = held[-1];
    if (isUnmarkedObject(ephemeronKeyOf(ephemeron))) {
      --held;
      continue;
    }
    held[-1] = *weakList.ephLow++;
    markFrom(ephemeron);
    any = true;
  }
  return any;
}

void triggerEphemerons() {
  if (reserveOnEphemeronQueue(weakList.ephemerons().size())) {
    std::ranges::for_each(weakList.ephemerons(), addToEphemeronQueue);
  }
  delayingEphemerons = false;
  while (weakList.ephLow != weakList.ephHigh) markFrom(*weakList.ephLow++);
}

// A marker stops at perm objects that keep their marks; the remembered tables say which of them
// lead on.
void markFromRoots(PermSpace perm) {
  stackEnumerateRefsForGC(GlobalMarker::reach);
  setFlag(sysOopRegistryOop, kIsMarked);
  markFrom(sysOopRegistryOop);
  if (perm == PermSpace::collected) return;
  for (const Oop entry : rtEntries()) {
    if (isPerm(entry)) markFrom(entry);
  }
  enumOopStack(oldRtOop, markFrom);
}

bool markLiveObjects(PermSpace perm) {
  const auto scratch = scratchNmzBounds();
  markList.start = markList.top = pointerAt<Oop>(addressOf(scratch.data()));
  markList.end = markList.start + scratch.size();
  markListOverflow = false;
  weakList.start = weakList.top = pointerAt<Oop>(eden.top);
  weakList.ephLow = weakList.ephHigh = pointerAt<Oop>(eden.end);
  delayingEphemerons = true;

  markFromRoots(perm);
  while (!markListOverflow && markEphemeronsWithMarkedKeys()) continue;
  // After an overflow an unmarked key proves nothing.
  if (!markListOverflow) triggerEphemerons();
  return !markListOverflow;
}

void unmarkEverything() {
  unmarkOldSpace();
  forEachNewObject([](Oop object) { clearFlag(object, kIsMarked); });
}

// Afterwards nothing outside old and perm space, and no weak slot, names an unmarked object.
void forgetUnmarkedObjects() {
  std::ranges::for_each(weakList.weakObjects(), nilUnmarkedWeakPtrs);
  compactRt();
  compactOldRt();
  markOopStack(oldRtOop);  // only now, because queueing may have made it grow
  forEachNewObject([](Oop object) {
    if (hasFlag(object, kIsMarked)) {
      clearFlag(object, kIsMarked);
    } else {
      recycleNewObj(object);
    }
  });
}

void sweep(PermSpace perm) {
  beginSweep();
  if (perm == PermSpace::collected) {
    for (const OtEntry& entry : permSpace.entries()) {
      if ((entry.flags & kIsMarked) == 0) recyclePermObj(oopOf(entry));
    }
  }
  finishSweep();
}

// Perm space stays perm space even when it is collected, and only loses its marks meanwhile. So the
// store check goes on working, and no free block or entry can stray from one space to the other.
bool collectGarbage(PermSpace perm, void (*reclaim)(PermSpace)) {
  blowAwayIncGC();
  cacheOldRtOop();
  return withoutFrames([=] {
    reInitNMethods();
    flushEden();                               // if it refuses, eden is marked along with the rest
    markPermSpace(perm == PermSpace::spared);  // a file may hold perm objects without their marks
    const bool marked = markLiveObjects(perm);
    reInitNMethods();
    if (marked) {
      forgetUnmarkedObjects();
      reclaim(perm);
    } else {
      unmarkEverything();
    }
    if (perm == PermSpace::collected) markPermSpace(true);
    signalFinalizationIfRequired();
    return marked;
  });
}

}  // namespace

bool markSweep(PermSpace perm) { return collectGarbage(perm, sweep); }

bool markSweepAndCompact(PermSpace perm) {
  const bool collected = collectGarbage(perm, sweepAndCompactOldSpace);
  shrinkEngineTables();
  notifyRegisteredProcs(Collection::oldSpace);
  return collected;
}

void scavengeKeepingReserve() {
  scavengeNewSpace();
  if (sufficientFreeContiguousSpace(osReserveSlots)) return;
  markSweepAndCompact(PermSpace::spared);
  const Word wanted = osReserveSlots + slotsUsedInOldSpace() / 2;
  if (sufficientFreeContiguousSpace(wanted) || growOldSpace(wanted)) return;
  growOldSpace(osReserveSlots);
}

bool compact() {
  return withoutFrames([] {
    compactOldSpace();
    return true;
  });
}
