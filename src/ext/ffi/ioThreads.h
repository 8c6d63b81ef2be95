// The threads behind threaded calls, and their half of the work. Each has a record and a semaphore
// to sleep on, and touches no object. A thread that the engine did not make gets a record for as
// long as it is inside a callback.
//
// The state says whose turn it is. The main thread gives an order by setting the state and
// signalling the semaphore once; the thread reports by setting it and raising a request.
//
//   orders:  Calling, ReturningBack, Dying          reports:  Returning, CallingBack, Dead
//
// A thread is Quiescent once its report has been taken. Nothing replaces Dying but Dead.
#pragma once

#include <atomic>

#include "base/pd.h"
#include "ext/ffi/cCall.h"

enum class ThreadState : Byte {
  nascent,
  quiescent,
  calling,
  returning,
  callingBack,
  returningBack,
  dying,
  dead,
};

// A call on its way to a thread, and its result on the way back. The thread copies the arguments
// before it calls, so one block serves the calls that nest through callbacks.
struct NBAPICallBlock {
  Word capacity;  // of the area
  Address function;
  Word argumentBytes;
  Word resultStructSize;
  CResult result;

  // First the arguments, and then a struct result.
  Byte* area() { return reinterpret_cast<Byte*>(this + 1); }
};

struct IncomingCall;

// A callback whose thread waits for the main thread. It lies on that thread's stack.
struct QueuedCallback {
  Address thunk;
  IncomingCall* call;
  QueuedCallback* outer;
};

struct tinfo {
  tinfo* next;
  Word threadId;
  OsThread thread;  // of the engine's own threads only
  OsSemaphore semaphore;
  std::atomic<bool> started;
  std::atomic<bool> waiting;  // runs no foreign code, and will notice an order to die
  std::atomic<ThreadState> state;
  bool tied;  // to its process, also between calls
  bool foreign;
  Word index;         // in the tables of processes and Semaphores; kept when the record is reused
  Word callOutCount;  // the calls in progress; a foreign thread's own work counts as one
  NBAPICallBlock* callBlock;
  QueuedCallback* callback;  // the innermost
  bool isReadiedInSnapshot;  // its process waits in the running image, but not in the saved one

  bool isIdle() const { return !foreign && state == ThreadState::quiescent && callOutCount == 0; }
};

inline bool NBAPIInitialized = false;
inline Word smalltalkThread;

inline bool onSmalltalkThread() { return pdCurrentThreadId() == smalltalkThread; }

// Guards both lists, and all of a foreign thread's record. The engine's own threads never take it,
// since they may be ended by force at any time.
struct ThreadListLock {
  ThreadListLock() { pdLockThreadList(); }
  ~ThreadListLock() { pdUnlockThreadList(); }
  ThreadListLock(const ThreadListLock&) = delete;
  ThreadListLock& operator=(const ThreadListLock&) = delete;
};

inline tinfo* threads;  // in use, the newest first
inline tinfo* tinfos;   // free

constexpr Word kDefaultThreads = 32;

// These count the engine's own threads.
inline Word maxThreads = kDefaultThreads;
inline Word minThreads = kDefaultThreads;
inline Word nThreads;
inline Word nCreated;
inline Word nKilled;

// ---- On the main thread, with the lock held ----

// A Quiescent thread, or null with `error` filled.
tinfo* NewIOThread(CallErrorBlock& error);

bool reserveCallBlock(tinfo& record, Word bytes);

void orderThread(tinfo& record, ThreadState order);

// Ends one of the engine's threads, by force if it is inside a C function, and retires its record.
void KillOtherThread(tinfo& record);

// Frees the record of a thread that no longer uses it.
void retireRecord(tinfo& record);

// ---- On any other thread ----

// Waits until the main thread has answered the callback or given it up, and makes the calls that
// the image orders meanwhile. False if the thread must die instead of returning to its caller.
bool NBAPIInvokeCallback(QueuedCallback& callback);
