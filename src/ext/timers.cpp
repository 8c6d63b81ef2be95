#include "ext/timers.h"

#include <algorithm>
#include <cstring>

#include "base/pd.h"
#include "ext/supervisor.h"
#include "mman/boxing.h"
#include "mman/registrySlots.h"
#include "mman/scheduler.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

Slot cdSemX = Slot::none;

// ---- Clocks ----

template <Word (*kClock)()>
Oop clockInto(Oop /*receiver*/, Oop buffer) {
  const Word time = kClock();
  if (!isBytes(buffer) || byteSizeOf(buffer) < sizeof time) return fail(Failure::badArgument, 1);
  std::memcpy(bodyOf<Byte>(buffer), &time, sizeof time);
  return buffer;
}

constexpr auto secondsInto = clockInto<pdSecondClock>;
constexpr auto millisecondsInto = clockInto<pdMillisecondClock>;

Oop milliseconds(Oop /*receiver*/) {
  return answerAllocated(unsignedObject(pdMillisecondClock()), 0);
}

// ---- The timer ----

// The image's timer is the only user of the platform's alarm. Each arming signals at most once.
void timeExpired() {
  pdTerminateTimer();
  const Oop semaphore = registry(timerSemaphoreX);
  if (isNil(semaphore)) return;
  registerSysOop(nilOop(), timerSemaphoreX);
  asynchSignal(semaphore);
}

Oop signalAtMilliseconds(Oop /*receiver*/, Oop semaphore, Oop time) {
  if (!isNil(semaphore)) {
    const auto when = unsignedValue(time);
    if (!isInstanceOf(semaphore, Slot::semaphoreClass) || !when) {
      return fail(Failure::badArgument, 2);
    }
    clearRequest(Request::timer);                      // it was for the alarm being replaced
    pdSignalAtMilliseconds(std::max<Word>(*when, 1));  // 0 would disarm it
  }
  registerSysOop(semaphore, timerSemaphoreX);
  return semaphore;
}

// ---- Child status ----

void signalChildStatusSemaphore() { asynchSignal(registry(cdSemX)); }

Oop registerCSCsem(Oop receiver, Oop semaphore) {
  if (!isKindOf(semaphore, registry(Slot::semaphoreClass))) return fail(Failure::badArgument, 1);
  const Slot slot = allocSysOopSlot();
  if (slot == Slot::none) return fail(Failure::noMemory, 1);
  cdSemX = slot;
  registerSysOop(semaphore, cdSemX);
  setRequestHandler(Request::childStatus, signalChildStatusSemaphore);
  return receiver;
}

}  // namespace

void initTime() {
  pdInitTime();
  setRequestHandler(Request::timer, timeExpired);
}

void initTimePrimitives() {
  addCPrimitives({
      {98, secondsInto},
      {99, millisecondsInto},
      {100, signalAtMilliseconds},
      {350, milliseconds},
  });
}

void initSignalPrimitives() { addCPrimitives({{310, registerCSCsem}}); }
