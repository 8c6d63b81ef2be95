/*
 * Primitives that create objects or copy them shallowly, in new, perm or fixed space. Each checks
 * the receiver first, then calls an allocator, and turns Oop::none from it into a failure. The
 * templates hold the checks that several primitives share, with the allocator as their parameter.
 */
#include "mman/prims/objectPrims.h"
#include "mman/storeCheck.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

// The failure carries the number of bytes wanted as well as the reason.
Oop failForWantOf(Word bytes, int argumentCount) {
  return failWith(Failure::noMemory, saturatedInteger(bytes), argumentCount);
}

Oop allocPermInstance(Oop classOop, Word indexedSize) {
  const ClassFormat format = classFormat(classOop);
  const Word bytes = format.bodyBytes(indexedSize);
  // Pointer bodies are filled with nil, since their slots must hold valid oops from the start;
  // byte bodies are zeroed.
  return format.isByteIndexable() ? allocInPermSpace(classOop, bytes, kNoPtrs, kZeroFill)
                                  : allocInPermSpace(classOop, bytes, kHasPtrs, nilFill());
}

Oop allocFixedInstance(Oop classOop, Word bytes) {
  return allocInFixedSpace(classOop, bytes, kNoPtrs, kZeroFill);
}

template <Oop (*kAllocate)(Oop classOop, Word indexedSize)>
Oop newIndexable(Oop receiver, Oop size) {
  if (instantiableType(receiver) != ClassType::indexable) return fail(Failure::inappropriate, 1);
  const ClassFormat format = classFormat(receiver);
  // The size must have passed this check before intValue is applied to it and a body size is
  // worked out.
  if (!isSmallIntegerIn(size, 0, kMaxIndexedSize)) return fail(Failure::badArgument, 1);
  const Oop object = kAllocate(receiver, intValue(size));
  return object != Oop::none ? object : failForWantOf(format.bodyBytes(intValue(size)), 1);
}

template <Oop (*kCopy)(Oop object)>
Oop shallowCopy(Oop receiver) {
  // An immediate has no body to copy, so it is its own copy.
  if (isImmediate(receiver)) return receiver;
  const Oop copy = kCopy(receiver);
  return copy != Oop::none ? copy : failForWantOf(byteSizeOf(receiver), 0);
}

constexpr auto newWithArg = newIndexable<allocVSObj>;
constexpr auto permNewWithArg = newIndexable<allocPermInstance>;
constexpr auto objectShallowCopy = shallowCopy<createShallowCopyOf>;
constexpr auto permShallowCopy = shallowCopy<createPermShallowCopyOf>;

Oop newInstance(Oop receiver) {
  if (instantiableType(receiver) != ClassType::fixed) return fail(Failure::inappropriate, 0);
  return answerAllocated(allocFSObj(receiver), 0);
}

Oop permNew(Oop receiver) {
  if (instantiableType(receiver) != ClassType::fixed) return fail(Failure::inappropriate, 0);
  return answerAllocated(allocPermInstance(receiver, 0), 0);
}

Oop newInFixedSpaceWithArg(Oop receiver, Oop size) {
  // allocFixedInstance takes the indexed size as a number of bytes and marks the body as free of
  // pointers, which suits byte classes alone.
  if (!isByteClass(receiver)) return fail(Failure::inappropriate, 1);
  return newIndexable<allocFixedInstance>(receiver, size);
}

Oop objectDataIsFixed(Oop receiver) {
  if (isImmediate(receiver)) return fail(Failure::inappropriate, 0);
  return booleanOop(hasFixedBody(receiver));
}

}  // namespace

void initAllocationPrims() {
  // 71 and 460 share one routine, as do 321 and 322.
  addCPrimitives({
      {70, newInstance},
      {71, newWithArg},
      {460, newWithArg},
      {532, objectShallowCopy},
      {320, permNew},
      {321, permNewWithArg},
      {322, permNewWithArg},
      {408, permShallowCopy},
      {1040, newInFixedSpaceWithArg},
      {1041, objectDataIsFixed},
  });
}
