#include "mman/allocation.h"

#include <algorithm>
#include <cstring>

#include "mman/space/largeSpace.h"
#include "mman/storeCheck.h"

namespace {

using Allocator = Oop (*)(Oop classOop, Word bytes, Word flags, Fill fill);

Oop allocOutsideReserve(Oop classOop, Word bytes, Word flags, Fill fill) {
  return allocInOldSpace(classOop, bytes, flags, fill, Reserve::respect);
}

template <Allocator... kSpaces>
Oop allocInFirstOf(Oop classOop, Word bytes, Word flags, Fill fill) {
  Oop object = Oop::none;
  (((object = kSpaces(classOop, bytes, flags, fill)) != Oop::none) || ...);
  return object;
}

Oop copyWith(Allocator allocate, Oop object) {
  if (isHybridContext(object)) return Oop::none;
  const OtEntry& header = headerOf(object);
  const Oop copy = allocate(header.classOop, byteSizeOf(object), header.flags & kHasPtrs, kNoFill);
  if (copy == Oop::none) return copy;
  std::ranges::copy(wordsOf(object), wordsOf(copy).begin());
  checkStoreOfWholeObject(copy);
  return copy;
}

}  // namespace

Oop allocSmallObj(Oop classOop, Word bytes, Word flags, Fill fill) {
  return allocInFirstOf<allocInNewSpace, allocInLargeSpace, allocOutsideReserve>(classOop, bytes,
                                                                                 flags, fill);
}

Oop allocLargePointerObj(Oop classOop, Word bytes, Word flags, Fill fill) {
  return allocInFirstOf<allocInNewSpace, allocOutsideReserve>(classOop, bytes, flags, fill);
}

Oop allocLargeByteObj(Oop classOop, Word bytes, Word flags, Fill fill) {
  return allocInFirstOf<allocInLargeSpace, allocInNewSpace, allocOutsideReserve>(classOop, bytes,
                                                                                 flags, fill);
}

Oop allocFSObj(Oop classOop) {
  return allocObject(classOop, classFormat(classOop).bodyBytes(0), kHasPtrs, nilFill());
}

Oop allocVSObj(Oop classOop, Word indexedSize) {
  if (indexedSize > kMaxIndexedSize) return Oop::none;
  const ClassFormat format = classFormat(classOop);
  const Word bytes = format.bodyBytes(indexedSize);
  if (format.isByteIndexable()) {
    return (bytes > kLargeObjectThreshold ? allocLargeByteObj : allocObject)(classOop, bytes,
                                                                             kNoPtrs, kZeroFill);
  }
  return (bytes > kLargeObjectThreshold ? allocLargePointerObj : allocObject)(classOop, bytes,
                                                                              kHasPtrs, nilFill());
}

Oop newByteObject(Oop classOop, const void* contents, Word bytes) {
  if (!classFormat(classOop).isByteIndexable()) return Oop::none;
  const Oop object = allocVSObj(classOop, bytes);
  if (object != Oop::none && bytes != 0) std::memcpy(bodyOf<Byte>(object), contents, bytes);
  return object;
}

Oop newArrayOf(std::initializer_list<Oop> elements) {
  if (std::ranges::find(elements, Oop::none) != elements.end()) return Oop::none;
  const Oop array = allocVSObj(registry(Slot::arrayClass), elements.size());
  if (array == Oop::none) return array;
  Word index = 0;
  for (const Oop element : elements) storeSlot(array, index++, element);
  return array;
}

Oop createShallowCopyOf(Oop object) { return copyWith(allocObject, object); }

Oop createPermShallowCopyOf(Oop object) { return copyWith(allocInPermSpace, object); }

Oop cloneErrorWith(Oop error, Oop detail) {
  if (!hasSlots(error, 1) || detail == Oop::none) return error;
  const Oop copy = createShallowCopyOf(error);
  if (copy == Oop::none) return error;
  storeSlot(copy, 0, detail);
  return copy;
}
