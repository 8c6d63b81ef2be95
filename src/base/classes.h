// Classes: the class of any oop, the format that a class gives its instances, and inheritance.
#pragma once

#include <initializer_list>

#include "base/layouts.h"
#include "base/object.h"
#include "base/registry.h"

// The value of the SmallInteger in a class's format field.
struct ClassFormat {
  static constexpr Word kNamedFieldsMask = 0xFF;
  static constexpr Word kIndexable = 1U << 12;
  static constexpr Word kHoldsOops = 1U << 14;

  Word value;

  constexpr Word namedFields() const { return value & kNamedFieldsMask; }
  constexpr bool isIndexable() const { return (value & kIndexable) != 0; }
  constexpr bool holdsOops() const { return (value & kHoldsOops) != 0; }
  constexpr bool isByteIndexable() const { return isIndexable() && !holdsOops(); }

  // The size of an instance's body. Byte objects have no named fields, whatever the format says.
  constexpr Word bodyBytes(Word indexedSize) const {
    return isByteIndexable() ? indexedSize : (namedFields() + indexedSize) * kWordBytes;
  }
};

inline ClassFormat classFormat(Oop classOop) {
  return {bits(slotAt(classOop, ClassField::format)) >> kTagBits};
}

inline Oop superclassOf(Oop classOop) { return slotAt(classOop, ClassField::superclass); }

// The class word of any oop: for a hybrid context, its marker.
inline Oop classWordOf(Oop oop) {
  if (isHeapObject(oop)) return headerOf(oop).classOop;
  return registry(isSmallInteger(oop) ? Slot::smallIntegerClass : Slot::characterClass);
}

// The class of any oop; a hybrid context has the class that it will have once it is stable.
inline Oop objectClass(Oop oop) {
  const Oop classWord = classWordOf(oop);
  if (!isHybridMarker(classWord)) return classWord;
  return registry(classWord == kHybridMethodMarker ? Slot::methodContextClass
                                                   : Slot::blockContextClass);
}

// Whether any oop is an instance of exactly the class in a registry slot.
inline bool isInstanceOf(Oop oop, Slot classSlot) {
  return classWordOf(oop) == registry(classSlot);
}

// The slots of a pointer object that follow its named fields.
inline std::span<Oop> indexedSlotsOf(Oop object) {
  const auto slots = slotsOf(object);
  const Word named = classFormat(headerOf(object).classOop).namedFields();
  return slots.subspan(named < slots.size() ? named : slots.size());
}

inline std::span<Oop> namedSlotsOf(Oop object) {
  return slotsOf(object).first(slotsOf(object).size() - indexedSlotsOf(object).size());
}

// Whether the class, or one of its superclasses, is one of the targets.
bool inheritsFrom(Oop classOop, std::initializer_list<Oop> targets);

inline bool isKindOf(Oop oop, Oop classOop) { return inheritsFrom(objectClass(oop), {classOop}); }

inline bool isKindOfArray(Oop oop) {
  return isPointers(oop) && isKindOf(oop, registry(Slot::arrayClass));
}

enum class ClassType { notAClass, fixed, indexable };

ClassType classType(Oop oop);

// The type of a class as a maker of heap objects: SmallInteger and Character make none, as all
// their instances are immediates, and an object in the heap that named them would pass for one.
ClassType instantiableType(Oop oop);

// A class whose instances hold bytes after their named fields.
inline bool isByteClass(Oop oop) {
  return instantiableType(oop) == ClassType::indexable && !classFormat(oop).holdsOops();
}
