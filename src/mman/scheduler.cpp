#include "mman/scheduler.h"

#include <algorithm>

#include "base/options.h"
#include "base/pd.h"
#include "mman/storeCheck.h"
#include "stack/primitive.h"
#include "stack/stackRoots.h"
#include "tran/primitiveTable.h"

namespace {

// No run queue above this priority holds a process, as long as the queues' Array stays where it
// was.
std::int32_t currentHighestRunnablePriority = 0;
const Oop* processListsBase = nullptr;

void (*processTerminationHandler)(Oop process) = nullptr;

std::span<Oop> runQueues() {
  return slotsOf(slotAt(registry(Slot::scheduler), SchedulerField::processLists));
}

std::int32_t priorityOf(Oop process) { return intValue(slotAt(process, ProcessField::priority)); }
Oop listOf(Oop process) { return slotAt(process, ProcessField::myList); }
Oop nextOf(Oop process) { return slotAt(process, ProcessField::nextLink); }
Oop runQueueOf(Oop process) { return runQueues()[priorityOf(process) - 1]; }

bool outranksActive(Oop process) {
  return !isNil(activeProcess()) && priorityOf(process) > priorityOf(activeProcess());
}

void noteTermination(Oop process) {
  if (processTerminationHandler != nullptr) processTerminationHandler(process);
}

// ---- Lists of processes ----

Oop firstOf(Oop list) { return slotAt(list, ListField::firstLink); }
Oop lastOf(Oop list) { return slotAt(list, ListField::lastLink); }
bool isEmptyList(Oop list) { return isNil(firstOf(list)); }

void addLast(Oop list, Oop process) {
  if (isEmptyList(list)) {
    storeSlot(list, ListField::firstLink, process);
  } else {
    storeSlot(lastOf(list), ProcessField::nextLink, process);
  }
  storeSlot(list, ListField::lastLink, process);
  storeSlot(process, ProcessField::myList, list);
}

void addFirst(Oop list, Oop process) {
  if (isEmptyList(list)) storeSlot(list, ListField::lastLink, process);
  storeSlot(process, ProcessField::nextLink, firstOf(list));
  storeSlot(list, ListField::firstLink, process);
  storeSlot(process, ProcessField::myList, list);
}

void removeFromList(Oop list, Oop process) {
  storeSlot(process, ProcessField::myList, nilOop());
  Oop previous = nilOop();
  for (Oop link = firstOf(list); link != process; link = nextOf(link)) {
    if (isNil(link)) return;
    previous = link;
  }
  const bool wasLast = lastOf(list) == process;
  if (wasLast) storeSlot(list, ListField::lastLink, previous);
  if (isNil(previous)) {
    storeSlot(list, ListField::firstLink, wasLast ? nilOop() : nextOf(process));
  } else {
    storeSlot(previous, ProcessField::nextLink, nextOf(process));
  }
  storeSlot(process, ProcessField::nextLink, nilOop());
}

// Among equals, the one that has waited longest.
Oop removeHighestPriorityProcess(Oop list) {
  Oop best = firstOf(list);
  for (Oop link = nextOf(best); !isNil(link); link = nextOf(link)) {
    if (priorityOf(link) > priorityOf(best)) best = link;
  }
  removeFromList(list, best);
  return best;
}

// ---- Switching ----

void makeRunnable(Oop process, void (*add)(Oop list, Oop process) = addLast) {
  currentHighestRunnablePriority = std::max(currentHighestRunnablePriority, priorityOf(process));
  add(runQueueOf(process), process);
}

// Takes it off its run queue. Processes with nothing to resume are dropped on the way.
Oop getBestRunnableProcess() {
  if (runQueues().data() != processListsBase) {
    processListsBase = runQueues().data();
    currentHighestRunnablePriority = intValue(highestProcessPriority());
  }
  for (std::int32_t priority = currentHighestRunnablePriority; priority >= 1; --priority) {
    const Oop queue = runQueues()[priority - 1];
    while (!isEmptyList(queue)) {
      const Oop process = firstOf(queue);
      removeFromList(queue, process);
      if (!isNil(slotAt(process, ProcessField::suspendedContext))) {
        currentHighestRunnablePriority = priority;
        return process;
      }
      noteTermination(process);
    }
  }
  return Oop::none;
}

Oop idleUntilRunnable() {
  for (;;) {
    const Oop process = getBestRunnableProcess();
    if (process != Oop::none) return process;
    if (!hasOption(Option::neverBlockWhenIdle) && !anyAsyncRequests()) pdBlockUntilEvent();
    handleAsyncRequests();
  }
}

void activate(Oop process) {
  const Oop context = slotAt(process, ProcessField::suspendedContext);
  storeSlot(registry(Slot::scheduler), SchedulerField::activeProcess, process);
  storeSlot(process, ProcessField::suspendedContext, nilOop());
  resumeContext(context);
}

enum class Fate { suspend, terminate };

[[noreturn]] void preemptActiveProcess(Fate fate) {
  const Oop context = fate == Fate::terminate ? nilOop() : suspendTopContext();
  storeSlot(activeProcess(), ProcessField::suspendedContext, context);
  const Oop next = idleUntilRunnable();
  clearRequest(Request::processSwitch);
  activate(next);
  backToNcode();
}

// Answers `value` from a primitive, at once or after the better process has had its turn.
Oop answerGivingWay(bool mustGiveWay, Oop value) {
  if (!mustGiveWay) return value;
  commitPrimitive(value);
  processSwitch();
}

// ---- Semaphores ----

std::int32_t excessSignalsOf(Oop semaphore) {
  return intValue(slotAt(semaphore, SemaphoreField::excessSignals));
}

void setExcessSignals(Oop semaphore, std::int32_t count) {
  storeSlot(semaphore, SemaphoreField::excessSignals,
            smallInteger(std::min(count, kMaxSmallInteger)));
}

// Answers whether that has readied a process which outranks the active one.
bool deliverSignal(Oop semaphore) {
  if (isEmptyList(semaphore)) {
    setExcessSignals(semaphore, excessSignalsOf(semaphore) + 1);
    return false;
  }
  const Oop process = removeHighestPriorityProcess(semaphore);
  makeRunnable(process);
  const Oop context = slotAt(process, ProcessField::suspendedContext);
  if (!isNil(context)) convertRestartToReturn(context);
  return outranksActive(process);
}

// The primitive restarts, and so waits again, unless it is a signal that resumes the process.
[[noreturn]] void waitOn(Oop semaphore, Oop value) {
  addLast(semaphore, activeProcess());
  commitPrimitiveWithRestart(value);
  preemptActiveProcess(Fate::suspend);
}

// ---- Primitives ----

// The engine trusts the fields of what these primitives take, but not what they are given.
bool isSemaphore(Oop oop) {
  return isKindOf(oop, registry(Slot::semaphoreClass)) && hasSlots(oop, SemaphoreField::count);
}

// The image has no class of processes in the registry, so the active process's class stands for it.
bool isProcess(Oop oop) {
  return isKindOf(oop, objectClass(activeProcess())) && hasSlots(oop, ProcessField::count);
}

Oop signalSemaphore(Oop receiver) {
  if (!isSemaphore(receiver)) return fail(Failure::inappropriate, 0);
  return answerGivingWay(deliverSignal(receiver), receiver);
}

Oop waitOnSemaphore(Oop receiver) {
  if (!isSemaphore(receiver)) return fail(Failure::inappropriate, 0);
  if (excessSignalsOf(receiver) <= 0) waitOn(receiver, receiver);
  setExcessSignals(receiver, excessSignalsOf(receiver) - 1);
  return receiver;
}

Oop resumeProcess(Oop receiver) {
  if (!isProcess(receiver) || !isNil(listOf(receiver)) || receiver == activeProcess()) {
    return fail(Failure::inappropriate, 0);
  }
  makeRunnable(receiver);
  return answerGivingWay(outranksActive(receiver), receiver);
}

Oop suspendProcess(Oop receiver) {
  if (!isProcess(receiver)) return fail(Failure::inappropriate, 0);
  if (receiver == activeProcess()) {
    commitPrimitive(receiver);
    preemptActiveProcess(Fate::suspend);
  }
  if (isNil(listOf(receiver))) return fail(Failure::inappropriate, 0);
  removeFromList(listOf(receiver), receiver);
  return receiver;
}

Oop terminateProcess(Oop receiver) {
  if (!isProcess(receiver)) return fail(Failure::inappropriate, 0);
  noteTermination(receiver);
  if (receiver == activeProcess()) preemptActiveProcess(Fate::terminate);
  if (!isNil(listOf(receiver))) removeFromList(listOf(receiver), receiver);
  return receiver;
}

// Whichever process it changes, it answers the priority that the active one had.
Oop changePriority(Oop receiver, Oop priority) {
  if (!isProcess(receiver)) return fail(Failure::inappropriate, 1);
  if (!isSmallInteger(priority)) return fail(Failure::badArgument, 1);
  if (!inBounds(priority, runQueues())) return fail(Failure::outOfRange, 1);
  const std::int32_t before = priorityOf(activeProcess());
  const Oop list = listOf(receiver);
  storeSlot(receiver, ProcessField::priority, priority);
  if (receiver == activeProcess()) {
    return answerGivingWay(intValue(priority) < before, smallInteger(before));
  }
  if (isNil(list) || isKindOf(list, registry(Slot::semaphoreClass))) return smallInteger(before);
  removeFromList(list, receiver);
  makeRunnable(receiver);
  return answerGivingWay(outranksActive(receiver), smallInteger(before));
}

Oop yieldProcess(Oop receiver) {
  if (receiver != activeProcess()) return fail(Failure::inappropriate, 0);
  if (isEmptyList(runQueueOf(receiver))) return receiver;
  makeRunnable(receiver);
  commitPrimitive(receiver);
  preemptActiveProcess(Fate::suspend);
}

}  // namespace

