/*
 * Loads a small image into the test process itself and gives tests a simple way to allocate in a
 * chosen space. The load happens once per process; before each test the roots are emptied and the
 * heap is flushed and collected, and after it the heap is verified. Whatever a test wants to keep
 * across a collection must hang from the roots array, which the collector reaches through a
 * registry slot.
 */
#include "mman/space/loadedHeap.h"

#include <algorithm>

#include "mman/gc/markSweep.h"
#include "mman/gc/mmGarbage.h"
#include "mman/image/mmInit.h"
#include "mman/registrySlots.h"
#include "mman/scheduler.h"
#include "mman/space/search.h"
#include "mman/storeCheck.h"
#include "prim/userPrimitives.h"
#include "stack/stackRoots.h"
#include "support/smalltalk/testImages.h"
#include "support/verifier/heapVerifier.h"

namespace {

// Stays none until the heap is loaded, which makes it the guard against a second load and the sign
// of a failed one.
Slot rootsX = Slot::none;

// Nothing is ever sent, so the methods can go. That makes every walk of the heap short, and is the
// only way to get room in perm space.
void discardMethods() {
  const Oop dictionaryClass =
      classWordOf(slotAt(registry(Slot::arrayClass), ClassField::methodDictionary));
  scanObjectMemory([=](Oop object) {
    // Only the entries are overwritten here; the collection below is what frees the methods.
    if (classWordOf(object) == dictionaryClass) std::ranges::fill(slotsOf(object), nilOop());
  });
  ASSERT_TRUE(markSweepAndCompact(PermSpace::collected));
}

}  // namespace

void LoadedHeap::load(bool withPermSpace) {
  // A later call returns at once even if it asks for the other choice of perm space, so suites
  // that differ in this need separate processes.
  if (rootsX != Slot::none) return;
  const std::string image = std::string(withPermSpace ? "perm" : "old") +
                            testing::UnitTest::GetInstance()->current_test_suite()->name() + ".im";
  std::vector<std::string> options = {"--cramped", "--large", "64K", "--headroom", "0"};
  if (withPermSpace) options.emplace_back("--perm");
  buildTestImage(image, "", options);
  ASSERT_TRUE(openImageFile(image.c_str()) && readImageHeader() && initMmBefore() && initMmAfter());
  initMmPrims();
  initPrimitives();

  // The context must be fetched before the next line clears the field it comes from.
  const Oop context = slotAt(activeProcess(), ProcessField::suspendedContext);
  storeSlot(activeProcess(), ProcessField::suspendedContext, nilOop());
  resumeContext(context);
  rootsX = allocSysOopSlot();
  registerSysOop(newArray(Where::old, kRootCount), rootsX);
  discardMethods();
}

void LoadedHeap::SetUp() {
  ASSERT_NE(rootsX, Slot::none) << "the image did not load";
  for (Word index = 0; index < kRootCount; ++index) keep(index, nilOop());
  // The flush moves survivors into old space, so room is made there first.
  ensureOldRoom(20000);
  ASSERT_TRUE(flushNewSpace());
  ASSERT_TRUE(markSweepAndCompact(PermSpace::collected));
}

void LoadedHeap::TearDown() { EXPECT_EQ(heapFaults(), ""); }

std::string heapFaults() { return verifyLiveHeap(); }

Oop roots() { return registry(rootsX); }

Oop keep(Word index, Oop object) {
  storeSlot(roots(), index, object);
  return object;
}

Oop allocateIn(Where where, Oop classOop, Word bytes) {
  // The size is in bytes for either kind of class. Pointer slots start as nil, byte bodies as
  // zeros.
  const bool isPointers = !classFormat(classOop).isByteIndexable();
  const Word flags = isPointers ? kHasPtrs : kNoPtrs;
  const Fill fill = isPointers ? nilFill() : kZeroFill;
  switch (where) {
    case Where::eden: return allocInNewSpace(classOop, bytes, flags, fill);
    case Where::old: return allocInOldSpace(classOop, bytes, flags, fill, Reserve::respect);
    case Where::perm: return allocInPermSpace(classOop, bytes, flags, fill);
    case Where::large: return allocInLargeSpace(classOop, bytes, flags, fill);
    case Where::fixed: return allocInFixedSpace(classOop, bytes, flags, fill);
  }
  return Oop::none;
}

Oop newArray(Where where, Word slots) {
  return allocateIn(where, registry(Slot::arrayClass), slots * kWordBytes);
}

Oop newBytes(Where where, const std::string& contents) {
  const Oop object = allocateIn(where, registry(Slot::byteArrayClass), contents.size());
  // A refused allocation is handed back as none, and nothing is copied.
  if (object != Oop::none) std::ranges::copy(contents, bodyOf<char>(object));
  return object;
}

std::string pattern(Word bytes, Word seed) {
  std::string text(bytes, '\0');
  for (Word index = 0; index < bytes; ++index) {
    // The values run from 1 to 251, so a pattern never looks like zero fill. Seed 1 starts with
    // 32, 33, and seeds less than 251 apart differ at every byte.
    text[index] = static_cast<char>(1 + (seed * 31 + index) % 251);
  }
  return text;
}

void ensureOldRoom(Word slots) {
  // Ordinary allocation may not touch the reserve, so the room has to exist on top of it.
  if (!sufficientFreeContiguousSpace(osReserveSlots + slots)) {
    ASSERT_TRUE(growOldSpace(osReserveSlots + slots));
  }
}

void finishIncrementalCycle() {
  // The bound turns a cycle that never finishes into a failure instead of a hang.
  for (int step = 0; step < 10; ++step) {
    if (incMarkSweep({})) return;
  }
  FAIL() << "the cycle does not end";
}
