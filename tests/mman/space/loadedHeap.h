// A real heap inside the test's own process: the kernel's image is loaded and its first frame is
// built, but never runs. So a test can allocate and collect as a primitive would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mman/allocation.h"

// A process can load only once, so its tests share the heap, and each must leave it sound.
class LoadedHeap : public testing::Test {
 protected:
  // With perm space, the kernel lies there and room is made beside it.
  static void load(bool withPermSpace);

  void SetUp() override;
  void TearDown() override;
};

// What the heap verifier has to say; empty if all is well.
std::string heapFaults();

// An Array that the registry keeps alive; all nil at the start of a test.
Oop roots();
constexpr Word kRootCount = 64;

Oop keep(Word index, Oop object);
inline Oop kept(Word index) { return slotAt(roots(), index); }

enum class Where { eden, old, perm, large, fixed };

// An object of the class, filled with nil or zeros; none if that space has no room.
Oop allocateIn(Where where, Oop classOop, Word bytes);

Oop newArray(Where where, Word slots);

// A ByteArray with these contents.
Oop newBytes(Where where, const std::string& contents);

// So many bytes that differ from their neighbours, and from those of another seed.
std::string pattern(Word bytes, Word seed);

// Grows old space unless some gap has so many slots beside the reserve.
void ensureOldRoom(Word slots);

// Runs the incremental collector to the end of a cycle.
void finishIncrementalCycle();
