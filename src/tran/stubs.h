// The short routines that all nMethods share. They are generated once, into the permanent part of
// the zone, so they hold no oop.
#pragma once

#include "tran/emitter.h"
#include "tran/nmethod.h"

// The length of a conditional jump's code, from its test to the end of its call for a non-Boolean.
constexpr Word bxpStandardOffset = 25;

struct Stubs {
  Address abortSendMiss;      // for methods of fewer than two arguments, which leave edi free
  Address notBoolean;         // for a test at the standard distance
  Address checkStore;         // of rResult into the old or perm object in rArg1
  Address makeCopyingBlock1;  // the method in rReceiver, the value in rArg1
};

inline Stubs stubs;

void initHybridReturns();

// The others embed the bounds of new space, so they wait for the first translation.
void initStubs();

// The code at the cannot-resume entry; it is also how a prologue aborts.
void emitAbortEntry(Emitter& as, MethodCounts counts, bool hasPrimitive);

// A return that calls the engine if its frame has a context. It needs no relocation.
void putHybridReturn(Emitter& as, Word argumentCount);
