// Threaded call-out, as the main thread sees it. A process is bound to a thread while its call
// runs, and waits on that thread's Semaphore while the other processes go on. A callback on the
// thread is run by the same process, on top of its waiting activation; one on a foreign thread by
// the process that the image has registered for the purpose.
#pragma once

#include "ext/ffi/ioThreads.h"

void InitializeNBAPI();
void initThreadPrimitives();

// The thread for the process's next call, with a call block of at least `bytes`; null with `error`
// filled if there is none. One of the next two must follow.
tinfo* NBAPIThreadForCall(Oop process, Word bytes, CallErrorBlock& error);

// Starts the call, and answers the Semaphore on which the process is to wait.
Oop NBAPISignalThreadForCallout(tinfo& record);

// Unbinds the thread, unless it is tied or inside another call.
void NBAPIReleaseThreadIfUnwound(tinfo& record);

// The Semaphore of the active process's call in progress, or none with `error` filled.
Oop NBAPISemaphoreForCurrentProcess(CallErrorBlock& error);

// Fails the running primitive, with the reason as its detail.
[[nodiscard]] Oop failForThread(CallError reason, int argumentCount);
