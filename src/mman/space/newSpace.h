// New space below the inline allocation: what happens past eden's limit, and walking its objects.
//
// Objects lie one after another, and a walk steps over three kinds of thing:
//
//   | header | body ... |          an object; a size word comes first from 2016 bytes on
//   | 0, 0, n | n words |          a filler, which may hold the body of some other header
//   | header | skip ... |          a header whose body is elsewhere. If a body once lay behind it,
//                                  that body's first word counts its words, tagged as an integer
//
// Nothing else behind a header has a tag, because the next header starts with an aligned address.
#pragma once

#include <initializer_list>

#include "mman/allocation.h"

// The slots that are left in eden when a scavenge is first asked for, unless the image says more.
constexpr Word kScavengeWarningThreshold = 2048;

// Each region is followed by a word of its own, which takes the end marker when it is full.
constexpr Word kRegionGapBytes = kWordBytes;

// Room in eden, asking for a scavenge when it passes the limit, or else in past space; 0 if none.
Address claimNewSpace(Word bytes);

Oop allocInPastSpace(Oop classOop, Word bytes, Word flags, Fill fill);

// Puts an untagged word at the top of each region, so that a last header without a body is not
// followed by something that reads as a skip word. A walk calls it first.
void markNewSpaceEnds();

Oop getNextNewSpaceObj(Oop header);

// Visits the objects of eden and then of past space. The visitor may recycle its object.
template <typename Visit>
void forEachNewObject(Visit visit) {
  markNewSpaceEnds();
  for (const NewSpaceRegion* region : {&eden, &pastSpace}) {
    for (Oop at = asOop(region->start); bits(at) < region->top; at = getNextNewSpaceObj(at)) {
      if (headerOf(at).classOop != Oop::none) visit(at);
    }
  }
}

// Call before pointing a new header at another body: lets a walk skip the body that it has now.
void abandonNewBody(Oop object);

// Turns a header, and the words behind it, into a filler.
void recycleNewOtEntry(Oop header, Word words);

// Turns a dead object into a filler and releases its block in large or fixed space.
void recycleNewObj(Oop object);
