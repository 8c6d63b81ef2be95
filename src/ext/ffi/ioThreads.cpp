#include "ext/ffi/ioThreads.h"

#include <cstdlib>
#include <new>

#include "stack/requests.h"

namespace {

// A report that is still not taken after this long is made again.
constexpr Word kReminderMilliseconds = 50;

// How often a thread inside a C function gets the processor to come out before it is ended.
constexpr int kYieldsBeforeForce = 11;

// Dying unwinds foreign frames, whose handlers may keep the thread from ever arriving.
constexpr Word kDyingMilliseconds = 5000;

constexpr Word kCallBlockGrain = 128;

Word indicesHandedOut = 0;

// ---- Records ----

void push(tinfo*& list, tinfo& record) {
  record.next = list;
  list = &record;
}

// A record with a semaphore, on the list of those in use.
tinfo* newRecord(CallErrorBlock& error) {
  if (tinfos == nullptr) {
    tinfos = new (std::nothrow) tinfo{};
    if (tinfos == nullptr) {
      error.refuse(CallError::noCallBlock);
      return nullptr;
    }
    tinfos->index = indicesHandedOut++;
  }
  tinfo& record = *tinfos;
  record.semaphore = NewSemaphore();
  if (record.semaphore == nullptr) {
    error.refuse(CallError::threadSetUpFailed);
    return nullptr;
  }
  record.started = false;
  record.waiting = false;
  record.state = ThreadState::nascent;
  tinfos = record.next;
  push(threads, record);
  return &record;
}

// ---- The thread's half ----

// False if the thread is to die.
bool changeOwnState(tinfo& record, ThreadState next) {
  ThreadState current = record.state;
  do {
    if (current == ThreadState::dying) return false;
  } while (!record.state.compare_exchange_weak(current, next));
  return true;
}

ThreadState awaitOrder(tinfo& record) {
  while (!pdWaitForSemaphore(record.semaphore, kReminderMilliseconds)) {
    const ThreadState state = record.state;
    if (state != ThreadState::returning && state != ThreadState::callingBack) continue;
    setRequest(Request::threads);
    pdWakeThread(smalltalkThread, Wake::always);
  }
  if (record.state == ThreadState::dying) return ThreadState::dying;

  // Whoever orders the death reads the flag after writing the state, so one of us sees the other.
  record.waiting = false;
  const ThreadState order = record.state;
  if (order == ThreadState::dying) record.waiting = true;
  return order;
}

// Reports, and then makes calls until a callback may return (true) or the thread must die (false).
bool IOStateMachine(tinfo& record, ThreadState report) {
  for (;; report = ThreadState::returning) {
    record.waiting = true;
    if (!changeOwnState(record, report)) return false;
    record.started = true;
    if (report != ThreadState::quiescent) {
      setRequest(Request::threads);
      pdWakeThread(smalltalkThread, Wake::ifBlocked);
    }
    const ThreadState order = awaitOrder(record);
    if (order != ThreadState::calling) return order == ThreadState::returningBack;
    NBAPIInnerCall(record.callBlock);
  }
}

[[gnu::stdcall]] unsigned InitialIOStateMachine(void* argument) {
  auto& record = *static_cast<tinfo*>(argument);
  pdSetThreadRecord(&record);
  IOStateMachine(record, ThreadState::quiescent);
  pdSetThreadRecord(nullptr);
  record.state = ThreadState::dead;
  return 0;
}

// ---- Callbacks ----

void pushCallback(tinfo& record, QueuedCallback& callback) {
  callback.outer = record.callback;
  record.callback = &callback;
}

bool popCallback(tinfo& record) {
  record.callback = record.callback->outer;
  return changeOwnState(record, ThreadState::calling);
}

tinfo* enterFromForeignThread(QueuedCallback& callback) {
  const ThreadListLock lock;
  const Word id = pdCurrentThreadId();
  tinfo* record = threads;
  while (record != nullptr && record->threadId != id) record = record->next;
  if (record == nullptr) {
    CallErrorBlock ignored;
    record = newRecord(ignored);
    if (record == nullptr) return nullptr;
    record->foreign = true;
    record->threadId = id;
    record->callOutCount = 1;
  }
  pushCallback(*record, callback);
  return record;
}

void leaveToForeignThread(tinfo& record) {
  const ThreadListLock lock;
  popCallback(record);
  if (record.callback == nullptr && !record.tied) retireRecord(record);
}

// ---- Ending a thread ----

// A thread that is seen waiting once will find the order. Its flag may still drop for a moment, and
// force would then strike it on its way out, when it holds the system's locks.
bool diesByItself(const tinfo& record) {
  for (int yields = 0; !record.waiting; ++yields) {
    if (yields == kYieldsBeforeForce) return false;
    NBAPIYield();
  }
  const Word start = pdMillisecondClock();
  while (record.state != ThreadState::dead) {
    if (pdMillisecondClock() - start > kDyingMilliseconds) return false;
    NBAPIYield();
  }
  return true;
}

}  // namespace

