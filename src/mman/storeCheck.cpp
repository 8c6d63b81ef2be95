/*
 * Records stores into old and perm objects in Rt or OldRt; when a table cannot grow,
 * tryCheckStore() answers false and the other two report a fatal error.
 */
#include "mman/storeCheck.h"

#include "mman/gc/mmGarbage.h"
#include "mman/space/remembered.h"

namespace {

void mustRemember(bool remembered, SourceLocation where) {
  if (!remembered) reportFatal("checkStore cannot remember", qrtErrorStatus, where);
}

}  // namespace

bool tryCheckStore(Oop object, Oop value) {
  if (isNew(object) || isImmediate(value)) return true;
  if (isNew(value)) return registerInRt(object);
  // A marker does not come back to a marked object, so the value must be marked here or be missed.
  if (isIncMarking() && hasFlag(object, kIsMarked) && !hasFlag(value, kIsMarked)) incMarkObj(value);
  return isOld(object) || !isOld(value) || registerInOldRt(object);
}

void checkStoreIntoOld(Oop object, Oop value, SourceLocation where) {
  mustRemember(tryCheckStore(object, value), where);
}

void checkStoreOfWholeObject(Oop object, SourceLocation where) {
  if (!isNew(object)) mustRemember(registerInRt(object) && validateOldObj(object), where);
}
