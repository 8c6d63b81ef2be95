// The IEEE formats of a Float's and a Double's body, as far as the engine reads their bits. Real is
// float or double; a body holds its value in the machine's byte order, low word first.
#pragma once

#include <climits>
#include <limits>
#include <type_traits>

#include "base/oop.h"

template <typename Real>
constexpr bool kIsFloat = std::is_same_v<Real, float>;

template <typename Real>
using RealBits = std::conditional_t<kIsFloat<Real>, std::uint32_t, std::uint64_t>;

template <typename Real>
constexpr int kFractionBits = std::numeric_limits<Real>::digits - 1;

// Every integer of no greater magnitude is a Float; a SmallInteger may be wider.
constexpr Word kFloatIntegerLimit = Word{1} << std::numeric_limits<float>::digits;

// The exponent field, all of which lies in the body's top word.
template <typename Real>
constexpr Word kTopWordOffset = sizeof(Real) - kWordBytes;

// The lowest bit of the field.
template <typename Real>
constexpr Word kExponentOne = Word{1} << (kFractionBits<Real> - CHAR_BIT * kTopWordOffset<Real>);

template <typename Real>
constexpr Word kExponentFieldOfTopWord = [] {
  constexpr int kExponentBits = CHAR_BIT * sizeof(Real) - 1 - kFractionBits<Real>;
  return ((Word{1} << kExponentBits) - 1) * kExponentOne<Real>;
}();

// Infinities and NaNs have every bit of the exponent field set.
template <typename Real>
constexpr bool isFinite(Word topWord) {
  return (topWord & kExponentFieldOfTopWord<Real>) != kExponentFieldOfTopWord<Real>;
}

// Zero, of either sign, from the two words of a Double's body: doubling the top word drops the
// sign.
constexpr bool isZeroDouble(Word lowWord, Word topWord) { return (lowWord | topWord << 1) == 0; }

// One test turns away both ends of the range. Adding one to the exponent field carries all ones
// over to zero; the bits of the field from `limit` (a power of two) up are then all clear exactly
// when the field was all ones or below limit - 1. With a limit of 1, that is when the value is an
// infinity or a NaN.
template <typename Real>
constexpr Word exponentTestBits(Word limit) {
  return kExponentFieldOfTopWord<Real> & ~(limit * kExponentOne<Real> - 1);
}

template <typename Real>
constexpr bool passesExponentTest(Word topWord, Word testBits) {
  const Word carried = topWord + kExponentOne<Real>;
  return (carried & testBits) != 0;
}

// The unit rounds a product or quotient of Doubles to 53 bits within its own, wider range of
// exponents, and a store below the normal range rounds it again. The first rounding may even lift
// a result to the least normal number, whose exponent field is 1. From a field of 3 up, which is
// as close as one test comes, the unit's result is right.
constexpr Word kExponentLimitOfTwiceRounded = 4;

static_assert(kExponentFieldOfTopWord<float> == 0x7F800000);
static_assert(kExponentFieldOfTopWord<double> == 0x7FF00000);
static_assert(exponentTestBits<double>(kExponentLimitOfTwiceRounded) == 0x7FC00000);
static_assert(!passesExponentTest<double>(0x7FF00000, exponentTestBits<double>(1)));
static_assert(passesExponentTest<float>(0xFF7FFFFF, exponentTestBits<float>(1)));
static_assert(!passesExponentTest<double>(0x002FFFFF,
                                          exponentTestBits<double>(kExponentLimitOfTwiceRounded)));
static_assert(passesExponentTest<double>(0x80300000,
                                         exponentTestBits<double>(kExponentLimitOfTwiceRounded)));
