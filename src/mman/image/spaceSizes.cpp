/*
 * Turns the size factors and saved extents of an image header into the slot count of each space.
 * The factors are stored in the global sizeFactors first, because wantedSlots reads them from
 * there. Each space then gets the largest of its scaled default, a fixed minimum and what the
 * saved contents need, as far as these apply to it. The results are narrowed to Word after the
 * total has passed the address-space check.
 */
#include "mman/image/spaceSizes.h"

#include "base/pd.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/newSpace.h"
#include "mman/space/segment.h"
#include "stack/stackRoots.h"
#include "tran/codeRoots.h"

namespace {

// Sizes are worked out in 64 bits, because a damaged header may ask for anything.
using Size = std::uint64_t;

constexpr Size kAddressSpaceSlots = (Size{1} << 31) / kWordBytes;
constexpr Word kDefaultFixedSpaceBytes = 204800;

constexpr Size kMinStackZoneSlots = 3 * kSlotsPerStack;
constexpr Size kMinNMethodZoneSlots = 25000;
constexpr Size kMinEdenSlots = 5000;
constexpr Size kMinSurvivorSlots = 1250;
constexpr Size kMinFreeLargeSlots = 5000;

// Rounds up to whole slots: with four-byte words, 5 bytes take 2 slots.
Size slotsIn(Size bytes) { return (bytes + kWordBytes - 1) / kWordBytes; }

// The unit is a single-precision number and a little too small, so that a factor of one gives one
// less than the size itself.
Size scaled(Word size, Word factor) {
  constexpr double kUnit = 1.0F / kUnitSizeFactor;
  return static_cast<Size>(static_cast<double>(size) * factor * kUnit);
}

Size wantedSlots(Word space) {
  return slotsIn(scaled(kDefaultSpaceBytes[space], sizeFactors[space]));
}

// Widening the first extent makes the sum 64-bit, so two huge extents from a header cannot wrap
// round to a small size.
Size savedSlots(Extent data, Extent table) { return slotsIn(Size{data.bytes} + table.bytes); }

}  // namespace

bool setSizesInSlots(const ImageHeader& header) {
  sizeFactors = header.sizeFactors;
  // A factor of 0 in the header stands for the default size.
  const Word fixedFactor = header.fixedSpaceFactor != 0 ? header.fixedSpaceFactor : kUnitSizeFactor;

  // A size given by option is in bytes and replaces both the image's wish and the minimum of 25000
  // slots.
  const Size nMethodZone =
      nmZoneSizeOption > 0 ? slotsIn(std::max<Word>(nmZoneSizeOption, kSmallestNMethodZoneBytes))
                           : std::max(wantedSlots(SizedSpace::nMethodZone), kMinNMethodZoneSlots);
  const Size stackZone = std::max(wantedSlots(SizedSpace::stackZone), kMinStackZoneSlots);
  const Size survivor =
      std::max({wantedSlots(SizedSpace::survivor), kMinSurvivorSlots, slotsIn(header.past.bytes)});
  const Size edenSlots = std::max(wantedSlots(SizedSpace::eden), kMinEdenSlots);
  const Size perm = savedSlots(header.permData, header.permTable);
  // Saved contents of 200000 slots give at least 205000, so there is room to allocate after
  // loading.
  const Size large = std::max(wantedSlots(SizedSpace::large),
                              savedSlots(header.largeData, header.largeTable) + kMinFreeLargeSlots);
  const Size fixed = std::max(slotsIn(scaled(kDefaultFixedSpaceBytes, fixedFactor)),
                              savedSlots(header.fixedData, header.fixedTables));
  // Old space gets just what was saved, its map and the segment record; room to grow is counted
  // apart, as headroom.
  const Size old = savedSlots(header.oldData, header.oldTables) +
                   slotsIn(header.oldSpaceMapBytes()) + kSpaceSegSlots;
  const Size headroom = scaled(kDefaultSpaceBytes[SizedSpace::headroom] / kWordBytes,
                               sizeFactors[SizedSpace::headroom]);

  const Size newSpace = 2 * survivor + edenSlots + 3 * slotsFor(kRegionGapBytes);
  const Size total = nMethodZone + stackZone + newSpace + kSpaceSegSlots + perm + large +
                     kFixedSpaceSegSlots + fixed + old;
  // Headroom is not part of the total, so it needs a check of its own before it is narrowed. On
  // failure spaceSlots and totalInitialAllocBytes keep their former values.
  if (total >= kAddressSpaceSlots || headroom >= kAddressSpaceSlots) return false;

  spaceSlots = {.nMethodZone = static_cast<Word>(nMethodZone),
                .stackZone = static_cast<Word>(stackZone),
                .survivor = static_cast<Word>(survivor),
                .eden = static_cast<Word>(edenSlots),
                .newSpace = static_cast<Word>(newSpace),
                .perm = static_cast<Word>(perm),
                .large = static_cast<Word>(large),
                .fixed = static_cast<Word>(fixed),
                .old = static_cast<Word>(old),
                .headroom = static_cast<Word>(headroom)};
  // The total is below 2^31 bytes' worth of slots, so this product fits in a Word.
  totalInitialAllocBytes = static_cast<Word>(total) * kWordBytes;
  return true;
}
