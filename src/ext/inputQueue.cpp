#include "ext/inputQueue.h"

#include <algorithm>
#include <cstring>

#include "base/pd.h"
#include "base/report.h"
#include "ext/display.h"
#include "ext/supervisor.h"
#include "mman/registrySlots.h"
#include "mman/scheduler.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Word kRingSize = 1024;
constexpr Word kMaxPending = 1016;

// The Array that the image has filled with each event.
struct EventField {
  enum : Word { type, windowId, firstInteger, value = 7, time, hostEvent, secondValue, count };
};

EventRecord* eventQ;
Byte* hstEventQ;
Word sizeOfHostEvent;

Word qTail = 0;        // written last
Word qHead = 0;        // read last
Word unusedCount = 0;  // the newest events, queued while input was disabled
bool inputEnabled = false;

Word pendingEvents() { return (qTail - qHead) % kRingSize; }

Byte* hostEventAt(Word index) { return hstEventQ + index * sizeOfHostEvent; }

template <typename T>
T* allocateRing(Word entryBytes) {
  const Address ring = pdAllocMemory(entryBytes * kRingSize, MemoryKind::process);
  if (ring == 0) reportFatal("Can't pdAlloc event queue", kInInitialization | kSpaceNotAllocated);
  return pointerAt<T>(ring);
}

// The host's clock outgrows a SmallInteger after six days, and then loses its top bits.
Oop wrappedInteger(Word value) { return asOop(value << kTagBits | kSmallIntegerTag); }

void enableInput() {
  qTail = qHead = unusedCount = 0;
  if (inputEnabled) return;
  inputEnabled = true;
  setRequest(Request::windowMessages);
}

Oop setInputSemaphore(Oop receiver, Oop semaphore) {
  if (!hasHostHandle(receiver)) return fail(Failure::badReceiver, 1);
  if (!isNil(semaphore) && !isInstanceOf(semaphore, Slot::semaphoreClass)) {
    return fail(Failure::badArgument, 1);
  }
  registerSysOop(semaphore, inputSemaphoreX);
  if (isNil(semaphore)) {
    inputEnabled = false;
  } else {
    enableInput();
  }
  return semaphore;
}

Oop primNextEvent(Oop receiver, Oop array) {
  if (!hasHostHandle(receiver)) return fail(Failure::badReceiver, 1);
  if (!isInstanceOf(array, Slot::arrayClass) || !hasSlots(array, EventField::count)) {
    return fail(Failure::badArgument, 1);
  }
  if (pendingEvents() <= unusedCount) return falseOop();

  qHead = (qHead + 1) % kRingSize;
  const EventRecord& event = eventQ[qHead];
  const auto fields = slotsOf(array);  // only immediates are stored, so there is no store check
  fields[EventField::type] = smallInteger(static_cast<int>(event.type));
  fields[EventField::windowId] = wrappedInteger(event.windowId);
  std::ranges::transform(event.integers, &fields[EventField::firstInteger], wrappedInteger);
  fields[EventField::value] = event.value;
  fields[EventField::time] = wrappedInteger(event.time);
  fields[EventField::secondValue] = smallInteger(0);
  if (isBytes(fields[EventField::hostEvent])) {
    const auto bytes = bytesOf(fields[EventField::hostEvent]);
    std::copy_n(hostEventAt(qHead), std::min<Word>(bytes.size(), sizeOfHostEvent), bytes.begin());
  }
  return trueOop();
}

}  // namespace

void queueTypedEvent(const EventRecord& event, const void* hostEvent) {
  if (pendingEvents() >= kMaxPending) return;
  qTail = (qTail + 1) % kRingSize;
  eventQ[qTail] = event;
  std::memcpy(hostEventAt(qTail), hostEvent, sizeOfHostEvent);
  if (inputEnabled) {
    asynchSignal(registry(inputSemaphoreX));
  } else {
    ++unusedCount;
  }
}

Oop primGetSizeOfInput(Oop /*receiver*/) { return smallInteger(pdSizeOfEvent()); }

void initInput() {
  sizeOfHostEvent = pdSizeOfEvent();
  eventQ = allocateRing<EventRecord>(sizeof(EventRecord));
  hstEventQ = allocateRing<Byte>(sizeOfHostEvent);
  addCPrimitives({{913, setInputSemaphore}, {914, primNextEvent}});
}
