#include <algorithm>

#include "mman/registrySlots.h"
#include "mman/space/oldAllocation.h"
#include "mman/storeCheck.h"

namespace {

// The registry grows by this many slots when it can, and keeps this many free when it shrinks.
constexpr Word kSpareSlots = 25;

Word firstFreeSlotX = kFixedRegistrySlots;

bool growSysOopRegistry(Word slots) {
  if (growOldObject(sysOopRegistryOop, std::max(slots, kSpareSlots), slots) == 0) return false;
  updateSysOopRegistryPtrs();
  return true;
}

}  // namespace

bool initSysOopRegistry() {
  firstFreeSlotX = kFixedRegistrySlots;
  const Word slots = slotCountOf(sysOopRegistryOop);
  return slots >= kFixedRegistrySlots || growSysOopRegistry(kFixedRegistrySlots - slots);
}

Slot allocSysOopSlot() {
  if (firstFreeSlotX == slotCountOf(sysOopRegistryOop) && !growSysOopRegistry(1)) return Slot::none;
  return static_cast<Slot>(firstFreeSlotX++);
}

void registerSysOop(Oop oop, Slot slot) { storeSlot(sysOopRegistryOop, indexOf(slot), oop); }

Slot maxValidSysOopX() { return static_cast<Slot>(firstFreeSlotX - 1); }

void shrinkSysOopRegistry() {
  const Word slots = slotCountOf(sysOopRegistryOop);
  const Word unused = slots - firstFreeSlotX;
  if (unused > slots / 4 && unused > kSpareSlots) {
    shrinkOldObject(sysOopRegistryOop, unused - kSpareSlots, 1);
  }
}
