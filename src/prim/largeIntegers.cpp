// The LargeInteger primitives. A LargeInteger is a byte object whose class gives the sign and whose
// bytes are the magnitude, least significant first.
//
// Every result is worked out in scratch digits, and only then is an object of exactly its size
// allocated. So no operand is read after an allocation, which might have moved it. Scratch digits
// have a destructor: the functions that hold them answer Oop::none, and their callers fail.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>

#include "mman/boxing.h"
#include "prim/digits.h"
#include "prim/numbers.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

// An operand, of either representation. It may come with zero top bytes.
class LargeIntDesc {
 public:
  explicit LargeIntDesc(Oop integer) : oop(integer) {
    if (isSmallInteger(integer)) {
      smallIntData = std::abs(intValue(integer));
      digits = trimmed(Magnitude(&smallIntData, 1));
      negative = intValue(integer) < 0;
    } else {
      digits = trimmed(wordsOf(integer));
      negative = isInstanceOf(integer, Slot::largeNegativeIntegerClass) && !digits.empty();
    }
  }
  LargeIntDesc(const LargeIntDesc&) = delete;
  LargeIntDesc& operator=(const LargeIntDesc&) = delete;

  Oop oop;
  Magnitude digits;
  bool negative;

 private:
  Digit smallIntData = 0;
};

using Operand = const LargeIntDesc&;

bool isInteger(Oop oop) { return isSmallInteger(oop) || isLargeInteger(oop); }

// The receiver's class is not tested: the bytes of any byte object read as a magnitude.
bool isReceiver(Oop oop) { return isSmallInteger(oop) || isBytes(oop); }

Word significantBytes(Magnitude digits) {
  return digits.size() * sizeof(Digit) - std::countl_zero(digits.back()) / CHAR_BIT;
}

// The SmallInteger of that value, if there is one.
Oop compress(Magnitude digits, bool negative) {
  if (digits.size() > 1) return Oop::none;
  const std::int64_t magnitude = digits.empty() ? 0 : digits.front();
  const std::int64_t value = negative ? -magnitude : magnitude;
  return fitsSmallInteger(value) ? smallInteger(value) : Oop::none;
}

// In normal form, or Oop::none when there is no room. The digits must not lie in an object.
Oop integerOfDigits(Magnitude digits, bool negative) {
  digits = trimmed(digits);
  const Oop small = compress(digits, negative);
  if (small != Oop::none) return small;
  const Oop large =
      allocObject(largeIntegerClass(negative), significantBytes(digits), kNoPtrs, kNoFill);
  if (large != Oop::none) std::ranges::copy(digits, wordsOf(large).begin());
  return large;
}

bool isNormalLargeInteger(Operand a) {
  return compress(a.digits, a.negative) == Oop::none &&
         significantBytes(a.digits) == byteSizeOf(a.oop);
}

// The integer whose magnitude `compute` leaves in so many zeroed digits.
template <typename Compute>
Oop getNewInteger(Word digitCount, bool negative, Compute compute) {
  const Scratch result(digitCount);
  if (!result.hasRoom()) return Oop::none;
  compute(result.digits());
  return integerOfDigits(result.digits(), negative);
}

// The allocation may have asked for a scavenge, which a loop of these might never poll for.
Oop answerInteger(Oop result) {
  return result != Oop::none ? answerServingRequests(result) : fail(Failure::general, 1);
}

template <Oop operation(Operand, Operand)>
Oop largeIntArithmetic(Oop receiver, Oop argument) {
  if (!isReceiver(receiver)) return fail(Failure::badReceiver, 1);
  if (!isInteger(argument)) return fail(Failure::badArgument, 1);
  return answerInteger(operation(LargeIntDesc(receiver), LargeIntDesc(argument)));
}

// ---- Sums, comparisons and products ----