Oop activeProcess() { return slotAt(registry(Slot::scheduler), SchedulerField::activeProcess); }

Oop highestProcessPriority() { return smallInteger(runQueues().size()); }

void rebootSystem() {
  const Oop process = isNil(activeProcess()) ? getBestRunnableProcess() : activeProcess();
  if (process == Oop::none) {
    reportFatal("Image doesn't have any processes ready to be activated.", kInPrimitiveHandler);
  }
  activate(process);
  inToNcode();
}

void asynchSignal(Oop semaphore) {
  if (deliverSignal(semaphore)) setRequest(Request::processSwitch);
}

void processSwitch() {
  makeRunnable(activeProcess(), addFirst);
  preemptActiveProcess(Fate::suspend);
}

Oop requestActiveProcessPriority(Oop priority) {
  const Oop before = slotAt(activeProcess(), ProcessField::priority);
  storeSlot(activeProcess(), ProcessField::priority, priority);
  if (intValue(before) > intValue(priority)) setRequest(Request::processSwitch);
  return before;
}

void waitOnCalloutSemaphore(Oop semaphore, Oop value) {
  if (excessSignalsOf(semaphore) <= 0) waitOn(semaphore, value);
}

void readyToRestart(Oop process) {
  removeFromList(listOf(process), process);
  makeRunnable(process);
}

void waitAgainOn(Oop semaphore, Oop process) {
  removeFromList(listOf(process), process);
  addLast(semaphore, process);
}

void setProcessTerminationHandler(void (*handler)(Oop process)) {
  processTerminationHandler = handler;
}

void initProcessPrims() {
  addCPrimitives({
      {85, signalSemaphore},
      {86, waitOnSemaphore},
      {87, resumeProcess},
      {88, suspendProcess},
      {311, changePriority},
      {312, terminateProcess},
      {313, yieldProcess},
  });
}
