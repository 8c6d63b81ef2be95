/*
 * Collects old space in steps bounded by a WorkLimit, with currentIncGCState choosing what the
 * next step does. Marking pops grey objects off incMarkStack and pushes the unmarked old ones they
 * refer to; once OldRt is scanned and the stack is empty, a pause without frames flushes new space
 * and finishes the mark. Weak slots are then overwritten before the sweep walks the entries and
 * frees the unmarked ones. If a stack overflows, the marks are worthless and later steps remove
 * them. The global collector borrows the sweep and the unmarking.
 */
#include "mman/gc/mmGarbage.h"

#include <algorithm>

#include "base/report.h"
#include "mman/gc/marking.h"
#include "mman/gc/mmScavenge.h"
#include "mman/gc/notify.h"
#include "mman/space/bodies.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/remembered.h"
#include "stack/requests.h"
#include "tran/codeRoots.h"

namespace {

Oop incMarkStack;       // marked, but not traced yet
Oop incWeakList;        // weak objects, whose indexed slots are looked at afterwards
Oop incEphemeronStack;  // ephemerons whose key was unmarked when they were met
bool incMarkOverflow;   // one of the three found no room, so the marks cannot be trusted
bool delayingEphemerons;

bool finishedIncMarkingOldRt;
Word incMarkX;  // how far the scan of OldRt has come

Address nextOopToUnmark;

[[noreturn]] void reportInconsistency(const char* message) { reportFatal(message, kByEngineBug); }

// ---- Limits ----

bool isInterrupted() {
  if (!anyAsyncRequests()) return false;
  handleAsyncRequests();
  return isRequested(Request::processSwitch);
}

// The budgets are tested first, so a step that has used them up serves no more requests.
bool allowsMore(const WorkLimit& limit) {
  return limit.objects != 0 && limit.bytes != 0 && !(limit.interruptible && isInterrupted());
}

Word footprintOf(Oop object) { return bodyFootprint(byteSizeOf(object)); }

// Stops at zero: with 100 bytes left, an object of 160 leaves 0 instead of wrapping round to a
// huge budget.
void spendBytes(WorkLimit& limit, Word bytes) { limit.bytes -= std::min(limit.bytes, bytes); }

void count(ObjectTally& tally, Oop object) {
  ++tally.objects;
  tally.bytes += footprintOf(object);
}

// Visits the old entries from `position` upwards, and answers whether it reached the end. The
// position is only an address, so segments may come and go between two steps.
template <typename Visit>
bool walkOldEntries(Address& position, WorkLimit& limit, Visit visit) {
  for (const SpaceSeg& segment : oldSegments()) {
    // Lifts a position of 0, or one in a gap, to the next segment. This needs the segments in
    // ascending order, or the entries of a lower one would be skipped.
    position = std::max(position, segment.lowestEntry());
    while (position <= segment.otHigh) {
      if (!allowsMore(limit)) return false;
      --limit.objects;
      position += kHeaderBytes;
      visit(asOop(position - kHeaderBytes));
    }
  }
  return true;
}

// ---- Marking ----

void push(Oop& stack, Oop object) {
  // On failure the object stays marked but untraced, so the flag must condemn the whole mark.
  if (!pushOopStack(stack, object)) incMarkOverflow = true;
}

struct IncMarker {
  static void reach(Oop oop) {
    if (!refersToNewSpace(oop) && isUnmarkedObject(oop)) incMarkObj(oop);
  }

  static bool noteWeak(Oop object) {
    count(incGCCounts.weak, object);
    push(incWeakList, object);
    return true;
  }

