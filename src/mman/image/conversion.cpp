/*
 * Puts byte bodies in order and gives size words to the bodies that need them. An inline body
 * without one is copied to fresh room and its old room given up, while large blocks shift within
 * their own space. Headers are rewritten on the way, so the old place and size code must be read
 * first.
 */
#include "mman/image/conversion.h"

#include <cstring>

#include "mman/image/loadedObjects.h"
#include "mman/registrySlots.h"
#include "mman/space/bodies.h"
#include "mman/space/largeSpace.h"
#include "mman/space/newSpace.h"
#include "mman/space/oldAllocation.h"

namespace {

// Room for a body of new space, inside a filler so that walks step over it.
Address allocNewData(Word bytes) {
  const Address filler = claimNewSpace(kHeaderBytes + bytes);
  if (filler == 0) return 0;
  recycleNewOtEntry(asOop(filler), bytes / kWordBytes);
  return filler + kHeaderBytes;
}

bool copyCorrectingSizeField(Oop object, const LoadedBody& body) {
  const Word footprint = bodyFootprint(body.bytes);
  const Address start =
      isNew(object) ? allocNewData(footprint) : allocOldData(footprint / kWordBytes, Reserve::use);
  if (start == 0) return false;
  // The caller took the body's extent before this changes the header, so it still names the old
  // room below.
  setInlineBody(object, start, body.bytes);
  std::ranges::copy(body.words(), bodyOf<Word>(object));

  if (!isNew(object)) {
    recycleNonNewData(body.room.start, body.words().size());
  } else if (body.room.start == bits(object) + kHeaderBytes) {
    // The hole lies between this header and whatever follows, so a walk must be able to step over
    // it.
    writeSkipWord(body.room.start, body.room.bytes);
  }
  return true;
}

bool convertInlineBodies() {
  bool converted = true;
  forEachLoadedObject([&](Oop object) {
    const LoadedBody body = loadedBodyOf(object);
    if (body.section == &loaded.largeData || !needsSizeWord(body.bytes)) return;
    if (hasSavedSizeWord(object)) {
      setInlineBody(object, body.room.start, body.bytes);
    } else {
      // After one failure no more bodies are copied, though the walk goes on.
      converted = converted && copyCorrectingSizeField(object, body);
    }
  });
  return converted;
}

// Every large body needs a size word now. The blocks slide up, the highest first, each by the size
// words that it and those below it lack.
bool retagLargeSpace() {
  const auto lacksSizeWord = [](const BlockTableEntry& block) {
    return !block.isFree() && !hasSavedSizeWord(block.owner);
  };
  Word shift = 0;
  for (const BlockTableEntry& block : largeSpace.blocks()) shift += lacksSizeWord(block) ? 1 : 0;
  BlockTableEntry& last = *largeSpace.lastBlock;
  if (last.slots < shift) return false;
  last.data += shift * kWordBytes;
  last.slots -= shift;

  // Say two used blocks of 10 and 20 slots both lack a size word, so the shift starts at 2. The
  // upper one's words move up by two and it grows to 21 slots; the lower one's move by one, it
  // grows to 11, and its block starts where it did.
  for (BlockTableEntry* block = last.prev; block != nullptr; block = block->prev) {
    Word* const words = pointerAt<Word>(block->data);
    std::memmove(words + shift, words, block->slots * kWordBytes);
    if (lacksSizeWord(*block)) {
      // Must come before the owner's flags take the large-space code below.
      words[--shift] = sizeCodeOf(block->owner);
      ++block->slots;
    }
    block->data += shift * kWordBytes;
    if (block->isFree()) continue;
    OtEntry& owner = headerOf(block->owner);
    owner.dataPtr = block->data + kWordBytes;
    owner.flags = withSizeCode(owner.flags, kLargeSpaceCode);
  }
  recountFreeBlocks(largeSpace);
  return true;
}

}  // namespace

void fixUpNonPtrData() {
  forEachLoadedObject([](Oop object) {
    if (hasFlag(object, kHasPtrs) || isRememberedTable(object)) return;
    regroupReversedWords(loadedBodyOf(object).words(),
                         byteUnitOf(headerOf(object).classOop, loadedRegistrySlot));
  });
}

bool convertImageFormat() {
  const auto isFree = [](const OtEntry& entry) { return entry.classOop == Oop::none; };
  if (std::ranges::any_of(recordsIn<OtEntry>(loaded.permTable), isFree)) return false;
  const bool converted = convertInlineBodies() && retagLargeSpace();
  // Done even after a failure, as some bodies may have moved by then.
  updateSysOopRegistryPtrs();
  return converted;
}
