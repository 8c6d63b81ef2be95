// SmallInteger primitives. Translated code does most of this inline and comes here for the rest.
#include <algorithm>
#include <functional>

#include "mman/storeCheck.h"
#include "prim/numbers.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

// No value fits a SmallInteger once shifted left this far, except 0, and none keeps more than its
// sign once shifted right this far.
constexpr int kValueBits = 32 - kTagBits;

Oop failArithmetic() { return fail(Failure::general, 1); }

// Results are worked out wider than a SmallInteger and tested here, so one that is out of range
// fails the primitive and is never cut short.
Oop answerInteger(std::int64_t value) {
  return fitsSmallInteger(value) ? smallInteger(value) : failArithmetic();
}

// The receiver is tested too, as a method of any class may name one of these numbers.
bool areSmallIntegers(Oop receiver, Oop argument) {
  return isSmallInteger(receiver) && isSmallInteger(argument);
}

template <typename Operation>
Oop intArithmetic(Oop receiver, Oop argument) {
  if (!areSmallIntegers(receiver, argument)) return failArithmetic();
  // Widening the receiver makes the whole operation 64 bits wide, which holds the product of two
  // 32-bit values. The bitwise operations see sign-extended operands, so negative values act as
  // two's complement.
  return answerInteger(Operation{}(std::int64_t{intValue(receiver)}, intValue(argument)));
}

template <typename Relation>
Oop intComparison(Oop receiver, Oop argument) {
  if (!areSmallIntegers(receiver, argument)) return failArithmetic();
  return booleanOop(Relation{}(intValue(receiver), intValue(argument)));
}

bool isDivision(Oop receiver, Oop argument) {
  return areSmallIntegers(receiver, argument) && intValue(argument) != 0;
}

// Whether the truncated quotient lies above the floored one.
bool truncationRoundsUp(std::int32_t dividend, std::int32_t divisor) {
  // With -7 and 2, C++ answers the quotient -3 and the remainder -1. The signs differ and the
  // remainder isn't 0, so the floored quotient is one lower, -4.
  return dividend % divisor != 0 && (dividend < 0) != (divisor < 0);
}

// Answers exact quotients only: 6 by 2 gives 3, while 7 by 2 fails.
Oop intDivide(Oop receiver, Oop argument) {
  if (!isDivision(receiver, argument)) return failArithmetic();
  if (intValue(receiver) % intValue(argument) != 0) return failArithmetic();
  // The smallest SmallInteger divided by -1 is one above the largest, so even an exact quotient
  // needs the range test.
  return answerInteger(intValue(receiver) / intValue(argument));
}

Oop intMod(Oop receiver, Oop argument) {
  if (!isDivision(receiver, argument)) return failArithmetic();
  const std::int32_t dividend = intValue(receiver);
  const std::int32_t divisor = intValue(argument);
  // The result takes the sign of the divisor: -7 and 2 give -1 + 2 = 1, and 7 and -2 give 1 - 2 =
  // -1. It is smaller in magnitude than the divisor, so it needs no range test.
  return smallInteger(dividend % divisor + (truncationRoundsUp(dividend, divisor) ? divisor : 0));
}

Oop intDiv(Oop receiver, Oop argument) {
  if (!isDivision(receiver, argument)) return failArithmetic();
  const std::int32_t dividend = intValue(receiver);
  const std::int32_t divisor = intValue(argument);
  return answerInteger(dividend / divisor - (truncationRoundsUp(dividend, divisor) ? 1 : 0));
}

Oop intQuo(Oop receiver, Oop argument) {
  if (!isDivision(receiver, argument)) return failArithmetic();
  // Truncates toward zero, so -7 and 2 give -3 where intDiv gives -4.
  return answerInteger(intValue(receiver) / intValue(argument));
}

Oop bitShift(Oop receiver, Oop argument) {
  if (!areSmallIntegers(receiver, argument)) return failArithmetic();
  const std::int64_t value = intValue(receiver);
  // Clamping comes before the negation below and keeps the count within what a 64-bit shift
  // allows. A shift of -100 thus still turns -5 into -1, and one of 100 makes 5 too large, which
  // answerInteger fails.
  const int shift = std::clamp(intValue(argument), -kValueBits, kValueBits);
  return answerInteger(shift < 0 ? value >> -shift : value << shift);
}

// The coordinates may be any objects, as neither is tested. The only failure is a lack of room,
// found before anything is stored.
Oop makePoint(Oop x, Oop y) {
  const Oop point =
      allocObject(registry(Slot::pointClass), PointField::count * kWordBytes, kHasPtrs, nilFill());
  if (point == Oop::none) return failArithmetic();
  storeSlot(point, PointField::x, x);
  storeSlot(point, PointField::y, y);
  return point;
}

}  // namespace

void initArithmeticPrims() {
  addCPrimitives({
      {1, intArithmetic<std::plus<>>},
      {2, intArithmetic<std::minus<>>},
      {3, intComparison<std::less<>>},
      {4, intComparison<std::greater<>>},
      {5, intComparison<std::less_equal<>>},
      {6, intComparison<std::greater_equal<>>},
      {7, intComparison<std::equal_to<>>},
      {8, intComparison<std::not_equal_to<>>},
      {9, intArithmetic<std::multiplies<>>},
      {10, intDivide},
      {11, intMod},
      {12, intDiv},
      {13, intQuo},
      {14, intArithmetic<std::bit_and<>>},
      {15, intArithmetic<std::bit_or<>>},
      {16, intArithmetic<std::bit_xor<>>},
      {17, bitShift},
      {18, makePoint},
  });
}