  static bool holdBack(Oop ephemeron) {
    if (delayingEphemerons) push(incEphemeronStack, ephemeron);
    return delayingEphemerons;
  }
};

// Ask allowsMore() first, because an object count of zero would wrap round here.
void trace(Oop object, WorkLimit& limit) {
  --limit.objects;
  spendBytes(limit, footprintOf(object));
  count(incGCCounts.marked, object);
  traceReferences<IncMarker>(object);
}

// A become may have made something else of it since it was held back.
bool stillAwaitsKey(Oop object) {
  return strengthOf(object) == Strength::ephemeron && isUnmarkedObject(ephemeronKeyOf(object));
}

// Runs when the mark stack is empty, since each call goes through all that is held back. The
// ephemerons are marked already, so they are pushed without incMarkObj().
void releaseEphemeronsWithMarkedKeys() {
  filterOopStack(incEphemeronStack, [](Oop ephemeron) {
    if (stillAwaitsKey(ephemeron)) return true;
    push(incMarkStack, ephemeron);
    return false;
  });
}

void triggerEphemerons() {
  // Room is reserved for all or none. If there is none, the ephemerons keep their flag and are
  // traced as ordinary objects, so a later cycle can still queue them.
  const bool queued = reserveOnEphemeronQueue(liveEntriesInOopStack(incEphemeronStack));
  delayingEphemerons = false;
  filterOopStack(incEphemeronStack, [=](Oop ephemeron) {
    if (queued) addToEphemeronQueue(ephemeron);
    push(incMarkStack, ephemeron);
    return false;
  });
}

// Answers whether nothing is left to trace.
bool incMarkLoop(WorkLimit& limit) {
  while (!incMarkOverflow && allowsMore(limit)) {
    if (isEmptyOopStack(incMarkStack)) releaseEphemeronsWithMarkedKeys();
    // Still empty after the release means that the mark is done, unless the release itself
    // overflowed.
    if (isEmptyOopStack(incMarkStack)) return !incMarkOverflow;
    trace(popOopStack(incMarkStack), limit);
  }
  return false;
}

// Perm objects are marked from the start, so those that refer to old space are traced from here.
bool incMarkOldRtEntries(WorkLimit& limit) {
  const auto traceAndKeep = [&](Oop entry) {
    trace(entry, limit);
    if (objPointsToOldSpace(entry)) return true;
    // The flag goes together with the entry, so that it tells whether the object is in the table.
    clearFlag(entry, kIsInOldRt);
    return false;
  };
  if (!incEnumOopStack(oldRtOop, incMarkX, traceAndKeep, [&] { return allowsMore(limit); })) {
    return false;
  }
  const Oop queue = registry(Slot::finalizationQueue);
  // A perm queue is marked from the start and so is not reached by tracing. It is listed here
  // whether or not it stood in OldRt, so that its dead entries are found.
  if (isPerm(queue)) addToIncWeakListFunc(queue);
  return true;
}

// What the pause itself has greyed comes on top of the limit. Otherwise a small limit would never
// get through the contexts that each pause makes anew.
void allowForGreyObjects(WorkLimit& limit) {
  enumOopStack(incMarkStack, [&](Oop object) {
    // The sums stop at kNone: with 10 objects left and 3 grey ones the limit becomes 13, while an
    // unlimited one stays unlimited.
    limit.objects += std::min<Word>(1, WorkLimit::kNone - limit.objects);
    limit.bytes += std::min(footprintOf(object), WorkLimit::kNone - limit.bytes);
  });
}

enum class Marking { unfinished, complete, failed };

// Frames and new objects have been ignored so far. If what they lead to is too much for this step,
// marking goes on as before and pauses again.
Marking markInFinalPause(WorkLimit& limit) {
  limit.interruptible = false;  // no request may be served while there is no frame
  bool complete = false;
  // True even if marking ran out of limit; false means that there was no room for the contexts or
  // for the new objects.
  const bool flushed = withoutFrames([&] {
    reInitNMethods();
    if (!flushNewSpace()) return false;
    allowForGreyObjects(limit);
    complete = incMarkLoop(limit);
    if (complete && !isEmptyOopStack(incEphemeronStack)) {
      triggerEphemerons();
      // What the ephemerons lead to must be marked too. If the limit ends this early,
      // delayingEphemerons stays false, and later steps trace ephemerons like ordinary objects.
      complete = incMarkLoop(limit);
    }
    if (complete) {
      // incWeakList is kept, because incNilWeakPtrs() still has to go through it.
      releaseOopStack(incMarkStack);
      releaseOopStack(incEphemeronStack);
      compactRt();
      beginSweep();
      currentIncGCState = IncGCState::nilling;
    }
    return true;
  });
  if (!flushed || incMarkOverflow) return Marking::failed;
  return complete ? Marking::complete : Marking::unfinished;
}

Marking incMark(WorkLimit& limit) {
  if (!finishedIncMarkingOldRt) finishedIncMarkingOldRt = incMarkOldRtEntries(limit);
  if (finishedIncMarkingOldRt && incMarkLoop(limit)) return markInFinalPause(limit);
  return incMarkOverflow ? Marking::failed : Marking::unfinished;
}

bool prepareForIncMark() {
  // Comes first, because abortIncMark() insists on this state if a stack cannot be made.
  currentIncGCState = IncGCState::marking;
  incMarkOverflow = false;
  incGCCounts.marked = incGCCounts.weak = incGCCounts.nilled = {};
  for (Oop* stack : {&incMarkStack, &incWeakList, &incEphemeronStack}) {
    *stack = createOopStack();
    if (*stack == Oop::none) return false;
  }
  delayingEphemerons = true;
  finishedIncMarkingOldRt = false;
  incMarkX = 0;
  markOopStack(oldRtOop);
  cacheOldRtOop();
  incMarkObj(sysOopRegistryOop);
  return true;
}

// ---- After marking ----

void incNilWeakPtrs() {
  enumOopStack(incWeakList, [](Oop object) {
    // The list was filled over several steps, and an object on it may have ceased to be weak.
    if (strengthOf(object) != Strength::weak) return;
    count(incGCCounts.nilled, object);
    nilUnmarkedWeakPtrs(object);
  });
  releaseOopStack(incWeakList);
  // Sweeping may begin only now that no listed weak object names an unmarked one.
  currentIncGCState = IncGCState::sweeping;
  signalFinalizationIfRequired();
  notifyRegisteredProcs(Collection::oldSpace);
}

bool incSweepOldSpace(WorkLimit& limit) {
  const bool complete = walkOldEntries(nextObjToSweep, limit, [&](Oop entry) {
    ++incGCCounts.examined;
    if (hasFlag(entry, kIsMarked)) {
      // Objects that survive lose their marks here, so the next cycle starts with none. An entry
      // without a class is free already and is passed over.
      clearFlag(entry, kIsMarked);
    } else if (headerOf(entry).classOop != Oop::none) {
      spendBytes(limit, footprintOf(entry));
      count(incGCCounts.reclaimed, entry);
      recycleObj(entry);
    }
  });
  if (complete) {
    nextObjToSweep = kNoSweep;
    ++numIncGCs;
    shrinkEngineTables();
    currentIncGCState = IncGCState::resting;
  }
  notifyRegisteredProcs(Collection::oldSpace);
  return complete;
}

bool incUnmarkOldSpace(WorkLimit limit) {
  // Unmarking touches no bodies, so the number of objects alone bounds the step.
  limit.bytes = WorkLimit::kNone;
  return walkOldEntries(nextOopToUnmark, limit, [](Oop entry) {
    ++incGCCounts.unmarked;
    clearFlag(entry, kIsMarked);
  });
}

void prepareToUnmarkOldSpace() {
  nextOopToUnmark = 0;
  incGCCounts.unmarked = 0;
}

// The first call drops the stacks and later ones carry on from nextOopToUnmark. True means that
// the marks are gone.
bool undoIncMark(const WorkLimit& limit) {
  if (currentIncGCState != IncGCState::abandoning) abortIncMark();
  if (!incUnmarkOldSpace(limit)) return false;
  currentIncGCState = IncGCState::resting;
  return true;
}

void markStep(WorkLimit& limit) {
  const Marking outcome = incMark(limit);
  if (outcome == Marking::complete) incNilWeakPtrs();
  if (outcome == Marking::failed) abortIncMark();
}

}  // namespace

