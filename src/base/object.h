// Heap objects: the three-word header that an oop points at, and the body that the header points
// at. Translated code repeats these tests inline and image files store these bits.
//
//   flags   31       30           29      28    27         26..16  15       14      13..0
//         | hasPtrs | checkMarked | marked | inRt | forwarded | size | inOldRt | weak | hash |
//
// A body of 2016 bytes or more, or in large or fixed space, has its byte count in the word before
// it, and the size field then says where it lies. Bodies are padded to whole words.
//
// A span over a body is good only until the next allocation (large space compacts) or commit.
#pragma once

#include <span>
#include <string_view>

#include "base/oop.h"

struct OtEntry {
  Address dataPtr;  // 0 for an empty body; in a free entry, the next free entry
  Oop classOop;     // none in a free entry or a filler; a marker in a hybrid context
  Word flags;
};

constexpr Word kHeaderBytes = sizeof(OtEntry);
constexpr Word kHeaderSlots = kHeaderBytes / kWordBytes;

static_assert(kHeaderBytes == 12 && offsetof(OtEntry, classOop) == 4 &&
              offsetof(OtEntry, flags) == 8);

constexpr Word kNoPtrs = 0;
constexpr Word kHasPtrs = 1U << 31;
constexpr Word kIsCheckMarked = 1U << 30;
constexpr Word kIsMarked = 1U << 29;
constexpr Word kInRt = 1U << 28;
constexpr Word kIsForwarded = 1U << 27;
constexpr Word kIsInOldRt = 1U << 15;
constexpr Word kIsPersistentClean = 1U << 14;  // weak if the class is indexable, else an ephemeron
constexpr Word kHashMask = 0x3FFF;
constexpr Word kPermMarks = kIsMarked | kIsCheckMarked;  // every perm object carries both

constexpr int kSizeShift = 16;
constexpr Word kSizeMask = 0x7FFU << kSizeShift;

constexpr Word kMaxInlineBytes = 0x7DF;  // the size codes up to here are the byte count itself
constexpr Word kSizeWordCode = 0x7E0;
constexpr Word kLargeSpaceCode = 0x7E1;
constexpr Word kFixedSpaceCode = 0x7E2;
constexpr Word kOtherFixedSpaceCode = 0x7E3;  // never written, but read as fixed space

constexpr Word sizeCodeIn(Word flags) { return (flags & kSizeMask) >> kSizeShift; }
constexpr Word withSizeCode(Word flags, Word code) {
  return (flags & ~kSizeMask) | code << kSizeShift;
}

constexpr bool needsSizeWord(Word bytes) { return bytes > kMaxInlineBytes; }

// The size code and the room, size word included, of a body in new, old or perm space.
constexpr Word sizeCodeFor(Word bytes) { return needsSizeWord(bytes) ? kSizeWordCode : bytes; }
constexpr Word bodyFootprint(Word bytes) {
  return roundUpToWord(bytes) + (needsSizeWord(bytes) ? kWordBytes : 0);
}

inline OtEntry& headerOf(Oop object) {
  assert(object != Oop::none && (bits(object) & kTagMask) == 0);
  return *pointerAt<OtEntry>(bits(object));
}

inline Oop oopOf(const OtEntry& header) { return asOop(addressOf(&header)); }

inline bool hasFlag(Oop object, Word flag) { return (headerOf(object).flags & flag) != 0; }
inline void setFlag(Oop object, Word flag) { headerOf(object).flags |= flag; }
inline void clearFlag(Oop object, Word flag) { headerOf(object).flags &= ~flag; }

inline Word sizeCodeOf(Oop object) { return sizeCodeIn(headerOf(object).flags); }
inline bool hasLargeBody(Oop object) { return sizeCodeOf(object) == kLargeSpaceCode; }
inline bool hasFixedBody(Oop object) {
  return sizeCodeOf(object) == kFixedSpaceCode || sizeCodeOf(object) == kOtherFixedSpaceCode;
}

