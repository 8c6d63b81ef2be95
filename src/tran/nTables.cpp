/*
 * Finds the code that a compiled method already has, or has it translated and enters it. The
 * method's hash picks a bucket, in a table chosen by the argument count for blocks. Hits and new
 * records go to the front, so a chain runs from recently to least recently used; compaction
 * reverses it to free from the old end.
 */
#include "tran/nTables.h"

#include <utility>

#include "base/object.h"
#include "base/spaces.h"
#include "tran/methodCode.h"
#include "tran/nmethodZone.h"
#include "tran/tmain.h"
#include "tran/vmethod.h"

namespace {

std::array<NMethod*, 128> block0NTable;
std::array<NMethod*, kMostBuckets> block1NTable;
std::array<NMethod*, 128> block2NTable;
std::array<NMethod*, 16> blockManyNTable;
std::array<NMethod*, kMostBuckets> nTable;

NMethod*& bucketOf(const VMethod& method) {
  const NTable& table =
      method.isBlock() ? blockNTableFor(method.counts.arguments) : allVToNTables.back();
  return table.bucketFor(getObjHash(method.oop));
}

NMethod* moveToFront(NMethod*& head, NMethod*& link) {
  NMethod* nMethod = link;
  if (nMethod == head) return nMethod;  // writing beside code that runs is slow
  // The predecessor must skip the record before its own link is overwritten, or the rest of the
  // chain would be lost.
  link = nMethod->link;
  nMethod->link = head;
  head = nMethod;
  return nMethod;
}

// False if the scavenger would have to know of the selector and cannot be told.
bool adoptSelector(NMethod& nMethod, Oop selector) {
  // The flag says that the record is already on the scavenger's list, so it is not added twice. On
  // failure the selector stays as it was.
  if (refersToNewSpace(selector) && !nMethod.has(NMethod::kHasNewRef)) {
    if (!nMethodAddToList(nMethod)) return false;
    nMethod.flags |= NMethod::kHasNewRef;
  }
  nMethod.selector = selector;
  return true;
}

}  // namespace

const std::array<NTable, 5> allVToNTables = {
    {{block0NTable}, {block1NTable}, {block2NTable}, {blockManyNTable}, {nTable}}};

const NTable& blockNTableFor(Word argumentCount) {
  // The cap is 5 - 2 = 3, so a block with 5 arguments uses index 3 and never reaches index 4, the
  // methods' table.
  return allVToNTables[std::min<Word>(argumentCount, allVToNTables.size() - 2)];
}

void clearNTable() {
  forEachBucket([](NMethod*& head) { head = nullptr; });
}

void reverseChain(NMethod*& head) {
  NMethod* reversed = nullptr;
  while (head != nullptr) {
    NMethod* nMethod = std::exchange(head, head->link);
    nMethod->link = std::exchange(reversed, nMethod);
  }
  head = reversed;
}

void unchainFreeNMethods() {
  forEachBucket([](NMethod*& head) {
    for (NMethod** link = &head; *link != nullptr;) {
      // The link stays put after a removal, so that neighbouring free records go too. A freed
      // record's own link is still read here, so its space must not have been reused.
      if ((*link)->isFree()) {
        *link = (*link)->link;
      } else {
        link = &(*link)->link;
      }
    }
  });
}

NMethod* vToNMethod(Oop method, Oop selector) {
  const VMethod unpacked(method);
  if (!unpacked.isValid()) return nullptr;
  NMethod*& head = bucketOf(unpacked);
  NMethod** nameless = nullptr;
  for (NMethod** link = &head; *link != nullptr; link = &(*link)->link) {
    if ((*link)->vmethod != method) continue;
    if (selector == Oop::none || (*link)->selector == selector) return moveToFront(head, *link);
    if ((*link)->selector == Oop::none) nameless = link;
  }
  // A record without a selector is adopted only after the whole chain has shown no exact match.
  if (nameless == nullptr || !adoptSelector(**nameless, selector)) return nullptr;
  return moveToFront(head, *nameless);
}

Lookup addNMethod(Oop method, Oop selector) {
  const VMethod unpacked(method);
  const Lookup nMethod = nmTranslate(unpacked, selector);
  if (!nMethod) return nMethod;
  // This comes before chaining, so that a record given back for want of room is in no bucket.
  if (nMethod->has(NMethod::kHasNewRef) && !nMethodAddToList(*nMethod)) {
    nMethodDealloc(*nMethod);
    return NoCode::noRoom;
  }
  nMethod->link = std::exchange(bucketOf(unpacked), &*nMethod);
  return nMethod;
}