Oop signedSum(Operand a, Magnitude b, bool bIsNegative) {
  const Word longer = std::max(a.digits.size(), b.size());
  if (a.negative == bIsNegative) {
    return getNewInteger(longer + 1, a.negative, [&](Digits sum) { digitAdd(a.digits, b, sum); });
  }
  const bool aIsLarger = std::is_gteq(digitCompare(a.digits, b));
  return getNewInteger(longer, aIsLarger ? a.negative : bIsNegative, [&](Digits difference) {
    digitSubtract(aIsLarger ? a.digits : b, aIsLarger ? b : a.digits, difference);
  });
}

Oop largeIntAdd(Operand a, Operand b) { return signedSum(a, b.digits, b.negative); }
Oop largeIntSubtract(Operand a, Operand b) { return signedSum(a, b.digits, !b.negative); }

std::strong_ordering signedCompare(Operand a, Operand b) {
  if (a.negative != b.negative) return b.negative <=> a.negative;
  return a.negative ? digitCompare(b.digits, a.digits) : digitCompare(a.digits, b.digits);
}

template <bool holds(std::partial_ordering)>
Oop largeIntComparison(Oop receiver, Oop argument) {
  if (!isReceiver(receiver)) return fail(Failure::badReceiver, 1);
  if (!isInteger(argument)) return fail(Failure::badArgument, 1);
  return booleanOop(holds(signedCompare(LargeIntDesc(receiver), LargeIntDesc(argument))));
}

Oop largeIntTimes(Operand a, Operand b) {
  return getNewInteger(a.digits.size() + b.digits.size(), a.negative != b.negative,
                       [&](Digits product) { digitMultiply(a.digits, b.digits, product); });
}

// ---- Division ----

enum class Wanted { quotient, exactQuotient, remainder };

// Truncates toward zero.
Oop divide(Operand a, Operand b, Wanted wanted) {
  if (b.digits.empty()) return Oop::none;
  const Scratch quotient(a.digits.size());
  const Scratch remainder(a.digits.size() + 1);
  if (!quotient.hasRoom() || !remainder.hasRoom() ||
      !digitDiv(a.digits, b.digits, quotient.digits(), remainder.digits())) {
    return Oop::none;
  }
  if (wanted == Wanted::remainder) return integerOfDigits(remainder.digits(), a.negative);
  if (wanted == Wanted::exactQuotient && !trimmed(remainder.digits()).empty()) return Oop::none;
  return integerOfDigits(quotient.digits(), a.negative != b.negative);
}

Oop largeIntDivide(Operand a, Operand b) { return divide(a, b, Wanted::exactQuotient); }
Oop largeIntQuo(Operand a, Operand b) { return divide(a, b, Wanted::quotient); }

// Flooring is truncating when the signs agree; the image does the other cases.
Oop largeIntDiv(Operand a, Operand b) {
  return a.negative == b.negative ? divide(a, b, Wanted::quotient) : Oop::none;
}

Oop largeIntMod(Operand a, Operand b) {
  if (a.negative != b.negative) return Oop::none;
  if (std::is_lt(digitCompare(a.digits, b.digits)) && isNormalLargeInteger(a)) return a.oop;
  return divide(a, b, Wanted::remainder);
}

// ---- Bits ----

// Turns the digits of a magnitude, from the lowest up, into two's complement, or back.
struct TwosComplement {
  bool negative;
  bool onlyZerosSoFar = true;

  Digit next(Digit digit) {
    if (!negative) return digit;
    const Digit converted = onlyZerosSoFar ? -digit : ~digit;
    onlyZerosSoFar = onlyZerosSoFar && digit == 0;
    return converted;
  }
};

Digit digitAt(Magnitude digits, Word index) { return index < digits.size() ? digits[index] : 0; }

template <typename Operation>
Oop largeIntBitwise(Operand a, Operand b) {
  const bool negative = Operation{}(a.negative, b.negative) != 0;
  return getNewInteger(std::max(a.digits.size(), b.digits.size()) + 1, negative, [&](Digits out) {
    TwosComplement left{a.negative};
    TwosComplement right{b.negative};
    TwosComplement result{negative};
    for (Word i = 0; i < out.size(); ++i) {
      out[i] = result.next(
          Operation{}(left.next(digitAt(a.digits, i)), right.next(digitAt(b.digits, i))));
    }
  });
}