inline Word& sizeWordOf(Address body) { return *pointerAt<Word>(body - kWordBytes); }

inline Word byteSizeOf(Oop object) {
  const Word code = sizeCodeOf(object);
  return code <= kMaxInlineBytes ? code : sizeWordOf(headerOf(object).dataPtr);
}

inline Word slotCountOf(Oop object) { return slotsFor(byteSizeOf(object)); }

// A hybrid context stands for a live frame. Its class word is one of these markers instead of an
// oop and its data pointer is the frame, so it is neither a pointer object nor a byte object.
constexpr Oop kHybridMethodMarker = asOop(11);
constexpr Oop kHybridBlockMarker = asOop(15);
constexpr Word kHybridMarkerBit = 2;

constexpr bool isHybridMarker(Oop classWord) { return (bits(classWord) & kHybridMarkerBit) != 0; }

// These three take any oop.
inline bool isHybridContext(Oop oop) {
  return isHeapObject(oop) && isHybridMarker(headerOf(oop).classOop);
}
inline bool isPointers(Oop oop) { return isHeapObject(oop) && hasFlag(oop, kHasPtrs); }
inline bool isBytes(Oop oop) {
  return isHeapObject(oop) && !hasFlag(oop, kHasPtrs) && !isHybridMarker(headerOf(oop).classOop);
}

// A byte object of exactly so many bytes, told by the header's flags alone. It answers false for a
// body that has a size word, and takes the class word on trust: both are for the caller to test
// if it must.
inline bool hasByteSize(Oop object, Word bytes) {
  assert(!needsSizeWord(bytes));
  return (headerOf(object).flags & (kHasPtrs | kSizeMask)) == withSizeCode(kNoPtrs, bytes);
}

template <typename T>
T* bodyOf(Oop object) {
  return pointerAt<T>(headerOf(object).dataPtr);
}

// The whole elements of type T in a byte object.
template <typename T>
std::span<T> elementsOf(Oop object) {
  assert(isBytes(object));
  return {bodyOf<T>(object), byteSizeOf(object) / sizeof(T)};
}

inline std::span<Byte> bytesOf(Oop object) { return elementsOf<Byte>(object); }
inline std::string_view textOf(Oop object) {
  const auto chars = elementsOf<char>(object);
  return {chars.data(), chars.size()};
}

// The words of any body, padding included.
inline std::span<Word> wordsOf(Oop object) { return {bodyOf<Word>(object), slotCountOf(object)}; }

// A store through this span skips the store check; storeSlot() makes it.
inline std::span<Oop> slotsOf(Oop object) {
  assert(isPointers(object));
  return {bodyOf<Oop>(object), byteSizeOf(object) / kWordBytes};
}

inline Oop slotAt(Oop object, Word index) {
  assert(index < slotsOf(object).size());
  return bodyOf<Oop>(object)[index];
}

// Whether any oop is a pointer object of at least `count` slots.
inline bool hasSlots(Oop oop, Word count) { return isPointers(oop) && slotCountOf(oop) >= count; }

// Whether the one-based SmallInteger `index` names an element.
template <typename T>
bool inBounds(Oop index, std::span<T> elements) {
  return static_cast<Word>(intValue(index) - 1) < elements.size();
}

// The identity hash assigned last. It travels in the image, so the sequence goes on across runs.
inline Word lastHash = 0;

inline Word assignedHashOf(Oop object) { return headerOf(object).flags & kHashMask; }

constexpr Word hashAfter(Word hash) {
  constexpr Word kStep = 6259;
  const Word next = (hash - kStep) & kHashMask;
  return next != 0 ? next : (next - kStep) & kHashMask;  // 0 means "not assigned"
}

inline Word getObjHash(Oop object) {
  if (assignedHashOf(object) == 0) {
    lastHash = hashAfter(lastHash);
    setFlag(object, lastHash);
  }
  return assignedHashOf(object);
}
