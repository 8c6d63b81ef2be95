/*
 * Exchanges the bodies of two objects with tryBecome and checks that each header then has the
 * other's contents while its identity hash stays. Objects are made in each combination of spaces,
 * held as roots through keep, and read again through kept, since a collection may move them. The
 * contents depend on a seed, which tells the two sides apart. Further tests cover the move to
 * large space and the cases that are refused.
 */
#include <array>
#include <vector>

#include "mman/gc/become.h"
#include "mman/gc/markSweep.h"
#include "mman/space/bodies.h"
#include "mman/space/loadedHeap.h"
#include "mman/space/search.h"
#include "mman/storeCheck.h"
#include "stack/stackRoots.h"

namespace {

class Become : public LoadedHeap {
 protected:
  static void SetUpTestSuite() { load(true); }
};

// Where header and body lie. The last two have their body in large or fixed space.
enum class Kind { old, young, perm, taggedOld, taggedYoung };

// What an object holds: so many bytes, or else a young string in each of so many slots.
struct Body {
  Word size;
  bool isPointers;
};

bool isTagged(Kind kind) { return kind == Kind::taggedOld || kind == Kind::taggedYoung; }

// Tagged kinds get bytes whatever isPointers says: more than 100 go to large space, the others to
// fixed space. An array has the same young string in each slot.
Oop make(Kind kind, Body body, Word seed) {
  if (isTagged(kind))
    return newBytes(body.size > 100 ? Where::large : Where::fixed, pattern(body.size, seed));
  const Where where = kind == Kind::old    ? Where::old
                      : kind == Kind::perm ? Where::perm
                                           : Where::eden;
  if (!body.isPointers) return newBytes(where, pattern(body.size, seed));
  const Oop array = newArray(where, body.size);
  const Oop element = newBytes(Where::eden, pattern(3, seed));
  for (Word index = 0; index < body.size; ++index) storeSlot(array, index, element);
  return array;
}

void expectBody(Oop object, Kind kind, Body body, Word seed) {
  if (isTagged(kind) || !body.isPointers) {
    ASSERT_TRUE(isInstanceOf(object, Slot::byteArrayClass) && isBytes(object));
    EXPECT_EQ(textOf(object), pattern(body.size, seed));
    return;
  }
  ASSERT_TRUE(isInstanceOf(object, Slot::arrayClass) && isPointers(object));
  ASSERT_EQ(slotCountOf(object), body.size);
  for (const Oop element : slotsOf(object)) ASSERT_EQ(textOf(element), pattern(3, seed));
}

void exchangeAndCheck(const std::array<Kind, 2>& kinds, const std::array<Body, 2>& bodies) {
  const auto makeEach = [&](bool taggedOld) {
    for (Word side = 0; side < 2; ++side) {
      if ((kinds[side] == Kind::taggedOld) == taggedOld)
        keep(side, make(kinds[side], bodies[side], side));
    }
  };
  // The old tagged objects are made first and flushed out of new space. Everything made afterwards
  // is still young when the exchange takes place.
  makeEach(true);
  ASSERT_TRUE(flushNewSpace());
  makeEach(false);
  // Allocated after the pair, to show whether an exchange writes beyond a young body.
  keep(2, newBytes(Where::eden, "neighbour"));
  const std::array hashes = {getObjHash(kept(0)), getObjHash(kept(1))};

  ASSERT_TRUE(tryBecome(kept(0), kept(1)));
  // Checked at once and again after a scavenge, which has to find and move the exchanged bodies.
  for (const bool afterScavenge : {false, true}) {
    if (afterScavenge) scavengeNewSpace();
    ASSERT_EQ(heapFaults(), "");
    for (Word side = 0; side < 2; ++side) {
      expectBody(kept(side), kinds[1 - side], bodies[1 - side], 1 - side);
      EXPECT_EQ(assignedHashOf(kept(side)), hashes[side]);
      EXPECT_TRUE(hasBlockBody(kept(side)) || !isTagged(kinds[1 - side]));
    }
    EXPECT_EQ(textOf(kept(2)), "neighbour");
  }
}

// The fifteen pairs of kinds, each with the bodies either way round.
TEST_F(Become, EveryPairOfKindsExchangesBodiesAndKeepsIdentities) {
  // Both loops run over all five kinds, so each pair of different kinds is tried in either order.
  constexpr std::array kKinds = {Kind::old, Kind::young, Kind::perm, Kind::taggedOld,
                                 Kind::taggedYoung};
  const std::vector<std::array<Body, 2>> bodyPairs = {
      {{{0, true}, {5, false}}}, {{{3, true}, {2020, false}}}, {{{510, true}, {2, true}}}};
  for (const Kind first : kKinds) {
    for (const Kind second : kKinds) {
      for (const auto& bodies : bodyPairs) {
        SCOPED_TRACE(testing::Message() << "kinds " << static_cast<int>(first) << " and "
                                        << static_cast<int>(second) << ", size " << bodies[0].size);
        // A fatal failure in the helper ends just the helper; this ends the test as well.
        ASSERT_NO_FATAL_FAILURE(exchangeAndCheck({first, second}, bodies));
      }
    }
    // Frees what the fifteen exchanges of this round have left, perm space included.
    ASSERT_TRUE(markSweepAndCompact(PermSpace::collected));
  }
}

TEST_F(Become, ABigOldByteBodyGoesToLargeSpaceUnderAYoungHeader) {
  const Oop young = newArray(Where::eden, 1);
  ASSERT_TRUE(tryBecome(newBytes(Where::old, pattern(2000, 1)), young));
  EXPECT_TRUE(hasLargeBody(young));
}

TEST_F(Become, NothingChangesWhenItIsRefusedOrFindsNoRoom) {
  const Oop young = keep(0, newBytes(Where::eden, "young"));
  // Has as many slots as eden has words, so its body cannot go under a young header.
  const Oop huge = keep(1, newArray(Where::old, eden.capacityBytes() / kWordBytes));
  for (const Oop other : {smallInteger(1), suspendTopContext(), huge}) {
    EXPECT_FALSE(tryBecome(young, other));
    EXPECT_FALSE(tryBecome(other, young));
  }
  // An object exchanged with itself counts as success and stays as it was.
  EXPECT_TRUE(tryBecome(young, young));
  EXPECT_EQ(textOf(young), "young");
  EXPECT_EQ(byteSizeOf(huge), eden.capacityBytes());
}

}  // namespace
