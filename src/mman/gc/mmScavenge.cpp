#include "mman/gc/mmScavenge.h"

#include <algorithm>
#include <utility>

#include "base/report.h"
#include "mman/gc/mmFinal.h"
#include "mman/gc/mmGarbage.h"
#include "mman/gc/notify.h"
#include "mman/space/bodies.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/remembered.h"
#include "mman/space/search.h"
#include "stack/requests.h"
#include "stack/stackRoots.h"
#include "tran/codeRoots.h"

namespace {

constexpr Word kScavengesPerStabilization = 8;

// Which objects a scavenge tenures beside the old ones.
struct TenureRule {
  ObjectQuery query{};
  Oop other = Oop::none;

  bool exists() const { return query.test != nullptr; }
  bool selects(Oop object) const { return object == other || query.accepts(object); }
};

enum class WeakSlots { honoured, strong };

// ---- The state of the scavenge under way ----

TenureRule additionalTenureCriterion;
Address tenureAge;     // survivors below it are old enough to tenure
Address plainFloor;    // no object at or above it is tenured while future space has room
Word lsSlotsToTenure;  // counts down
bool markTenured;      // what is being reached hangs off an object that is marked already
bool noWeakPtrs;
bool delayingEphemerons;
Oop oldWeakArrayClassOop;
Oop newWeakArrayClassOop;

// Weak objects and held-back ephemerons in future space. The lists name the forwarded headers, and
// are linked through their class words.
Oop headOfWeakPtrList;
Oop headOfEphemeronList;

Address futureScan;

// Rt is in three parts: weak objects and held-back ephemerons, other entries that have been
// scanned, and those that have not.
Word rtFront;
Word rtScanned;

[[noreturn]] void outOfMemory(SourceLocation where = SourceLocation::current()) {
  reportFatal(nullptr, kInMemoryManager | kError | kOutOfMemory, where);
}

// ---- Copying ----

bool isForwarded(Oop object) { return hasFlag(object, kIsForwarded); }
Oop forwardingOf(Oop object) { return asOop(headerOf(object).dataPtr); }

// Takes any oop.
bool inFromSpace(Oop oop) {
  return refersToNewSpace(oop) && bits(oop) - futureSpace.start >= futureSpace.capacityBytes();
}

bool isUnreached(Oop oop) { return inFromSpace(oop) && !isForwarded(oop); }

// Where an object is now, without copying it.
Oop presentOop(Oop oop) { return inFromSpace(oop) && isForwarded(oop) ? forwardingOf(oop) : oop; }

bool mayBeWeak(const OtEntry& header) {
  return (header.flags & kIsPersistentClean) != 0 || header.classOop == oldWeakArrayClassOop ||
         header.classOop == newWeakArrayClassOop;
}

Strength strengthInScavenge(Oop object) {
  if (!mayBeWeak(headerOf(object)) || noWeakPtrs) return Strength::strong;
  const Strength strength =
      strengthOf(object, presentOop(headerOf(object).classOop), newWeakArrayClassOop);
  return strength == Strength::ephemeron && !delayingEphemerons ? Strength::strong : strength;
}

// Most bodies are a few words, for which a call of memcpy costs more than the copy.
[[gnu::always_inline]] inline void copyWords(Address from, Address to, Word slots) {
  const Word* const source = pointerAt<Word>(from);
  Word* const destination = pointerAt<Word>(to);
  for (Word index = 0; index < slots; ++index) destination[index] = source[index];
}

// Room for a header and a body, or none.
Oop claimFutureSpace(Word footprint) {
  const Address at = futureSpace.top;
  if (kHeaderBytes + footprint > futureSpace.end - at) return Oop::none;
  futureSpace.top = at + kHeaderBytes + footprint;
  return asOop(at);
}

Word inlineFootprintOf(Oop object) {
  return hasBlockBody(object) ? 0 : bodyFootprint(byteSizeOf(object));
}

Oop copyToFutureSpace(Oop object) {
  const Word footprint = inlineFootprintOf(object);
  const Oop copy = claimFutureSpace(footprint);
  if (copy == Oop::none) return Oop::none;
  headerOf(copy) = headerOf(object);
  if (!hasBlockBody(object)) {
    // Even an empty body follows its header, because a loader may move the pointer with past space.
    const Address start = bits(copy) + kHeaderBytes;
    copyWords(bodyStartOf(object), start, footprint / kWordBytes);
    headerOf(copy).dataPtr = start + (headerOf(object).dataPtr - bodyStartOf(object));
  }

  const Strength strength = strengthInScavenge(copy);
  if (strength != Strength::strong) {
    Oop& list = strength == Strength::weak ? headOfWeakPtrList : headOfEphemeronList;
    headerOf(object).classOop = std::exchange(list, object);
  }
  return copy;
}

bool hasNewReferents(Oop object) {
  return refersToNewSpace(headerOf(object).classOop) ||
         (hasFlag(object, kHasPtrs) && std::ranges::any_of(slotsOf(object), refersToNewSpace));
}

// A copy that refers to new space is remembered, which also has it scanned.
Oop tenureObject(Oop object) {
  const OtEntry& header = headerOf(object);
  const bool mustRemember = hasNewReferents(object);
  if (mustRemember && !reserveRtEntry()) return Oop::none;

  const Word bytes = hasBlockBody(object) ? 0 : byteSizeOf(object);
  const Oop copy = allocInOldSpace(header.classOop, bytes, header.flags, kNoFill, Reserve::use);
  if (copy == Oop::none) return Oop::none;
  OtEntry& copyHeader = headerOf(copy);
  if (hasBlockBody(object)) {
    copyHeader.dataPtr = header.dataPtr;
    copyHeader.flags = withSizeCode(copyHeader.flags, sizeCodeOf(object));
  } else {
    copyWords(header.dataPtr, copyHeader.dataPtr, slotsFor(bytes));
  }
  if (mustRemember) registerInRt(copy);
  if (markTenured) incMarkObj(copy);
  return copy;
}

// Age does not count for a large object, which costs so little to copy; only want of room does.
bool shouldTenure(Oop object) {
  if (additionalTenureCriterion.exists() && additionalTenureCriterion.selects(object)) return true;
  if (!hasLargeBody(object)) return bits(object) < tenureAge;
  if (lsSlotsToTenure == 0) return false;
  lsSlotsToTenure -= std::min(lsSlotsToTenure, slotCountOf(object));
  return true;
}

Oop leaveForwarding(Oop object, Oop copy) {
  setFlag(object, kIsForwarded);
  headerOf(object).dataPtr = bits(copy);
  return copy;
}

[[gnu::noinline]] Oop copyAndForward(Oop object, bool tenure) {
  Oop copy = tenure ? tenureObject(object) : copyToFutureSpace(object);
  if (copy == Oop::none) copy = tenure ? copyToFutureSpace(object) : tenureObject(object);
  if (copy == Oop::none) outOfMemory();
  return leaveForwarding(object, copy);
}

// Takes an object in from-space. The common case, a small young object, is done on the spot.
[[gnu::always_inline]] inline Oop forward(Oop object) {
  const OtEntry header = headerOf(object);
  if ((header.flags & kIsForwarded) != 0) return asOop(header.dataPtr);

  const Word bytes = sizeCodeIn(header.flags);
  if (bits(object) >= plainFloor && !needsSizeWord(bytes) && !mayBeWeak(header)) {
    if (const Oop copy = claimFutureSpace(roundUpToWord(bytes)); copy != Oop::none) {
      const Address body = bits(copy) + kHeaderBytes;
      headerOf(copy) = {body, header.classOop, header.flags};
      copyWords(header.dataPtr, body, slotsFor(bytes));
      return leaveForwarding(object, copy);
    }
  }
  return copyAndForward(object, shouldTenure(object));
}

// A class is tenured at once, because sends are linked only to classes that stay where they are.
Oop forwardClass(Oop classWord) {
  if (!inFromSpace(classWord)) return classWord;
  return isForwarded(classWord) ? forwardingOf(classWord) : copyAndForward(classWord, true);
}

// ---- Scanning ----

// What the references of one object came to after they were redirected.
struct Referents {
  bool anyNew = false;
  bool anyTenured = false;

