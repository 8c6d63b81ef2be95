// Threads, semaphores and the one lock, for threaded call-out. A failure here is shown in a box,
// and the caller goes on.

#include <process.h>
#include <windows.h>

#include <cstring>

#include "base/pd.h"
#include "base/report.h"
#include "platpc/ui/messagePump.h"

namespace {

CRITICAL_SECTION threadListMutex;
DWORD threadRecordSlot;
int IOThreadPriority;

void NBAPIError(const char* what, SourceLocation where = SourceLocation::current()) {
  const auto error = static_cast<long>(GetLastError());
  const char* reason = std::strerror(error);
  const Text text = Text::format("RORED: %s (%ld:%s) (%s %ld)\n", what, error,
                                 reason != nullptr ? reason : "unknown",
                                 moduleName(where).cString(), static_cast<long>(where.line()));
  pdPrint(Channel::messageBox, false, text.cString());
}

}  // namespace

void pdInitThreads() {
  InitializeCriticalSection(&threadListMutex);
  threadRecordSlot = TlsAlloc();
  IOThreadPriority = GetThreadPriority(GetCurrentThread()) + 1;
}

void pdLockThreadList() { EnterCriticalSection(&threadListMutex); }
void pdUnlockThreadList() { LeaveCriticalSection(&threadListMutex); }

Word pdCurrentThreadId() { return GetCurrentThreadId(); }

void* pdThreadRecord() { return TlsGetValue(threadRecordSlot); }
void pdSetThreadRecord(void* record) { TlsSetValue(threadRecordSlot, record); }

void NBAPIYield() { Sleep(0); }

void pdWakeThread(Word threadId, Wake when) {
  if (!NBAPINeedMessageToWakeUp.exchange(false) && when == Wake::ifBlocked) return;
  if (PostThreadMessageA(threadId, WM_NULL, 0, 0) == 0 && when == Wake::ifBlocked) {
    NBAPIError("PostThreadMessage");
  }
}

OsSemaphore NewSemaphore() {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, MAXLONG, nullptr);
  if (semaphore == nullptr) NBAPIError("CreateSemaphore");
  return semaphore;
}

void DestroySemaphore(OsSemaphore semaphore) { CloseHandle(semaphore); }

void pdSignalSemaphore(OsSemaphore semaphore) {
  if (ReleaseSemaphore(semaphore, 1, nullptr) == 0) NBAPIError("ReleaseSemaphore");
}

bool pdWaitForSemaphore(OsSemaphore semaphore, Word milliseconds) {
  const DWORD outcome = WaitForSingleObject(semaphore, milliseconds);
  if (outcome == WAIT_FAILED) NBAPIError("WaitForSingleObject");
  return outcome == WAIT_OBJECT_0;
}

OsThread NewThread(ThreadRoutine routine, void* argument, Word& threadId) {
  const std::uintptr_t thread =
      _beginthreadex(nullptr, 0, routine, argument, CREATE_SUSPENDED, &threadId);
  if (thread == 0) NBAPIError("_beginthreadex");
  return pointerAt<void>(thread);
}

bool pdStartThread(OsThread thread) {
  if (SetThreadPriority(thread, IOThreadPriority) == 0) {
    NBAPIError("SetThreadPriority");
    return false;
  }
  ResumeThread(thread);
  return true;
}

// Terminating only asks; the thread may use its record until it has stopped.
void ReallyKillOtherThread(OsThread thread) {
  if (TerminateThread(thread, 0) != 0) {
    WaitForSingleObject(thread, INFINITE);
  } else if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) {
    NBAPIError("ReallyKillOtherThread");
  }
}

void pdCloseThread(OsThread thread) {
  if (CloseHandle(thread) == 0) NBAPIError("CloseHandle");
}
