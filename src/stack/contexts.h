// Activations as objects. An activation is in one of four states:
//
//   volatile  a frame without a context; it leaves nothing behind when it returns
//   hybrid    a frame and a context whose body pointer is that frame, while the context's own body
//             waits, unwritten, in the frame's myData
//   stable    only a context, which holds a copy of the frame; its pc is a bytecode pc or, when
//             negative, the negated offset in the method's nMethod
//   dead      stable, with a nil sender and the cannot-resume entry as its pc
//
// The image sees the fields of stable contexts only. Nothing here collects garbage but the
// making of room after a return.
#pragma once

#include "base/classes.h"
#include "base/report.h"
#include "mman/allocation.h"
#include "stack/stackZone.h"
#include "tran/methodCode.h"

constexpr ReportCode kStackFailure = kInStackManager | kByArbitraryLimit;

constexpr Oop kDeadPc = smallInteger(-std::int64_t{nMethodCannotResumeEntry});

// The context of the last hybrid frame that returned, and so the receiver of cannotReturn:.
inline Oop contextOnTop;

// An object, not filled, from eden, the rest of new space or old space with its reserve; none if
// none of them has room.
Oop allocateBeyondEden(Oop classOop, Word slots, Word flags);

inline Oop allocateAnywhere(Oop classOop, Word slots, Word flags) {
  const Oop object = allocInEden(classOop, slots * kWordBytes, flags);
  return object != Oop::none ? object : allocateBeyondEden(classOop, slots, flags);
}

// The same for an object that execution cannot go on without; `what` names it in the fatal report.
inline Oop mustAllocate(Oop classOop, Word slots, Word flags, const char* what) {
  const Oop object = allocateAnywhere(classOop, slots, flags);
  if (object == Oop::none) reportAllocFailure(what);
  return object;
}

// The same for an Array of the values.
Oop mustAllocateArray(std::span<const Oop> values, const char* what);

// Whether any oop can be followed as a link of a sender chain.
inline bool isActivation(Oop oop) {
  return isHybridContext(oop) || hasSlots(oop, ContextField::count);
}

inline Frame* frameOf(Oop hybridContext) {
  assert(isHybridContext(hybridContext));
  return bodyOf<Frame>(hybridContext);
}

Oop frameMakeHybrid(Frame* frame);

inline Oop contextOf(Frame* frame) {
  return frame->isHybrid() ? frame->myOop() : frameMakeHybrid(frame);
}

inline Oop senderContextOf(Frame* frame) {
  return frame->caller->isRoot() ? frame->caller->receiver() : contextOf(frame->caller);
}

// Where a frame that is not running will go on, and its top operand.
struct Suspension {
  Address& resumeAddress;
  Oop& top;
};

Suspension suspensionOf(Frame* frame);

enum class Fate { suspended, dead };

// Takes the top frame off a stack as its caller's return would, and answers the frame's caller.
inline Frame* popFrame(StackRecord& stack) {
  Frame* frame = stack.fp;
  const Address returnAddress = frame->returnAddress();
  stack.sp = frame->callerOperands();
  stack.fp = frame->caller;
  stack.pushAddress(returnAddress);
  return stack.fp;
}

// Makes the top frame a stable context and pops it. Frees the stack if that was its last.
Oop stabilizeTopFrame(StackRecord& stack, Fate fate);

// The same, but answers none, and leaves the frame on its stack, when the context finds no room:
// for the callers that report the failure in their own words.
Oop tryStabilizeTopFrame(StackRecord& stack, Fate fate);

// Does so with the frames above this one.
void stabilizeFramesAbove(Frame* frame, Fate fate);

// Makes a hybrid context stable, wherever its frame lies; but not the running one.
void stabilizeThisContext(Oop context);

// Gives a stable context a frame again, on a stack other than the current one, and makes that
// stack current.
void stableToHybrid(Oop context);

// Makes the running frame volatile, so that it can be dropped. A context that it had is dead. At
// the end of a chain, though, a context stays as the sender of whatever takes the frame's place:
// only a hybrid frame may return to nobody, as cannotReturn: needs a receiver.
void abandonTopContext();

// Answers a value to the top frame, which resumes after a send. Returns cannot poll, as the value
// would have nowhere to wait, yet the contexts that they leave fill new space; so this serves the
// scavenge that allocation asked for, and whatever else that takes to keep memory. It may discard
// all translated code, after which the top frame goes on only through the glue.
Oop answerMakingRoom(Oop value);

// The running frame, which is hybrid, returns. Answers the result, which may have moved.
extern "C" Oop CrtHybridReturn(Oop result);

// Repeats an attempt that needs room for code, making more room each time, until it succeeds or no
// more room can be made.
template <typename Attempt>
auto makingRoomForCode(Attempt attempt) {
  if (const auto answer = attempt()) return answer;
  compactNMethods();
  if (const auto answer = attempt()) return answer;
  stabilizeMostStacks();
  compactAllNMethods();
  return attempt();
}

// A method's code, which is made if need be.
Lookup mustAddNMethod(Oop method);

int mustMapVToNPC(Oop method, int pc);
