// Why a primitive failed. Each reason is an index into `errorCodes`, a table that the image may
// replace with error objects of its own; by default entry i is the SmallInteger -(i + 1).
#pragma once

#include "base/object.h"
#include "base/registry.h"

enum class Failure : Word {
  general = 0,
  noMemory = 1,
  hostObjectNotCreated = 2,
  badArgument = 3,
  badReceiver = 4,
  inappropriate = 5,
  outOfRange = 6,
  wrongArgumentCount = 7,
  notTranslated = 8,
  osError = 9,
  nameLookupFailed = 10,
  threadNotStarted = 11,
  unsupported = 12,
};

constexpr Word kMinErrorCodes = 19;
constexpr Word kDefaultErrorCodes = 29;

constexpr Oop defaultErrorCode(Word index) { return smallInteger(-1 - std::int64_t{index}); }

inline Oop errorCode(Failure failure) {
  return slotAt(registry(Slot::errorCodes), static_cast<Word>(failure));
}
