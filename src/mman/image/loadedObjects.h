// Reaching the objects of a file that may be damaged. Until loading is done, no address that came
// from the file is followed before one of these has checked it; what fails is a fatal report.
//
// Sizes are read by the rules of the image's own type, so these serve until it is converted.
#pragma once

#include "mman/image/sections.h"

[[noreturn]] void reportBadImage();

inline void requireSound(bool condition) {
  if (!condition) [[unlikely]]
    reportBadImage();
}

// These take any word.
inline bool isEntryOf(Extent table, Oop oop) {
  return table.holds(bits(oop)) && (bits(oop) - table.start) % kHeaderBytes == 0;
}

inline bool isLoadedEntry(Oop oop) {
  return isEntryOf(loaded.oldTables, oop) || isEntryOf(loaded.permTable, oop);
}

inline bool isLoadedHeader(Oop oop) {
  return isLoadedEntry(oop) || (bits(oop) % kWordBytes == 0 && loaded.past.holds(bits(oop)) &&
                                loaded.past.end() - bits(oop) >= kHeaderBytes);
}

inline bool isLoadedObject(Oop oop) {
  return isLoadedHeader(oop) && headerOf(oop).classOop != Oop::none;
}

inline bool hasSavedSizeWord(Oop object) {
  return sizeCodeOf(object) >= (imageLayout.isType7() ? kType7SizeWordCode : kSizeWordCode);
}

struct LoadedBody {
  const Extent* section;  // one of `loaded`; null for an empty body
  Extent room;            // from the size word on, padding included
  Word bytes;

  std::span<Word> words() const {
    return {pointerAt<Word>(room.end() - roundUpToWord(bytes)), slotsFor(bytes)};
  }
};

// The body of an object whose data pointer has been relocated. It must lie wholly in a section that
// suits the header.
inline LoadedBody loadedBodyOf(Oop object) {
  const Word code = sizeCodeOf(object);
  if (code == 0) return {};

  const Address body = headerOf(object).dataPtr;
  const Word sizeWordBytes = hasSavedSizeWord(object) ? kWordBytes : 0;
  const Address start = body - sizeWordBytes;
  const bool isType7 = imageLayout.isType7();
  const bool isBlock = isType7 ? loaded.largeData.holds(start) : code > kSizeWordCode;

  const Extent* section = &loaded.oldData;
  if (isBlock) {
    requireSound(!hasFlag(object, kHasPtrs) && (isType7 || code <= kOtherFixedSpaceCode));
    section = isType7 || code == kLargeSpaceCode ? &loaded.largeData : &loaded.fixedData;
  } else if (loaded.past.holds(bits(object))) {
    section = &loaded.past;
  } else if (loaded.permTable.holds(bits(object)) && loaded.permData.holds(start)) {
    section = &loaded.permData;
  }

  requireSound(start % kWordBytes == 0 && section->holds(start));
  const Word bytes = sizeWordBytes != 0 ? sizeWordOf(body) : code;
  requireSound(bytes <= section->end() - body);
  requireSound(isBlock || sizeWordBytes == 0 || needsSizeWord(bytes));
  return {section, {start, sizeWordBytes + roundUpToWord(bytes)}, bytes};
}

// The header after this one in past space, or the end of the section.
Oop nextLoadedPastHeader(Oop header);

// Visits the objects of perm, old and past space. The visitor may give its object another body.
template <typename Visit>
void forEachLoadedObject(Visit visit) {
  for (const Extent table : {loaded.permTable, loaded.oldTables}) {
    for (const OtEntry& entry : recordsIn<OtEntry>(table)) {
      if (entry.classOop != Oop::none) visit(oopOf(entry));
    }
  }
  for (Oop at = asOop(loaded.past.start); bits(at) < loaded.past.end();) {
    const Oop next = nextLoadedPastHeader(at);
    if (headerOf(at).classOop != Oop::none) visit(at);
    at = next;
  }
}

// A fixed slot of the loaded registry, or Oop::none if the image leaves it out or has nil in it.
Oop loadedRegistrySlot(Slot slot);

// Whether the object is Rt or a segment of OldRt: a byte object that holds oops.
bool isRememberedTable(Oop object);
