#include "mman/space/bodies.h"

#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/newSpace.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/permSpace.h"

void recycleNonNewData(Address start, Word slots) {
  if (start >= oldPermSpaceBoundary) {
    recycleOldData(start, slots);
  } else {
    recyclePermData(start, slots);
  }
}

void recycleBody(Oop object) {
  if (hasLargeBody(object)) {
    reRegisterLargeObj(object, Oop::none);
  } else if (hasFixedBody(object)) {
    reRegisterFixedObj(object, Oop::none);
  } else if (!isNew(object) && hasInlineBody(object)) {
    recycleNonNewData(bodyStartOf(object), bodyFootprint(byteSizeOf(object)) / kWordBytes);
  }
}

void recycleObj(Oop object) {
  if (isNew(object)) {
    recycleNewObj(object);
  } else if (isPerm(object)) {
    recyclePermObj(object);
  } else {
    recycleBody(object);
    recycleOldOtEntry(object);
  }
}
