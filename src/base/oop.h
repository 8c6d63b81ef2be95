// The oop: one tagged 32-bit word for every Smalltalk value. Image files, translated code and DLLs
// all rely on this encoding.
//
//    31                             2  1  0
//   | address of an object header    | 0  0 |  heap object
//   | signed 30-bit value            | 1  1 |  SmallInteger
//   | character code                 | 0  1 |  Character
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

using Byte = std::uint8_t;
using Word = std::uint32_t;
using Address = std::uint32_t;  // for comparing and arithmetic; pointerAt() reaches the memory

static_assert(sizeof(void*) == sizeof(Address), "the engine is a 32-bit program");

constexpr Word kWordBytes = sizeof(Word);

// The slots (words) that hold so many bytes.
constexpr Word slotsFor(Word bytes) { return (bytes + kWordBytes - 1) / kWordBytes; }
constexpr Word roundUpToWord(Word bytes) { return slotsFor(bytes) * kWordBytes; }

inline Address addressOf(const volatile void* pointer) {
  return reinterpret_cast<Address>(pointer);
}

template <typename T>
T* pointerAt(Address address) {
  return reinterpret_cast<T*>(address);
}

// Travels in a register and never mixes with an integer. `none` is no object at all (not nil): the
// answer of an allocation that found no room.
enum class Oop : Word { none = 0 };

constexpr int kTagBits = 2;
constexpr Word kTagMask = 3;
constexpr Word kImmediateBit = 1;
constexpr Word kSmallIntegerBit = 2;  // tells the two immediates apart
constexpr Word kSmallIntegerTag = kImmediateBit | kSmallIntegerBit;
constexpr Word kCharacterTag = kImmediateBit;

constexpr std::int32_t kMaxSmallInteger = (1 << 29) - 1;
constexpr std::int32_t kMinSmallInteger = -(1 << 29);

constexpr Word bits(Oop oop) { return static_cast<Word>(oop); }
constexpr Oop asOop(Word word) { return static_cast<Oop>(word); }

constexpr bool isImmediate(Oop oop) { return (bits(oop) & kImmediateBit) != 0; }
constexpr bool isHeapObject(Oop oop) { return !isImmediate(oop); }
constexpr bool isSmallInteger(Oop oop) { return (bits(oop) & kTagMask) == kSmallIntegerTag; }
constexpr bool isCharacter(Oop oop) { return (bits(oop) & kTagMask) == kCharacterTag; }

constexpr bool fitsSmallInteger(std::int64_t value) {
  return value >= kMinSmallInteger && value <= kMaxSmallInteger;
}

constexpr Oop smallInteger(std::int64_t value) {
  assert(fitsSmallInteger(value));
  return asOop(static_cast<Word>(value) << kTagBits | kSmallIntegerTag);
}

constexpr std::int32_t intValue(Oop oop) {
  assert(isSmallInteger(oop));
  return static_cast<std::int32_t>(bits(oop)) >> kTagBits;
}

constexpr Oop character(Word code) { return asOop(code << kTagBits | kCharacterTag); }

constexpr Word characterCode(Oop oop) {
  assert(isCharacter(oop));
  return bits(oop) >> kTagBits;
}

constexpr bool isSmallIntegerIn(Oop oop, std::int32_t low, std::int32_t high) {
  return isSmallInteger(oop) && intValue(oop) >= low && intValue(oop) <= high;
}

// A count is a SmallInteger that is not negative.
constexpr bool isCount(Oop oop) { return isSmallIntegerIn(oop, 0, kMaxSmallInteger); }
constexpr Word countOf(Oop count) { return static_cast<Word>(intValue(count)); }

// A figure that must be a SmallInteger; the largest one stands for any that is larger.
constexpr Oop saturatedInteger(Word figure) {
  return smallInteger(fitsSmallInteger(figure) ? figure : kMaxSmallInteger);
}

constexpr bool isCharacterUpTo(Oop oop, Word highestCode) {
  return isCharacter(oop) && characterCode(oop) <= highestCode;
}
