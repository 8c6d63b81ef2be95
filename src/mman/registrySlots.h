// The registry's run-time slots, where a module keeps an object alive and finds it again after the
// object has moved.
#pragma once

#include "base/object.h"
#include "base/registry.h"

// Gives the loaded registry all its fixed slots; false when there is no room for them.
bool initSysOopRegistry();

// After the registry's body has moved.
inline void updateSysOopRegistryPtrs() { sysOopRegistry = bodyOf<Oop>(sysOopRegistryOop); }

// Slot::none when the registry cannot grow.
Slot allocSysOopSlot();

// Gives a global its slot, unless it has one; false when the registry cannot grow.
inline bool ensureSysOopSlot(Slot& slot) {
  if (slot == Slot::none) slot = allocSysOopSlot();
  return slot != Slot::none;
}

// Stores with the store check.
void registerSysOop(Oop oop, Slot slot);

Slot maxValidSysOopX();

// Gives back slots that have not been handed out, if there are many.
void shrinkSysOopRegistry();

// Where a primitive parks its operands across a collection; nil otherwise.
inline Slot temp1RegisteredOopX = Slot::none;
inline Slot temp2RegisteredOopX = Slot::none;

// Answers what is parked in one of them, and clears it.
inline Oop takeParkedOop(Slot slot) {
  const Oop parked = registry(slot);
  registerSysOop(nilOop(), slot);
  return parked;
}
