// What the image's side of a thread is: the process bound to it, held weakly, and the Semaphore on
// which that process waits. Both lie in tables in the registry, at the index of the thread's
// record. Only the main thread uses them.
#pragma once

#include "ext/ffi/ioThreads.h"

void initThreadTables();

// Makes room for the record's entries, which read as empty until then.
bool growTablesFor(const tinfo& record);

// Oop::none stands for an empty entry, here and below.
Oop processOf(const tinfo& record);
Oop semaphoreOf(const tinfo& record);

void setProcessOf(const tinfo& record, Oop process);
void setSemaphoreOf(const tinfo& record, Oop semaphore);

// Lists all records on the console; for use from a debugger.
void printNBAPI();
