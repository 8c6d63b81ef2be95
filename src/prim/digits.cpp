#include "prim/digits.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

using DoubleDigit = std::uint64_t;

constexpr DoubleDigit kMaxDigit = std::numeric_limits<Digit>::max();

constexpr DoubleDigit joined(Digit high, Digit low) {
  return DoubleDigit{high} << kDigitBits | low;
}
constexpr Digit lowDigit(DoubleDigit value) { return static_cast<Digit>(value); }
constexpr Digit highDigit(DoubleDigit value) { return lowDigit(value >> kDigitBits); }

// Each of these four works over the digits of b and answers what is carried or borrowed beyond.

Digit addRow(Magnitude a, Magnitude b, Digits sum) {
  Digit carry = 0;
  for (Word i = 0; i < b.size(); ++i) {
    const DoubleDigit column = DoubleDigit{a[i]} + b[i] + carry;
    sum[i] = lowDigit(column);
    carry = highDigit(column);
  }
  return carry;
}

Digit subtractRow(Magnitude a, Magnitude b, Digits difference) {
  Digit borrow = 0;
  for (Word i = 0; i < b.size(); ++i) {
    const DoubleDigit column = DoubleDigit{a[i]} - b[i] - borrow;
    difference[i] = lowDigit(column);
    borrow = -highDigit(column);
  }
  return borrow;
}

Digit addMultiple(Digits row, Magnitude b, Digit factor) {
  Digit carry = 0;
  for (Word i = 0; i < b.size(); ++i) {
    const DoubleDigit column = DoubleDigit{b[i]} * factor + row[i] + carry;
    row[i] = lowDigit(column);
    carry = highDigit(column);
  }
  return carry;
}

Digit subtractMultiple(Digits row, Magnitude b, Digit factor) {
  Digit borrow = 0;
  for (Word i = 0; i < b.size(); ++i) {
    const DoubleDigit column = DoubleDigit{b[i]} * factor + borrow;
    borrow = highDigit(column) + (row[i] < lowDigit(column) ? 1 : 0);
    row[i] -= lowDigit(column);
  }
  return borrow;
}

Digit divideByDigit(Magnitude a, Digit divisor, Digits quotient) {
  Digit remainder = 0;
  for (Word i = a.size(); i-- > 0;) {
    quotient[i] = lowDigit(joined(remainder, a[i]) / divisor);
    remainder = a[i] - quotient[i] * divisor;
  }
  return remainder;
}

// One step of Knuth's Algorithm D. The window is one digit longer than the divisor, whose top bit
// is set, and their quotient is a single digit. The window is left holding the remainder.
Digit divideWindow(Digits window, Magnitude divisor) {
  const Word top = divisor.size();
  const Digit first = divisor[top - 1];
  const Digit second = divisor[top - 2];
  const DoubleDigit leading = joined(window[top], window[top - 1]);
  Digit estimate = lowDigit(std::min(leading / first, kMaxDigit));
  DoubleDigit rest = leading - DoubleDigit{estimate} * first;
  while (rest <= kMaxDigit &&
         DoubleDigit{estimate} * second > joined(lowDigit(rest), window[top - 2])) {
    --estimate;
    rest += first;
  }
  // Very rarely the estimate is still one too large.
  if (subtractMultiple(window, divisor, estimate) > window[top]) {
    --estimate;
    addRow(window, divisor, window);
  }
  window[top] = 0;
  return estimate;
}

// The number of zero bits below the lowest one.
Word lowBit(Magnitude a) {
  Word zeros = 0;
  while (a[zeros] == 0) ++zeros;
  return zeros * kDigitBits + std::countr_zero(a[zeros]);
}

Digits withoutTwos(Digits a) {
  largeRightShift(a, lowBit(a), a);
  return trimmed(a);
}

}  // namespace

Scratch::Scratch(Word count) : count(count) {
  if (count <= onStack.size()) {
    first = onStack.data();
    std::fill_n(first, count, 0);
  } else {
    first = static_cast<Digit*>(std::calloc(count, sizeof(Digit)));
  }
}

Scratch::~Scratch() {
  if (first != onStack.data()) std::free(first);
}

std::strong_ordering digitCompare(Magnitude a, Magnitude b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return std::lexicographical_compare_three_way(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

void digitAdd(Magnitude a, Magnitude b, Digits sum) {
  if (a.size() < b.size()) std::swap(a, b);
  bool carry = addRow(a, b, sum) != 0;
  for (Word i = b.size(); i < a.size(); ++i) {
    carry = __builtin_add_overflow(a[i], Digit{carry}, &sum[i]);
  }
  sum[a.size()] = Digit{carry};
}

void digitSubtract(Magnitude a, Magnitude b, Digits difference) {
  bool borrow = subtractRow(a, b, difference) != 0;
  for (Word i = b.size(); i < a.size(); ++i) {
    const Digit digit = a[i];
    borrow = __builtin_sub_overflow(digit, Digit{borrow}, &difference[i]);
  }
}

void digitMultiply(Magnitude a, Magnitude b, Digits product) {
  if (a.size() > b.size()) std::swap(a, b);  // few long rows beat many short ones
  for (Word i = 0; i < a.size(); ++i) {
    if (a[i] != 0) product[i + b.size()] = addMultiple(product.subspan(i), b, a[i]);
  }
}

bool digitDiv(Magnitude a, Magnitude b, Digits quotient, Digits remainder) {
  if (a.size() < b.size()) {
    std::ranges::copy(a, remainder.begin());
    return true;
  }
  if (b.size() == 1) {
    remainder.front() = divideByDigit(a, b.front(), quotient);
    return true;
  }
  const Word shift = std::countl_zero(b.back());
  const Scratch shifted(leftShiftedSize(b, shift));
  if (!shifted.hasRoom()) return false;
  largeLeftShift(b, shift, shifted.digits());
  const Magnitude divisor = shifted.digits().first(b.size());

  largeLeftShift(a, shift, remainder);
  for (Word i = a.size() - b.size() + 1; i-- > 0;) {
    quotient[i] = divideWindow(remainder.subspan(i, b.size() + 1), divisor);
  }
  largeRightShift(remainder.first(b.size()), shift, remainder);
  return true;
}

void largeLeftShift(Magnitude a, Word bitCount, Digits shifted) {
  const Digits upper = shifted.subspan(bitCount / kDigitBits);
  const Word shift = bitCount % kDigitBits;
  Digit below = 0;
  for (Word i = 0; i <= a.size(); ++i) {
    const Digit digit = i < a.size() ? a[i] : 0;
    upper[i] = highDigit(joined(digit, below) << shift);
    below = digit;
  }
}

void largeRightShift(Magnitude a, Word bitCount, Digits shifted) {
  const Magnitude kept = a.subspan(std::min<Word>(bitCount / kDigitBits, a.size()));
  const Word shift = bitCount % kDigitBits;
  for (Word i = 0; i < kept.size(); ++i) {
    const Digit above = i + 1 < kept.size() ? kept[i + 1] : 0;
    shifted[i] = lowDigit(joined(above, kept[i]) >> shift);
  }
  std::ranges::fill(shifted.first(a.size()).subspan(kept.size()), 0);
}

// Stein's algorithm.
CommonDivisor digitGcd(Digits a, Digits b) {
  const Word twos = std::min(lowBit(a), lowBit(b));
  b = withoutTwos(b);
  while (!a.empty()) {
    a = withoutTwos(a);
    if (std::is_lt(digitCompare(a, b))) std::swap(a, b);
    digitSubtract(a, b, a);
    a = trimmed(a);
  }
  return {b, twos};
}
