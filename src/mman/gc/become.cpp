#include "mman/gc/become.h"

#include <algorithm>

#include "mman/gc/mmFinal.h"
#include "mman/gc/mmGarbage.h"
#include "mman/gc/mmScavenge.h"
#include "mman/registrySlots.h"
#include "mman/space/bodies.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/newSpace.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/remembered.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

// A context may have a frame, now or later, that knows where its body is.
bool canBecome(Oop oop) {
  return isHeapObject(oop) && !isHybridContext(oop) &&
         !isInstanceOf(oop, Slot::methodContextClass) &&
         !isInstanceOf(oop, Slot::blockContextClass);
}

// Stands in for the store check of all that `header` is about to take over from `source`.
bool prepareToReceive(Oop header, Oop source) {
  if (isNew(header)) return true;
  const bool mayReferToNewSpace = isNew(source) || hasFlag(source, kInRt);
  return validateOldObj(header) && (!mayReferToNewSpace || registerInRt(header));
}

// Whether `header` can take the body of `source` where it lies. A body in new space never can
// change hands, because a walk finds its length through the header in front of it.
bool bodySuits(Oop source, Oop header) {
  if (!hasInlineBody(source)) return true;
  if (isNew(source) || isNew(header)) return false;
  return hasBodyInOldData(source) || isPerm(header);
}

Oop allocateBodyFor(Oop header, Oop source) {
  const Oop carrierClass = registry(Slot::byteArrayClass);
  const Word bytes = byteSizeOf(source);
  if (!isNew(header))
    return allocInOldSpace(carrierClass, bytes, kNoPtrs, kNoFill, Reserve::respect);
  if (!isNew(source) && !isPointers(source) && bytes > kLargeObjectThreshold) {
    const Oop large = allocInLargeSpace(carrierClass, bytes, kNoPtrs, kNoFill);
    if (large != Oop::none) return large;
  }
  return allocInNewSpace(carrierClass, bytes, kNoPtrs, kNoFill);
}

// The object whose body `header` is to take: the source itself, a copy, or none for want of room.
Oop carrierFor(Oop header, Oop source) {
  if (bodySuits(source, header)) return source;
  const Oop copy = allocateBodyFor(header, source);
  if (copy != Oop::none) std::ranges::copy(wordsOf(source), bodyOf<Word>(copy));
  return copy;
}

// All that a header takes over, read before either header changes.
struct Identity {
  Oop classOop;
  Word pointersFlag;
  Word sizeCode;
  Address dataPtr;
  BlockTableEntry* block;
};

BlockTableEntry* blockOf(Oop object) {
  if (!hasBlockBody(object)) return nullptr;
  return blockOwnedBy(
      hasLargeBody(object) ? largeSpace : *fixedSegmentFor(headerOf(object).dataPtr), object);
}

Identity identityOf(Oop source, Oop carrier) {
  const Word sizeCode = sizeCodeOf(carrier);
  return {headerOf(source).classOop, headerOf(source).flags & kHasPtrs, sizeCode,
          sizeCode != 0 ? headerOf(carrier).dataPtr : 0, blockOf(carrier)};
}

// Of a source that was copied, frees the body; of the copy, the header.
void discardLeftovers(Oop source, Oop carrier) {
  if (carrier == source) return;
  if (isNew(source)) {
    abandonNewBody(source);
  } else {
    recycleBody(source);
  }
  if (isNew(carrier)) {
    const Word bytesBehind = hasBlockBody(carrier) ? 0 : bodyFootprint(byteSizeOf(carrier));
    recycleNewOtEntry(carrier, bytesBehind / kWordBytes);
  } else {
    recycleOldOtEntry(carrier);
  }
}

void assume(Oop object, const Identity& identity) {
  OtEntry& header = headerOf(object);
  const Word flags = (header.flags & ~kHasPtrs) | identity.pointersFlag;
  header = {identity.dataPtr, identity.classOop, withSizeCode(flags, identity.sizeCode)};
  if (identity.block != nullptr) identity.block->owner = object;
}

bool becomeDispatch(Oop first, Oop second) {
  if (first == second) return true;
  if (!prepareToReceive(first, second) || !prepareToReceive(second, first)) return false;
  const Oop forFirst = carrierFor(first, second);
  if (forFirst == Oop::none) return false;
  const Oop forSecond = carrierFor(second, first);
  if (forSecond == Oop::none) {
    if (forFirst != second) recycleObj(forFirst);
    return false;
  }

  const Identity firstIdentity = identityOf(second, forFirst);
  const Identity secondIdentity = identityOf(first, forSecond);
  discardLeftovers(second, forFirst);
  discardLeftovers(first, forSecond);
  assume(first, firstIdentity);
  assume(second, secondIdentity);
  return true;
}

Oop become(Oop receiver, Oop argument) {
  if (!canBecome(receiver)) return fail(Failure::badReceiver, 1);
  if (!canBecome(argument)) return fail(Failure::badArgument, 1);
  if (tryBecome(receiver, argument)) return argument;

  // Once both are old, no body needs a copy in new space.
  commitPrimitive(argument);
  const Word bytes = byteSizeOf(receiver) + byteSizeOf(argument);
  registerSysOop(receiver, temp1RegisteredOopX);
  registerSysOop(argument, temp2RegisteredOopX);
  const bool scavenged = scavengeTenuringTheseObjs(receiver, argument);
  receiver = takeParkedOop(temp1RegisteredOopX);
  argument = takeParkedOop(temp2RegisteredOopX);
  if (scavenged && tryBecome(receiver, argument)) return commitPrimitiveAndHandleRequests(argument);
  return failWith(Failure::noMemory, saturatedInteger(bytes), 1);
}

}  // namespace

bool tryBecome(Oop first, Oop second) {
  if (!canBecome(first) || !canBecome(second) || !becomeDispatch(first, second)) return false;
  signalFinalizationIfRequired();
  return true;
}

void initBecomePrims() { addCPrimitives({{72, become}}); }
