// Making objects. Every allocation tries eden first and then falls back to other spaces; none
// collects garbage, and all answer Oop::none when there is no room.
//
// A fresh object need not be in new space, so filling it takes the store check like any store. And
// an allocation may compact large space, which moves the bodies of big byte objects.
#pragma once

#include "base/classes.h"
#include "base/spaces.h"

constexpr Word kMaxIndexedSize = 0x10000000;

// The word that an allocator writes all over the body, or kNoFill when the caller fills it.
enum class Fill : Word {};
constexpr Fill kNoFill{1};
constexpr Fill kZeroFill{0};
inline Fill nilFill() { return Fill{bits(nilOop())}; }

// Lays out a header at `at` with its body right behind it, as in new space.
inline Oop layOutNewObject(Address at, Oop classOop, Word bytes, Word flags) {
  Address body = at + kHeaderBytes;
  if (needsSizeWord(bytes)) {
    body += kWordBytes;
    sizeWordOf(body) = bytes;
  }
  *pointerAt<OtEntry>(at) = {body, classOop, withSizeCode(flags, sizeCodeFor(bytes))};
  return asOop(at);
}

// The fast path, which translated code repeats inline. The body is not filled. `flags`, here and
// below, is kHasPtrs or kNoPtrs. The top may lie beyond the limit. A large footprint is weighed
// against the room left, so that the top cannot wrap; a small one cannot wrap, as the last 64 KB
// of the address space are never mapped.
inline Oop allocInEden(Oop classOop, Word bytes, Word flags) {
  constexpr Word kNeverMapped = 0x10000;
  const Address at = eden.top;
  const Word footprint = kHeaderBytes + bodyFootprint(bytes);
  if (footprint < kNeverMapped ? at + footprint > eden.limit
                               : at > eden.limit || eden.limit - at < footprint) {
    return Oop::none;
  }
  eden.top = at + footprint;
  if (at == 0) __builtin_unreachable();  // eden is never there, which spares callers a test
  return layOutNewObject(at, classOop, bytes, flags);
}

inline Oop fillBody(Oop object, Fill fill) {
  if (object != Oop::none && fill != kNoFill) {
    for (Word& word : wordsOf(object)) word = static_cast<Word>(fill);
  }
  return object;
}

// ---- One space each ----

// Old space keeps a reserve so that a scavenge can always tenure; only the engine may use it up.
enum class Reserve { respect, use };

Oop allocInNewSpace(Oop classOop, Word bytes, Word flags, Fill fill);
Oop allocInLargeSpace(Oop classOop, Word bytes, Word flags, Fill fill);
Oop allocInFixedSpace(Oop classOop, Word bytes, Word flags, Fill fill);
Oop allocInOldSpace(Oop classOop, Word bytes, Word flags, Fill fill, Reserve reserve);
Oop allocInPermSpace(Oop classOop, Word bytes, Word flags, Fill fill);

// ---- Whichever space has room ----

Oop allocSmallObj(Oop classOop, Word bytes, Word flags, Fill fill);
Oop allocLargePointerObj(Oop classOop, Word bytes, Word flags, Fill fill);
Oop allocLargeByteObj(Oop classOop, Word bytes, Word flags, Fill fill);

// Eden, else allocSmallObj.
inline Oop allocObject(Oop classOop, Word bytes, Word flags, Fill fill) {
  const Oop object = allocInEden(classOop, bytes, flags);
  return object != Oop::none ? fillBody(object, fill) : allocSmallObj(classOop, bytes, flags, fill);
}

// An instance of a class without, and with, an indexed part, filled with nil or zeros.
Oop allocFSObj(Oop classOop);
Oop allocVSObj(Oop classOop, Word indexedSize);

// An instance of a byte class that holds a copy of `contents`, which must not lie in an object.
Oop newByteObject(Oop classOop, const void* contents, Word bytes);

inline Oop newByteArray(const void* contents, Word bytes) {
  return newByteObject(registry(Slot::byteArrayClass), contents, bytes);
}

// An Array of the elements; none if any of them is none.
Oop newArrayOf(std::initializer_list<Oop> elements);

Oop createShallowCopyOf(Oop object);
Oop createPermShallowCopyOf(Oop object);

// A copy of an error object with the detail in its first slot; the error itself when it has no
// slots, when the detail is none or when there is no room.
Oop cloneErrorWith(Oop error, Oop detail);
