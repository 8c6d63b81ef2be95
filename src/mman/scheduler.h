// The process scheduler. Processes, run queues and semaphores are objects of the image; the engine
// only switches between them. Exactly one process is active, and it is in no list. A preempted
// process keeps its turn: it goes back to the front of its run queue.
#pragma once

#include "base/oop.h"

// Starts the image's active process, or else its best runnable one.
[[noreturn]] void rebootSystem();

// A signal from outside Smalltalk. It never switches processes itself, but raises
// Request::processSwitch when the process that it readies outranks the active one.
void asynchSignal(Oop semaphore);

// Gives way to the best runnable process. The top frame must be complete.
[[noreturn]] void processSwitch();

Oop activeProcess();

// Priorities are SmallIntegers. The second answers the priority that the active process had.
Oop highestProcessPriority();
Oop requestActiveProcessPriority(Oop priority);

// Returns at once, consuming nothing, if the semaphore has excess signals. Otherwise the running
// primitive commits with `value` and the active process waits.
void waitOnCalloutSemaphore(Oop semaphore, Oop value);

// Moves a process that waits on a Semaphore to its run queue, as if it had been suspended and
// resumed: its primitive starts again when it runs. The second puts it back.
void readyToRestart(Oop process);
void waitAgainOn(Oop semaphore, Oop process);

// Names the routine that is told of every process that ends.
void setProcessTerminationHandler(void (*handler)(Oop process));

void initProcessPrims();
