#include "mman/space/search.h"

#include <algorithm>
#include <cstring>

#include "mman/storeCheck.h"

namespace {

Oop searchSpaceSeg(const SpaceSeg& segment, Oop from, ObjectQuery query) {
  const Address first = std::max(bits(from), segment.otLow) + kHeaderBytes;
  for (Address at = first; at <= segment.otHigh; at += kHeaderBytes) {
    const Oop object = asOop(at);
    if (isLiveOldEntry(headerOf(object)) && query.accepts(object)) return object;
  }
  return Oop::none;
}

// Stores the matches but `excluded` while there is room, and answers how many there are.
Word gather(ObjectQuery query, std::span<Oop> room, Oop excluded) {
  Word count = 0;
  scanObjectMemory([&](Oop object) {
    if (object == excluded || !query.accepts(object)) return;
    if (count < room.size()) room[count] = object;
    ++count;
  });
  return count;
}

// The free part of a region, less what an object with so many named fields needs in front.
std::span<Oop> scratchIn(const NewSpaceRegion& region, Word namedFields) {
  const std::span<Oop> room{pointerAt<Oop>(region.top), (region.end - region.top) / kWordBytes};
  return room.subspan(std::min<Word>(room.size(), kHeaderSlots + 1 + namedFields));
}

}  // namespace

bool objIsInstanceOf(Oop classOop, Oop object) {
  return headerOf(object).classOop == classOop && isHeapObject(classOop);
}

bool oopInObj(Oop held, Oop object) {
  if (!isPointers(object)) return false;
  const auto slots = slotsOf(object);
  return std::ranges::find(slots, held) != slots.end();
}

bool objIsActive(Oop, Oop) { return true; }

Oop searchObjectMemory(Oop from, ObjectQuery query) {
  Oop found = searchSpaceSeg(permSpace, from, query);
  for (const SpaceSeg& segment : oldSegments()) {
    if (found != Oop::none) break;
    found = searchSpaceSeg(segment, from, query);
  }
  return found;
}

// One walk does when the matches fit into the free part of new space: the result is then allocated
// around them. Otherwise that walk has counted them, and a second one fills the result.
Oop collectAllSpecifiedObjects(ObjectQuery query, Oop resultClass) {
  const Word named = classFormat(resultClass).namedFields();
  const bool inEden = eden.end - eden.top >= pastSpace.end - pastSpace.top;
  const auto scratch = scratchIn(inEden ? eden : pastSpace, named);
  const Word count = gather(query, scratch, Oop::none);
  const Word bytes = (named + count) * kWordBytes;

  Oop result = Oop::none;
  if (!scratch.empty() && count <= scratch.size()) {
    result = (inEden ? allocInNewSpace : allocInPastSpace)(resultClass, bytes, kHasPtrs, kNoFill);
    std::memmove(bodyOf<Oop>(result) + named, scratch.data(), count * kWordBytes);
    std::fill_n(bodyOf<Oop>(result), named, nilOop());
    return result;
  }

  result = allocObject(resultClass, bytes, kHasPtrs, nilFill());
  if (result == Oop::none) return saturatedInteger(bytes);
  gather(query, indexedSlotsOf(result), result);
  checkStoreOfWholeObject(result);
  return result;
}
