// A call from C into a thunk that the engine has made: a callback or a method of an exported COM
// object. The image may free a thunk while it runs; its memory then lasts until the call is over.
#pragma once

#include "platpc/ffi/stackLayout.h"

// The last instruction of a thunk.
struct [[gnu::packed]] ThunkReturn {
  Byte opcode;
  std::uint16_t argumentBytes;  // that it removes from the stack
};

// Adds an argument to the bytes on a thunk's stack. False if no thunk can take it.
bool addArgumentBytes(Word& stackBytes, CTypeKind kind, Word structSize);

// What the entry in crossings.S returns with.
struct ThunkExit {
  CValue result;  // for EDX:EAX, and as a double for ST(0)
  Word resultIsInSt0;
  Address* stack;  // at the return address into the thunk, above which lies what the thunk pushed
};

static_assert(offsetof(ThunkExit, resultIsInSt0) == 8 && offsetof(ThunkExit, stack) == 12,
              "crossings.S addresses these words");

// Holds all that the way back needs, so that it does not depend on the thunk any more.
struct IncomingCall {
  ThunkExit& exit;
  Address* callerStack;  // at the caller's return address
  Word removedBytes;
  CTypeKind resultKind;
  Word resultStructSize;

  Address firstArgument() const {
    return addressOf(callerStack + 1) + hiddenArgumentBytes(resultKind, resultStructSize);
  }

  // Main thread only.
  void returnAnswer(Oop answer);

  // A result that is not an integer becomes zero instead.
  void returnFailure(std::int32_t value);

  // Makes the entry return to the caller itself, in place of the thunk's last instructions. The
  // arguments are lost.
  void bypassThunk();

  // Returns what send() answers, or the failure if that is none. It may run any of the image's
  // code, so `block`, in which the thunk lies, is held meanwhile.
  template <typename Send>
  void answerWith(Address block, std::int32_t failure, Send send) {
    answerWith(
        block, failure, [](void* closure) { return (*static_cast<Send*>(closure))(); }, &send);
  }

  void answerWith(Address block, std::int32_t failure, Oop (*send)(void*), void* closure);
};

// Keep a block from pdAllocCode alive, on any thread. The second answers whether it is gone now.
void holdCode(Address block);
bool releaseCode(Address block);
