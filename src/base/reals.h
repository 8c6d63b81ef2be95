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

template <typename Real>
constexpr Word kExponentFieldOfTopWord = [] {
  constexpr int kExponentBits = CHAR_BIT * sizeof(Real) - 1 - kFractionBits<Real>;
  constexpr int kFieldShift = kFractionBits<Real> - CHAR_BIT * kTopWordOffset<Real>;
  return ((Word{1} << kExponentBits) - 1) << kFieldShift;
}();

// Infinities and NaNs have every bit of the exponent field set.
template <typename Real>
constexpr bool isFinite(Word topWord) {
  return (topWord & kExponentFieldOfTopWord<Real>) != kExponentFieldOfTopWord<Real>;
}

static_assert(kExponentFieldOfTopWord<float> == 0x7F800000);
static_assert(kExponentFieldOfTopWord<double> == 0x7FF00000);
