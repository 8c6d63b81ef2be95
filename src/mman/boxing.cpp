#include "mman/boxing.h"

#include <cstring>
#include <utility>

namespace {

Oop integerObject(std::int64_t value) {
  if (fitsSmallInteger(value)) return smallInteger(value);
  const auto magnitude = static_cast<Word>(value < 0 ? -value : value);
  const Slot classSlot =
      value < 0 ? Slot::largeNegativeIntegerClass : Slot::largePositiveIntegerClass;
  return newByteObject(registry(classSlot), &magnitude, sizeof magnitude);
}

template <typename Integer>
std::optional<Integer> integerValue(Oop oop) {
  std::int64_t value = 0;
  if (isSmallInteger(oop)) {
    value = intValue(oop);
  } else if (!isBytes(oop) || byteSizeOf(oop) != kWordBytes) {
    return std::nullopt;
  } else if (isInstanceOf(oop, Slot::largePositiveIntegerClass)) {
    value = wordsOf(oop)[0];
  } else if (isInstanceOf(oop, Slot::largeNegativeIntegerClass)) {
    value = -std::int64_t{wordsOf(oop)[0]};
  } else {
    return std::nullopt;
  }
  if (!std::in_range<Integer>(value)) return std::nullopt;
  return static_cast<Integer>(value);
}

}  // namespace

Oop unsignedObject(std::uint32_t value) { return integerObject(value); }
Oop signedObject(std::int32_t value) { return integerObject(value); }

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
