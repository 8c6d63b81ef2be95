// How a primitive ends. A primitive is a function from receiver and arguments to an oop, and runs
// before its method has a frame. It either answers, or returns fail(...), after which the method's
// own code runs.
//
// A primitive that may switch processes, collect garbage or run Smalltalk code first commits, which
// builds the frame. From then on objects may move, and control may leave by a jump (failing does),
// so no destructor may be pending.
#pragma once

#include "base/failure.h"
#include "mman/allocation.h"
#include "stack/requests.h"
#include "stack/stackRoots.h"

// Return its answer from the primitive at once. It does not return if the primitive has committed.
[[nodiscard]] Oop failPrimitive(Oop error, int argumentCount);

[[nodiscard]] inline Oop fail(Failure failure, int argumentCount) {
  return failPrimitive(errorCode(failure), argumentCount);
}

// Fails with an error object that carries a detail.
[[nodiscard]] inline Oop failWith(Failure failure, Oop detail, int argumentCount) {
  return failPrimitive(cloneErrorWith(errorCode(failure), detail), argumentCount);
}

// Answers an object that was just allocated, or fails for want of memory.
[[nodiscard]] inline Oop answerAllocated(Oop object, int argumentCount) {
  return object != Oop::none ? object : fail(Failure::noMemory, argumentCount);
}

// Builds the frame, which answers `value` when it resumes; a second commit only replaces the value.
void commitPrimitive(Oop value);

// The same, but the primitive runs again when the frame resumes.
void commitPrimitiveWithRestart(Oop value);

[[nodiscard]] Oop commitPrimitiveAndHandleRequests(Oop value);

// Answers `value`, after serving whatever requests the primitive's work has raised.
[[nodiscard]] inline Oop answerServingRequests(Oop value) {
  return anyRequests() ? commitPrimitiveAndHandleRequests(value) : value;
}

// The end of a committed primitive that cannot return, because the code that called it may be gone.
[[noreturn]] inline void leaveCommittedPrimitive() {
  if (anyRequests()) handleRequests();
  backToNcode();
}

// ---- Primitives whose activation is suspended in a context ----

void reCommitPrimitive(Oop context, Oop value);
[[noreturn]] void failCommittedPrimitive(Oop context, Oop error);
void convertRestartToReturn(Oop context);
void asynchReCommitOrFailPrimitive(Oop context, Oop value, bool failed);

// The value that the activation will answer; Oop::none stands for the running one.
Oop topOfStack(Oop context);
