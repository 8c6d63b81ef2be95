/*
 * Tells classes from other objects by their metaclass, and searches superclass chains.
 */
#include "base/classes.h"

#include <algorithm>

// An oop without a class's slots ends the walk, so it answers false even when it is itself a
// target.
bool inheritsFrom(Oop classOop, std::initializer_list<Oop> targets) {
  for (; hasSlots(classOop, ClassField::count); classOop = superclassOf(classOop)) {
    if (std::ranges::find(targets, classOop) != targets.end()) return true;
  }
  return false;
}

ClassType classType(Oop oop) {
  if (!hasSlots(oop, ClassField::count)) return ClassType::notAClass;
  // Array's class is a metaclass, and the class of that is Metaclass. A class is then an object
  // whose own class is an instance of Metaclass or of a subclass.
  const Oop metaclassClass = objectClass(objectClass(registry(Slot::arrayClass)));
  if (!isKindOf(objectClass(oop), metaclassClass)) return ClassType::notAClass;
  return classFormat(oop).isIndexable() ? ClassType::indexable : ClassType::fixed;
}

ClassType instantiableType(Oop oop) {
  const bool makesImmediates =
      oop == registry(Slot::smallIntegerClass) || oop == registry(Slot::characterClass);
  return makesImmediates ? ClassType::notAClass : classType(oop);
}
