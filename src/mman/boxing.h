// Machine numbers as objects and back. The makers answer Oop::none when there is no room.
#pragma once

#include <optional>

#include "base/reals.h"
#include "mman/allocation.h"

inline bool isLargeInteger(Oop oop) {
  return isBytes(oop) && (isInstanceOf(oop, Slot::largePositiveIntegerClass) ||
                          isInstanceOf(oop, Slot::largeNegativeIntegerClass));
}

inline Oop largeIntegerClass(bool negative) {
  return registry(negative ? Slot::largeNegativeIntegerClass : Slot::largePositiveIntegerClass);
}

// A SmallInteger whenever the value fits, else a LargeInteger without a zero top byte.
Oop integerObject(std::uint64_t magnitude, bool negative);
Oop unsignedObject(std::uint32_t value);
Oop signedObject(std::int32_t value);

// The value of a SmallInteger, or of a LargeInteger of exactly four bytes, if the type holds it.
std::optional<std::uint32_t> unsignedValue(Oop oop);
std::optional<std::int32_t> signedValue(Oop oop);

// The value of a LargePositiveInteger of at most four bytes.
std::optional<std::uint32_t> oopLPIntVal(Oop oop);

// Real is float for a Float and double for a Double.
template <typename Real>
constexpr Slot kRealClass = kIsFloat<Real> ? Slot::floatClass : Slot::doubleClass;

template <typename Real>
bool isReal(Oop oop) {
  return isInstanceOf(oop, kRealClass<Real>) && byteSizeOf(oop) == sizeof(Real);
}

// Any class with a body that is big enough will do.
template <typename Real>
bool holdsReal(Oop oop) {
  return isBytes(oop) && byteSizeOf(oop) >= sizeof(Real);
}

// Bodies are only word-aligned. Reading and writing them through this type, and not through a
// copy on the stack, also spares the function that does it a realigned frame.
template <typename Real>
using BodyReal [[gnu::aligned(kWordBytes), gnu::may_alias]] = Real;

template <typename Real>
Real realValue(Oop oop) {
  assert(bytesOf(oop).size() >= sizeof(Real));
  return *bodyOf<const BodyReal<Real>>(oop);
}

template <typename Real>
Oop newReal(Oop realClass, Real value) {
  const Oop object = allocObject(realClass, sizeof value, kNoPtrs, kNoFill);
  if (object != Oop::none) __builtin_memcpy(bodyOf<Byte>(object), &value, sizeof value);
  return object;
}

// An image need not have a class Double; then no Double can be made.
template <typename Real>
Oop realObject(Real value) {
  const Oop realClass = registry(kRealClass<Real>);
  return isNil(realClass) ? Oop::none : newReal(realClass, value);
}