Oop shiftedLeft(Magnitude digits, bool negative, Word bitCount) {
  return getNewInteger(leftShiftedSize(digits, bitCount), negative,
                       [&](Digits shifted) { largeLeftShift(digits, bitCount, shifted); });
}

// Shifting a negative number right must floor, which is left to the image.
Oop shiftedBy(Operand a, std::int32_t bitCount) {
  if (bitCount == 0) return a.oop;
  if (bitCount > 0) return shiftedLeft(a.digits, a.negative, bitCount);
  if (a.negative) return Oop::none;
  return getNewInteger(a.digits.size(), false,
                       [&](Digits shifted) { largeRightShift(a.digits, -bitCount, shifted); });
}

Oop largeIntShift(Oop receiver, Oop argument) {
  if (!isReceiver(receiver)) return fail(Failure::badReceiver, 1);
  if (!isSmallInteger(argument)) return fail(Failure::general, 1);
  return answerInteger(shiftedBy(LargeIntDesc(receiver), intValue(argument)));
}

// ---- Greatest common divisors ----

// Nothing when there is no memory for the working copies.
std::optional<Oop> greatestCommonDivisor(Operand a, Operand b) {
  if (a.digits.empty()) return shiftedLeft(b.digits, false, 0);
  if (b.digits.empty()) return shiftedLeft(a.digits, false, 0);
  const Scratch first(a.digits.size());
  const Scratch second(b.digits.size());
  if (!first.hasRoom() || !second.hasRoom()) return std::nullopt;
  std::ranges::copy(a.digits, first.digits().begin());
  std::ranges::copy(b.digits, second.digits().begin());
  const CommonDivisor divisor = digitGcd(first.digits(), second.digits());
  return shiftedLeft(divisor.oddPart, false, divisor.twos);
}

Oop largeIntGCD(Oop receiver, Oop argument) {
  if (!isReceiver(receiver)) return fail(Failure::badReceiver, 1);
  if (!isSmallInteger(argument) && classWordOf(argument) != classWordOf(receiver)) {
    return fail(Failure::general, 1);
  }
  const auto divisor = greatestCommonDivisor(LargeIntDesc(receiver), LargeIntDesc(argument));
  return divisor ? answerInteger(*divisor) : fail(Failure::noMemory, 1);
}

// A receiver of 0 answers the argument with its sign.
Oop smallIntGCD(Oop receiver, Oop argument) {
  if (!isSmallInteger(receiver) || !isSmallInteger(argument)) return fail(Failure::general, 1);
  if (intValue(receiver) == 0) return argument;
  const std::int32_t divisor = std::gcd(intValue(receiver), intValue(argument));
  return fitsSmallInteger(divisor) ? smallInteger(divisor) : fail(Failure::general, 1);
}

}  // namespace

void initLargeIntPrims() {
  addCPrimitives({
      {21, largeIntArithmetic<largeIntAdd>},
      {22, largeIntArithmetic<largeIntSubtract>},
      {23, largeIntComparison<std::is_lt>},
      {24, largeIntComparison<std::is_gt>},
      {25, largeIntComparison<std::is_lteq>},
      {26, largeIntComparison<std::is_gteq>},
      {27, largeIntComparison<std::is_eq>},
      {28, largeIntComparison<std::is_neq>},
      {29, largeIntArithmetic<largeIntTimes>},
      {30, largeIntArithmetic<largeIntDivide>},
      {31, largeIntArithmetic<largeIntMod>},
      {32, largeIntArithmetic<largeIntDiv>},
      {33, largeIntArithmetic<largeIntQuo>},
      {34, largeIntArithmetic<largeIntBitwise<std::bit_and<>>>},
      {35, largeIntArithmetic<largeIntBitwise<std::bit_or<>>>},
      {36, largeIntArithmetic<largeIntBitwise<std::bit_xor<>>>},
      {37, largeIntShift},
      {38, largeIntGCD},
      {39, smallIntGCD},
  });
}
