// Calls of 16-bit functions. The engine builds an image of the callee's stack in a descriptor, and
// the thunk partner carries it across.
#pragma once

#include <array>
#include <optional>

#include "ext/ffi/cCall.h"

// How the 16-bit side is to fetch the result.
enum class FarResultCode : Word {
  signedByte = 1,
  signedLong = 3,
  unsignedByte = 4,
  word = 5,
  unsignedLong = 6,
  singleFloat = 7,
  doubleFloat = 8,
  objectReference = 12,
  composite = 13,
  nothing = 14,
};

// The argument bytes follow it, and after them there is room for a struct result. The first
// argument lies lowest in the C convention, and highest in the Pascal convention.
struct FarCallDescriptor {
  Word function;  // 16:16
  Word partnersWord;
  Word argumentBytes;
  Word resultStructSize;  // written only for a struct result
  Word fixUpCount;
  FarResultCode resultCode;
  std::array<Word, 2> partnersWords;
  std::array<Byte*, 64> fixUps;  // the arguments that are flat pointers and must become 16:16

  Byte* argumentArea() { return reinterpret_cast<Byte*>(this + 1); }
};

static_assert(offsetof(FarCallDescriptor, argumentBytes) == 0x08 &&
                  offsetof(FarCallDescriptor, resultCode) == 0x14 &&
                  offsetof(FarCallDescriptor, fixUps) == 0x20 && sizeof(FarCallDescriptor) == 0x120,
              "the partner reads this record");

// The 16-bit stack is one segment, of which the callee and Windows need their share.
constexpr Word kMaxFarStackBytes = 0x8000;

constexpr Word roundUpToEven(Word bytes) { return (bytes + 1) & ~Word{1}; }

// The room that an argument takes on the 16-bit stack; nothing for a kind that 16-bit code does not
// know. `structSize` counts only for a struct.
std::optional<Word> farStackWidth(CTypeKind kind, Word structSize);

// Answers the result, or none with `error` filled. A callback may replace `resultObject`.
Oop pdCallFar(const CCall& call, Oop& resultObject, CallErrorBlock& error);
