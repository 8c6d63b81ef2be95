// The zone of small stacks that translated code runs on. A frame that does not fit moves to a fresh
// stack, and when none is free the frames of an old one become context objects, so the depth of a
// recursion is bounded only by the heap.
//
//   | StackRecord | headroom | realLim ...  <- sp | frames | root frame | end
//
// Whenever a stack's code is not running, the word at its sp is the address at which its top frame
// resumes, and all that lies above are frames. The current stack is the newest allocated one.
#pragma once

#include "stack/frame.h"
#include "stack/stackRoots.h"

constexpr Word kStackBytes = kSlotsPerStack * kWordBytes;

// A prologue compares esp itself with the limit, so frames up to this size reach into the headroom.
constexpr Word kSmallFrameSlots = 12;

// The primitive in progress, as the glue recorded it.
struct PrimitiveRecord {
  Word numArgs;
  Oop receiver;  // none when no primitive is running or the running one has committed
  Oop arg[kRegisterArguments];
  Address failAddr;
  Oop primErr;
};

struct StackRecord {
  StackRecord* next;      // the next older, or the next free one
  StackRecord* previous;  // the next newer
  Oop* sp;
  Frame* fp;
  Address limit;
  Address realLim;
  PrimitiveRecord primitive;
  Address bottom;
  Address end;
  Word unwindFlags;

  Address& resumeAddress() const { return *reinterpret_cast<Address*>(sp); }
  void push(Oop value) { *--sp = value; }
  void pushAddress(Address code) { push(asOop(code)); }
  Address popAddress() { return bits(*sp++); }

  bool hasRoomFor(Word slots) const { return addressOf(sp) - slots * kWordBytes >= realLim; }
};

static_assert(offsetof(StackRecord, sp) == 8 && offsetof(StackRecord, fp) == 12 &&
                  offsetof(StackRecord, limit) == 16 && offsetof(StackRecord, primitive) == 24 &&
                  offsetof(PrimitiveRecord, receiver) == 4 && offsetof(PrimitiveRecord, arg) == 8 &&
                  offsetof(PrimitiveRecord, failAddr) == 16 &&
                  offsetof(PrimitiveRecord, primErr) == 20 && sizeof(StackRecord) == 60,
              "the glue addresses these words");

extern "C" {
extern StackRecord* currentStack;  // null while all frames are contexts
extern Address stackLimit;         // the current stack's limit, for the prologues
}

inline Word NumStacks;
inline Address startOfStackZone;
inline Address endOfStackZone;

inline StackRecord* freeStacks;  // ends in null
inline StackRecord dummyStack;   // closes the ring of allocated stacks; its next is the newest

inline bool inStackZone(Address address) {
  return address >= startOfStackZone && address < endOfStackZone;
}

inline StackRecord& stackOf(const Frame* frame) {
  const Word offset = addressOf(frame) - startOfStackZone;
  return *pointerAt<StackRecord>(startOfStackZone + offset / kStackBytes * kStackBytes);
}

// Newest first. The visitor may free the stack that it is given.
template <typename Visitor>
void forEachAllocatedStack(Visitor visit) {
  for (StackRecord* stack = dummyStack.next; stack != &dummyStack;) {
    StackRecord* older = stack->next;
    visit(*stack);
    stack = older;
  }
}

// Whether a primitive is running that has no frame yet.
inline bool primitiveIsUncommitted() {
  return currentStack != nullptr && currentStack->primitive.receiver != Oop::none;
}

// ---- For the stack manager itself ----

// A stack that holds only a root frame, made current. Its lowest activation will return to
// `sender`.
StackRecord& stackAlloc(Oop sender);
void stackDeAlloc(StackRecord& stack);

// Makes a stack current, and the newest.
void stackAtHead(StackRecord& stack);

// Moves the top frame of the current stack, and all that is pushed on it, to a fresh stack.
void stackExtend();

// Moves a frame and all frames above it to a fresh stack, which becomes current.
void relocateDownTo(Frame* lowest);

// Moves the send that the top frame is making to a fresh stack, leaving that frame suspended.
void switchFrame(Word argumentCount);

// Turns the frames of all stacks but the current one into contexts.
void stabilizeMostStacks();

// Visits every frame but the roots, with the word that holds the address at which it resumes.
void enumerateFramesAndReturns(void (*visit)(Frame& frame, Address& resumeAddress));
