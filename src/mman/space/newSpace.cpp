/*
 * Claims room by raising the top of a region, and finds the next object from the words behind a
 * header. Eden is tried before past space. Whatever detaches a body or recycles an object must
 * leave a skip word or a filler, so that a walk still lands on the next header.
 */
#include "mman/space/newSpace.h"

#include "mman/space/bodies.h"
#include "stack/requests.h"

namespace {

constexpr Word kEndMarker = ~kTagMask;

Address claimIn(NewSpaceRegion& region, Word bytes) {
  // Comparing with the room left, instead of adding to top first, cannot overflow.
  if (bytes > region.end - region.top) return 0;
  region.top += bytes;
  return region.top - bytes;
}

Oop layOutAt(Address at, Oop classOop, Word bytes, Word flags, Fill fill) {
  return at != 0 ? fillBody(layOutNewObject(at, classOop, bytes, flags), fill) : Oop::none;
}

// A hybrid context points at its frame, but its own body does follow.
bool bodyFollows(Oop object) {
  return isHybridContext(object) ||
         (!hasBlockBody(object) && bodyStartOf(object) == bits(object) + kHeaderBytes);
}

}  // namespace

Address claimNewSpace(Word bytes) {
  const Address at = claimIn(eden, bytes);
  // Passing the limit raises the request, but the claim still succeeds while eden has room.
  if (at == 0 || eden.top > eden.limit) setRequest(Request::scavenge);
  return at != 0 ? at : claimIn(pastSpace, bytes);
}

Oop allocInNewSpace(Oop classOop, Word bytes, Word flags, Fill fill) {
  return layOutAt(claimNewSpace(kHeaderBytes + bodyFootprint(bytes)), classOop, bytes, flags, fill);
}

Oop allocInPastSpace(Oop classOop, Word bytes, Word flags, Fill fill) {
  const Address at = claimIn(pastSpace, kHeaderBytes + bodyFootprint(bytes));
  return layOutAt(at, classOop, bytes, flags, fill);
}

void markNewSpaceEnds() {
  for (const NewSpaceRegion* region : {&eden, &pastSpace, &futureSpace}) {
    *pointerAt<Word>(region->top) = kEndMarker;
  }
}

Oop getNextNewSpaceObj(Oop header) {
  const Address behind = bits(header) + kHeaderBytes;
  if (headerOf(header).classOop == Oop::none) {
    return asOop(behind + headerOf(header).flags * kWordBytes);
  }
  if (bodyFollows(header)) return asOop(behind + bodyFootprint(byteSizeOf(header)));
  // For the last header in a region this reads the word at top, hence the end marker.
  const Word word = *pointerAt<Word>(behind);
  return asOop(isSkipWord(word) ? behind + skippedBytes(word) : behind);
}

void abandonNewBody(Oop object) {
  const Word footprint = bodyFootprint(byteSizeOf(object));
  // An empty body has no word for the count; writing one would overwrite the next header.
  if (footprint != 0 && bodyFollows(object)) writeSkipWord(bodyStartOf(object), footprint);
}

void recycleNewOtEntry(Oop header, Word words) { headerOf(header) = {0, Oop::none, words}; }

void recycleNewObj(Oop object) {
  markNewSpaceEnds();
  // The extent must be measured while the header still describes its body.
  const Word bytesBehind = bits(getNextNewSpaceObj(object)) - bits(object) - kHeaderBytes;
  recycleBody(object);
  recycleNewOtEntry(object, bytesBehind / kWordBytes);
}
