/*
 * Finds the standard class whose access primitives an object's class shares. The three standard
 * classes answer for themselves; any other class is compared primitive by primitive, and the
 * latest result is kept so that repeated questions about one class skip the method lookups.
 */
#include "tran/accessClass.h"

#include "base/classes.h"
#include "tran/methodCache.h"
#include "tran/vmethod.h"

namespace {

// The last question and its answer.
struct {
  Oop classOop;
  Access wanted;
  Oop answer;
} last;

// 0 when the class has no primitive for that selector.
Word getAccessPrimitive(Oop classOop, Slot selector) {
  const Oop method = findVMethod(registry(selector), classOop);
  return method != Oop::none ? VMethod(method).primitiveNumber().value_or(0) : 0;
}

bool includes(Access wanted, Access part) {
  return (static_cast<int>(wanted) & static_cast<int>(part)) != 0;
}

// Size is compared for every access. Access::size is 0, so includes is false for both parts and
// only size counts; readAndWrite is 3 and needs all three to agree. A missing primitive gives 0,
// which never agrees, even with another 0.
bool accessesAlike(Oop classOop, Oop standardClass, Access wanted) {
  const auto agree = [=](Slot selector) {
    const Word number = getAccessPrimitive(classOop, selector);
    return number != 0 && number == getAccessPrimitive(standardClass, selector);
  };
  return agree(Slot::sizeAccessSelector) &&
         (!includes(wanted, Access::read) || agree(Slot::readAccessSelector)) &&
         (!includes(wanted, Access::write) || agree(Slot::writeAccessSelector));
}

Oop standardClassLike(Oop object, Access wanted) {
  for (const Slot slot : {Slot::arrayClass, Slot::byteStringClass, Slot::byteArrayClass}) {
    if (isPointers(object) == (slot == Slot::arrayClass) &&
        accessesAlike(classWordOf(object), registry(slot), wanted)) {
      return registry(slot);
    }
  }
  return Oop::none;
}

}  // namespace

Oop basicAccessClass(Oop object, Access wanted) {
  if (isImmediate(object) || isHybridContext(object)) return Oop::none;
  const Oop classOop = classWordOf(object);
  for (const Slot slot : {Slot::byteStringClass, Slot::byteArrayClass, Slot::arrayClass}) {
    if (classOop == registry(slot)) return classOop;
  }
  if (classOop != last.classOop || wanted != last.wanted) {
    last = {classOop, wanted, standardClassLike(object, wanted)};
  }
  return last.answer;
}

// The kept answer rests on method lookups, so it is stale once those find other methods.
void clearBACCache() { last = {}; }
