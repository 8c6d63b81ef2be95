// One call of a C function, as the call-out and COM primitives hand it to the platform, and how the
// platform says that it failed.
#pragma once

#include <span>

#include "base/object.h"
#include "ext/ffi/cTypeKind.h"

// The flags of a function's description. The others have no effect on Windows.
constexpr Word kFarCall = 0x1;             // into 16-bit code
constexpr Word kFarCConvention = 0x2;      // else the Pascal convention
constexpr Word kThreadedCall = 0x40;       // on another thread, while the process waits
constexpr Word kHighThreadChoice = 0x100;  // COM methods must not have it

// The oops are good until the function runs, as it may call back.
struct CCall {
  Word flags;
  Address function;
  Oop types;        // a byte object: the result's kind, then the kind of each C argument
  Oop thisPointer;  // a COM call's interface pointer, the first C argument; else none
  std::span<const Oop> arguments;
  Word structSize;  // of all the arguments that are structs
  Word resultStructSize;

  CTypeKind resultKind() const { return CTypeKind{bytesOf(types)[0]}; }

  // These three see the C arguments, counted from 0.
  Word count() const { return arguments.size() + (thisPointer != Oop::none ? 1 : 0); }
  CTypeKind kindAt(Word index) const { return CTypeKind{bytesOf(types)[index + 1]}; }
  Oop argumentAt(Word index) const {
    if (thisPointer == Oop::none) return arguments[index];
    return index == 0 ? thisPointer : arguments[index - 1];
  }
};

// The code -k stands for entry k - 1 of `errorCodes`.
enum class CallError : std::int32_t {
  badArgument = 0,  // the detail is its number, counted from 1
  noMemory = -2,
  noCallBlock = -3,
  functionFailed = -10,  // the detail is the system's error
  threadSetUpFailed = -12,
  unsupported = -13,
  badFunction = -14,
  noBoundThread = -15,
  noTiedThread = -16,
  noThreadAvailable = -17,
  exception = -18,  // the detail is its code
  negativeHresult = -19,
};

struct CallErrorBlock {
  CallError code = CallError::badArgument;
  std::int32_t detail = 0;

  // Records a failure, and answers what a call that failed answers.
  Oop refuse(CallError reason, Word reasonDetail = 0) {
    *this = {reason, static_cast<std::int32_t>(reasonDetail)};
    return Oop::none;
  }
};

// The object with which the primitive fails.
Oop cloneCallCError(const CallErrorBlock& error);

// What a function left behind, before any of it is an object.
struct CResult {
  CTypeKind kind;
  bool faulted;
  Word error;  // the exception's code if it faulted, else the reason of a failing status
  std::uint64_t value;
};

// The answer of the call, or none with `error` filled. A pointer, or the bytes of a struct, go into
// `resultObject`, which is then the answer.
Oop answerOfCall(const CResult& result, std::span<const Byte> structBytes, Oop resultObject,
                 CallErrorBlock& error);
