/*
 * Lays out the spaces from given start addresses and fills them from the image file; it also
 * checks the saved header against the size of that file. Each set-up function takes its sizes from
 * spaceSlots and imageLayout, and its reads record in `loaded` where the sections went. The reads
 * are sequential, so the order of the && operands follows the file, and a short read skips the
 * rest.
 */
#include "mman/image/sections.h"

#include "base/pd.h"
#include "mman/image/spaceSizes.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/mmOldSpace.h"
#include "mman/space/newSpace.h"
#include "mman/space/permSpace.h"

namespace {

bool readSection(Extent& section, Address start, Word bytes) {
  section = {start, bytes};
  if (pdRead(recordsIn<Byte>(section)) != bytes) return false;
  // The swap goes word by word, whatever records the section holds.
  if (imageLayout.isBigEndian()) reverseBytesOfEach(recordsIn<Word>(section));
  return true;
}

// The data goes to the bottom of the region and the table to its top.
bool readBlockSpace(Extent region, Extent& data, Word dataBytes, Extent& table, Word tableBytes) {
  return readSection(data, region.start, dataBytes) &&
         readSection(table, region.end() - tableBytes, tableBytes);
}

NewSpaceRegion emptyRegion(Address start, Word slots) {
  const Address end = start + slots * kWordBytes;
  return {.start = start, .top = start, .limit = end, .end = end};
}

}  // namespace

std::optional<UnsoundSection> firstUnsoundSection(std::uint64_t fileBytes) {
  struct Section {
    SectionGroup group;
    std::uint64_t bytes;
    bool isPossible;  // whole records at an address that can be
  };
  const auto section = [](SectionGroup group, Extent saved, Word recordBytes) {
    // Comparing the end with the start catches a size that wraps round the address space.
    const bool hasSoundAddress = saved.start % kWordBytes == 0 && saved.end() >= saved.start;
    return Section{group, saved.bytes, saved.bytes % recordBytes == 0 && hasSoundAddress};
  };

  const ImageHeader& header = imageLayout;
  std::optional<UnsoundSection> first;
  bool isCutShort = false;
  std::uint64_t position = sizeof header;
  for (const auto& [group, bytes, isPossible] : {
           section(SectionGroup::perm, header.permData, kWordBytes),
           section(SectionGroup::perm, header.permTable, kHeaderBytes),
           section(SectionGroup::caches, header.past, kWordBytes),
           section(SectionGroup::caches, header.largeData, kWordBytes),
           section(SectionGroup::caches, header.largeTable, kBlockRowBytes),
           section(SectionGroup::caches, header.fixedData, kWordBytes),
           section(SectionGroup::caches, header.fixedTables, kBlockRowBytes),
           section(SectionGroup::old, header.oldData, kWordBytes),
           Section{SectionGroup::old, header.oldSpaceMapBytes(), true},
           section(SectionGroup::old, header.oldTables, kHeaderBytes),
       }) {
    // The sum runs on past the first fault, so that the shortfall covers the later sections too.
    // If 900 bytes precede a section of 200 in a file of 1000, and 300 more follow, missingBytes
    // is 1400 - 1000 = 400. If the first fault is a bad address or a partial record, missingBytes
    // stays 0 even when the file is also too short.
    position += bytes;
    if (first || (isPossible && position <= fileBytes)) continue;
    first = {group, 0};
    isCutShort = isPossible;
  }
  // The whole shortfall, wherever the file ends.
  if (isCutShort) first->missingBytes = position - fileBytes;
  return first;
}

bool initPermSpace(Address start) {
  permSpaceExists = spaceSlots.perm != 0;
  permSpaceLowerBound = start;
  oldPermSpaceBoundary = permSpaceUpperBound = start + spaceSlots.perm * kWordBytes;
  permSpace = {};
  permSpace.dataStart = start;
  permSpace.dataTop = start + imageLayout.permData.bytes;
  // otHigh is the topmost entry and otLow the place one entry below the lowest. With three entries
  // under an upper bound U they are U - kHeaderBytes and U - 4 * kHeaderBytes; with none they are
  // equal.
  permSpace.otHigh = permSpaceUpperBound - kHeaderBytes;
  permSpace.otLow = permSpace.otHigh - imageLayout.permTable.bytes;
  return readSection(loaded.permData, start, imageLayout.permData.bytes) &&
         readSection(loaded.permTable, permSpace.lowestEntry(), imageLayout.permTable.bytes);
}

bool initNewSpace(Address start) {
  const NewSpaceRegion lower = emptyRegion(start, spaceSlots.survivor);
  const NewSpaceRegion upper = emptyRegion(lower.end + kRegionGapBytes, spaceSlots.survivor);
  eden = emptyRegion(upper.end + kRegionGapBytes, spaceSlots.eden);
  // Eden's limit lies below its real end, unlike that of the survivor spaces, where the two are
  // the same.
  eden.limit = eden.end - kScavengeWarningThreshold * kWordBytes;
  newSpaceLowerBound = start;
  oldNewSpaceBoundary = eden.end;

  // The survivor spaces keep their roles, so that an image can come to lie where it was saved.
  const bool pastWasLower = imageLayout.past.start == imageLayout.survivorSpaces;
  pastSpace = pastWasLower ? lower : upper;
  futureSpace = pastWasLower ? upper : lower;
  pastSpace.top += imageLayout.past.bytes;
  return readSection(loaded.past, pastSpace.start, imageLayout.past.bytes);
}

bool initLargeSpace(Address start) {
  const Extent region{start, spaceSlots.large * kWordBytes};
  largeSpaceBaseSlot = region.start;
  oldLargeSpaceBoundary = region.end();
  return readBlockSpace(region, loaded.largeData, imageLayout.largeData.bytes, loaded.largeTable,
                        imageLayout.largeTable.bytes);
}

bool initFixedSpace(Address start) {
  auto* const segment = pointerAt<FixedSpaceSeg>(start);
  *segment = {};
  // One segment fills all three places of the list, however many were saved. Its table stays blank
  // until rebuildFixedTable.
  fixedSpaceSegs = {segment, segment, segment};
  const Extent region{addressOf(segment + 1), spaceSlots.fixed * kWordBytes};
  return readBlockSpace(region, loaded.fixedData, imageLayout.fixedData.bytes, loaded.fixedTables,
                        imageLayout.fixedTables.bytes);
}

bool initOldSpace(Address start) {
  // The bounds come first, because the reads below take their addresses from the segment. The map
  // lands at dataTop, just above the loaded data.
  initOldSpaceBounds(start, spaceSlots.old, imageLayout.oldData.bytes / kWordBytes,
                     imageLayout.oldTables.bytes / kHeaderBytes);
  const SpaceSeg& segment = oldSpace();
  return readSection(loaded.oldData, segment.dataStart, imageLayout.oldData.bytes) &&
         readSection(loaded.oldSpaceMap, segment.dataTop, imageLayout.oldSpaceMapBytes()) &&
         readSection(loaded.oldTables, segment.lowestEntry(), imageLayout.oldTables.bytes);
}
