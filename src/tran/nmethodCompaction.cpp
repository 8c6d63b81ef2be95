// Making room for code: frees nMethods that no frame runs, least recently used first, and slides
// the rest together. Everything that points into a record is adjusted before any record moves;
// meanwhile each header holds the distance in place of its selector.
#include <cstring>

#include "stack/stackZone.h"
#include "tran/links.h"
#include "tran/methodCache.h"
#include "tran/methodCode.h"
#include "tran/nTables.h"
#include "tran/nmethodZone.h"
#include "tran/stubs.h"

namespace {

// Where the last compaction stopped freeing, so that all buckets take their turn.
Word nNextFree;
Word nNextFreeTable = allVToNTables.size() - 1;

// A primitive that is running without a frame may still fail into its method.
NMethod* methodOfRunningPrimitive() {
  if (!primitiveIsUncommitted()) return nullptr;
  return &nmethFromPrimReturn(currentStack->primitive.failAddr);
}

void markNMethods() {
  forEachNMethod([](NMethod& nMethod) {
    const Byte aged = (nMethod.flags & NMethod::kAgeMarks) >> 1;
    nMethod.flags = (nMethod.flags & ~NMethod::kAgeMarks) | aged;
  });
  enumerateFramesAndReturns([](Frame& frame, Address& /*resumeAddress*/) {
    frame.method()->flags |= NMethod::kLiveMark;
  });
  if (NMethod* nMethod = methodOfRunningPrimitive()) nMethod->flags |= NMethod::kLiveMark;
}

// Frees from the end of a chain, where the least recently used are. True once the goal is met.
bool freeFromChain(NMethod*& head, int& goal) {
  reverseChain(head);
  bool met = false;
  for (NMethod** link = &head; *link != nullptr && !met;) {
    NMethod& nMethod = **link;
    if (nMethod.has(NMethod::kLiveMark)) {
      link = &nMethod.link;
      continue;
    }
    *link = nMethod.link;
    goal -= static_cast<int>(nMethod.size());
    nMethodDealloc(nMethod);
    met = goal <= 0;
  }
  reverseChain(head);
  return met;
}

void freeNMethods(int goal) {
  for (Word visited = 0; visited < kMostBuckets * allVToNTables.size(); ++visited) {
    if (freeFromChain(allVToNTables[nNextFreeTable].bucketFor(nNextFree), goal)) return;
    if (nNextFreeTable == 0) {
      nNextFreeTable = allVToNTables.size();
      ++nNextFree;
    }
    --nNextFreeTable;
  }
}

// The selector waits in the first word of the code, which can be generated again.
Oop& parkedSelector(const NMethod& nMethod) { return *pointerAt<Oop>(nMethod.at(sizeof(NMethod))); }

void restoreSelectorFromNCode(NMethod& nMethod) {
  nMethod.selector = parkedSelector(nMethod);
  Emitter as(nMethod.at(nMethodCannotResumeEntry), nMethod.end());
  emitAbortEntry(as, nMethod.counts(), nMethod.has(NMethod::kHasPrimitive));
}

void planCompactNMethods() {
  Word offset = 0;
  forEachBlockInZone([&offset](NMethod& block) {
    if (block.isFree()) {
      offset -= block.size();
    } else {
      parkedSelector(block) = block.selector;
      block.moveOffset = offset;
    }
  });
}

NMethod* afterMove(NMethod& nMethod) {
  return nMethod.isFree() ? nullptr : pointerAt<NMethod>(nMethod.at(nMethod.moveOffset));
}

void fixFrameNMethod(Frame& frame, Address& resumeAddress) {
  resumeAddress += frame.method()->moveOffset;
  frame.method() = afterMove(*frame.method());
}

void fixMoveNMethods() {
  enumerateFramesAndReturns(fixFrameNMethod);
  if (const NMethod* nMethod = methodOfRunningPrimitive()) {
    currentStack->primitive.failAddr += nMethod->moveOffset;
  }
  for (MCacheEntry& entry : std::span(mCache, kMCacheEntries)) {
    if (entry.classOop != Oop::none) entry.nMethod = afterMove(*entry.nMethod);
    if (entry.nMethod == nullptr) entry.classOop = Oop::none;
  }
  nMethodSelectFromList(afterMove);
  forEachBucket([](NMethod*& head) {
    if (head != nullptr) head = afterMove(*head);
  });
  forEachNMethod([](NMethod& nMethod) {
    if (nMethod.link != nullptr) nMethod.link = afterMove(*nMethod.link);
    relocateLinks(nMethod);
  });
}

void moveNMethods() {
  Address next = nmZone.start;
  forEachNMethod([&next](NMethod& nMethod) {
    restoreSelectorFromNCode(nMethod);
    const Word size = nMethod.size();
    std::memmove(pointerAt<Byte>(next), &nMethod, size);
    next += size;
  });
  nmZone.bump = next;
  nmZone.holeStart = nmZone.start;
  nmZone.holeBytes = 0;
}

bool tryCompactNMethods() {
  const Word free = nmZone.holeBytes + nmZone.end - nmZone.bump;
  const Word wanted = std::max(nmZoneTotal / 3, nmAllocRequest + nmZoneTotal / 4);
  markNMethods();
  freeNMethods(static_cast<int>(wanted - std::min(wanted, free)));
  planCompactNMethods();
  fixMoveNMethods();
  moveNMethods();

  NMethod* trial = nMethodAlloc(nmAllocRequest);
  if (trial != nullptr) nMethodDealloc(*trial);
  return trial != nullptr;
}

}  // namespace

bool compactNMethods() {
  if (tryCompactNMethods()) return true;
  return tryCompactNMethods();
}

void compactAllNMethods() {
  nmAllocRequest = nmZoneTotal;
  tryCompactNMethods();
}
