/*
 * Keeps the queue from which the image fetches weak objects that lost a referent and ephemerons
 * whose key died. Collectors append at the tail through addToFinalQueue(), and the fetch primitive
 * takes from the head, so entries leave in the order in which they came. Without room the queue is
 * emptied and fqOverflowed set, which a later fetch turns into a failure. initFinalQueue() must
 * run first, because the slot arithmetic rests on namedFields.
 */
#include "mman/gc/mmFinal.h"

#include <algorithm>
#include <utility>

#include "mman/registrySlots.h"
#include "mman/scheduler.h"
#include "mman/space/oldAllocation.h"
#include "mman/storeCheck.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Word kInitialQueueSlots = 25;
constexpr Word kSpareQueueSlots = 250;   // kept when the queue shrinks
constexpr Word kSmallQueueBytes = 1024;  // not worth shrinking

// The entries lie from head up to tail, counted from the queue's first indexed slot.
struct {
  Word namedFields;
  Word head;
  Word tail;
} finalQueue;

// Has three states: none until the image first calls the install primitive, when losses are queued
// but nobody is signalled; a slot holding nil, when nothing more is queued; and a slot holding a
// semaphore, when both happen.
Slot finalSemaphoreX = Slot::none;
bool fqOverflowed;

Oop queueOop() { return registry(Slot::finalizationQueue); }
std::span<Oop> queueSlots() { return slotsOf(queueOop()).subspan(finalQueue.namedFields); }
Word queuedCount() { return finalQueue.tail - finalQueue.head; }
Word freeQueueSlots() { return queueSlots().size() - finalQueue.tail; }

bool hasFinalSemaphore() {
  return finalSemaphoreX != Slot::none && !isNil(registry(finalSemaphoreX));
}
bool finalizationIsOff() { return finalSemaphoreX != Slot::none && !hasFinalSemaphore(); }

// An entry that died while it waited, or the queue itself, which is queued when that happens.
bool isSpentEntry(Oop entry) {
  return entry == queueOop() ||
         (strengthOf(queueOop()) == Strength::weak && entry == deadSlotValueFor(queueOop()));
}

Oop installFinalizationSemaphore(Oop receiver, Oop semaphore) {
  if (!isNil(semaphore) && !isInstanceOf(semaphore, Slot::semaphoreClass)) {
    return fail(Failure::badArgument, 1);
  }
  if (!ensureSysOopSlot(finalSemaphoreX)) return fail(Failure::noMemory, 1);
  registerSysOop(semaphore, finalSemaphoreX);
  signalFinalizationIfRequired();
  return receiver;
}

Oop fetchFromFinalizationQueue(Oop) {
  if (finalSemaphoreX == Slot::none) return nilOop();
  if (std::exchange(fqOverflowed, false)) return fail(Failure::general, 0);
  while (queuedCount() != 0) {
    const Word index = finalQueue.namedFields + finalQueue.head++;
    const Oop entry = slotAt(queueOop(), index);
    // The vacated slot must not go on naming the entry, which would keep it alive if the queue is
    // a plain array.
    storeSlot(queueOop(), index, nilOop());
    if (!isSpentEntry(entry)) return entry;
  }
  finalQueue.head = finalQueue.tail = 0;
  return nilOop();
}

}  // namespace

void nilUnmarkedWeakPtrs(Oop weakObject) {
  const Oop deadValue = deadSlotValueFor(weakObject);
  bool anyDied = false;
  for (Oop& slot : indexedSlotsOf(weakObject)) {
    if (isImmediate(slot) || hasFlag(slot, kIsMarked)) continue;
    slot = deadValue;
    anyDied = true;
  }
  if (!anyDied) return;
  checkStore(weakObject, deadValue);
  addToFinalQueue(weakObject);
}

void initFinalQueue() {
  if (isNil(queueOop())) {
    // An image too old to have weak arrays has nothing to queue, but the queue needs a class.
    const Oop weakArrayClass = registry(Slot::weakArrayClass);
    const Oop queueClass = isNil(weakArrayClass) ? registry(Slot::arrayClass) : weakArrayClass;
    const Oop queue = allocInOldSpace(queueClass, kInitialQueueSlots * kWordBytes, kHasPtrs,
                                      nilFill(), Reserve::use);
    if (queue == Oop::none) reportFatal("Unable to create finalization queue.", qrtErrorStatus);
    registerSysOop(queue, Slot::finalizationQueue);
  }
  finalQueue = {namedSlotsOf(queueOop()).size(), 0, 0};
  const auto slots = queueSlots();
  // The first nil ends the entries; without one the tail equals the size and the queue is full.
  finalQueue.tail = std::ranges::find(slots, nilOop()) - slots.begin();
}

void addToFinalQueue(Oop object) {
  if (fqOverflowed || finalizationIsOff()) return;
  if (!reserveOnEphemeronQueue(1)) {
    // The image is told that it has missed something, and must then look at all its weak objects.
    std::ranges::fill(queueSlots(), nilOop());
    finalQueue.head = finalQueue.tail = 0;
    fqOverflowed = true;
    return;
  }
  storeSlot(queueOop(), finalQueue.namedFields + finalQueue.tail++, object);
}

// With 25 slots, head 20 and tail 25, a request for 3 finds no free slot, but shifting leaves 5
// entries and 20 free slots, so the queue need not grow.
bool reserveOnEphemeronQueue(Word count) {
  if (freeQueueSlots() < count) shiftFinalQueueEntries();
  return freeQueueSlots() >= count ||
         growOldObject(queueOop(), std::max(queuedCount(), count), count) != 0;
}

void addToEphemeronQueue(Oop ephemeron) {
  if (!hasFlag(ephemeron, kIsPersistentClean)) return;
  addToFinalQueue(ephemeron);
  // Without this flag strengthOf() takes it for a strong object, and the test above turns it away
  // next time.
  clearFlag(ephemeron, kIsPersistentClean);
}

// Moving references within one object needs no store check.
void shiftFinalQueueEntries() {
  if (finalQueue.head == 0) return;
  const auto used = queueSlots().first(finalQueue.tail);
  // With head 3 and tail 5, entries 3 and 4 move to 0 and 1, slots 2 to 4 become nil, and the tail
  // becomes 2.
  std::fill(std::shift_left(used.begin(), used.end(), finalQueue.head), used.end(), nilOop());
  finalQueue.tail -= std::exchange(finalQueue.head, 0);
}

void shrinkFinalQueue() {
  shiftFinalQueueEntries();
  const Word unused = freeQueueSlots();
  // With 1000 indexed slots and 100 entries, 900 are unused, so 650 go and 250 stay free.
  if (byteSizeOf(queueOop()) > kSmallQueueBytes && unused > slotCountOf(queueOop()) / 4 &&
      unused > kSpareQueueSlots) {
    shrinkOldObject(queueOop(), unused - kSpareQueueSlots, 1);
  }
}

void signalFinalizationIfRequired() {
  if ((queuedCount() != 0 || fqOverflowed) && hasFinalSemaphore()) {
    asynchSignal(registry(finalSemaphoreX));
  }
}

void initFinalizationPrims() {
  addCPrimitives({{300, installFinalizationSemaphore}, {301, fetchFromFinalizationQueue}});
}
