// How the image names what it draws on, and the plain values that the display's primitives take and
// answer. A window, pixmap, mask or printer keeps a HandleRecord in its first slot. The image can
// save, copy or forge such a record, so nothing is freed on its word alone: see isLive().
//
// Every reader here takes any oop.
#pragma once

#include <algorithm>
#include <optional>

#include "ext/display.h"
#include "mman/storeCheck.h"
#include "platpc/gfx/gdi.h"
#include "platpc/ui/handleRegistry.h"
#include "stack/primitive.h"

enum class MediumKind : Word {
  mask = 0x10000,
  pixmap = 0x20000,
  printer = 0x40000,
  window = 0x80000,
  otherDC = 0x100000,
};

// A coarser kind, for the image's own use.
enum class SurfaceKind : Word { window, color, coverage };

struct HandleRecord {
  HandleKey key;
  void* handle;  // an HWND or HBITMAP; null for a printer
  SurfaceKind surface;
  MediumKind kind;
  HDC dc;  // of a printer or another device context; otherwise null

  HWND window() const { return static_cast<HWND>(handle); }
  HBITMAP bitmap() const { return static_cast<HBITMAP>(handle); }
};

static_assert(sizeof(HandleRecord) == 20);

struct MediumField {
  enum : Word { handleRecord, width, height, count };
};

// The fields that the object's byte object has room for; the rest are zero.
template <typename Record>
Record recordIn(Oop object) {
  Record record{};
  const auto bytes = bytesOf(hostHandleOf(object));
  std::copy_n(bytes.begin(), std::min(bytes.size(), sizeof record),
              reinterpret_cast<Byte*>(&record));
  return record;
}

// The record of an object that has at least its key and its handle.
inline std::optional<HandleRecord> handleRecordOf(Oop object) {
  if (!hasHostHandle(object, offsetof(HandleRecord, surface))) return std::nullopt;
  return recordIn<HandleRecord>(object);
}

// The whole record of something that can be drawn on.
inline std::optional<HandleRecord> mediumOf(Oop object) {
  if (!hasSlots(object, MediumField::count) || !hasHostHandle(object, sizeof(HandleRecord))) {
    return std::nullopt;
  }
  return recordIn<HandleRecord>(object);
}

// Whether this run made the handle under that key, and has not freed it since.
inline bool isLive(HandleKey key, void* handle, HandleKind kind) {
  return handle != nullptr && iHandleOfKey(key, kind) == handle;
}

template <typename Record>
Oop recordObject(const Record& record) {
  return newByteArray(&record, sizeof record);
}

// Registers a new bitmap and answers its record. Oop::none, and the bitmap is gone, without room.
Oop adoptBitmap(Owned<HBITMAP> bitmap, MediumKind kind);

struct Pixmap {
  HBITMAP bitmap;
  SIZE size;
};

// A pixmap or a mask.
std::optional<Pixmap> bGetMask(Oop object);

// ---- Arguments ----

template <std::same_as<Oop>... Oops>
bool areSmallIntegers(Oops... oops) {
  return (isSmallInteger(oops) && ...);
}

// An Array, or an object that is read like one.
bool isArrayLike(Oop oop);

// A kind of Point with SmallInteger coordinates.
std::optional<POINT> pointOf(Oop point);
std::optional<SIZE> extentOf(Oop point);

// Two SmallIntegers.
std::optional<POINT> pointOf(Oop x, Oop y);
std::optional<SIZE> extentOf(Oop width, Oop height);

// The Points of an Array, each moved by `offset`. False if one is no Point or needs over 16 bits.
Buffer<POINT> buildPoints(Oop points, POINT offset);

// ---- Answers; the makers give Oop::none when there is no room, or a number is too big ----

Oop newPoint(POINT point);
Oop newArray(Word size);

// An Array of make(0) ... make(size - 1).
template <typename Maker>
Oop collectArray(Word size, Maker make) {
  const Oop array = newArray(size);
  for (Word index = 0; array != Oop::none && index != size; ++index) {
    const Oop element = make(index);
    if (element == Oop::none) return Oop::none;
    storeSlot(array, index, element);
  }
  return array;
}

Oop newIntegerArray(std::initializer_list<LONG> values);

// An Array that holds {left, top, width, height}, or nothing if the rectangle is empty.
Oop newRectangleList(const RECT& rect);

// Most of the display's primitives have one reason to fail.
[[nodiscard]] inline Oop answerOrFail(Oop answer, int argumentCount) {
  return answer != Oop::none ? answer : fail(Failure::general, argumentCount);
}

[[nodiscard]] inline Oop answerIf(bool succeeded, Oop answer, int argumentCount) {
  return succeeded ? answer : fail(Failure::general, argumentCount);
}
