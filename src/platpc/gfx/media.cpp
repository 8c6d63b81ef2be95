#include "platpc/gfx/media.h"

#include "tran/accessClass.h"

Oop adoptBitmap(Owned<HBITMAP> bitmap, MediumKind kind) {
  const HandleKey key = registerHandle(bitmap.get(), HandleKind::bitmap);
  if (key == kNoKey) return Oop::none;
  const auto surface = kind == MediumKind::mask ? SurfaceKind::coverage : SurfaceKind::color;
  const Oop record = recordObject(HandleRecord{key, bitmap.get(), surface, kind, nullptr});
  if (record == Oop::none) {
    unRegisterHandle(bitmap.get(), HandleKind::bitmap);
  } else {
    handOver(bitmap);
  }
  return record;
}

std::optional<Pixmap> bGetMask(Oop object) {
  const auto medium = mediumOf(object);
  if (!medium || !isLive(medium->key, medium->handle, HandleKind::bitmap)) return std::nullopt;
  const auto size =
      extentOf(slotAt(object, MediumField::width), slotAt(object, MediumField::height));
  if (!size || size->cx < 0 || size->cy < 0) return std::nullopt;
  return Pixmap{medium->bitmap(), *size};
}

bool isArrayLike(Oop oop) {
  return isPointers(oop) && (isInstanceOf(oop, Slot::arrayClass) ||
                             basicAccessClass(oop, Access::read) == registry(Slot::arrayClass));
}

std::optional<POINT> pointOf(Oop x, Oop y) {
  if (!areSmallIntegers(x, y)) return std::nullopt;
  return POINT{intValue(x), intValue(y)};
}

std::optional<SIZE> extentOf(Oop width, Oop height) {
  if (!areSmallIntegers(width, height)) return std::nullopt;
  return SIZE{intValue(width), intValue(height)};
}

std::optional<POINT> pointOf(Oop point) {
  if (!hasIntegerCoordinates(point) || !isKindOf(point, registry(Slot::pointClass))) {
    return std::nullopt;
  }
  return pointOf(slotAt(point, PointField::x), slotAt(point, PointField::y));
}

std::optional<SIZE> extentOf(Oop point) {
  const auto corner = pointOf(point);
  if (!corner) return std::nullopt;
  return SIZE{corner->x, corner->y};
}

Buffer<POINT> buildPoints(Oop points, POINT offset) {
  if (!isArrayLike(points)) return {};
  const auto elements = indexedSlotsOf(points);
  Buffer<POINT> result(elements.size());
  for (Word index = 0; index != result.size(); ++index) {
    const auto point = pointOf(elements[index]);
    if (!point || !fits16Bits(*point + offset)) return {};
    result.span()[index] = *point + offset;
  }
  return result;
}

Oop newPoint(POINT point) {
  if (!fitsSmallInteger(point.x) || !fitsSmallInteger(point.y)) return Oop::none;
  const Oop object = allocFSObj(registry(Slot::pointClass));
  if (object == Oop::none) return Oop::none;
  storeSlot(object, PointField::x, smallInteger(point.x));
  storeSlot(object, PointField::y, smallInteger(point.y));
  return object;
}

Oop newArray(Word size) { return allocVSObj(registry(Slot::arrayClass), size); }

Oop newIntegerArray(std::initializer_list<LONG> values) {
  return collectArray(values.size(), [&](Word index) {
    const LONG value = values.begin()[index];
    return fitsSmallInteger(value) ? smallInteger(value) : Oop::none;
  });
}

Oop newRectangleList(const RECT& rect) {
  if (IsRectEmpty(&rect)) return newArray(0);
  const SIZE size = sizeOf(rect);
  return newArrayOf({newIntegerArray({rect.left, rect.top, size.cx, size.cy})});
}
