// What the mutator cannot see or rarely meets: where survivors go, the limits of a step, and
// collections that fail.
#include <algorithm>
#include <utility>

#include "mman/gc/become.h"
#include "mman/gc/markSweep.h"
#include "mman/gc/mmFinal.h"
#include "mman/gc/mmGarbage.h"
#include "mman/gc/notify.h"
#include "mman/space/loadedHeap.h"
#include "mman/space/search.h"
#include "mman/storeCheck.h"
#include "stack/requests.h"
#include "tran/codeRoots.h"

namespace {

class Collectors : public LoadedHeap {
 protected:
  static void SetUpTestSuite() { load(true); }
};

// A chain of old objects of 40 bytes each.
Oop newChain(Word length) {
  // Asks for all the room before the first link is made, as the growing chain is held just by a
  // local variable. Each link needs 13 slots: its ten and three more.
  ensureOldRoom(length * 13);
  Oop chain = nilOop();
  for (Word count = 0; count < length; ++count) {
    const Oop link = newArray(Where::old, 10);
    // The new link refers to the previous head and becomes the head itself. The first link refers
    // to nil.
    storeSlot(link, 0, std::exchange(chain, link));
  }
  return chain;
}

TEST_F(Collectors, TheEarliestSurvivorsBeyondTheThresholdAreTenuredAndClassesAtOnce) {
  for (Word index = 0; index < 10; ++index) keep(index, newArray(Where::eden, 7));
  const Oop youngClass = createShallowCopyOf(registry(Slot::arrayClass));
  // An instance of a young class: after one scavenge the instance is still new, but its class is
  // already old.
  storeSlot(kept(0), 0, allocateIn(Where::eden, youngClass, 28));
  scavengeNewSpace();
  EXPECT_TRUE(isNew(slotAt(kept(0), 0)));
  EXPECT_TRUE(isOld(classWordOf(slotAt(kept(0), 0))));

  // Eleven objects of ten slots are in past space, the roots' ten first.
  const Word threshold = std::exchange(badTimesThreshold, 70);
  // Eleven objects of 10 slots make 110, which is 40 above the threshold of 70. So the four
  // oldest, 0 to 3, are tenured.
  const Address oldest = bits(kept(0));
  ASSERT_EQ(pastSpace.top - oldest, 11 * 40U);
  scavengeNewSpace();
  badTimesThreshold = threshold;
  for (Word index = 0; index < 10; ++index) EXPECT_EQ(isOld(kept(index)), index < 4) << index;
}

TEST_F(Collectors, IncrementalStepsKeepToTheirLimits) {
  for (const WorkLimit limit : {WorkLimit{.objects = 50}, WorkLimit{.bytes = 2000}}) {
    // The kept chain gives marking its work, and the dropped one gives sweeping something to
    // reclaim.
    keep(0, newChain(2000));
    newChain(2000);
    // A step stops after the object that reaches its limit, and tables are objects too.
    const Word mostBytes = limit.bytes == WorkLimit::kNone ? limit.bytes : limit.bytes + 20000;
    Word steps = 0;
    Word stepsOverByOne = 0;
    for (bool isDone = false; !isDone; ++steps) {
      // The counts of a finished cycle remain until the next one starts, so a step out of the
      // resting state is measured from zero.
      const IncGCCounts before =
          currentIncGCState == IncGCState::resting ? IncGCCounts{} : incGCCounts;
      // Read before the step, which may itself change the state.
      const bool wasSweeping = currentIncGCState == IncGCState::sweeping;
      const Word scavenges = numScavenges;
      isDone = incMarkSweep(limit);
      if (numScavenges != scavenges) continue;  // the final pause

      const Word objects = wasSweeping ? incGCCounts.examined - before.examined
                                       : incGCCounts.marked.objects - before.marked.objects;
      const Word bytes = wasSweeping ? incGCCounts.reclaimed.bytes - before.reclaimed.bytes
                                     : incGCCounts.marked.bytes - before.marked.bytes;
      ASSERT_LE(objects, limit.objects);
      ASSERT_LE(bytes, mostBytes);
      // Counts the steps that had reached the limit even without a last link of 40 bytes: with a
      // limit of 2000, 2040 counts and 2030 does not. The first comparison keeps the unsigned
      // subtraction from wrapping.
      if (bytes > 40 && bytes - 40 >= limit.bytes) ++stepsOverByOne;
    }
    // At 50 objects a step, marking 2000 links takes 40 steps and sweeping 4000 takes 80. At 2000
    // bytes a step, marking and reclaiming 80000 bytes take 40 steps each, and the other objects
    // add more.
    EXPECT_GT(steps, 80U);
    EXPECT_LE(stepsOverByOne, 3U);
    EXPECT_GE(incGCCounts.reclaimed.objects, 2000U);
    EXPECT_GE(incGCCounts.reclaimed.bytes, 2000U * 40);
  }
}

TEST_F(Collectors, StepsOfOneObjectStillEndTheirCycle) {
  Word steps = 0;
  do {
    keep(0, newArray(Where::eden, 1));
    storeSlot(kept(0), 0, newArray(Where::eden, 1));
    // The test allocates in eden directly and so has to scavenge by itself when the limit is
    // passed.
    if (eden.top > eden.limit) scavengeNewSpace();
    // Turns a cycle that never catches up with the allocation into a failure instead of an endless
    // loop.
    ASSERT_LT(++steps, 100000U);
  } while (!incMarkSweep({.objects = 1}));
}

TEST_F(Collectors, AnInterruptibleStepServesRequestsAndGivesWayToAProcessSwitch) {
  // The handler asks for a process switch, so the step serves the poll and then has to give way
  // before it marks anything.
  setRequestHandler(Request::userPoll, [] { setRequest(Request::processSwitch); });
  setRequest(Request::userPoll);
  incMarkSweep({.interruptible = true});
  EXPECT_TRUE(isIncMarking());
  EXPECT_EQ(incGCCounts.marked.objects, 0U);
  EXPECT_FALSE(isRequested(Request::userPoll));

  // The same request again, but this step may not be interrupted: it marks to the end and leaves
  // the poll pending.
  setRequest(Request::userPoll);
  incMarkSweep({.interruptible = false});
  EXPECT_EQ(currentIncGCState, IncGCState::sweeping);
  EXPECT_TRUE(isRequested(Request::userPoll));
}

TEST_F(Collectors, ASearchSkipsWhatAnUnfinishedSweepHasYetToFree) {
  const Oop subject = keep(0, newBytes(Where::old, "subject"));
  // Nothing refers to this owner, so it is garbage that still lies in old space while the sweep is
  // unfinished.
  storeSlot(newArray(Where::old, 1), 0, subject);
  while (currentIncGCState != IncGCState::sweeping) incMarkSweep({});
  const Oop bornDuringSweep = keep(1, newArray(Where::old, 1));
  storeSlot(bornDuringSweep, 0, subject);

  // The same two owners have to be found during the sweep and after it: the roots, which hold
  // subject through keep, and the array made during the sweep.
  for (const bool sweepEnded : {false, true}) {
    if (sweepEnded) finishIncrementalCycle();
    const ObjectQuery owners{oopInObj, subject};
    Word count = 0;
    for (Oop at = Oop::none; (at = searchObjectMemory(at, owners)) != Oop::none; ++count) {
      EXPECT_TRUE(at == roots() || at == bornDuringSweep);
    }
    EXPECT_EQ(count, 2U);
    EXPECT_EQ(slotCountOf(collectAllSpecifiedObjects(owners, registry(Slot::arrayClass))), 2U);
  }
}

TEST_F(Collectors, AnOverflowOfTheMarkStackLosesNothing) {
  // The array gets more elements than the scratch zone's size, so that marking them overflows the
  // mark stack.
  const Word width = scratchNmzBounds().size() + 1;
  ensureOldRoom(width * 5);
  const Oop wide = keep(0, newArray(Where::old, width));
  for (Word index = 0; index < width; ++index) storeSlot(wide, index, newArray(Where::old, 0));
  // The key is live, but lies beyond the point where the marker gives up.
  const Oop ephemeron = keep(1, allocateIn(Where::old, registry(Slot::pointClass), 8));
  setFlag(ephemeron, kIsPersistentClean);
  storeSlot(wide, width - 1, newArray(Where::old, 1));
  storeSlot(slotAt(wide, width - 1), 0, newArray(Where::eden, 0));
  // The key is reached through the last slot of wide and one more array, so marking has not come
  // to it when it gives up.
  storeSlot(ephemeron, 0, slotAt(slotAt(wide, width - 1), 0));

  for (const auto collect : {markSweep, markSweepAndCompact}) {
    for (const PermSpace perm : {PermSpace::spared, PermSpace::collected}) {
      // Failure is reported by the result. The marks of old objects are then taken back while nil
      // in perm space keeps its own, and the ephemeron is not treated as if its key were dead.
      EXPECT_FALSE(collect(perm));
      EXPECT_TRUE(isPerm(nilOop()) && hasFlag(nilOop(), kIsMarked));
      EXPECT_FALSE(hasFlag(wide, kIsMarked));
      EXPECT_EQ(strengthOf(ephemeron), Strength::ephemeron);
      ASSERT_EQ(heapFaults(), "");
    }
  }
  finishIncrementalCycle();
  EXPECT_EQ(strengthOf(ephemeron), Strength::ephemeron);
}

TEST_F(Collectors, CompactionEmptiesTheHighestSegments) {
  const Word before = slotsUsedInOldSpace();
  // Gives back what can be spared first, so that the segments counted next are a minimum to
  // compare with.
  shrinkOldSpace(~Word{0});
  const Word segments = numOldSpaceSegs();
  for (Word index = 0; index < 4; ++index) {
    // Each round grows old space, fills the room with a dropped chain and places one kept string
    // behind it. Compaction then has four survivors in scattered places to bring together.
    ASSERT_TRUE(growOldSpace(osReserveSlots + 100000));
    newChain(slotsLeftBeyondReserve() / 14);
    keep(index, newBytes(Where::old, pattern(3000, index)));
  }
  ASSERT_TRUE(markSweepAndCompact(PermSpace::spared));
  shrinkOldSpace(~Word{0});
  EXPECT_LE(numOldSpaceSegs(), segments + 1);
  // 3000 bytes fill 750 slots, so the bound covers the four strings and little else: the chains
  // have to be gone.
  EXPECT_LE(slotsUsedInOldSpace(), before + 4 * 751 + 100);
  for (Word index = 0; index < 4; ++index) EXPECT_EQ(textOf(kept(index)), pattern(3000, index));
}

TEST_F(Collectors, AQueueThatCannotGrowIsEmptiedAndTakesNoMore) {
  // Looks the queue up anew at each use, in case the registry refers to another one by then.
  const auto queue = [] { return slotsOf(registry(Slot::finalizationQueue)); };
  const Oop object = keep(0, newArray(Where::old, 0));
  // Large arrays fill old space quickly, and arrays of one slot then use up the gaps, the reserve
  // included.
  for (const Word slots : {1000, 1}) {
    while (allocInOldSpace(registry(Slot::arrayClass), slots * kWordBytes, kHasPtrs, nilFill(),
                           Reserve::use) != Oop::none) {
    }
  }
  EXPECT_FALSE(reserveOnEphemeronQueue(queue().size() + 1));
  addToFinalQueue(object);
  EXPECT_EQ(std::ranges::count(queue(), object), 1);
  // One addition more than the queue has slots: it is emptied on the way, and the object is not in
  // it afterwards.
  for (Word count = queue().size() + 1; count > 0; --count) addToFinalQueue(object);
  EXPECT_EQ(std::ranges::count(queue(), object), 0);
}

TEST_F(Collectors, OldRtKeepsTheOwnersOfBlocksAndPermObjectsThatCameUnmarked) {
  const Oop holder = keep(0, newArray(Where::perm, 1));
  const Oop unmarked = newArray(Where::perm, 1);
  storeSlot(holder, 0, unmarked);
  storeSlot(unmarked, 0, newArray(Where::old, 1));
  // Without this flag the object looks like one that came unmarked, although it refers to an old
  // array.
  clearFlag(unmarked, kPermMarks);
  const Oop owner = keep(1, newArray(Where::perm, 1));
  // The exchange puts a body from large space under a perm header.
  ASSERT_TRUE(tryBecome(owner, newBytes(Where::large, pattern(2000, 1))));

  ASSERT_TRUE(markSweepAndCompact(PermSpace::spared));
  EXPECT_TRUE(hasFlag(unmarked, kIsInOldRt));
  EXPECT_TRUE(hasLargeBody(owner) && hasFlag(owner, kIsInOldRt));
}

TEST_F(Collectors, ListenersHearOfEveryCollection) {
  // Static, so that the listener can reach it without a capture.
  static std::string heard;
  mmRegisterNotify([](Collection kind) { heard += kind == Collection::newSpace ? 'n' : 'o'; });
  scavengeNewSpace();
  ASSERT_TRUE(markSweepAndCompact(PermSpace::spared));
  // The scavenge gives the first n. The full collection is heard as a scavenge of its own and then
  // as one of old space.
  EXPECT_EQ(heard, "nno");
}

}  // namespace
