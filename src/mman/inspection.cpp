/*
 * Compares addresses with the bounds of the spaces. couldBeObject reads nothing through the word
 * it gets, while hasPlausibleBody reads the header and so needs a word already known to point to
 * one.
 */
#include "mman/inspection.h"

#include "base/object.h"
#include "base/spaces.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/mmOldSpace.h"

namespace {

bool addressInNewSpace(Address address) {
  return eden.holds(address) || pastSpace.holds(address) || futureSpace.holds(address);
}

}  // namespace

bool couldBeObject(Oop oop) {
  const Address address = bits(oop);
  return address % kWordBytes == 0 && (addressInNewSpace(address) || addressInAnyOt(address));
}

bool hasPlausibleBody(Oop object) {
  const Address body = headerOf(object).dataPtr;
  return addressInNewSpace(body) || addressInAnySegment(body) ||
         (body >= largeSpaceBaseSlot && body < oldLargeSpaceBoundary) ||
         fixedSegmentFor(body) != nullptr;
}
