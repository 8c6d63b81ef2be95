// The registry of well-known objects: one Array of the image, never in new space, in which the
// engine finds what it must know without searching. The slots named here are part of the image
// format. Later slots are handed out at run time (mman/registrySlots.h) and are nil after a load;
// a global that holds such a slot has a name ending in X.
#pragma once

#include "base/oop.h"

enum class Slot : std::int32_t {
  none = -1,
  nil = 0,
  trueObject = 1,
  falseObject = 2,
  scheduler = 3,
  methodContextClass = 4,
  blockContextClass = 5,
  blockClosureClass = 6,
  smallIntegerClass = 7,
  characterClass = 8,
  floatClass = 9,
  pointClass = 10,
  messageClass = 11,
  arrayClass = 12,
  semaphoreClass = 13,
  doesNotUnderstandSelector = 14,
  cannotReturnSelector = 15,
  mustBeBooleanSelector = 16,
  specialSelectors = 17,
  errorCodes = 18,
  byteStringClass = 19,
  largePositiveIntegerClass = 20,
  cDataClass = 21,
  byteSymbolClass = 22,
  cannotResumeSelector = 23,
  byteArrayClass = 24,
  readAccessSelector = 25,
  writeAccessSelector = 26,
  sizeAccessSelector = 27,
  largeNegativeIntegerClass = 28,
  twoByteStringClass = 29,
  twoByteSymbolClass = 30,
  rt = 31,
  doubleClass = 32,     // may be nil
  unwindSelector = 33,  // nil: the image does no unwinding
  weakArrayClass = 34,
  oldRt = 35,
  finalizationQueue = 36,
  deadWeakSlot = 37,
};

constexpr Word kFixedRegistrySlots = 38;

// The fixed slots that hold classes, when they are not nil.
constexpr Slot kClassSlots[] = {Slot::methodContextClass, Slot::blockContextClass,
                                Slot::blockClosureClass,  Slot::smallIntegerClass,
                                Slot::characterClass,     Slot::floatClass,
                                Slot::pointClass,         Slot::messageClass,
                                Slot::arrayClass,         Slot::semaphoreClass,
                                Slot::byteStringClass,    Slot::largePositiveIntegerClass,
                                Slot::cDataClass,         Slot::byteSymbolClass,
                                Slot::byteArrayClass,     Slot::largeNegativeIntegerClass,
                                Slot::twoByteStringClass, Slot::twoByteSymbolClass,
                                Slot::doubleClass,        Slot::weakArrayClass};

inline Oop sysOopRegistryOop;
inline Oop* sysOopRegistry;  // its body; refreshed whenever the body moves

constexpr Word indexOf(Slot slot) { return static_cast<Word>(slot); }

inline Oop registry(Slot slot) {
  assert(slot != Slot::none);
  return sysOopRegistry[indexOf(slot)];
}

inline Oop nilOop() { return registry(Slot::nil); }
inline Oop trueOop() { return registry(Slot::trueObject); }
inline Oop falseOop() { return registry(Slot::falseObject); }
inline Oop booleanOop(bool value) { return value ? trueOop() : falseOop(); }
inline bool isNil(Oop oop) { return oop == nilOop(); }
inline bool isBoolean(Oop oop) { return oop == trueOop() || oop == falseOop(); }
