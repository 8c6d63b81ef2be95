#include "mman/space/remembered.h"

#include <algorithm>

#include "mman/registrySlots.h"
#include "mman/space/bodies.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/permSpace.h"

namespace {

// Rt grows by at least this many entries, and keeps this many free when it shrinks.
constexpr Word kRtIncrement = 5000;

}  // namespace

void initRt() {
  rtOop = registry(Slot::rt);
  const auto words = wordsOf(rtOop);
  rtCount = std::ranges::find(words, 0) - words.begin();
}

// Each step leaves the old body behind. In equal steps, one scavenge of a big eden could use up the
// whole reserve that way, so a big table doubles.
bool growRt() {
  const Word wanted = rtCapacity() > 2 * kRtIncrement ? rtCapacity() : kRtIncrement;
  return growOldObject(rtOop, wanted, 1) != 0;
}

void compactRt() {
  for (Word index = rtCount; index-- > 0;) {
    if (!hasFlag(rtEntries()[index], kIsMarked)) removeRtEntry(index);
  }
}

void shrinkRt() {
  const Word unused = rtCapacity() - rtCount;
  if (unused > kRtIncrement) shrinkOldObject(rtOop, unused - kRtIncrement, 1);
}

void canonicalizeRt() {
  reserveRtEntry();  // a full table has no word to end it; without room, the end of its body must
                     // do
  std::ranges::fill(wordsOf(rtOop).subspan(rtCount), 0);
}

bool objReallyInRt(Oop object) {
  const auto entries = rtEntries();
  return std::ranges::find(entries, object) != entries.end();
}

void initOldRt(Oop handle) {
  oldRtOop = handle;
  settleOopStack(oldRtOop);
  filterOldRt(isPerm);
}

bool createOldRt() {
  oldRtOop = createOopStack();
  if (oldRtOop == Oop::none) return false;
  for (OtEntry& entry : permSpace.entries()) entry.flags &= ~kIsInOldRt;
  if (rememberPermReferences()) return true;
  releaseOopStack(oldRtOop);
  return false;
}

bool rememberPermReferences() {
  return std::ranges::all_of(permSpace.entries(), [](const OtEntry& entry) {
    return !objPointsToOldSpace(oopOf(entry)) || registerInOldRt(oopOf(entry));
  });
}

bool registerInOldRt(Oop object) {
  assert(isPerm(object));
  if (hasFlag(object, kIsInOldRt)) return true;
  if (!pushOopStack(oldRtOop, object)) return false;
  setFlag(object, kIsInOldRt);
  return true;
}

void cacheOldRtOop() {
  // The store may enter the registry itself in the table, and so change the handle.
  do {
    registerSysOop(oldRtOop, Slot::oldRt);
  } while (registry(Slot::oldRt) != oldRtOop);
}

void compactOldRt() {
  filterOldRt([](Oop entry) { return hasFlag(entry, kIsMarked); });
}

void shrinkOldRt() { shrinkOopStack(oldRtOop); }

void emptyOldRt() {
  filterOldRt([](Oop) { return false; });
  shrinkOldRt();
}

bool objReallyInOldRt(Oop object) {
  bool found = false;
  enumOopStack(oldRtOop, [&](Oop entry) { found = found || entry == object; });
  return found;
}

bool objPointsToOldSpace(Oop object) {
  return refersToOldSpace(headerOf(object).classOop) || hasBodyInOldData(object) ||
         hasBlockBody(object) ||
         (isPointers(object) && std::ranges::any_of(slotsOf(object), refersToOldSpace));
}
