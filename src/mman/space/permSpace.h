// Perm space holds the objects that ordinary collections neither mark, sweep nor move. It is one
// segment that never grows. Its objects always carry both marks, which stops a marker at them, and
// OldRt names those that refer to old space. Entries are never reused, and freed bodies only by a
// compaction that includes perm space.
#pragma once

#include "mman/space/segment.h"

inline SpaceSeg permSpace;
inline SpaceSegList permSpaceSegs;

inline Address permSpaceLowerBound;
inline Address permSpaceUpperBound;
inline bool permSpaceExists;
inline bool permSpaceAbsorbed;

void recyclePermObj(Oop object);
void recyclePermData(Address block, Word slots);

// Sets or clears both marks of every entry.
void markPermSpace(bool marked);

// Makes perm space empty, at this address.
void nilPermSpacePtrs(Address address);

// Between these two, perm space is the first segment of old space and is itself empty, which is how
// a snapshot to be promoted or demoted is written. The store check cannot tell perm objects from
// old ones meanwhile, so nothing may be stored or allocated. Neither does anything if there is no
// perm space.
void absorbPermSpace();
void restorePermSpace();

// Hands the free blocks of perm space to old space.
void absorbPermFreeList();
