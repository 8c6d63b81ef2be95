// Arithmetic on magnitudes: unsigned numbers as digits of 32 bits, least significant first. That is
// also how the bytes of a LargeInteger lie in its body, whose last word is padded with zeros.
//
// Nothing here touches the heap. Operands have no zero top digit, so zero has no digits at all.
// Results may have zero top digits; the caller supplies their room.
#pragma once

#include <array>
#include <compare>
#include <span>

#include "base/oop.h"

using Digit = Word;
using Digits = std::span<Digit>;
using Magnitude = std::span<const Digit>;

constexpr Word kDigitBits = 32;

template <typename T>
std::span<T> trimmed(std::span<T> digits) {
  while (!digits.empty() && digits.back() == 0) digits = digits.first(digits.size() - 1);
  return digits;
}

// Zero-filled digits outside the heap; small numbers stay on the stack.
class Scratch {
 public:
  explicit Scratch(Word count);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  bool hasRoom() const { return first != nullptr; }
  Digits digits() const { return {first, count}; }

 private:
  std::array<Digit, 128> onStack;
  Digit* first;
  Word count;
};

std::strong_ordering digitCompare(Magnitude a, Magnitude b);

// `sum` has one digit more than the longer operand.
void digitAdd(Magnitude a, Magnitude b, Digits sum);

// For a >= b. `difference` is as long as a, and may be a itself.
void digitSubtract(Magnitude a, Magnitude b, Digits difference);

// `product` is as long as both operands together, and zero.
void digitMultiply(Magnitude a, Magnitude b, Digits product);

// For b > 0. `quotient` is as long as a, and zero; `remainder` is one digit longer than a, and
// zero. False when there is no memory.
bool digitDiv(Magnitude a, Magnitude b, Digits quotient, Digits remainder);

constexpr Word leftShiftedSize(Magnitude a, Word bitCount) {
  return a.size() + bitCount / kDigitBits + 1;
}

// `shifted` has leftShiftedSize() digits, and is zero.
void largeLeftShift(Magnitude a, Word bitCount, Digits shifted);

// `shifted` is as long as a, and may be a itself.
void largeRightShift(Magnitude a, Word bitCount, Digits shifted);

// The greatest common divisor of two magnitudes above zero is `oddPart` shifted left by `twos`.
struct CommonDivisor {
  Magnitude oddPart;  // lies in one of the operands, both of which are used up
  Word twos;
};

CommonDivisor digitGcd(Digits a, Digits b);