tinfo* NewIOThread(CallErrorBlock& error) {
  if (nThreads >= maxThreads) {
    error.refuse(CallError::noThreadAvailable);
    return nullptr;
  }
  tinfo* record = newRecord(error);
  if (record == nullptr) return nullptr;

  record->thread = NewThread(InitialIOStateMachine, record, record->threadId);
  if (record->thread == nullptr || !pdStartThread(record->thread)) {
    error.refuse(record->thread == nullptr ? CallError::noThreadAvailable
                                           : CallError::threadSetUpFailed);
    if (record->thread != nullptr) ReallyKillOtherThread(record->thread);
    retireRecord(*record);
    return nullptr;
  }
  ++nThreads;
  ++nCreated;
  while (!record->started) NBAPIYield();
  return record;
}

bool reserveCallBlock(tinfo& record, Word bytes) {
  if (record.callBlock != nullptr && record.callBlock->capacity >= bytes) return true;
  const Word total =
      (sizeof(NBAPICallBlock) + bytes + kCallBlockGrain - 1) / kCallBlockGrain * kCallBlockGrain;
  auto* block = static_cast<NBAPICallBlock*>(std::realloc(record.callBlock, total));
  if (block == nullptr) return false;
  block->capacity = total - sizeof(NBAPICallBlock);
  record.callBlock = block;
  return true;
}

void orderThread(tinfo& record, ThreadState order) {
  record.state = order;
  pdSignalSemaphore(record.semaphore);
}

void KillOtherThread(tinfo& record) {
  orderThread(record, ThreadState::dying);
  if (!diesByItself(record)) ReallyKillOtherThread(record.thread);
  --nThreads;
  ++nKilled;
  retireRecord(record);
}

void retireRecord(tinfo& record) {
  tinfo** link = &threads;
  while (*link != &record) link = &(*link)->next;
  *link = record.next;

  if (record.thread != nullptr) pdCloseThread(record.thread);
  DestroySemaphore(record.semaphore);
  std::free(record.callBlock);
  record.threadId = smalltalkThread;
  record.thread = nullptr;
  record.state = ThreadState::quiescent;
  record.tied = record.foreign = false;
  record.callOutCount = 0;
  record.callBlock = nullptr;
  record.callback = nullptr;
  push(tinfos, record);
}

bool NBAPIInvokeCallback(QueuedCallback& callback) {
  if (!NBAPIInitialized) return true;
  if (auto* own = static_cast<tinfo*>(pdThreadRecord())) {
    pushCallback(*own, callback);
    const bool mayReturn = IOStateMachine(*own, ThreadState::callingBack);
    return popCallback(*own) && mayReturn;
  }
  if (tinfo* record = enterFromForeignThread(callback)) {
    IOStateMachine(*record, ThreadState::callingBack);
    leaveToForeignThread(*record);
  }
  return true;
}
