/*
 * Tests the loader, the snapshot writer, the registry and the heap verifier on whole images. A
 * graph from sampleGraph serves as the model: imageBytes turns it into a file's bytes, a load
 * brings them into the live heap, and that heap is checked for consistency and compared with the
 * graph. Several tests then save the loaded heap and load or read what was written. Each load
 * replaces the heap, so references to objects from before it are stale, and globals such as
 * spaceSlots describe the latest load.
 */
#include <gtest/gtest.h>

#include "base/classes.h"
#include "loadHere.h"
#include "mman/gc/mmScavenge.h"
#include "mman/image/relocation.h"
#include "mman/image/sections.h"
#include "mman/image/snapshot.h"
#include "mman/image/spaceSizes.h"
#include "mman/registrySlots.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/oldAllocation.h"
#include "mman/space/permSpace.h"
#include "mman/space/remembered.h"
#include "mman/storeCheck.h"
#include "sampleGraph.h"
#include "support/files.h"
#include "support/verifier/heapVerifier.h"

namespace {

constexpr std::uint8_t kPromote = 1;
constexpr std::uint8_t kDemote = 2;

Space unchanged(Space space) { return space; }
// These three tell where an object of the graph should lie after a load. Objects in past space
// stay there under each of them.
Space promoted(Space space) { return space == Space::old ? Space::perm : space; }
Space demoted(Space space) { return space == Space::perm ? Space::old : space; }

// Verifies the heap before it walks it, since the comparison follows references and reads bodies
// that a broken heap might not have. A failed ASSERT leaves only this helper, and the calling test
// goes on.
void expectLoaded(const LoadOutcome& outcome, const ObjectGraph& graph,
                  Space (*spaceNow)(Space) = unchanged) {
  ASSERT_TRUE(outcome.isLoaded) << outcome.reports;
  ASSERT_EQ(verifyLiveHeap(), "");
  EXPECT_EQ(differenceFromLiveHeap(graph, spaceNow), "");
}

// Checks the live heap after writing as well, because the tests go on using it and a save must
// leave it intact.
void save(const char* path, LoadPolicy policy = LoadPolicy::normal) {
  ASSERT_TRUE(writeSnapshotFile(path, policy).isSaved);
  ASSERT_EQ(verifyImageFile(path), "");
  ASSERT_EQ(verifyLiveHeap(), "");
}

TEST(Loader, BringsEveryFormToTheSameGraph) {
  struct Form {
    const char* name;
    SampleShape shape;
    ImageOptions options;
    const char* optionL;
    Space (*spaceNow)(Space);
  };
  const SampleShape all{};
  const SampleShape noPerm{.hasPermSpace = false};
  const SampleShape noFixed{.hasFixedBodies = false};
  const SampleShape plain{.hasPermSpace = false, .hasFixedBodies = false, .registrySlots = 32};
  // An option L takes the place of the policy in the image. In the row "promotion overruled" the
  // image asks for promotion and the option says normal, and the objects of perm space are then
  // expected in old space, not where they were.
  const Form forms[] = {
      {"normal", all, {}, nullptr, unchanged},
      {"without perm space", noPerm, {}, nullptr, unchanged},
      {"several segments", all, {.oldSegments = 5, .fixedSegments = 3}, nullptr, unchanged},
      {"empty segments", noFixed, {.oldSegments = 200, .fixedSegments = 2}, nullptr, unchanged},
      {"a long OldRt", {.extraObjects = 2100}, {}, nullptr, unchanged},
      {"the oldest registry", {.registrySlots = 32}, {}, nullptr, unchanged},
      {"promoted", noPerm, {.loadPolicy = kPromote}, nullptr, promoted},
      {"promoted again", all, {.loadPolicy = kPromote, .oldSegments = 2}, nullptr, promoted},
      {"promoted by option", noPerm, {}, "promote", promoted},
      {"demoted", all, {.loadPolicy = kDemote}, nullptr, demoted},
      {"demoted by option", all, {}, "demote", demoted},
      {"promotion overruled", all, {.loadPolicy = kPromote}, "normal", demoted},
      {"type 7", noFixed, {.type7 = true}, nullptr, unchanged},
      {"type 7, oldest", plain, {.type7 = true, .oldSegments = 3}, nullptr, unchanged},
      {"type 7, promoted", plain, {.loadPolicy = kPromote, .type7 = true}, nullptr, promoted},
  };
  for (const Form& form : forms) {
    const ObjectGraph graph = sampleGraph(form.shape);
    // Each of the 15 forms is loaded in both byte orders, with and without fragmentation, which
    // makes 60 loads. The graph stays the same for the four, so a difference can only come from
    // the form of the file.
    for (const bool bigEndian : {false, true}) {
      for (const bool fragmented : {false, true}) {
        SCOPED_TRACE(std::string(form.name) + (bigEndian ? ", big-endian" : "") +
                     (fragmented ? ", fragmented" : ""));
        ImageOptions options = form.options;
        options.bigEndian = bigEndian;
        options.fragmented = fragmented;
        expectLoaded(loadBytesHere(imageBytes(graph, options), {.policy = form.optionL}), graph,
                     form.spaceNow);
      }
    }
  }
}

// The builder and the loader share their idea of byte order, so this looks at the file itself.
TEST(Loader, BigEndianFilesHaveTheMostSignificantByteFirst) {
  ObjectGraph graph = sampleGraph();
  const auto add = [&](Slot classSlot, std::string_view bytes) {
    graph.addBytes(graph.registry[indexOf(classSlot)], bytes);
  };
  // The lengths 8, 4, 8 and 8 are whole words, so the bodies can lie in the file without padding
  // between them. The text of the byte string keeps its order, the float and the double are
  // reversed as a whole (1234 becomes 4321), and the two-byte string is swapped in pairs (aA
  // becomes Aa).
  add(Slot::byteStringClass, "a string");
  add(Slot::floatClass, "1234");
  add(Slot::doubleClass, "abcdefgh");
  add(Slot::twoByteStringClass, "aAbBcCdD");
  const std::string image = imageBytes(graph, {.lastHash = 0x1234, .bigEndian = true});
  EXPECT_NE(image.find("a string4321hgfedcbaAaBbCcDd"), std::string::npos);
  // The length is given because the text begins with zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(image.substr(156, 4), std::string("\0\0\x12\x34", 4));
}

TEST(Loader, SizesFollowTheFactorsAndKeepTheirFloors) {
  ObjectGraph graph = sampleGraph();
  // Leaves nothing in past space, so the sizes below are those for an image without new objects.
  for (const Oop object : graph.objects()) {
    if (graph[object].space == Space::past) graph[object].space = Space::old;
  }
  const auto sizes = [] {
    return std::vector{spaceSlots.eden, spaceSlots.survivor, spaceSlots.stackZone,
                       spaceSlots.nMethodZone, spaceSlots.fixed};
  };
  // The last segment of old space is the one that holds the headroom. Its capacity is in bytes,
  // while the expected sizes count words.
  const auto headroom = [] { return oldSpaceSegs.last->capacityBytes() / kWordBytes; };

  expectLoaded(loadBytesHere(imageBytes(graph, {})), graph);
  EXPECT_EQ(sizes(), (std::vector<Word>{51200, 10240, 10280, 131072, 51200}));
  EXPECT_EQ(headroom(), osReserveSlots + 262143);

  expectLoaded(loadBytesHere(imageBytes(graph, {.sizeFactors = {}, .fixedSpaceFactor = 1})), graph);
  // Has to be read after the load, which fills imageLayout. With a factor of 1 the fixed space
  // must be exactly as large as its saved data and tables together.
  const Word savedFixed = (imageLayout.fixedData.bytes + imageLayout.fixedTables.bytes) / 4;
  EXPECT_EQ(sizes(), (std::vector<Word>{5000, 1250, 3084, 25000, savedFixed}));
  EXPECT_EQ(headroom(), osReserveSlots + 25000);
}

TEST(Loader, SettlesForLessHeadroomButNotForNone) {
  const ObjectGraph graph = sampleGraph();
  const std::string image = imageBytes(graph, {});
  ASSERT_TRUE(loadBytesHere(image).isLoaded);
  // The limits below are set relative to what this unrestricted load used, so they leave a known
  // rest for the headroom whatever the spaces add up to. A rest of 600,000 bytes must still give a
  // segment of at least 500,000, while 200,000 must end in a report.
  const Word spaces = totalInitialAllocBytes;

  expectLoaded(loadBytesHere(image, {.memoryLimit = spaces + 600'000}), graph);
  EXPECT_GE(oldSpaceSegs.last->capacityBytes(), 500'000U);
  const LoadOutcome outcome = loadBytesHere(image, {.memoryLimit = spaces + 200'000});
  EXPECT_FALSE(outcome.isLoaded);
  EXPECT_NE(outcome.reports.find("Can't allocate OldSpace Headroom"), std::string::npos);
}

TEST(Registry, DropsTheSlotsOfAnotherRunAndGrowsInSteps) {
  std::string image = imageBytes(sampleGraph(), {});
  // A zero here marks none of the later slots as belonging to this run, so the loader has to clear
  // them although the image holds objects in them.
  headerIn(image).prevFirstFreeSlotX = 0;
  ASSERT_TRUE(loadBytesHere(image).isLoaded);
  EXPECT_EQ(verifyLiveHeap(), "");
  EXPECT_TRUE(isNil(registry(Slot::doubleClass)) && isNil(registry(Slot::deadWeakSlot)));

  ASSERT_TRUE(loadBytesHere(imageBytes(sampleGraph({.registrySlots = 32}), {})).isLoaded);
  EXPECT_EQ(indexOf(temp1RegisteredOopX), 38U);
  EXPECT_EQ(slotCountOf(sysOopRegistryOop), 57U);
  // Takes 560 slots, 40 to 599, one after another. Each must come up nil and be the highest valid
  // one, and it is filled with true before the next is asked for. The registry has to grow on the
  // way, from 57 slots to 607.
  for (Word expected = 40; expected < 600; ++expected) {
    ASSERT_EQ(indexOf(allocSysOopSlot()), expected);
    ASSERT_TRUE(isNil(registry(maxValidSysOopX())));
    registerSysOop(trueOop(), maxValidSysOopX());
  }
  EXPECT_EQ(slotCountOf(sysOopRegistryOop), 607U);

  save("registry.im");
  ASSERT_TRUE(loadHere("registry.im").isLoaded);
  // Slot 599 held true when the image was saved, so nil shows that such registrations end with the
  // run that made them.
  EXPECT_TRUE(isNil(sysOopRegistry[599]));
  shrinkSysOopRegistry();
  EXPECT_EQ(slotCountOf(sysOopRegistryOop), 65U);
  EXPECT_EQ(verifyLiveHeap(), "");
}

TEST(Snapshot, ComesBackUnderEachPolicyAndAtAnyAddress) {
  const ObjectGraph graph = sampleGraph();
  const std::string image = imageBytes(graph, {.fixedSegments = 2, .fragmented = true});
  const std::pair<LoadPolicy, Space (*)(Space)> policies[] = {{LoadPolicy::normal, unchanged},
                                                              {LoadPolicy::promote, promoted},
                                                              {LoadPolicy::demote, demoted}};
  for (const auto& [policy, spaceNow] : policies) {
    for (const Word shift : {0, 1000}) {
      SCOPED_TRACE(testing::Message() << "policy " << int(policy) << ", shift " << shift);
      ASSERT_TRUE(loadBytesHere(image).isLoaded);
      // Gives old and fixed space further segments, so that the save has more than one of each to
      // write.
      ASSERT_TRUE(growOldSpace(1000) && growFixedSpace(1000));
      save("first.im", policy);
      // The policy acts on the next load only. The heap that was saved must still have its objects
      // in their first spaces, hence no spaceNow here.
      EXPECT_EQ(differenceFromLiveHeap(graph), "");

      expectLoaded(loadHere("first.im", {.shift = shift}), graph, spaceNow);
      // Perm space may be left unrelocated only if it comes back as perm space at its old address,
      // which of the six runs is the one with the normal policy and no shift.
      EXPECT_EQ(permSpaceSwizzled, policy != LoadPolicy::normal || shift != 0);
      // This save uses the normal policy, so the second load must keep the spaces that the first
      // one chose. Objects promoted by the first load, for example, stay in perm space.
      save("second.im");
      expectLoaded(loadHere("second.im", {.shift = shift}), graph, spaceNow);
    }
  }
}

// Anything that walked these objects would refuse the image for the class that one of them has.
TEST(Snapshot, WhatLiesWhereItWasSavedIsNotWalked) {
  const ObjectGraph graph = sampleGraph();
  ASSERT_TRUE(loadBytesHere(imageBytes(graph, {.fragmented = true})).isLoaded);
  // Repeated saving, loading and shrinking brings old space down to a single segment that comes
  // back at the address where it was saved. The test needs that state, and the assertion on the
  // number of segments guards it.
  for (int generation = 0; generation < 2; ++generation) {
    save("settled.im");
    ASSERT_TRUE(loadHere("settled.im").isLoaded);
    shrinkOldSpace(1);
  }
  ASSERT_EQ(numOldSpaceSegs(), 1U);
  save("settled.im");
  expectLoaded(loadHere("settled.im"), graph);

  shrinkOldSpace(1);
  const Oop old = allocInOldSpace(nilOop(), 0, kNoPtrs, kNoFill, Reserve::use);
  // Plants a class that is no object in one object of old space and in true. A load at the same
  // address must not notice, while a shift of 8 pages forces the loader to visit the objects and
  // refuse.
  headerOf(old).classOop = headerOf(trueOop()).classOop = asOop(4);
  // Writes directly, because save would also run the verifiers over the planted classes.
  ASSERT_TRUE(writeSnapshotFile("settled.im", LoadPolicy::normal).isSaved);
  EXPECT_TRUE(loadHere("settled.im").isLoaded);
  EXPECT_FALSE(loadHere("settled.im", {.shift = 8}).isLoaded);
}

TEST(Snapshot, EndsEvenAFullRtWithAZeroWord) {
  ASSERT_TRUE(loadBytesHere(imageBytes(sampleGraph(), {})).isLoaded);
  // Cuts off all unused entries of Rt, so that no room is left for the closing zero word. The load
  // must come back with a count below the capacity.
  shrinkOldObject(rtOop, rtCapacity() - rtCount, 0);
  ASSERT_EQ(rtCount, rtCapacity());
  save("fullRt.im");
  ASSERT_TRUE(loadHere("fullRt.im").isLoaded);
  EXPECT_LT(rtCount, rtCapacity());
}

// The format allows these, though this engine does not write them.
TEST(Loader, TidiesAnOldRtWithOldEntriesAndAnEmptyLastSegment) {
  const ObjectGraph graph = sampleGraph();
  ASSERT_TRUE(loadBytesHere(imageBytes(graph, {})).isLoaded);
  const Word permEntries = liveEntriesInOopStack(oldRtOop);
  // Fills the last segment exactly, with entries for old objects that are flagged as being in
  // OldRt. The callout pushed after it then leaves an empty segment at the end.
  while (oopStackSeg(oldRtOop).count != OopStackSeg::kCapacity) {
    const Oop old =
        allocInOldSpace(registry(Slot::byteArrayClass), 0, kIsInOldRt, kNoFill, Reserve::use);
    ASSERT_TRUE(pushOopStack(oldRtOop, old));
  }
  ASSERT_TRUE(pushOopStackCallout(oldRtOop));
  ASSERT_TRUE(writeSnapshotFile("untidy.im", LoadPolicy::normal).isSaved);
  expectLoaded(loadHere("untidy.im", {.shift = 8}), graph);
  // The old entries must be gone after the load, which brings the count back to the one taken
  // before the loop.
  EXPECT_EQ(liveEntriesInOopStack(oldRtOop), permEntries);
}

TEST(Snapshot, CarriesTheHeaderOn) {
  std::string image =
      imageBytes(sampleGraph(), {.sizeFactors = {1, 2, 3, 4, 5, 6}, .lastHash = 77});
  // Marks parts of the header with recognisable bytes, to tell what a save carries over from what
  // it writes anew. Of the 8 bytes at 68, for example, the first four come back and the last four
  // are replaced.
  image.replace(0, 40, std::string(40, 'v'));
  image.replace(68, 8, "sig!abc\xF3");
  image.replace(310, 101, std::string(101, 'h'));
  ASSERT_TRUE(loadBytesHere(image).isLoaded);
  save("header.im", LoadPolicy::demote);

  const std::string saved = contentsOf("header.im");
  EXPECT_EQ(saved.substr(0, 45), std::string(40, 'v') + std::string("\x08\x01\x02\x00\x01", 5));
  EXPECT_EQ(saved.substr(68, 8), "sig!\x1E\x1A\x30\x0B");
  EXPECT_EQ(saved.substr(156, 28), image.substr(156, 28));
  EXPECT_EQ(saved.substr(200, 4), std::string("\0\0\xD1\xF6", 4));
  // Of the 101 letters only 100 come back, since the last place, at 410, must hold a terminating
  // zero.
  EXPECT_EQ(saved.substr(310, 102), std::string(100, 'h') + '\0' + '9');
}

TEST(Verifier, NoticesEachKindOfFault) {
  // Finds a sample through the scheduler, whose slots hold them all. The result is dereferenced
  // unchecked, so the sample graph must contain an object that passes the test.
  const auto sample = [](auto test) {
    return *std::ranges::find_if(slotsOf(registry(Slot::scheduler)), test);
  };
  const auto oldArray = [&] {
    return sample([](Oop it) { return isOld(it) && hasSlots(it, 500); });
  };
  // Each row pairs a part of the expected complaint with the damage that should cause it. The
  // stores into true are plain assignments that bypass the store check, so nothing remembers the
  // new reference.
  const std::pair<const char*, std::function<void()>> faults[] = {
      {"no live object", [&] { slotsOf(oldArray())[0] = asOop(oldSpaceSegs.freeOtHead); }},
      {"new space is not remembered", [&] { slotsOf(trueOop())[0] = sample(isNew); }},
      {"old space is not remembered", [&] { slotsOf(trueOop())[0] = oldArray(); }},
      {"Rt and its flag", [] { --rtCount; }},
      {"wrong marks", [] { clearFlag(trueOop(), kIsMarked); }},
      {"share a word", [&] { headerOf(oldArray()).dataPtr += kWordBytes; }},
      {"belong to nothing", [] { resetThreadedData(); }},
      {"free entries are lost", [] { oldSpaceSegs.freeOtHead = 0; }},
      {"do not follow each other", [] { ++largeSpace.firstBlock->slots; }},
      {"has no block", [&] { reRegisterFixedObj(sample(hasFixedBody), Oop::none); }},
  };
  const std::string image = imageBytes(sampleGraph(), {.fragmented = true});
  for (const auto& [complaint, cause] : faults) {
    // Every fault gets a fresh heap, as the damage of the one before would otherwise still be
    // there and could be what the verifier reports.
    ASSERT_TRUE(loadBytesHere(image).isLoaded);
    cause();
    const std::string found = verifyLiveHeap();
    EXPECT_NE(found.find(complaint), std::string::npos) << complaint << ": " << found;
  }
}

}  // namespace
