// Stacks of oops that live in old space, for OldRt and the incremental marker's work lists. A stack
// is a ring of ByteArrays, named by a handle that holds the segment with the newest entry:
//
//   ... -> full -> full -> handle -> spare -> spare -> ...   and round to the first full one
//
// The segments are byte objects, so their entries keep nothing alive, and no marker finds the rest
// of a ring by itself.
#pragma once

#include <array>

#include "base/object.h"

// The body of a segment. Image files store it.
struct OopStackSeg {
  static constexpr Word kCapacity = 1000;

  Word count;
  Oop next;
  Oop previous;
  std::array<Oop, kCapacity> entries;
};

static_assert(sizeof(OopStackSeg) == 4012);

inline OopStackSeg& oopStackSeg(Oop segment) { return *bodyOf<OopStackSeg>(segment); }

// Oop::none when there is no room.
Oop createOopStack();

// Frees every segment and clears the handle, which may be none already.
void releaseOopStack(Oop& handle);

// Makes room for one more entry when the current segment is full.
bool pushOopStackCallout(Oop& handle);

inline bool pushOopStack(Oop& handle, Oop entry) {
  if (oopStackSeg(handle).count == OopStackSeg::kCapacity && !pushOopStackCallout(handle)) {
    return false;
  }
  OopStackSeg& segment = oopStackSeg(handle);
  segment.entries[segment.count++] = entry;
  return true;
}

inline bool isEmptyOopStack(Oop handle) { return oopStackSeg(handle).count == 0; }

// Steps back from an empty segment, if there are entries before it.
inline void settleOopStack(Oop& handle) {
  const OopStackSeg& segment = oopStackSeg(handle);
  if (segment.count == 0 && !isEmptyOopStack(segment.previous)) handle = segment.previous;
}

inline Oop popOopStack(Oop& handle) {
  assert(!isEmptyOopStack(handle));
  OopStackSeg& segment = oopStackSeg(handle);
  const Oop entry = segment.entries[--segment.count];
  settleOopStack(handle);
  return entry;
}

// The segment that holds the oldest entries.
Oop oopStackFirstSegOop(Oop handle);

// The visitor may change the links of the segment that it is given.
template <typename Visit>
void forEachOopStackSeg(Oop handle, Visit visit) {
  Oop segment = handle;
  do {
    const Oop next = oopStackSeg(segment).next;
    visit(segment);
    segment = next;
  } while (segment != handle);
}

// Offers the entries from `index` on, oldest first, to `keep`, for as long as `goOn` agrees. The
// newest entry takes the place of one that is not kept. Answers whether the end was reached, and
// leaves `index` where a later call resumes. Both functions may push.
template <typename Keep, typename GoOn>
bool incEnumOopStack(Oop& handle, Word& index, Keep keep, GoOn goOn) {
  Oop segment = oopStackFirstSegOop(handle);
  Word position = index;
  for (;;) {
    while (position >= OopStackSeg::kCapacity && segment != handle) {
      segment = oopStackSeg(segment).next;
      position -= OopStackSeg::kCapacity;
    }
    if (position >= oopStackSeg(segment).count) return true;
    if (!goOn()) return false;
    if (keep(oopStackSeg(segment).entries[position])) {
      ++position;
      ++index;
    } else {
      const Oop newest = popOopStack(handle);
      oopStackSeg(segment).entries[position] = newest;
    }
  }
}

template <typename Keep>
void filterOopStack(Oop& handle, Keep keep) {
  Word index = 0;
  incEnumOopStack(handle, index, keep, [] { return true; });
}

template <typename Visit>
void enumOopStack(Oop handle, Visit visit) {
  filterOopStack(handle, [&](Oop entry) {
    visit(entry);
    return true;
  });
}

// Frees the spare segments.
void shrinkOopStack(Oop handle);

void markOopStack(Oop handle);

// Replaces the handle, the links and the entries by what `moved` answers for them.
void sweepOopStack(Oop& handle, Oop (*moved)(Oop));

Word totalEntriesInOopStack(Oop handle);
Word liveEntriesInOopStack(Oop handle);
