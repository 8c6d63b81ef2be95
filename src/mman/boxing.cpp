#include "mman/boxing.h"

#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

template <typename Integer>
std::optional<Integer> integerValue(Oop oop) {
  std::int64_t value = 0;
  if (isSmallInteger(oop)) {
    value = intValue(oop);
  } else if (isLargeInteger(oop) && byteSizeOf(oop) == kWordBytes) {
    value = wordsOf(oop)[0];
    if (isInstanceOf(oop, Slot::largeNegativeIntegerClass)) value = -value;
  } else {
    return std::nullopt;
  }
  if (!std::in_range<Integer>(value)) return std::nullopt;
  return static_cast<Integer>(value);
}

}  // namespace

Oop integerObject(std::uint64_t magnitude, bool negative) {
  const Word largestSmall = negative ? -kMinSmallInteger : kMaxSmallInteger;
  if (magnitude <= largestSmall) {
    const auto small = static_cast<std::int32_t>(magnitude);
    return smallInteger(negative ? -small : small);
  }
  const Word bytes = (std::bit_width(magnitude) + CHAR_BIT - 1) / CHAR_BIT;
  return newByteObject(largeIntegerClass(negative), &magnitude, bytes);
}

Oop unsignedObject(std::uint32_t value) { return integerObject(value, false); }
Oop signedObject(std::int32_t value) {
  return integerObject(std::abs(std::int64_t{value}), value < 0);
}

std::optional<std::uint32_t> unsignedValue(Oop oop) { return integerValue<std::uint32_t>(oop); }
std::optional<std::int32_t> signedValue(Oop oop) { return integerValue<std::int32_t>(oop); }

std::optional<std::uint32_t> oopLPIntVal(Oop oop) {
  if (!isInstanceOf(oop, Slot::largePositiveIntegerClass)) return std::nullopt;
  const auto bytes = bytesOf(oop);
  std::uint32_t value = 0;
  if (bytes.size() > sizeof value) return std::nullopt;
  if (!bytes.empty()) std::memcpy(&value, bytes.data(), bytes.size());
  return value;
}