bool incMarkSweep(WorkLimit limit) {
  switch (currentIncGCState) {
    case IncGCState::resting:
      if (prepareForIncMark()) {
        markStep(limit);
      } else {
        abortIncMark();
      }
      return false;
    case IncGCState::marking: markStep(limit); return false;
    case IncGCState::nilling: incNilWeakPtrs(); return false;
    case IncGCState::sweeping: return incSweepOldSpace(limit);
    case IncGCState::abandoning: undoIncMark(limit); return false;
  }
  reportInconsistency("incMarkSweep: incremental GC in unknown state");
}

void abortIncMark() {
  if (!isIncMarking()) reportInconsistency("undoIncMark: incremental GC in wrong state");
  for (Oop* stack : {&incMarkStack, &incWeakList, &incEphemeronStack}) releaseOopStack(*stack);
  prepareToUnmarkOldSpace();
  currentIncGCState = IncGCState::abandoning;
}

void blowAwayIncGC() {
  switch (currentIncGCState) {
    case IncGCState::resting: break;
    case IncGCState::marking:
    case IncGCState::abandoning:
      // An empty limit is unlimited and cannot be interrupted, so a single call must reach the
      // end.
      if (!undoIncMark({})) reportInconsistency("blowAwayIncGC: undoIncMark failed");
      break;
    // From here on the mark is complete, so the cycle is finished rather than undone. This call
    // moves the state on to sweeping, as the next case expects.
    case IncGCState::nilling: incNilWeakPtrs(); [[fallthrough]];
    case IncGCState::sweeping:
      if (!incMarkSweep({})) reportInconsistency("blowAwayIncGC: incMarkSweep failed");
      break;
    default: reportInconsistency("blowAwayIncGC: incremental GC in unknown state");
  }
  incGCCounts = {};
  oldAllocationCounts = {};
  dataListStats = {};
}

void beginSweep() {
  nextObjToSweep = oldSpaceSegs.first->lowestEntry();
  incGCCounts.examined = 0;
  incGCCounts.reclaimed = {};
  oldAllocationCounts = {};
}

void finishSweep() {
  // Set by hand, because a global mark leaves the state at resting, where incMarkSweep() would
  // start a new cycle.
  currentIncGCState = IncGCState::sweeping;
  incMarkSweep({});
}

void unmarkOldSpace() {
  prepareToUnmarkOldSpace();
  if (!incUnmarkOldSpace({})) reportInconsistency("unmarkOldSpace: incUnmarkOldSpace failed");
}

void shrinkEngineTables() {
  shrinkRt();
  shrinkOldRt();
  shrinkSysOopRegistry();
  shrinkFinalQueue();
}

void incMarkObj(Oop object) {
  // Set before the push, so that reach() does not push the object again. An object that is marked
  // already is pushed all the same, which regreyIfMarking() relies on.
  setFlag(object, kIsMarked);
  push(incMarkStack, object);
}

void regreyIfMarking(Oop object) {
  // An unmarked object needs nothing: if it is reached later, it is traced with its new contents.
  if (isIncMarking() && hasFlag(object, kIsMarked)) incMarkObj(object);
}

bool validateOldObj(Oop object) {
  regreyIfMarking(object);
  return !isPerm(object) || registerInOldRt(object);
}

void addToIncWeakListFunc(Oop object) {
  if (isIncMarking()) push(incWeakList, object);
}
