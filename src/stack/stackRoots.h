// What the memory manager needs of the stack zone: setting it up, finding the references that
// frames hold, and turning frames into contexts and back.
#pragma once

#include "base/oop.h"

constexpr Word kSlotsPerStack = 1028;

bool initStacks(Address zone, Word stackCount);

// ---- Suspending and resuming ----

// The context of the top frame, which must be complete.
Oop suspendTopContext();

// Makes a context the running activation.
void resumeContext(Oop context);

// Turns every frame into a stable context. Suspend before, and resume afterwards.
bool stabilizeAllStacks();

// Reclaims one idle stack when many are in use, so that old frames stop being scavenging roots.
void stabilizeSomeStack();

// Leave the engine's frames behind and go on in the running activation; the second is the first
// entry into the image.
extern "C" [[noreturn]] void backToNcode();
extern "C" [[noreturn]] void inToNcode();

// ---- Roots ----

// Forwards every reference from a frame into new space.
void scavengeStacks();

// Between these two, hybrid contexts point at their own bodies instead of at their frames.
void sweepStacksBeforeGC();
void sweepStacksAfterGC();

void stackEnumerateRefsForGC(void (*visit)(Oop reference));
