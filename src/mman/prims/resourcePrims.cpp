// The image's settings for memory: when it hears of low space, when the scavenger runs and tenures,
// and how big the spaces are at the next start.
#include <algorithm>
#include <array>
#include <cmath>

#include "mman/boxing.h"
#include "mman/gc/mmScavenge.h"
#include "mman/image/spaceSizes.h"
#include "mman/prims/memoryPrims.h"
#include "mman/registrySlots.h"
#include "mman/scheduler.h"
#include "mman/space/largeSpace.h"
#include "mman/space/mmOldSpace.h"
#include "mman/space/newSpace.h"
#include "mman/storeCheck.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

// ---- Free room and low space ----

// What oopsLeft assumes that an object takes, header included.
constexpr Word kAverageObjectSlots = 14;

Slot lowSpaceSemaphoreX = Slot::none;

Oop coreLeft(Oop) { return saturatedInteger(availableOldSlots() * kWordBytes); }

Oop oopsLeft(Oop) {
  return saturatedInteger(oldSpaceSegs.freeOtCount +
                          slotsLeftBeyondReserve() / kAverageObjectSlots);
}

Oop setLowSpaceSignal(Oop receiver, Oop semaphore, Oop count, Oop limit) {
  if (!isCount(count) || !isCount(limit)) return fail(Failure::badArgument, 3);
  if (!isNil(semaphore) && !isKindOf(semaphore, registry(Slot::semaphoreClass))) {
    return fail(Failure::badArgument, 3);
  }
  if (!ensureSysOopSlot(lowSpaceSemaphoreX)) return fail(Failure::noMemory, 3);
  registerSysOop(semaphore, lowSpaceSemaphoreX);
  lowSpaceLimit = isNil(semaphore) ? 0 : countOf(limit);
  return receiver;
}

// ---- Arrays of settings ----

// Whether the argument is an Array that starts with so many settings, each nil (for no change) or a
// Float that `accepts`.
bool areSettings(Oop array, Word count, bool (*accepts)(float)) {
  return isInstanceOf(array, Slot::arrayClass) && hasSlots(array, count) &&
         std::ranges::all_of(slotsOf(array).first(count), [=](Oop setting) {
           return isNil(setting) || (isReal<float>(setting) && accepts(realValue<float>(setting)));
         });
}

// Fails for want of memory if `element` answers none.
template <typename Element>
Oop answerArray(Word count, Element element) {
  const Oop array = allocVSObj(registry(Slot::arrayClass), count);
  if (array == Oop::none) return fail(Failure::noMemory, 0);
  for (Word index = 0; index < count; ++index) {
    const Oop value = element(index);
    if (value == Oop::none) return fail(Failure::noMemory, 0);
    storeSlot(array, index, value);
  }
  return array;
}

// ---- Sizes at start-up ----

constexpr float kMaxSizeFactor = 1000;

Oop setSizesAtStartup(Oop receiver, Oop factors) {
  const auto inRange = [](float factor) { return factor >= 0 && factor <= kMaxSizeFactor; };
  if (!areSettings(factors, sizeFactors.size(), inRange)) return fail(Failure::badArgument, 1);
  for (Word index = 0; index < sizeFactors.size(); ++index) {
    const Oop factor = slotAt(factors, index);
    if (isNil(factor)) continue;
    // Stored, because the processor would otherwise keep more than single precision.
    const volatile float scaled = realValue<float>(factor) * kUnitSizeFactor;
    sizeFactors[index] = static_cast<Word>(scaled);
  }
  return receiver;
}

Oop sizesAtStartup(Oop) {
  return answerArray(sizeFactors.size(), [](Word index) {
    return realObject(
        static_cast<float>(static_cast<double>(sizeFactors[index]) / kUnitSizeFactor));
  });
}

Oop defaultSizesAtStartup(Oop) {
  return answerArray(kDefaultSpaceBytes.size(),
                     [](Word index) { return smallInteger(kDefaultSpaceBytes[index]); });
}

// ---- The scavenger's thresholds ----

struct Threshold {
  enum : Word { eden, survivor, large, count };
};

Word edenSlots() { return eden.capacityBytes() / kWordBytes; }
Word survivorSlots() { return pastSpace.capacityBytes() / kWordBytes; }
Word largeSlots() { return largeSpace.capacityBytes() / kWordBytes; }

Word portionOf(Word slots, double fraction) { return static_cast<Word>(slots * fraction); }

// A negative fraction asks for the built-in value.
void setThreshold(Word which, float fraction) {
  const bool builtIn = std::signbit(fraction);
  if (which == Threshold::eden) {
    const Word slots =
        fraction >= 0 ? portionOf(edenSlots(), fraction) : edenSlots() - kScavengeWarningThreshold;
    eden.limit = eden.start + slots * kWordBytes;
  } else if (which == Threshold::survivor) {
    badTimesThreshold = builtIn ? kDefaultTenureThreshold : portionOf(survivorSlots(), fraction);
  } else {
    largeTenureThreshold =
        builtIn ? kDefaultLargeTenureThreshold : portionOf(largeSlots(), 1.0 - fraction);
  }
}

Oop setThresholds(Oop receiver, Oop fractions) {
  const auto atMostOne = [](float fraction) { return std::signbit(fraction) || fraction <= 1; };
  if (!areSettings(fractions, Threshold::count, atMostOne)) return fail(Failure::badArgument, 1);
  for (Word which = 0; which < Threshold::count; ++which) {
    const Oop fraction = slotAt(fractions, which);
    if (!isNil(fraction)) setThreshold(which, realValue<float>(fraction));
  }
  return receiver;
}

Oop defaultThresholds(Oop) {
  const std::array<double, Threshold::count> fractions = {
      1 - double{kScavengeWarningThreshold} / edenSlots(),
      double{kDefaultTenureThreshold} / survivorSlots(),
      1 - double{kDefaultLargeTenureThreshold} / largeSlots()};
  return answerArray(fractions.size(),
                     [&](Word which) { return realObject(static_cast<float>(fractions[which])); });
}

}  // namespace

// The image hears of it once for each limit that it sets.
void lowSpaceResponse() {
  lowSpaceLimit = 0;
  if (lowSpaceSemaphoreX != Slot::none && !isNil(registry(lowSpaceSemaphoreX))) {
    asynchSignal(registry(lowSpaceSemaphoreX));
  }
}

void initScavengePrims() { addCPrimitives({{308, setThresholds}, {309, defaultThresholds}}); }

void initResourcePrims() {
  addCPrimitives({{112, coreLeft},
                  {115, oopsLeft},
                  {116, setLowSpaceSignal},
                  {305, setSizesAtStartup},
                  {306, sizesAtStartup},
                  {307, defaultSizesAtStartup}});
}
