/*
 * Manages the space for code. Records grow upwards from the zone's start to the bump, and the list
 * of records with new references grows downwards from the zone's end. Allocation tries the gap
 * between them first, then the holes that freed records left below the bump. Blocks there lie end
 * to end, each header giving the size that leads to the next, so every split or release must keep
 * that walk intact.
 */
#include "tran/nmethodZone.h"

#include <cstring>

#include "base/report.h"
#include "tran/codeRoots.h"
#include "tran/methodCache.h"
#include "tran/methodCode.h"
#include "tran/nTables.h"

namespace {

// Always stays free between the records and the list.
constexpr Word kGapBytes = 28;

// A size as a record's header holds it: never less than was asked for, and a whole number of words.
struct EncodedSize {
  explicit EncodedSize(Word bytes) : mantissa(roundUpToWord(bytes)) {
    // Halving rounds up, so the size can grow: 1036 goes through 518 and 259 to 130 with shift 3,
    // which is 1040 bytes.
    for (; mantissa > UINT8_MAX; ++shift) mantissa = (mantissa + 1) / 2;
  }

  Word bytes() const { return mantissa << shift; }

  void storeIn(NMethod& nMethod) const {
    nMethod.sizeMantissa = mantissa;
    nMethod.sizeShift = shift;
  }

  Word mantissa;
  Word shift = 0;
};

bool hasRoomAboveBump(Word bytes) { return bytes + kGapBytes < nmZone.listLow - nmZone.bump; }

void makeFreeBlock(Address start, Word bytes) {
  NMethod& block = *pointerAt<NMethod>(start);
  block.sizeMantissa = 0;
  block.sizeShift = 0;
  block.freeBytes = bytes;
}

// Gives back a range that is long enough to be a block or that ends at the bump.
void release(Address start, Address end) {
  // Space at the bump rejoins the gap and is not counted as a hole.
  if (end == nmZone.bump) {
    nmZone.bump = start;
  } else {
    nmZone.holeBytes += end - start;
  }
  nmZone.holeStart = std::min(nmZone.holeStart, start);
  // Even above the bump the header is marked free, since a bucket may still lead to it.
  if (end - start >= sizeof(NMethod)) makeFreeBlock(start, end - start);
}

Address takeFromBump(Word bytes) {
  if (!hasRoomAboveBump(bytes)) return 0;
  nmZone.bump += bytes;
  return nmZone.bump - bytes;
}

// First fit, merging neighbours on the way.
Address takeFromHole(Word bytes) {
  for (Address start = nmZone.holeStart; start < nmZone.bump;) {
    NMethod& block = *pointerAt<NMethod>(start);
    const Address end = block.end();
    if (start == nmZone.holeStart && !block.isFree()) nmZone.holeStart = end;
    // A remainder must have room for a header of its own. For 100 bytes, a block of 100 fits and
    // one of 128 is split, but one of 124 is passed over.
    if (block.isFree() && (block.size() == bytes || block.size() > bytes + sizeof(NMethod))) {
      if (block.size() != bytes) makeFreeBlock(start + bytes, block.size() - bytes);
      nmZone.holeBytes -= bytes;
      return start;
    }
    if (block.isFree() && end < nmZone.bump && pointerAt<NMethod>(end)->isFree()) {
      // The start does not advance, so the merged block is tried again at its new size.
      block.freeBytes += pointerAt<NMethod>(end)->size();
    } else {
      start = end;
    }
  }
  return 0;
}

}  // namespace

void initNMethodAlloc(Address zone, Word bytes) {
  constexpr Word kCacheBytes = kMCacheEntries * sizeof(MCacheEntry);
  if (bytes < kCacheBytes + 2 * kGapBytes) doPanic();
  mCache = pointerAt<MCacheEntry>(zone);
  minNMethodPC = nmZone.start = zone + kCacheBytes;
  maxNMethodPC = nmZone.end = zone + bytes / kWordBytes * kWordBytes;
  nmZoneTotal = nmZone.end - nmZone.start;
  reInitNMethods();
}

void reInitNMethods() {
  clearMCache();
  clearNTable();
  nmZone.bump = nmZone.holeStart = nmZone.start;
  // Empties the list. The zone's end is left alone, so permanent allocations above it survive.
  nmZone.listLow = nmZone.end;
  nmZone.holeBytes = 0;
}

std::span<Word> scratchNmzBounds() {
  return {pointerAt<Word>(nmZone.start), pointerAt<Word>(nmZone.end)};
}

// Takes the space from the top of the zone by sliding the list down and lowering the end. It may
// compact, which moves records, so callers must not keep addresses of nMethods across it. The
// answer is 0 if there is still no room.
Address nMethodPermAlloc(Word bytes) {
  const Word rounded = roundUpToWord(bytes);
  if (!hasRoomAboveBump(rounded) && nmZone.bump != nmZone.start) {
    nmAllocRequest = bytes;
    compactNMethods();
  }
  if (!hasRoomAboveBump(rounded)) return 0;
  std::memmove(pointerAt<Byte>(nmZone.listLow - rounded), pointerAt<Byte>(nmZone.listLow),
               nmZone.end - nmZone.listLow);
  nmZone.listLow -= rounded;
  nmZone.end -= rounded;
  return nmZone.end;
}

NMethod* nMethodAlloc(Word bytes) {
  // Noted before trying, because compaction after a failure sizes its goal by this request.
  nmAllocRequest = bytes;
  const EncodedSize size(bytes);
  Address start = takeFromBump(size.bytes());
  if (start == 0) start = takeFromHole(size.bytes());
  if (start == 0) return nullptr;
  auto* nMethod = pointerAt<NMethod>(start);
  // Only the flags and the size are set; the other header fields hold whatever was there before.
  nMethod->flags = NMethod::kFreshFlags;
  size.storeIn(*nMethod);
  return nMethod;
}

// Leaves bucket chains alone: the caller unlinks the record itself or runs unchainFreeNMethods()
// afterwards.
void nMethodDealloc(NMethod& nMethod) {
  if (!isNMethodPC(nMethod.at(0))) doPanic();
  release(nMethod.at(0), nMethod.end());
}

void nMethodShorten(NMethod& nMethod, Word bytes) {
  const EncodedSize size(bytes);
  const Address newEnd = nMethod.at(size.bytes());
  const Address oldEnd = nMethod.end();
  // Below the bump, a tail shorter than a header could not be walked over as a block. Cutting 200
  // bytes to 184 would leave 16, so the record keeps its 200.
  if (oldEnd != nmZone.bump && oldEnd - newEnd < sizeof(NMethod)) return;
  size.storeIn(nMethod);
  release(newEnd, oldEnd);
}

// Neither checks for duplicates nor sets kHasNewRef; both are up to the caller.
bool nMethodAddToList(NMethod& nMethod) {
  if (!hasRoomAboveBump(kWordBytes)) return false;
  nmZone.listLow -= kWordBytes;
  *pointerAt<NMethod*>(nmZone.listLow) = &nMethod;
  return true;
}
