// Products and quotients carried to 64 bits and a sticky bit, then rounded at the last place that a
// Double of their size has. Every step but that rounding is exact.
#include "prim/roundedOnce.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Digits = std::uint64_t;

constexpr int kDigits = std::numeric_limits<double>::digits;
constexpr int kWideDigits = std::numeric_limits<Digits>::digits;
constexpr int kHalfDigits = kWideDigits / 2;
constexpr Digits kLowHalf = (Digits{1} << kHalfDigits) - 1;

// The place of the last bit of the least Double.
constexpr int kLeastPlace = std::numeric_limits<double>::min_exponent - kDigits;

// A magnitude as significand × 2^exponent, with the significand's top bit in its top place.
struct Wide {
  Digits significand;
  int exponent;
};

Wide wideOf(double value) {
  int exponent;
  const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1), exactly
  const auto significand = static_cast<Digits>(std::ldexp(fraction, kDigits));
  return {significand << (kWideDigits - kDigits), exponent - kWideDigits};
}

// The Double nearest to ±(significand + something less than one when `inexact`) × 2^exponent,
// with the significand's top bit in its top place.
double nearest(bool negative, Wide exact, bool inexact) {
  const int topPlace = exact.exponent + kWideDigits - 1;
  const int lastPlace = std::max(topPlace - (kDigits - 1), kLeastPlace);
  const int dropped = lastPlace - exact.exponent;
  if (dropped > kWideDigits) return negative ? -0.0 : 0.0;  // less than half the least Double
  const Digits kept = dropped == kWideDigits ? 0 : exact.significand >> dropped;
  const Digits rest =
      dropped == kWideDigits ? exact.significand : exact.significand << (kWideDigits - dropped);
  const Digits half = Digits{1} << (kWideDigits - 1);
  const bool isAboveHalf = rest > half || (rest == half && inexact);
  const bool roundsUp = isAboveHalf || (rest == half && kept % 2 == 1);
  const double magnitude = std::ldexp(static_cast<double>(kept + roundsUp), lastPlace);
  return negative ? -magnitude : magnitude;
}

bool signsDiffer(double left, double right) { return std::signbit(left) != std::signbit(right); }

}  // namespace

// The product of the two significands in 128 bits, from four products of their halves.
double productRoundedOnce(double left, double right) {
  const Wide a = wideOf(left);
  const Wide b = wideOf(right);
  const Digits aLow = a.significand & kLowHalf, aHigh = a.significand >> kHalfDigits;
  const Digits bLow = b.significand & kLowHalf, bHigh = b.significand >> kHalfDigits;
  const Digits lowest = aLow * bLow;
  const Digits middle = aHigh * bLow + (lowest >> kHalfDigits);
  const Digits otherMiddle = aLow * bHigh + (middle & kLowHalf);
  Digits high = aHigh * bHigh + (middle >> kHalfDigits) + (otherMiddle >> kHalfDigits);
  Digits low = otherMiddle << kHalfDigits | (lowest & kLowHalf);
  int exponent = a.exponent + b.exponent + kWideDigits;
  if (high >> (kWideDigits - 1) == 0) {  // the product of two numbers in [1, 2) is below 2
    high = high << 1 | low >> (kWideDigits - 1);
    low <<= 1;
    --exponent;
  }
  return nearest(signsDiffer(left, right), {high, exponent}, low != 0);
}

// Long division a bit at a time, with the quotient of the significands in [1, 2): the remainder
// stays below twice the divisor, which leaves it room.
double quotientRoundedOnce(double dividend, double divisor) {
  constexpr int kRoom = kWideDigits - kDigits;
  const Wide a = wideOf(dividend);
  const Wide b = wideOf(divisor);
  Digits remainder = a.significand >> kRoom;
  const Digits divisorDigits = b.significand >> kRoom;
  int exponent = a.exponent - b.exponent - (kWideDigits - 1);
  if (remainder < divisorDigits) {
    remainder <<= 1;
    --exponent;
  }
  Digits quotient = 0;
  for (int place = 0; place < kWideDigits; ++place) {
    const bool fits = remainder >= divisorDigits;
    quotient = quotient << 1 | fits;
    if (fits) remainder -= divisorDigits;
    remainder <<= 1;
  }
  return nearest(signsDiffer(dividend, divisor), {quotient, exponent}, remainder != 0);
}
