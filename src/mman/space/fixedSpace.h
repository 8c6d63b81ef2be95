// Fixed space holds the bodies that C code may keep pointers to. They never move, and each is
// followed by two zero bytes, so that it reads as a terminated string of either width. The first
// segment lies behind large space; more come when the image asks, and none is ever given back.
#pragma once

#include "mman/space/blockTable.h"

// The record at the start of a segment.
struct FixedSpaceSeg {
  FixedSpaceSeg* next;  // in ascending address order
  FixedSpaceSeg* prev;
  BlockTable table;
};

constexpr Word kFixedSpaceSegSlots = sizeof(FixedSpaceSeg) / kWordBytes;
static_assert(kFixedSpaceSegSlots == 8, "the sizes of the spaces allow for eight words");

struct FixedSpaceSegList {
  FixedSpaceSeg* first;
  FixedSpaceSeg* last;
  FixedSpaceSeg* current;  // where the last allocation succeeded
};

inline FixedSpaceSegList fixedSpaceSegs;

inline BlockTable& fixedSpace() { return fixedSpaceSegs.current->table; }
inline Chain<FixedSpaceSeg> fixedSegments() { return {fixedSpaceSegs.first}; }

// Adds a segment of at least so many slots, its table included.
bool growFixedSpace(Word slots);

// The table of the segment in which a body lies, or null.
BlockTable* fixedSegmentFor(Address body);

// Hands a block to another header; Oop::none frees it. The old owner still points at the body.
void reRegisterFixedObj(Oop oldOwner, Oop newOwner);

// Compacts the tables; the bodies stay.
void compactFixedSpace();

// renewBlockOwners() for large space and every segment of fixed space.
void renewAllBlockOwners(Oop (*survivor)(Oop owner));

// ---- Measures, over all segments ----

inline Word numFixedSpaceSegs() { return fixedSegments().length(); }
Word occupiedFsDataSlots();
Word occupiedFtSlots();
