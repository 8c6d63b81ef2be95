/*
 * Drives the allocators of every space to their limits and checks where objects land, what is
 * refused and what is asked of the collector. The tests share one loaded heap, which the fixture
 * empties and collects before each of them and verifies after it. Objects that must outlive a
 * collection are stored in the roots with keep and read back with kept, because a collection may
 * move them.
 */
#include <vector>

#include "mman/gc/markSweep.h"
#include "mman/space/bodies.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/loadedHeap.h"
#include "mman/space/remembered.h"
#include "mman/space/search.h"
#include "mman/storeCheck.h"
#include "stack/requests.h"

namespace {

class Allocators : public LoadedHeap {
 protected:
  static void SetUpTestSuite() { load(true); }
};

// An object that takes exactly so many bytes of new space.
Oop newObjectTaking(Word bytes) {
  // The bytes behind the header include the size word if there is one, so four of them are taken
  // off the contents. The argument must cover at least the header, or the unsigned subtraction
  // wraps.
  const Word behindHeader = bytes - kHeaderBytes;
  return newBytes(Where::eden, pattern(behindHeader - (needsSizeWord(behindHeader) ? 4 : 0), 1));
}

TEST_F(Allocators, ABodyGetsASizeWordFrom2016BytesOn) {
  for (const Where where : {Where::eden, Where::old, Where::perm}) {
    const Oop below = newBytes(where, pattern(2015, 1));
    const Oop above = newBytes(where, pattern(2016, 2));
    // Up to 2015 bytes the code is the size itself; from 2016 on it only says that a size word
    // holds it.
    EXPECT_EQ(sizeCodeOf(below), 2015U);
    EXPECT_EQ(sizeCodeOf(above), kSizeWordCode);
    EXPECT_EQ(textOf(below), pattern(2015, 1));
    EXPECT_EQ(textOf(above), pattern(2016, 2));
  }
}

TEST_F(Allocators, EdenAsksForAScavengePastItsLimitAndOverflowsIntoPastSpace) {
  // Filling eden exactly to its limit asks for nothing yet. The next object goes past the limit
  // and still lies in eden, but it requests the scavenge.
  newObjectTaking(eden.limit - eden.top);
  EXPECT_EQ(eden.top, eden.limit);
  EXPECT_FALSE(isRequested(Request::scavenge));

  EXPECT_TRUE(eden.holds(bits(newObjectTaking(eden.end - eden.top))));
  EXPECT_TRUE(isRequested(Request::scavenge));

  const Oop overflow = keep(0, newBytes(Where::eden, "late"));
  EXPECT_TRUE(pastSpace.holds(bits(overflow)));
  // The body goes to large space, but the header needs new space like any other and lands in past
  // space too.
  EXPECT_TRUE(pastSpace.holds(bits(newBytes(Where::large, pattern(3000, 1)))));
  newObjectTaking(pastSpace.end - pastSpace.top);
  const Word largeBlocks = usedBlockCount(largeSpace);
  EXPECT_EQ(newBytes(Where::eden, ""), Oop::none);
  // There is no room left for the header, so the large block must not stay allocated without an
  // owner.
  EXPECT_EQ(newBytes(Where::large, pattern(3000, 1)), Oop::none);
  EXPECT_EQ(usedBlockCount(largeSpace), largeBlocks);
  EXPECT_EQ(heapFaults(), "");

  scavengeNewSpace();
  EXPECT_FALSE(isRequested(Request::scavenge));
  EXPECT_EQ(textOf(kept(0)), "late");
}

// An old object is remembered for a young value, a perm object for a young or an old one. Nil
// needs no entry in a perm object, being in perm space itself.
TEST_F(Allocators, TheStoreCheckRemembersEachObjectOnceAndOnlyWhenItMust) {
  struct Case {
    Where object;
    Oop value;
    bool inRt;
    bool inOldRt;
  };
  const Oop young = newArray(Where::eden, 0);
  const Oop old = newArray(Where::old, 0);
  for (const Case& store : {Case{Where::eden, young, false, false},
                            {Where::old, smallInteger(1), false, false},
                            {Where::old, old, false, false},
                            {Where::old, young, true, false},
                            {Where::perm, nilOop(), false, false},
                            {Where::perm, old, false, true},
                            {Where::perm, young, true, false}}) {
    const Oop object = newArray(store.object, 2);
    // Both tables are counted together, so the second store, or an entry in each table, would show
    // up as a count of two.
    const Word entries = rtCount + liveEntriesInOopStack(oldRtOop);
    storeSlot(object, 0, store.value);
    storeSlot(object, 1, store.value);
    EXPECT_EQ(objReallyInRt(object), store.inRt);
    EXPECT_EQ(objReallyInOldRt(object), store.inOldRt);
    EXPECT_EQ(rtCount + liveEntriesInOopStack(oldRtOop) - entries,
              store.inRt || store.inOldRt ? 1U : 0U);
  }
}

TEST_F(Allocators, BothRememberedTablesGrowAndShrinkAgain) {
  // This is more than the table can hold now, so it has to grow while the loop runs.
  const Word count = rtCapacity() + 6000;
  ensureOldRoom(count * 10);
  const Oop young = newBytes(Where::eden, "young");
  const Oop holders = keep(0, newArray(Where::old, count));
  for (Word index = 0; index < count; ++index) {
    // The first 1500 holders are in perm space. The flush makes the young object old, which clears
    // the first table, while these holders still point out of perm space and must move to the
    // other one.
    storeSlot(holders, index, newArray(index < 1500 ? Where::perm : Where::old, 1));
    storeSlot(slotAt(holders, index), 0, young);
  }
  EXPECT_GE(rtCount, count);

  ASSERT_TRUE(flushNewSpace());
  EXPECT_EQ(textOf(slotAt(slotAt(holders, count - 1), 0)), "young");
  EXPECT_EQ(rtCount, 0U);
  EXPECT_EQ(rtCapacity(), 5000U);
  EXPECT_GE(liveEntriesInOopStack(oldRtOop), 1500U);
  EXPECT_EQ(totalEntriesInOopStack(oldRtOop), 2000U);
  EXPECT_EQ(heapFaults(), "");

  keep(0, nilOop());
  ASSERT_TRUE(markSweepAndCompact(PermSpace::collected));
  // With the holders dropped and perm space collected the table is back at 1000 entries; the 1500
  // before had needed 2000.
  EXPECT_EQ(totalEntriesInOopStack(oldRtOop), 1000U);
}

TEST_F(Allocators, FreeBlocksAreSplitFromTheTopDownToASingleSlot) {
  while (oldSpaceSegs.freeBlocks != 0) newArray(Where::old, 1);
  ASSERT_TRUE(reserveOldData(0));
  EXPECT_EQ(oldSpaceSegs.freeBlocks, 0U);

  ASSERT_TRUE(reserveOldData(5));
  // The loop above has used up every free block, so the five slots just reserved are the only one.
  const Address block = oldSpaceSegs.freeDataHead;
  const Address tooBig = headerOf(newArray(Where::old, 6)).dataPtr;
  EXPECT_FALSE(tooBig >= block && tooBig < block + 20);
  // A second request for six slots must not search again, as the first has shown that no block is
  // big enough. Hence one probe and one failure for two requests.
  newArray(Where::old, 6);
  EXPECT_EQ(dataListStats.probes, 1U) << "the second search could not succeed";
  // Pieces come off the top: three of five slots start at 2 * 4 = 8 bytes, and the next single
  // slot at 4. The slot that remains has room only for the mark in its link, and the last request
  // fits it exactly.
  EXPECT_EQ(headerOf(newArray(Where::old, 3)).dataPtr, block + 8);
  EXPECT_EQ(headerOf(newArray(Where::old, 1)).dataPtr, block + 4);
  EXPECT_EQ(freeBlockAt(block).link, FreeBlock::kSingleSlot);
  EXPECT_EQ(heapFaults(), "");
  EXPECT_EQ(headerOf(newArray(Where::old, 1)).dataPtr, block);
  EXPECT_EQ(oldSpaceSegs.freeSlots, 0U);
  EXPECT_EQ(std::tuple(dataListStats.failures, dataListStats.splits, dataListStats.exactFits),
            std::tuple(1U, 2U, 1U));
}

TEST_F(Allocators, OnlyTheEngineMayEatIntoTheReserve) {
  lowSpaceLimit = 40000;
  while (newArray(Where::old, 500) != Oop::none) continue;
  // Ordinary allocation has stopped with the whole reserve still free.
  EXPECT_TRUE(sufficientFreeContiguousSpace(osReserveSlots));
  EXPECT_TRUE(isRequested(Request::lowSpace));
  lowSpaceLimit = 0;

  // The size is in bytes, so twice the number of reserve slots is half of the reserve.
  EXPECT_NE(allocInOldSpace(registry(Slot::arrayClass), osReserveSlots * 2, kHasPtrs, nilFill(),
                            Reserve::use),
            Oop::none);
}

TEST_F(Allocators, AnObjectGrowsAndShrinksAcrossTheSizeWord) {
  for (const Where where : {Where::old, Where::perm}) {
    const Oop object = newBytes(where, pattern(2000, 3));
    // 500 slots and 10 more make 2040 bytes, which passes 2016, so the body gains a size word. The
    // new bytes are zero.
    EXPECT_EQ(growOldObject(object, 10, 1), 10U);
    EXPECT_EQ(textOf(object), pattern(2000, 3) + std::string(40, '\0'));
    EXPECT_EQ(hasFlag(object, kIsInOldRt), where == Where::perm);
    // With 600 as the last argument nothing is taken; with 1 the 20 slots go, which leaves 490, or
    // 1960 bytes, and the size word is no longer needed.
    EXPECT_EQ(shrinkOldObject(object, 20, 600), 0U);
    EXPECT_EQ(shrinkOldObject(object, 20, 1), 20U);
    EXPECT_EQ(textOf(object), pattern(1960, 3));
    EXPECT_EQ(heapFaults(), "");
    // Only 490 slots are there to give, and an object without a body has no data address.
    EXPECT_EQ(shrinkOldObject(object, 1000, 1), 490U);
    EXPECT_EQ(headerOf(object).dataPtr, 0U);
  }
}

TEST_F(Allocators, OnlyEmptyLaterSegmentsAreGivenBack) {
  // Empty segments are given back first, so that the count below is not upset by what earlier
  // tests left.
  shrinkOldSpace(~Word{0});
  const Word segments = numOldSpaceSegs();
  ASSERT_TRUE(growOldSpace(300000));
  keep(0, newArray(Where::old, 250000));
  ASSERT_TRUE(growOldSpace(400000));
  EXPECT_FALSE(growOldSpace(0x3FFFFFFF));

  // The last segment is empty and goes. The one before it stays whole, although the array fills
  // only 250000 of its 300000 slots.
  EXPECT_GE(shrinkOldSpace(~Word{0}), 400000U);
  EXPECT_EQ(numOldSpaceSegs(), segments + 1);
  EXPECT_EQ(slotCountOf(kept(0)), 250000U);
}

TEST_F(Allocators, PermSpaceCanBeFilledToTheLastSlot) {
  // One slot goes to the size word besides those of the header. A single byte more would need
  // another slot, and that refusal must leave the gap as it was.
  const Word bytes = (permSpace.gapSlots() - kHeaderSlots - 1) * kWordBytes;
  EXPECT_EQ(newBytes(Where::perm, pattern(bytes + 1, 1)), Oop::none);
  const Oop object = newBytes(Where::perm, pattern(bytes, 1));
  ASSERT_NE(object, Oop::none);
  EXPECT_EQ(headerOf(object).flags & kPermMarks, kPermMarks);
  EXPECT_EQ(permSpace.gapSlots(), 0U);
}

TEST_F(Allocators, RestoringPermSpaceUndoesAbsorbingItAndNothingElse) {
  const Word segments = numOldSpaceSegs();
  // Nothing has been absorbed yet, so this must change nothing.
  restorePermSpace();
  EXPECT_EQ(numOldSpaceSegs(), segments);
  absorbPermSpace();
  EXPECT_TRUE(isOld(nilOop()));
  EXPECT_EQ(numOldSpaceSegs(), segments + 1);
  // Later tests use the same heap and rely on perm space being back.
  restorePermSpace();
  EXPECT_TRUE(isPerm(nilOop()));
}

TEST_F(Allocators, ALargeBlockTakesARowUnlessItFitsExactly) {
  const Word freeSlots = largeSpace.freeSlots;
  const Address first = headerOf(newBytes(Where::large, pattern(4000, 1))).dataPtr;
  keep(0, newBytes(Where::large, pattern(4000, 2)));
  // Each body of 4000 bytes takes 1000 slots and a size word, and its block a row in the table.
  EXPECT_EQ(freeSlots - largeSpace.freeSlots, 2 * (1001 + kBlockRowSlots));
  // Large space takes no bodies with pointers.
  EXPECT_EQ(allocInLargeSpace(registry(Slot::arrayClass), 4000, kHasPtrs, nilFill()), Oop::none);

  // The first body has no owner that survives, so its block becomes a hole between used ones. A
  // body of the same size fills it without a new row.
  scavengeNewSpace();
  const Word rows = largeSpace.entryCount();
  EXPECT_EQ(headerOf(newBytes(Where::large, pattern(4000, 3))).dataPtr, first);
  EXPECT_EQ(largeSpace.entryCount(), rows);

  keep(0, nilOop());
  scavengeNewSpace();
  EXPECT_EQ(largeSpace.freeSlots, freeSlots);
}

TEST_F(Allocators, FullLargeSpaceTenuresOwnersThenEvictsAndSlidesBodies) {
  Word count = 0;
  for (Oop object; (object = newBytes(Where::large, pattern(5000, count))) != Oop::none;) {
    keep(count++, object);
  }
  ASSERT_GT(largeSlotsToTenure(), 0U);
  scavengeNewSpace();
  Word tenured = 0;
  for (Word index = 0; index < count; ++index) tenured += isNew(kept(index)) ? 0 : 1;
  // A body counts as 1250 slots, and the division rounds up: to free 3000 slots, (3000 + 1249) /
  // 1250 = 3 owners are tenured.
  EXPECT_EQ(tenured, (largeSlotsToTenure() + 1249) / 1250);

  // No block was left even for 5000 bytes, so this succeeds only by moving other bodies out. All
  // contents must survive that.
  EXPECT_TRUE(hasLargeBody(newBytes(Where::large, pattern(14000, 1))));
  EXPECT_LT(usedBlockCount(largeSpace), count);
  for (Word index = 0; index < count; ++index) EXPECT_EQ(textOf(kept(index)), pattern(5000, index));
}

TEST_F(Allocators, FixedBodiesAreTerminatedAndNeverMove) {
  const Word tooBig = fixedSpace().capacityBytes();
  EXPECT_EQ(newBytes(Where::fixed, pattern(tooBig, 1)), Oop::none);
  ASSERT_TRUE(growFixedSpace(tooBig / 2));

  std::vector<const char*> bodies;
  // The short lengths end at different places within a word, and two zero bytes must follow the
  // contents at each of them.
  for (const Word bytes : {0U, 2U, 3U, 4U, tooBig}) {
    // Nothing keeps this neighbour, so the collection leaves holes that would tempt a compactor to
    // move the bodies.
    newBytes(Where::fixed, pattern(40, 1));
    bodies.push_back(bodyOf<char>(keep(bodies.size(), newBytes(Where::fixed, pattern(bytes, 2)))));
    EXPECT_EQ(std::string(bodies.back(), bytes + 2), pattern(bytes, 2) + std::string(2, '\0'));
  }
  ASSERT_TRUE(flushNewSpace());
  ASSERT_TRUE(markSweepAndCompact(PermSpace::spared));
  for (Word index = 0; index < bodies.size(); ++index) {
    EXPECT_EQ(addressOf(bodyOf<char>(kept(index))), addressOf(bodies[index]));
  }
}

}  // namespace
