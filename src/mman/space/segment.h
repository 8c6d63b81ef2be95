// The records that old space and perm space share. In a segment, bodies grow up from the bottom and
// the object table grows down from the top:
//
//   | SpaceSeg | bodies and free blocks ... |   gap   | entry | entry | entry |
//              ^ dataStart                  ^ dataTop ^ otLow + 12    ^ otHigh
//
// Bodies and free blocks tile the data area exactly; compaction relies on that.
#pragma once

#include <span>

#include "base/object.h"

struct SpaceSeg {
  SpaceSeg* next;  // in ascending address order
  SpaceSeg* prev;
  Address dataStart;
  Address dataTop;
  Address otLow;      // the entry to hand out next
  Address otHigh;     // the highest entry
  Address newOtLow;   // during a compaction: what otLow will be
  Address dataLimit;  // during a compaction: where moved bodies must end
  Word mapped;        // whether the memory can be given back

  Address lowestEntry() const { return otLow + kHeaderBytes; }
  Address end() const { return otHigh + kHeaderBytes; }
  Word capacityBytes() const { return end() - dataStart; }
  Word dataBytes() const { return dataTop - dataStart; }
  Word entryCount() const { return (otHigh - otLow) / kHeaderBytes; }
  Word gapSlots() const { return (lowestEntry() - dataTop) / kWordBytes; }

  // From the lowest upwards, free entries included.
  std::span<OtEntry> entries() const { return {pointerAt<OtEntry>(lowestEntry()), entryCount()}; }

  bool holds(Address address) const { return address >= dataStart && address <= otHigh; }
  bool tableHolds(Address address) const { return address > otLow && address <= otHigh; }

  // The caller has seen that the gap is large enough.
  Oop takeEntry() {
    otLow -= kHeaderBytes;
    return asOop(lowestEntry());
  }
  Address takeData(Word slots) {
    dataTop += slots * kWordBytes;
    return dataTop - slots * kWordBytes;
  }
};

constexpr Word kSpaceSegSlots = sizeof(SpaceSeg) / kWordBytes;
static_assert(kSpaceSegSlots == 9, "the sizes of the spaces allow for nine words");

// A block of one slot has no room for its size, and says so in its link. Image files store these.
struct FreeBlock {
  static constexpr Word kSingleSlot = 1;

  Word link;
  Word size;

  Address next() const { return link & ~kSingleSlot; }
  Word slots() const { return (link & kSingleSlot) != 0 ? 1 : size; }

  void setNext(Address block) { link = block | (link & kSingleSlot); }
  void set(Address nextBlock, Word slotCount) {
    link = slotCount == 1 ? nextBlock | kSingleSlot : nextBlock;
    if (slotCount != 1) size = slotCount;
  }
};

inline FreeBlock& freeBlockAt(Address address) { return *pointerAt<FreeBlock>(address); }

// The segments of a space and its free lists. Perm space uses only freeDataHead.
struct SpaceSegList {
  SpaceSeg* first;
  SpaceSeg* last;
  SpaceSeg* current;   // new bodies and entries come from its gap
  Address freeOtHead;  // linked through dataPtr
  Word freeOtCount;
  Address freeDataHead;
  Address rover;  // the block after which the next search starts, or headCell()
  Word freeBlocks;
  Word freeSlots;

  // The head, read as a block that links to the first one.
  Address headCell() const { return addressOf(&freeDataHead); }

  void pushFreeBlock(Address block, Word slots) {
    freeBlockAt(block).set(freeDataHead, slots);
    freeDataHead = block;
  }
};
