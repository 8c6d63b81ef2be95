#include "ext/ffi/threadedCalls.h"

#include <utility>

#include "ext/ffi/callbacks.h"
#include "ext/ffi/threadTables.h"
#include "mman/boxing.h"
#include "mman/image/snapshot.h"
#include "mman/registrySlots.h"
#include "mman/scheduler.h"
#include "mman/storeCheck.h"
#include "stack/engineSends.h"
#include "stack/primitive.h"
#include "stack/stackZone.h"
#include "tran/primitiveTable.h"

namespace {

Slot nbForeignCallbackProcessX = Slot::none;

// That process has been given a callback and has not registered itself again. The image then sees
// none registered, but the next callback waits for it.
bool foreignCallbackProcessIsBusy = false;

Oop foreignCallbackProcess() {
  return nbForeignCallbackProcessX != Slot::none ? registry(nbForeignCallbackProcessX) : nilOop();
}

// ---- Processes and their Semaphores ----

bool isProcess(Oop oop) { return oop != Oop::none && hasSlots(oop, ProcessField::count); }

Oop suspendedContextOf(Oop process) { return slotAt(process, ProcessField::suspendedContext); }

bool isAlive(Oop process) {
  return isProcess(process) && (process == activeProcess() || !isNil(suspendedContextOf(process)));
}

bool waitsAlone(Oop process, Oop semaphore) {
  return semaphore != Oop::none && isKindOf(semaphore, registry(Slot::semaphoreClass)) &&
         slotAt(process, ProcessField::myList) == semaphore &&
         slotAt(semaphore, ListField::firstLink) == process &&
         slotAt(semaphore, ListField::lastLink) == process && !isNil(suspendedContextOf(process));
}

// Gives the thread a Semaphore without waiters and signals.
bool prepareSemaphore(const tinfo& record) {
  Oop semaphore = semaphoreOf(record);
  if (semaphore == Oop::none) semaphore = allocFSObj(registry(Slot::semaphoreClass));
  if (semaphore == Oop::none) return false;
  storeSlot(semaphore, ListField::firstLink, nilOop());
  storeSlot(semaphore, ListField::lastLink, nilOop());
  storeSlot(semaphore, SemaphoreField::excessSignals, smallInteger(0));
  setSemaphoreOf(record, semaphore);
  return true;
}

// ---- Binding; the lock is held from here on ----

template <typename Predicate>
tinfo* findThread(Predicate matches) {
  tinfo* record = threads;
  while (record != nullptr && !matches(*record)) record = record->next;
  return record;
}

tinfo* threadOf(Oop process) {
  return findThread([process](const tinfo& record) { return processOf(record) == process; });
}

// The Semaphore goes too: it may be the image's own, or still have the process in its list.
void unbind(tinfo& record) {
  setProcessOf(record, Oop::none);
  setSemaphoreOf(record, Oop::none);
  record.tied = false;
}

tinfo* bindFreeThread(Oop process, CallErrorBlock& error) {
  if (!NBAPIInitialized) {
    error.refuse(CallError::unsupported);
    return nullptr;
  }
  tinfo* record =
      findThread([](const tinfo& each) { return each.isIdle() && processOf(each) == Oop::none; });
  if (record == nullptr) record = NewIOThread(error);
  if (record == nullptr) return nullptr;
  if (!growTablesFor(*record)) {
    error.refuse(CallError::noMemory);
    return nullptr;
  }
  unbind(*record);
  setProcessOf(*record, process);
  return record;
}

// Takes the thread's report that its call has returned.
void finishCall(tinfo& record) {
  record.state = ThreadState::quiescent;
  --record.callOutCount;
}

// A process that has unwound out of a call is still bound to the thread that makes it.
tinfo* quiescentThreadFor(Oop process, CallErrorBlock& error) {
  tinfo* record = threadOf(process);
  if (record == nullptr) return bindFreeThread(process, error);
  if (record->state == ThreadState::returning) finishCall(*record);
  if (record->state == ThreadState::quiescent) return record;
  if (record->tied) {
    error.refuse(CallError::noThreadAvailable);
    return nullptr;
  }
  unbind(*record);
  return bindFreeThread(process, error);
}

// ---- Callbacks ----

// Whether the thread has come into the image from outside, rather than from a call of the image.
bool isFirstLevelForeign(const tinfo& record) {
  return record.foreign && !record.tied && record.callOutCount <= 1;
}

// Lets the thread's innermost callback return, with its failure result unless it was answered.
void releaseCallback(tinfo& record) {
  if (isFirstLevelForeign(record)) unbind(record);
  orderThread(record, ThreadState::returningBack);
}

// Puts an activation of the callback method on top of the waiting process.
bool activateCallback(const QueuedCallback& callback, Oop process, Oop semaphore) {
  const Oop identity = unsignedObject(callback.thunk);
  if (!isCallbackReceiverInstalled() || identity == Oop::none) return false;
  const std::array arguments{identity, NBAPICallbackArguments(callback), semaphore};

  // As a context, the running activation survives whatever happens to its stack meanwhile.
  const Oop running = currentStack != nullptr ? suspendTopContext() : Oop::none;
  resumeContext(suspendedContextOf(process));
  const Oop activation = buildActivationOfSendWithArgs(registry(callbackClassX),
                                                       registry(nbCallbackSelectorX), arguments);
  if (activation != Oop::none) storeSlot(process, ProcessField::suspendedContext, activation);
  if (running != Oop::none) resumeContext(running);
  return activation != Oop::none;
}

void serveCallback(tinfo& record) {
  const bool fromOutside = isFirstLevelForeign(record);
  const Oop process = fromOutside ? foreignCallbackProcess() : processOf(record);
  if (!isAlive(process)) return releaseCallback(record);

  // The thread reminds us until the process is ready.
  const Oop semaphore = fromOutside ? slotAt(process, ProcessField::myList) : semaphoreOf(record);
  if ((fromOutside && foreignCallbackProcessIsBusy) || !waitsAlone(process, semaphore)) return;

  if (!growTablesFor(record) || !activateCallback(*record.callback, process, semaphore)) {
    return releaseCallback(record);
  }
  setProcessOf(record, process);
  setSemaphoreOf(record, semaphore);
  if (fromOutside) foreignCallbackProcessIsBusy = true;
  record.state = ThreadState::quiescent;
  asynchSignal(semaphore);
}

bool NBAPICallbackReturn(Oop process, Oop answer) {
  const ThreadListLock lock;
  tinfo* record = threadOf(process);
  if (record == nullptr || record->state != ThreadState::quiescent || record->callback == nullptr) {
    return false;
  }
  NBAPIReapCallbackReturn(*record->callback, answer);
  // The foreign-callback process is to get past its wait, and offer itself again.
  if (isFirstLevelForeign(*record)) asynchSignal(semaphoreOf(*record));
  releaseCallback(*record);
  return true;
}

// ---- Results ----

Oop NBAPIReapInnerCall(const tinfo& record, CallErrorBlock& error, Oop resultObject) {
  NBAPICallBlock& block = *record.callBlock;
  return answerOfCall(block.result, {block.area(), block.resultStructSize}, resultObject, error);
}

void serveReturn(tinfo& record) {
  const Oop process = processOf(record);
  const Oop semaphore = semaphoreOf(record);
  if (!isAlive(process)) {
    unbind(record);
    return finishCall(record);
  }
  if (!waitsAlone(process, semaphore)) return;

  const Oop context = suspendedContextOf(process);
  CallErrorBlock error;
  const Oop answer = NBAPIReapInnerCall(record, error, topOfStack(context));
  const bool failed = answer == Oop::none;
  asynchSignal(semaphore);
  asynchReCommitOrFailPrimitive(context, failed ? cloneCallCError(error) : answer, failed);
  finishCall(record);
  NBAPIReleaseThreadIfUnwound(record);
}

// ---- The service ----

void serve(tinfo& record) {
  if (record.state == ThreadState::callingBack) serveCallback(record);
  if (record.state == ThreadState::returning) serveReturn(record);

  // Nobody is left to answer a callback whose process has gone.
  if (record.state == ThreadState::quiescent && record.callback != nullptr &&
      processOf(record) == Oop::none) {
    releaseCallback(record);
  }
}

// Foreign threads get a new record for each callback and share one process, so in the list's own
// order two busy ones would keep a third waiting for good.
void serveOldestFirst(tinfo* list) {
  if (list == nullptr) return;
  serveOldestFirst(list->next);
  serve(*list);
}

void trimThreads() {
  while (nThreads > minThreads) {
    tinfo* record = findThread([](const tinfo& each) { return each.isIdle() && !each.tied; });
    if (record == nullptr) return;
    unbind(*record);
    KillOtherThread(*record);
  }
}

void NBAPIServiceThreads() {
  const ThreadListLock lock;
  serveOldestFirst(threads);
  trimThreads();
}

// A foreign thread retires its own record when it leaves its last callback untied.
void untieForeignThread(tinfo& record) {
  record.tied = false;
  if (record.callback != nullptr) return;
  unbind(record);
  retireRecord(record);
}

void NBAPICheckProcessTermination(Oop process) {
  if (process == foreignCallbackProcess()) registerSysOop(nilOop(), nbForeignCallbackProcessX);

  const ThreadListLock lock;
  tinfo* record = threadOf(process);
  if (record == nullptr) return;
  unbind(*record);
  if (record->foreign) {
    untieForeignThread(*record);
    setRequest(Request::threads);
  } else if (!record->isIdle()) {
    KillOtherThread(*record);
  }
}

// ---- Tying ----

bool NBAPIProcessHasAttachedThread(Oop process) {
  const ThreadListLock lock;
  const tinfo* record = threadOf(process);
  return record != nullptr && record->tied;
}

bool NBAPIAttachProcessToThread(Oop process, CallErrorBlock& error) {
  const ThreadListLock lock;
  tinfo* record = threadOf(process);
  if (record == nullptr) record = bindFreeThread(process, error);
  if (record != nullptr) record->tied = true;
  return record != nullptr;
}

bool NBAPIDetachProcessFromThread(Oop process) {
  const ThreadListLock lock;
  tinfo* record = threadOf(process);
  if (record == nullptr || !record->tied) return false;
  if (record->foreign) {
    untieForeignThread(*record);
  } else {
    record->tied = false;
    NBAPIReleaseThreadIfUnwound(*record);
  }
  return true;
}

// ---- Snapshots ----

// The saved image has none of these threads, so a process that waits for one is saved ready to
// run: there its call starts again, finds no thread and fails, as a stale handle does.
void readyCallersInSavedImage(bool isWriting) {
  const ThreadListLock lock;
  for (tinfo* record = threads; record != nullptr; record = record->next) {
    const Oop process = processOf(*record);
    if (!isWriting) {
      if (std::exchange(record->isReadiedInSnapshot, false)) {
        waitAgainOn(semaphoreOf(*record), process);
      }
    } else if (isProcess(process) && waitsAlone(process, semaphoreOf(*record))) {
      record->isReadiedInSnapshot = true;
      readyToRestart(process);
    }
  }
}

// ---- Levels, in which the main thread counts as one ----

Oop NBAPIGetThreadLevels() {
  const ThreadListLock lock;
  Word busy = 0;
  Word foreign = 0;
  for (const tinfo* record = threads; record != nullptr; record = record->next) {
    if (record->foreign) ++foreign;
    if (!record->foreign && !record->isIdle()) ++busy;
  }
  return newArrayOf({unsignedObject(maxThreads + 1), unsignedObject(minThreads + 1),
                     unsignedObject(busy + 1), unsignedObject(nThreads + 1),
                     unsignedObject(foreign), unsignedObject(nCreated), unsignedObject(nKilled)});
}

// A negative level keeps the current one.
std::optional<Word> threadsForLevel(Oop level, Word current) {
  if (!isSmallInteger(level) || intValue(level) == 0) return std::nullopt;
  return intValue(level) < 0 ? current : intValue(level) - 1;
}

// ---- Primitives ----

Oop primReturnToThread(Oop receiver, Oop answer, Oop process) {
  return NBAPICallbackReturn(process, answer) ? receiver
                                              : failForThread(CallError::noBoundThread, 2);
}

Oop primGetForeignCallbackProcess(Oop /*receiver*/) {
  return foreignCallbackProcessIsBusy ? nilOop() : foreignCallbackProcess();
}

Oop primSetForeignCallbackProcess(Oop receiver, Oop process) {
  const Oop previous = primGetForeignCallbackProcess(receiver);
  if (!ensureSysOopSlot(nbForeignCallbackProcessX)) return fail(Failure::general, 1);
  registerSysOop(process, nbForeignCallbackProcessX);
  foreignCallbackProcessIsBusy = false;
  setRequest(Request::threads);
  return previous;
}

Oop primThreadAttachment(Oop process, Oop attach) {
  if (isNil(attach)) return booleanOop(NBAPIProcessHasAttachedThread(process));
  if (attach == falseOop()) {
    return NBAPIDetachProcessFromThread(process) ? process
                                                 : failForThread(CallError::noTiedThread, 1);
  }
  if (attach != trueOop()) return fail(Failure::badArgument, 1);
  if (!isProcess(process)) return fail(Failure::badReceiver, 1);
  CallErrorBlock error;
  return NBAPIAttachProcessToThread(process, error) ? process : failForThread(error.code, 1);
}

Oop primGetThreadLevels(Oop /*receiver*/) {
  const Oop levels = NBAPIGetThreadLevels();
  return levels != Oop::none ? levels : fail(Failure::general, 0);
}

Oop primSetThreadLevels(Oop receiver, Oop maxLevel, Oop minLevel) {
  const auto max = threadsForLevel(maxLevel, maxThreads);
  const auto min = threadsForLevel(minLevel, minThreads);
  if (!max || !min || *min > *max) return fail(Failure::badArgument, 2);
  maxThreads = *max;
  minThreads = *min;
  setRequest(Request::threads);
  return receiver;
}

}  // namespace

