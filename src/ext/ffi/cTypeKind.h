// The C type kinds: the codes by which the image describes every value that it exchanges with C.
// The numbers are stored in images. What the engine does with a kind follows from its family and
// its size, so calls, callbacks, COM and memory access all read the one table below.
#pragma once

#include <array>
#include <climits>

#include "base/oop.h"

// Any byte may arrive as a kind; those without a name are not supported.
enum class CTypeKind : Byte {
  signedChar = 0,
  unsignedChar = 1,
  signedShort = 2,
  unsignedShort = 3,
  signedInt = 4,
  unsignedInt = 5,
  signedLong = 6,
  unsignedLong = 7,
  singleFloat = 8,
  doubleFloat = 9,
  longDouble = 10,
  nearPointer = 11,  // 16 bits in memory
  farPointer = 12,
  flatPointer = 13,
  objectReference = 15,
  procedurePointer = 16,
  composite = 17,  // a struct by value
  nothing = 18,
  bytePointer = 19,  // to the bytes of an object as they are
  shortHandle = 20,  // 16 bits in 16-bit code
  longHandle = 21,
  flatHandle = 22,
  signedInt64 = 24,
  unsignedInt64 = 25,
  boolean8 = 26,
  boolean16 = 27,
  boolean32 = 28,
  longBoolean = 29,
  boolean64 = 30,
  hresult = 31,         // a negative value is a failure
  errnoResult = 32,     // -1 is a failure, and errno says which
  lastErrorResult = 33  // 0 is a failure, and the system's last error says which
};

enum class KindFamily : Byte {
  unsupported,
  signedInteger,
  unsignedInteger,
  real,
  boolean,
  pointer,
  reference,
  composite,
  nothing,
  status,  // results that can fail the call
};

struct KindTraits {
  KindFamily family;
  Byte bytes;  // 0 when the kind has no size of its own
};

inline constexpr auto kKindSizeTable = [] {
  using enum KindFamily;
  return std::to_array<KindTraits>({
      // clang-format off
      {signedInteger, 1}, {unsignedInteger, 1}, {signedInteger, 2}, {unsignedInteger, 2},  // 0
      {signedInteger, 4}, {unsignedInteger, 4}, {signedInteger, 4}, {unsignedInteger, 4},  // 4
      {real, 4},          {real, 8},            {real, 0},          {pointer, 2},          // 8
      {pointer, 4},       {pointer, 4},         {unsupported, 0},   {reference, 4},        // 12
      {pointer, 0},       {composite, 0},       {nothing, 0},       {pointer, 4},          // 16
      {pointer, 4},       {pointer, 4},         {pointer, 4},       {unsupported, 0},      // 20
      {signedInteger, 8}, {unsignedInteger, 8}, {boolean, 1},       {boolean, 2},          // 24
      {boolean, 4},       {boolean, 4},         {boolean, 8},       {status, 4},           // 28
      {status, 4},        {status, 4},                                                     // 32
      // clang-format on
  });
}();

constexpr KindTraits traitsOf(CTypeKind kind) {
  const auto index = static_cast<Word>(kind);
  return index < kKindSizeTable.size() ? kKindSizeTable[index] : KindTraits{};
}

constexpr KindFamily familyOf(CTypeKind kind) { return traitsOf(kind).family; }
constexpr Word sizeOfKind(CTypeKind kind) { return traitsOf(kind).bytes; }
constexpr Word pdNumBitsForKind(CTypeKind kind) { return sizeOfKind(kind) * CHAR_BIT; }
constexpr bool isPointerKind(CTypeKind kind) { return familyOf(kind) == KindFamily::pointer; }

// The kind that a number names; an unsupported one if it names none.
constexpr CTypeKind kindNumbered(Word number) {
  return static_cast<CTypeKind>(number < kKindSizeTable.size() ? number : kKindSizeTable.size());
}

constexpr bool isArgumentKind(CTypeKind kind) {
  const KindFamily family = familyOf(kind);
  return family != KindFamily::unsupported && family != KindFamily::nothing &&
         family != KindFamily::status;
}

// Whether a value of the kind can be read from and written to memory.
constexpr bool isStorableKind(CTypeKind kind) {
  if (isPointerKind(kind)) return kind <= CTypeKind::flatPointer;
  return isArgumentKind(kind) && kind != CTypeKind::objectReference && sizeOfKind(kind) != 0;
}
