// The zone that holds all translated code.
//
//   | method cache | nMethods and holes -> bump   ...   <- new-reference list | permanent |
//
// Records and free blocks tile the space up to the bump. The list names the nMethods that refer to
// new space. The permanent part holds stubs and the primitive table, and survives a flush.
#pragma once

#include <span>

#include "tran/nmethod.h"

struct NMethodZone {
  Address start;
  Address end;      // of the list; the permanent part starts here
  Address listLow;  // the newest entry of the list
  Address bump;
  Address holeStart;  // no free block lies below this
  Word holeBytes;
};

inline NMethodZone nmZone;
inline Word nmZoneTotal;
inline Word nmAllocRequest;  // the last one, which a compaction then makes room for

void initNMethodAlloc(Address zone, Word bytes);

// 0 when there is no room. May compact the zone.
Address nMethodPermAlloc(Word bytes);

// A record with its size and fresh flags, and nothing else set; null when there is no room.
NMethod* nMethodAlloc(Word bytes);

// Leaves the link and the selector readable until the next allocation.
void nMethodDealloc(NMethod& nMethod);

void nMethodShorten(NMethod& nMethod, Word bytes);

// Records and free blocks alike, in address order.
template <typename Visitor>
void forEachBlockInZone(Visitor visit) {
  for (Address next = nmZone.start; next < nmZone.bump;) {
    NMethod& block = *pointerAt<NMethod>(next);
    next = block.end();
    visit(block);
  }
}

template <typename Visitor>
void forEachNMethod(Visitor visit) {
  forEachBlockInZone([&](NMethod& block) {
    if (!block.isFree()) visit(block);
  });
}

// False when the list is full.
bool nMethodAddToList(NMethod& nMethod);

// Replaces each entry by what `select` answers for it; null drops the entry.
template <typename Selector>
void nMethodSelectFromList(Selector select) {
  auto** kept = pointerAt<NMethod*>(nmZone.end);
  for (NMethod** entry = kept; addressOf(entry) > nmZone.listLow;) {
    if (NMethod* nMethod = select(**--entry)) *--kept = nMethod;
  }
  nmZone.listLow = addressOf(kept);
}
