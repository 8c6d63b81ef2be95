// What the incremental and the global marker have in common.
#pragma once

#include "mman/gc/mmFinal.h"
#include "mman/registrySlots.h"
#include "stack/stackRoots.h"

// Takes any oop.
inline bool isUnmarkedObject(Oop oop) { return isHeapObject(oop) && !hasFlag(oop, kIsMarked); }

// Hands the strong references of a marked object to Marker::reach(). Marker::noteWeak() and
// Marker::holdBack() may refuse their object, which then counts as an ordinary one.
template <typename Marker>
void traceReferences(Oop object) {
  Marker::reach(headerOf(object).classOop);
  if (!hasFlag(object, kHasPtrs)) return;

  std::span<Oop> slots = slotsOf(object);
  const Strength strength = strengthOf(object);
  if (strength == Strength::weak) {
    if (Marker::noteWeak(object)) slots = namedSlotsOf(object);
  } else if (strength == Strength::ephemeron) {
    if (isUnmarkedObject(ephemeronKeyOf(object)) && Marker::holdBack(object)) return;
  }
  for (const Oop slot : slots) Marker::reach(slot);
}

// Runs `work` while every frame is a context object, so that the registry is the only root and
// nothing points into a body. Answers false if `work` does, or if there was no room for the
// contexts.
template <typename Work>
bool withoutFrames(Work work) {
  registerSysOop(suspendTopContext(), temp1RegisteredOopX);
  const bool succeeded = stabilizeAllStacks() && work();
  resumeContext(takeParkedOop(temp1RegisteredOopX));
  return succeeded;
}
