// A seeded mutator works on the heap and on a model of it, between collections of every kind. After
// each collection the two must agree, and the verifier must accept the heap.
#include <algorithm>
#include <random>

#include "mman/gc/become.h"
#include "mman/gc/markSweep.h"
#include "mman/gc/marking.h"
#include "mman/gc/mmGarbage.h"
#include "mman/gc/model.h"
#include "mman/image/snapshot.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/loadedHeap.h"
#include "mman/space/search.h"
#include "mman/storeCheck.h"
#include "support/settings.h"
#include "support/verifier/heapVerifier.h"

namespace {

// Makes random changes to the objects of the heap and, as far as the heap answers that they took
// place, to model_ as well, so that the two can be compared after the next collection. The choices
// come from random_, so a seed repeats its run only as long as the draws keep their order and
// number.
class Mutator : public LoadedHeap {
 protected:
  static void SetUpTestSuite() { load(setting("MUTATOR_PERM", 0) != 0); }

  Word below(Word limit) { return random_() % limit; }
  bool oneIn(Word count) { return below(count) == 0; }
  template <typename T>
  T anyOf(std::initializer_list<T> choices) {
    return choices.begin()[below(choices.size())];
  }

  Id anyObject() { return model_.ids()[below(model_.ids().size())]; }

  // Neither the roots nor a class, which must stay what they are.
  Id anyPlainObject() {
    const Id id = anyObject();
    return id == Model::kRoots || model_[id].contents.shape == Shape::classCopy ? 0 : id;
  }

  // Mostly small, sometimes empty, and sometimes close to where the size word starts.
  Word anySlotCount() { return oneIn(25) ? 500 + below(8) : below(7); }
  Word anyByteCount() { return oneIn(5) ? anyOf({1020U, 2010U, 6000U}) + below(12) : below(24); }

  void store(Id holder, Id value) {
    std::vector<Id>& slots = model_[holder].contents.slots;
    if (slots.empty()) return;
    // Slots from kRootCount on are never written here, however wide the holder is.
    const Word index = below(std::min<Word>(slots.size(), kRootCount));
    slots[index] = value;
    storeSlot(model_.oopOf(holder), index, model_.oopOf(value));
  }

  // A crowded heap loses more than it gains.
  void link(Id value) {
    // A store into the roots overwrites one of their slots and may cut off what hung there, so
    // past 600 objects at least a third of the links go to them instead of a twelfth.
    const bool isCrowded = model_.ids().size() > 600;
    store(oneIn(isCrowded ? 3 : 12) ? Model::kRoots : anyObject(), value);
  }

  void allocate() {
    Contents contents{anyOf(
        {Shape::bytes, Shape::array, Shape::array, Shape::weakArray, Shape::mixed, Shape::pair})};
    Where where = anyOf({Where::eden, Where::eden, Where::eden, Where::old, Where::perm});
    Oop oop = Oop::none;
    if (contents.shape == Shape::bytes) {
      contents.bytes = pattern(anyByteCount(), below(100));
      // The chosen place is listed twice, so half of the byte objects go to large or fixed space,
      // which no object with slots is given.
      oop = newBytes(anyOf({where, where, Where::large, Where::fixed}), contents.bytes);
    } else {
      contents.slots.resize(contents.shape == Shape::pair    ? 2
                            : contents.shape == Shape::mixed ? 2 + anySlotCount()
                                                             : anySlotCount());
      if (contents.shape == Shape::array && oneIn(10)) contents.ownClass = copyArrayClass();
      const Oop classOop =
          contents.ownClass != 0 ? model_.oopOf(contents.ownClass) : classFor(contents.shape);
      oop = allocateIn(where, classOop, contents.slots.size() * kWordBytes);
    }
    // The heap may refuse, and then the model must not learn of the object.
    if (oop == Oop::none) return;

    const bool weakBit = oneIn(contents.shape == Shape::pair ? 2 : 6);
    if (weakBit) setFlag(oop, kIsPersistentClean);
    const Id id = model_.add(contents, oop, weakBit);
    // The object is already in the model, so it may be given a reference to itself. If link then
    // picks a holder without slots, nothing else refers to it and it is garbage at once.
    for (Word count = below(3); count > 0; --count) store(id, anyObject());
    link(id);
  }

  Id copyArrayClass() {
    const Oop copy = createShallowCopyOf(registry(Slot::arrayClass));
    return copy != Oop::none ? model_.add({Shape::classCopy}, copy, false) : 0;
  }

  void become() {
    const Id first = anyPlainObject();
    const Id second = anyPlainObject();
    if (first == 0 || second == 0 || !tryBecome(model_.oopOf(first), model_.oopOf(second))) return;
    // Contents change places, ownClass among them, while the hash, the weak bit and the address
    // stay with each number. If 4 is a pair without the bit and 9 an array with it, 9 becomes an
    // ephemeron and 4 a strong array.
    std::swap(model_[first].contents, model_[second].contents);
    ++becomes_;
  }

