// Where a body lies, and giving it back to that space.
//
// A body must suit its header. A new header has its body in new space; an old header in old data; a
// perm header in perm data or, as long as it is in OldRt, in old data. Any header may instead own a
// block of large or fixed space. An empty body lies nowhere, whatever its data pointer says.
#pragma once

#include "base/object.h"
#include "base/spaces.h"

// For a class word or a fill word, which need not be an oop at all.
inline bool isInNewSpace(Word word) {
  return word >= newSpaceLowerBound && refersToNewSpace(asOop(word));
}

// Whether the body is a block of large or fixed space.
inline bool hasBlockBody(Oop object) { return sizeCodeOf(object) > kSizeWordCode; }

// Whether the body takes room in new space, old data or perm data.
inline bool hasInlineBody(Oop object) { return sizeCodeOf(object) != 0 && !hasBlockBody(object); }

inline bool hasBodyInOldData(Oop object) {
  return hasInlineBody(object) && headerOf(object).dataPtr >= oldPermSpaceBoundary;
}

// The first word that a body takes: its size word, if it has one.
inline Address bodyStartOf(Oop object) {
  return headerOf(object).dataPtr - (sizeCodeOf(object) > kMaxInlineBytes ? kWordBytes : 0);
}

// Points a header at a body of `bytes` that takes the room from `start` on.
inline void setInlineBody(Oop object, Address start, Word bytes) {
  OtEntry& header = headerOf(object);
  header.flags = withSizeCode(header.flags, sizeCodeFor(bytes));
  header.dataPtr = bytes != 0 ? start : 0;
  if (needsSizeWord(bytes)) {
    header.dataPtr += kWordBytes;
    sizeWordOf(header.dataPtr) = bytes;
  }
}

// A walk over new space, or over old data during a compaction, steps over an unused stretch by its
// first word: its length in words, tagged as an integer.
inline void writeSkipWord(Address at, Word bytes) {
  *pointerAt<Word>(at) = bytes | kSmallIntegerTag;
}
constexpr bool isSkipWord(Word word) { return (word & kTagMask) != 0; }
constexpr Word skippedBytes(Word skipWord) { return skipWord & ~kTagMask; }

// Frees a stretch of old or perm data.
void recycleNonNewData(Address start, Word slots);

// Frees the body of an object and leaves its header alone. Room in new space waits for the next
// scavenge.
void recycleBody(Oop object);

// Frees an object that nothing refers to.
void recycleObj(Oop object);