  void redirect(Oop& reference, Oop target) {
    reference = target;
    (isNew(target) ? anyNew : anyTenured) = true;
  }
};

void rememberIfPerm(Oop object) {
  if (isPerm(object) && !registerInOldRt(object)) outOfMemory();
}

// Forwards the class and the strong slots, and answers whether any of them is still new.
bool scavengeReferentsOf(Oop object, Strength strength) {
  Referents referents;
  Oop& classWord = headerOf(object).classOop;
  if (refersToNewSpace(classWord)) referents.redirect(classWord, forwardClass(classWord));
  if (hasFlag(object, kHasPtrs)) {
    for (Oop& slot : strength == Strength::weak ? namedSlotsOf(object) : slotsOf(object)) {
      if (refersToNewSpace(slot))
        referents.redirect(slot, inFromSpace(slot) ? forward(slot) : slot);
    }
  }
  if (referents.anyTenured) rememberIfPerm(object);
  return referents.anyNew;
}

// The copies are scanned in the order they were made, so no stack is needed.
void scavengeFutureSpace() {
  Address scan = futureScan;
  while (scan < futureSpace.top) {
    const Oop copy = asOop(scan);
    const OtEntry header = headerOf(copy);
    const Word bytes = sizeCodeIn(header.flags);
    if (needsSizeWord(bytes) || mayBeWeak(header) || refersToNewSpace(header.classOop)) {
      const Strength strength = strengthInScavenge(copy);
      if (strength != Strength::ephemeron) scavengeReferentsOf(copy, strength);
      scan += kHeaderBytes + inlineFootprintOf(copy);
      continue;
    }
    const std::span<Oop> body{pointerAt<Oop>(scan + kHeaderBytes), slotsFor(bytes)};
    scan += kHeaderBytes + body.size_bytes();
    if ((header.flags & kHasPtrs) == 0) continue;
    for (Oop& slot : body) {
      if (inFromSpace(slot)) slot = forward(slot);
    }
  }
  futureScan = scan;
}

// Scans the next entry of Rt, and drops it if it has no business there any more.
void scavengeRtEntry(Oop entry) {
  if (scavengeReferentsOf(entry, Strength::strong)) {
    ++rtScanned;
  } else {
    removeRtEntry(rtScanned);
  }
}

void scavengeRt() {
  while (rtScanned < rtCount) {
    const Oop entry = rtEntries()[rtScanned];
    const Strength strength = strengthInScavenge(entry);
    if (strength == Strength::weak) {
      scavengeReferentsOf(entry, strength);
    } else if (strength == Strength::strong || !isUnreached(ephemeronKeyOf(entry))) {
      scavengeRtEntry(entry);
      continue;
    }
    std::swap(rtEntries()[rtFront++], rtEntries()[rtScanned++]);
  }
}

void scavengeMarkedRt() {
  while (rtScanned < rtCount) {
    const Oop entry = rtEntries()[rtScanned];
    if (!hasFlag(entry, kIsMarked)) {
      ++rtScanned;
    } else if (strengthInScavenge(entry) == Strength::weak) {
      scavengeReferentsOf(entry, Strength::weak);
      ++rtScanned;
    } else {
      scavengeRtEntry(entry);
    }
  }
}

// Copies go to future space and tenured objects to Rt, so each scan may give the other more to do.
void scanUntilNothingChanges(void (*scanRt)()) {
  while (rtScanned < rtCount || futureScan < futureSpace.top) {
    scanRt();
    scavengeFutureSpace();
  }
}

// The marker will not look at a marked object again, so what is tenured out of one must be marked
// here. Those objects therefore go first, before any other root can reach their referents.
void scavengeFromMarkedObjects() {
  sweepStacksBeforeGC();
  scanUntilNothingChanges(scavengeMarkedRt);
  sweepStacksAfterGC();
  rtScanned = 0;
}

// ---- Ephemerons ----

// Offers each held-back ephemeron to `release`, and scans those that it lets go. Answers whether
// there were any.
template <typename Release>
bool releaseEphemerons(Release release) {
  bool any = false;
  for (Oop next = std::exchange(headOfEphemeronList, Oop::none); next != Oop::none;) {
    const Oop listed = std::exchange(next, headerOf(next).classOop);
    if (release(forwardingOf(listed))) {
      scavengeReferentsOf(forwardingOf(listed), Strength::strong);
      any = true;
    } else {
      headerOf(listed).classOop = std::exchange(headOfEphemeronList, listed);
    }
  }

  for (Word index = rtFront; index-- > 0;) {
    const Oop entry = rtEntries()[index];
    if (strengthInScavenge(entry) == Strength::weak || !release(entry)) continue;
    // Back among the entries that are yet to be scanned.
    const auto entries = rtEntries();
    entries[index] = entries[--rtFront];
    entries[rtFront] = entries[--rtScanned];
    entries[rtScanned] = entry;
    any = true;
  }
  return any;
}

bool scavengeUnactivatedEphemerons() {
  return releaseEphemerons([](Oop ephemeron) { return !isUnreached(ephemeronKeyOf(ephemeron)); });
}

// The keys of the ephemerons that are still held back can be reached in no other way.
void triggerEphemerons() {
  Word count = 0;
  releaseEphemerons([&](Oop) {
    ++count;
    return false;
  });
  delayingEphemerons = false;
  const bool queued = count != 0 && reserveOnEphemeronQueue(count);
  releaseEphemerons([=](Oop ephemeron) {
    if (queued) addToEphemeronQueue(ephemeron);
    return true;
  });
}

// ---- Weak objects ----

// Answers whether the object still refers to new space.
bool updateWeakPtrsOf(Oop object) {
  Referents referents{.anyNew = refersToNewSpace(headerOf(object).classOop)};
  bool anyDied = false;
  for (Oop& slot : slotsOf(object)) {
    if (isUnreached(slot)) {
      slot = deadSlotValueFor(object);
      anyDied = true;
      if (isHeapObject(slot)) referents.redirect(slot, slot);
    } else if (refersToNewSpace(slot)) {
      referents.redirect(slot, presentOop(slot));
    }
  }
  if (anyDied) addToFinalQueue(object);
  if (referents.anyTenured && isPerm(object)) {
    rememberIfPerm(object);
    addToIncWeakListFunc(object);
  }
  return referents.anyNew;
}

void updateWeakPtrs() {
  while (rtFront > 0) {
    --rtFront;
    if (!updateWeakPtrsOf(rtEntries()[rtFront])) removeRtEntry(rtFront);
  }
  for (Oop listed = headOfWeakPtrList; listed != Oop::none; listed = headerOf(listed).classOop) {
    updateWeakPtrsOf(forwardingOf(listed));
  }
}

bool updateNewObjRef(Oop& reference) {
  reference = presentOop(reference);
  return !inFromSpace(reference);
}

Oop survivingOwner(Oop owner) { return updateNewObjRef(owner) ? owner : Oop::none; }

// ---- The whole scavenge ----

void beginScavenge(const TenureRule& rule, WeakSlots weakSlots) {
  noWeakPtrs = weakSlots == WeakSlots::strong;
  delayingEphemerons = !noWeakPtrs;
  headOfWeakPtrList = headOfEphemeronList = Oop::none;
  futureScan = futureSpace.start;
  rtFront = rtScanned = 0;

  const Word survivorSlots = pastSpace.usedBytes() / kWordBytes;
  tenureAge =
      survivorSlots > badTimesThreshold ? pastSpace.top - badTimesThreshold * kWordBytes : 0;
  additionalTenureCriterion = rule;
  plainFloor = rule.exists() ? oldNewSpaceBoundary : tenureAge;
  lsSlotsToTenure = rule.exists() ? 0 : largeSlotsToTenure();

  markTenured = isIncMarking();
  oldWeakArrayClassOop = newWeakArrayClassOop = registry(Slot::weakArrayClass);
  newWeakArrayClassOop = forwardClass(oldWeakArrayClassOop);
}

void copyLiveObjects() {
  if (markTenured) scavengeFromMarkedObjects();
  markTenured = false;
  scavengeStacks();
  do {
    scanUntilNothingChanges(scavengeRt);
  } while (scavengeUnactivatedEphemerons());
  triggerEphemerons();
  scanUntilNothingChanges(scavengeRt);
}

void flip() {
  eden.top = eden.start;
  std::swap(pastSpace, futureSpace);
  futureSpace.top = futureSpace.start;
}

void generationScavenger(const TenureRule& rule, WeakSlots weakSlots) {
  assert(!scavengeInProgress);
  if (++numScavenges % kScavengesPerStabilization == 0) stabilizeSomeStack();
  scavengeInProgress = true;
  beginScavenge(rule, weakSlots);
  copyLiveObjects();
  nmEnumerateNewRefs(updateNewObjRef);
  updateWeakPtrs();
  renewAllBlockOwners(survivingOwner);
  flip();

  shrinkRt();
  shrinkFinalQueue();
  signalFinalizationIfRequired();
  notifyRegisteredProcs(Collection::newSpace);
  clearRequest(Request::scavenge);
  scavengeInProgress = false;
  checkLowSpace();
}

bool scavengeIfRoom(const TenureRule& rule, WeakSlots weakSlots = WeakSlots::strong) {
  if (!sufficientFreeContiguousSpace((eden.usedBytes() + pastSpace.usedBytes()) / kWordBytes)) {
    return false;
  }
  generationScavenger(rule, weakSlots);
  return true;
}

constexpr TenureRule kTenureEveryone{{objIsActive, Oop::none}};

}  // namespace

void initScavenger() {
  constexpr Word kSurvivorSlack = 250;
  badTimesThreshold =
      std::min(pastSpace.capacityBytes() / kWordBytes - kSurvivorSlack, kDefaultTenureThreshold);
}

Oop forwardRoot(Oop oop) { return inFromSpace(oop) ? forward(oop) : oop; }

void scavengeNewSpace() { generationScavenger({}, WeakSlots::honoured); }

bool flushEden() { return scavengeIfRoom({}); }

bool flushNewSpace() {
  return scavengeIfRoom(kTenureEveryone, WeakSlots::honoured) && pastSpace.usedBytes() == 0;
}

bool scavengeTenuringEveryone() { return scavengeIfRoom(kTenureEveryone); }

bool scavengeTenuringInstancesOf(Oop classOop) {
  return scavengeIfRoom({{objIsInstanceOf, classOop}});
}

bool scavengeTenuringOwnersOf(Oop oop) { return scavengeIfRoom({{oopInObj, oop}}); }

bool scavengeTenuringTheseObjs(Oop first, Oop second) {
  return scavengeIfRoom({{[](Oop wanted, Oop object) { return object == wanted; }, first}, second});
}