  void resize() {
    const Id id = anyPlainObject();
    if (id == 0) return;
    Contents& contents = model_[id].contents;
    const Word wanted = 1 + below(6);
    if (contents.shape == Shape::bytes) {
      // growOldObject answers the words gained, so 10 bytes that gain 3 words become 22. The model
      // fills up with zero bytes here and with nil below, and the heap has to show the same.
      contents.bytes.resize(contents.bytes.size() + growOldObject(model_.oopOf(id), wanted, 1) * 4);
    } else if (contents.shape == Shape::array && oneIn(2)) {
      contents.slots.resize(contents.slots.size() - shrinkOldObject(model_.oopOf(id), wanted, 1));
    } else if (contents.shape != Shape::pair) {
      contents.slots.resize(contents.slots.size() + growOldObject(model_.oopOf(id), wanted, 1));
    }
  }

  void mutate() {
    // Of twelve draws seven allocate; case 2 cuts references by writing nil or a number from -1 to
    // -99 over them.
    switch (below(12)) {
      case 0: return become();
      case 1: return resize();
      case 2: return store(anyObject(), oneIn(2) ? 0 : -static_cast<Id>(1 + below(99)));
      case 3:
      case 4: return link(anyObject());
      default: return allocate();
    }
  }

  void changeSegments() {
    if (oneIn(40) && numOldSpaceSegs() < 8) growOldSpace(1 + below(6000));
    if (oneIn(40)) shrinkOldSpace(1);
    if (oneIn(100) && numFixedSpaceSegs() < 4) growFixedSpace(1 + below(6000));
    ensureOldRoom(8000);
    mostSegments_ = std::max(mostSegments_, numOldSpaceSegs());
  }

  // As the image would. A queue that finds no room to grow keeps ephemerons from firing.
  static void emptyFinalizationQueue() {
    std::ranges::fill(slotsOf(registry(Slot::finalizationQueue)), nilOop());
    initFinalQueue();
  }

  void saveSnapshot() {
    const std::string name = permSpaceExists ? "mutatedPerm.im" : "mutated.im";
    const auto policy = anyOf({LoadPolicy::normal, LoadPolicy::promote, LoadPolicy::demote});
    // The run goes on with the same heap afterwards, so the next comparison also shows whether
    // saving has disturbed anything.
    ASSERT_TRUE(withoutFrames([&] {
      if (!flushEden()) return false;
      blowAwayIncGC();
      compactLargeSpace();
      compactFixedSpace();
      return mapAllNPCs() && writeSnapshotFile(name.c_str(), policy).isSaved;
    }));
    ASSERT_EQ(verifyImageFile(name), "");
  }

  // Answers whether everything dead is gone afterwards.
  bool collectOldSpace() {
    const PermSpace perm = anyOf({PermSpace::spared, PermSpace::collected});
    const Word kind = below(6);
    if (kind == 0) saveSnapshot();
    if (kind == 1 && isIncMarking()) abortIncMark();
    if (kind <= 1) return false;
    EXPECT_TRUE(kind <= 3 ? markSweep(perm) : markSweepAndCompact(perm));
    // Dead objects in a spared perm space stay, so the model may not insist then that every loss
    // has happened.
    return perm == PermSpace::collected || !permSpaceExists;
  }

  bool collect() {
    const Word kind = below(40);
    if (kind < 2) return collectOldSpace();
    if (kind == 2) {
      EXPECT_TRUE(compact());
    } else if (kind == 3) {
      badTimesThreshold = anyOf({0U, 200U, 1000U});
      EXPECT_TRUE(flushEden());
    } else if (kind == 4) {
      EXPECT_TRUE(scavengeTenuringOwnersOf(model_.oopOf(anyObject())));
    } else if (kind < 22) {
      scavengeNewSpace();
    } else {
      // A step as small as one object can leave marking unfinished while the mutator goes on,
      // which puts its stores and allocations in the midst of a mark.
      incMarkSweep({.objects = 1 + below(1500), .bytes = 1 + below(60000)});
    }
    return false;
  }

  // Must be declared before random_, as members are initialised in order of declaration.
  // minstd_rand turns a seed of 0 into 1, so both give the same run.
  Word seed_ = setting("MUTATOR_SEED", 1);
  std::minstd_rand random_{seed_};
  Model model_;
  Word becomes_ = 0;
  Word mostSegments_ = 0;
};

TEST_F(Mutator, TheHeapAlwaysEqualsItsModel) {
  const Word rounds = setting("MUTATOR_ROUNDS", 600);
  ASSERT_EQ(model_.compareWithHeap(false), "");
  // An ASSERT in a helper leaves only that helper, so it is HasFailure that ends the run.
  for (Word round = 0; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed_) + ", round " + std::to_string(round));
    for (Word count = below(120); count > 0; --count) mutate();
    changeSegments();
    if (round % 200 == 0) emptyFinalizationQueue();
    if (oneIn(4)) {
      ASSERT_EQ(heapFaults(), "") << "before collecting";
    }
    const bool isComplete = collect();
    // Comes before the comparison, which follows the heap's own references and could stumble over
    // a broken one.
    ASSERT_EQ(heapFaults(), "");
    ASSERT_EQ(model_.compareWithHeap(isComplete), "");
  }

  std::printf("%u rounds: %u scavenges, %u sweeps, %u becomes, %u slots cleared, %u fired\n",
              rounds, numScavenges, numIncGCs, becomes_, model_.clearedSlots,
              model_.firedEphemerons);
  // A run in which these never happen would prove little.
  EXPECT_GT(std::min({numIncGCs, becomes_, model_.clearedSlots, model_.firedEphemerons}), 10U);
  EXPECT_GT(mostSegments_, 2U);
}

}  // namespace
