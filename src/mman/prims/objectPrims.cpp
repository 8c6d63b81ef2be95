/*
 * Compares objects, reads and replaces their hashes, gives an object another class, and grows or
 * shrinks old space and fixed space. The mirror forms end up in the same helpers as the direct
 * ones and differ in where the object comes from and in the argument count given to fail. A class
 * change first tests whether the object's body fits the new class, and then goes through a single
 * setter, so the class word is written only once the checks have passed.
 */
#include "mman/prims/objectPrims.h"

#include "mman/gc/mmGarbage.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/mmOldSpace.h"
#include "mman/storeCheck.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

// A mirror primitive takes its object as an argument, so that tools need not send it a message.
// Unlike a receiver, an argument can be a hybrid context.
namespace {

// ---- Identity ----

Oop equivalent(Oop receiver, Oop other) { return booleanOop(receiver == other); }
Oop notEquivalent(Oop receiver, Oop other) { return booleanOop(receiver != other); }
Oop mirrorEquivalent(Oop /*mirror*/, Oop one, Oop other) { return equivalent(one, other); }
Oop mirrorNotEquivalent(Oop /*mirror*/, Oop one, Oop other) { return notEquivalent(one, other); }
Oop mirrorClass(Oop /*mirror*/, Oop object) { return objectClass(object); }

// The receiver form passes 0 and the mirror form 1, because fail has to be told how many arguments
// the primitive took.
Oop hashOf(Oop object, int argumentCount) {
  if (isImmediate(object)) return fail(Failure::inappropriate, argumentCount);
  return smallInteger(getObjHash(object));
}

Oop objectHash(Oop receiver) { return hashOf(receiver, 0); }
Oop mirrorHash(Oop /*mirror*/, Oop object) { return hashOf(object, 1); }

// A hash of 0 stands for none, so the object then gets a fresh one.
Oop replaceHash(Oop object, Word hash) {
  // The old bits go first, or they would mix with the new ones. Bits outside kHashMask are
  // dropped, so the hash answered can differ from the one asked for.
  clearFlag(object, kHashMask);
  setFlag(object, hash & kHashMask);
  return smallInteger(getObjHash(object));
}

Oop rehashObject(Oop receiver) {
  if (isImmediate(receiver)) return fail(Failure::inappropriate, 0);
  return replaceHash(receiver, 0);
}

Oop primHasHash(Oop receiver) {
  // An immediate counts as hashed because its own value serves as the hash, as primGetHash shows.
  return booleanOop(isImmediate(receiver) || assignedHashOf(receiver) != 0);
}

// Unlike objectHash, this does not give an object a hash: one that has none yet makes the
// primitive fail.
Oop primGetHash(Oop receiver) {
  if (isSmallInteger(receiver)) return receiver;
  if (isCharacter(receiver)) return smallInteger(characterCode(receiver));
  if (assignedHashOf(receiver) == 0) return fail(Failure::inappropriate, 0);
  return smallInteger(assignedHashOf(receiver));
}

Oop primSetHash(Oop receiver, Oop hash) {
  if (isImmediate(receiver)) return fail(Failure::inappropriate, 1);
  if (!isSmallInteger(hash)) return fail(Failure::badArgument, 1);
  return replaceHash(receiver, intValue(hash));
}

// ---- Changing an object's class ----

bool isWeakByFlag(Oop object) {
  // One flag marks both weak objects and ephemerons. Whether the class is indexable tells them
  // apart, so a change of class can change what the flag means.
  return hasFlag(object, kIsPersistentClean) && classFormat(objectClass(object)).isIndexable();
}

bool isEphemeronByFlag(Oop object) {
  return hasFlag(object, kIsPersistentClean) && !isWeakByFlag(object);
}

// A weak object stays weak, and an ephemeron an ephemeron.
bool canTakeClassOf(Oop object, Oop model) {
  if (isPointers(object) ? !isPointers(model) : !isBytes(model)) return false;
  const ClassFormat format = classFormat(objectClass(model));
  // With an indexable class, the flag of an ephemeron would be read as that of a weak object.
  if (format.isIndexable() && isEphemeronByFlag(object)) return false;
  if (isBytes(object)) return true;
  // Slots beyond the named fields become indexed ones: an object of 5 slots can take a class with
  // 3 named fields, which leaves 2 indexed, but not a class with 6.
  if (format.isIndexable()) return format.namedFields() <= slotCountOf(object);
  // Without indexed slots there is nowhere for a surplus to go, so the sizes must be equal.
  return !isWeakByFlag(object) && byteSizeOf(object) == byteSizeOf(model);
}

bool canAdopt(ClassFormat format, Oop object) {
  if (isBytes(object)) return format.isByteIndexable();
  if (!isPointers(object) || !format.holdsOops()) return false;
  if (!format.isIndexable()) return format.namedFields() == slotCountOf(object);
  return format.namedFields() <= slotCountOf(object) && !isEphemeronByFlag(object);
}

bool setClass(Oop object, Oop classOop) {
  // An old object has to pass validateOldObj before its header is touched; if it does not, the
  // callers fail with Failure::general and the class stays as it was.
  if (!isNew(object) && !validateOldObj(object)) return false;
  // The class word is a reference like a field, so it needs the same store check before it is
  // overwritten.
  checkStore(object, classOop);
  headerOf(object).classOop = classOop;
  return true;
}

Oop changeClass(Oop receiver, Oop model) {
  if (isImmediate(receiver)) return fail(Failure::inappropriate, 1);
  if (!canTakeClassOf(receiver, model)) return fail(Failure::badArgument, 1);
  return setClass(receiver, objectClass(model)) ? receiver : fail(Failure::general, 1);
}

// The roles are the reverse of those in changeClass: the receiver is the class, and the argument
// is the object that changes. The answer is still the receiver.
Oop adoptInstance(Oop receiver, Oop object) {
  if (instantiableType(receiver) == ClassType::notAClass) return fail(Failure::inappropriate, 1);
  if (!canAdopt(classFormat(receiver), object)) return fail(Failure::badArgument, 1);
  return setClass(object, receiver) ? receiver : fail(Failure::general, 1);
}

// ---- Growing and shrinking the spaces ----

template <bool (*kGrow)(Word slots)>
Oop growMemory(Oop /*receiver*/, Oop bytes) {
  if (!isCount(bytes)) return fail(Failure::badArgument, 1);
  return answerServingRequests(booleanOop(kGrow(slotsFor(countOf(bytes)))));
}

// The table wants plain functions, so the space to grow is bound as a template argument and each
// instance keeps the signature of a primitive.
constexpr auto growOldSpaceMemory = growMemory<growOldSpace>;
constexpr auto growFixedSpaceMemory = growMemory<growFixedSpace>;

Oop shrinkOldSpaceMemory(Oop /*receiver*/, Oop bytes) {
  if (!isCount(bytes)) return fail(Failure::badArgument, 1);
  // Whole segments go, so this can be more than was asked for.
  const Word released = shrinkOldSpace(slotsFor(countOf(bytes))) * kWordBytes;
  // Answers the bytes released, where the growing primitives answer only whether they succeeded.
  return answerServingRequests(saturatedInteger(released));
}

}  // namespace

void initObjectPrims() {
  addCPrimitives({
      {75, objectHash},
      {109, notEquivalent},
      {110, equivalent},
      {111, objectClass},
      {175, mirrorHash},
      {209, mirrorNotEquivalent},
      {210, mirrorEquivalent},
      {211, mirrorClass},
      {323, growOldSpaceMemory},
      {329, shrinkOldSpaceMemory},
      {535, changeClass},
      {536, adoptInstance},
      {539, rehashObject},
      {1042, growFixedSpaceMemory},
      {1060, primHasHash},
      {1061, primGetHash},
      {1062, primSetHash},
  });
}
