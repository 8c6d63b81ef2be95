// The nMethod: one translated method. Its entry code has the same shape in every record, so the
// stack manager and linked sends enter it at fixed offsets.
//
//    0  header (NMethod)
//   24  call to the abort stub: a prologue found no room or must poll, or a dead context resumed
//   31  16-bit distance from here to the end of the prologue
//   33  call to the send-miss stub                 (a block's code starts here instead)
//   38  jump to 54, for the engine
//   40  class check of any receiver;  47  class check of a heap object
//   54  primitive, prologue, bytecodes, primitive restart
//       ...  two primitive words | PC map, last byte first | three extended counts
//
// A record moves only while the zone is compacted.
#pragma once

#include <algorithm>

#include "base/oop.h"

constexpr Word nMethodCannotResumeEntry = 24;
constexpr Word nMethodAbortOffsetOffset = 31;
constexpr Word nMethodBlockEntry = 33;
constexpr Word nMethodAbortSendMissReturnOffset = 38;
constexpr Word nMethodGlueEntry = 38;
constexpr Word nMethodEntry = 40;
constexpr Word nMethodEntryNonImmediate = 47;
constexpr Word nMethodEntryNoCheck = 54;

// The call of a primitive returns to its failure address only to fail. There lie a short jump to
// the prologue, a word that holds its own offset in the record, and then the return sequence.
constexpr Word kPrimitiveOffsetWord = 2;
constexpr Word nMethodPrimitiveJumpSize = 6;

struct MethodCounts {
  Word arguments;
  Word temporaries;
  Word frameSize;  // in words, from the receiver down; 0 for a method without a frame
};

struct NMethod {
  static constexpr Byte kAgeMarks = 0x07;
  static constexpr Byte kLiveMark = 0x04;  // the youngest age: a frame runs it
  static constexpr Byte kFreshFlags = 0x0F;
  static constexpr Byte kHasNewRef = 0x10;
  static constexpr Byte kHybridReturns = 0x20;
  static constexpr Byte kHasPrimitive = 0x40;
  static constexpr Byte kIsBlock = 0x80;

  static constexpr Word kShortCountMask = 3;
  static constexpr int kTemporariesShift = 2;
  static constexpr int kFrameSizeShift = 4;
  static constexpr Word kExtendedCounts = 15;  // in place of the frame size
  static constexpr Word kExtendedCountBytes = 3;

  NMethod* link;  // the next in its bucket
  Byte flags;
  alignas(Word) Byte shortCounts;
  alignas(Word) Byte sizeMantissa;  // 0 in a free block
  Byte sizeShift;
  union {
    Oop vmethod;
    Word freeBytes;
  };
  union {
    Oop selector;     // none in a block, and in a method that no send has reached
    Word moveOffset;  // what compaction is about to add to the address
  };

  Address at(Word offset) const { return addressOf(this) + offset; }
  bool has(Byte flag) const { return (flags & flag) != 0; }
  bool isFree() const { return sizeMantissa == 0; }
  Word size() const { return isFree() ? freeBytes : Word{sizeMantissa} << sizeShift; }
  Address end() const { return at(size()); }

  // Where the engine enters it, with the receiver and arguments in place.
  Address glueEntry() const { return at(has(kIsBlock) ? nMethodBlockEntry : nMethodGlueEntry); }

  static constexpr bool needsExtendedCounts(MethodCounts counts) {
    return counts.arguments > kShortCountMask || counts.temporaries > kShortCountMask ||
           counts.frameSize >= kExtendedCounts;
  }

  bool hasExtendedCounts() const { return shortCounts >> kFrameSizeShift == kExtendedCounts; }

  MethodCounts counts() const {
    if (hasExtendedCounts()) {
      const Byte* last = pointerAt<Byte>(end() - 1);
      return {last[0], last[-1], last[-2]};
    }
    const Word packed = shortCounts;
    return {packed & kShortCountMask, packed >> kTemporariesShift & kShortCountMask,
            packed >> kFrameSizeShift};
  }

  // The record must have its final size.
  void setCounts(MethodCounts counts) {
    const bool extended = needsExtendedCounts(counts);
    shortCounts = std::min(counts.arguments, kShortCountMask) |
                  std::min(counts.temporaries, kShortCountMask) << kTemporariesShift |
                  (extended ? kExtendedCounts : counts.frameSize) << kFrameSizeShift;
    if (!extended) return;
    Byte* last = pointerAt<Byte>(end() - 1);
    last[0] = counts.arguments;
    last[-1] = counts.temporaries;
    last[-2] = counts.frameSize;
  }

  Word argumentCount() const { return counts().arguments; }
};

static_assert(sizeof(NMethod) == nMethodCannotResumeEntry && offsetof(NMethod, flags) == 4 &&
                  offsetof(NMethod, shortCounts) == 8 && offsetof(NMethod, sizeMantissa) == 12 &&
                  offsetof(NMethod, vmethod) == 16 && offsetof(NMethod, selector) == 20,
              "translated code reads the header, and primitive 1002 shows it to the image");

// The bounds of the part of the zone that holds code.
inline Address minNMethodPC;
inline Address maxNMethodPC;

inline bool isNMethodPC(Address address) {
  return address >= minNMethodPC && address <= maxNMethodPC;
}