tinfo* NBAPIThreadForCall(Oop process, Word bytes, CallErrorBlock& error) {
  const ThreadListLock lock;
  tinfo* record = quiescentThreadFor(process, error);
  if (record == nullptr) return nullptr;
  const bool hasBlock = reserveCallBlock(*record, bytes);
  if (hasBlock && prepareSemaphore(*record)) return record;
  NBAPIReleaseThreadIfUnwound(*record);
  error.refuse(hasBlock ? CallError::noMemory : CallError::noCallBlock);
  return nullptr;
}

Oop NBAPISignalThreadForCallout(tinfo& record) {
  ++record.callOutCount;
  orderThread(record, ThreadState::calling);
  return semaphoreOf(record);
}

void NBAPIReleaseThreadIfUnwound(tinfo& record) {
  if (record.callOutCount == 0 && !record.tied) unbind(record);
}

Oop NBAPISemaphoreForCurrentProcess(CallErrorBlock& error) {
  const ThreadListLock lock;
  const tinfo* record = threadOf(activeProcess());
  if (record == nullptr) return error.refuse(CallError::noBoundThread);
  if (semaphoreOf(*record) == Oop::none || !prepareSemaphore(*record)) {
    return error.refuse(CallError::threadSetUpFailed);
  }
  setRequest(Request::threads);
  return semaphoreOf(*record);
}

Oop failForThread(CallError reason, int argumentCount) {
  return failWith(Failure::threadNotStarted, smallInteger(static_cast<std::int32_t>(reason)),
                  argumentCount);
}

void InitializeNBAPI() {
  initThreadTables();
  smalltalkThread = pdCurrentThreadId();
  pdInitThreads();
  NBAPIInitialized = pdSupportNBAPI();
  setRequestHandler(Request::threads, NBAPIServiceThreads);
  setProcessTerminationHandler(NBAPICheckProcessTermination);
  setSnapshotHandler(readyCallersInSavedImage);
}

void initThreadPrimitives() {
  addCPrimitives({
      {1051, primReturnToThread},
      {1052, primGetForeignCallbackProcess},
      {1053, primSetForeignCallbackProcess},
      {1054, primThreadAttachment},
      {1055, primGetThreadLevels},
      {1056, primSetThreadLevels},
  });
}
