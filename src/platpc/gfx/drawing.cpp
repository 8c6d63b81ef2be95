#include "platpc/gfx/drawing.h"

#include <cmath>

#include "ext/primUtils.h"
#include "mman/boxing.h"
#include "platpc/gfx/graphicsState.h"
#include "platpc/gfx/palette.h"
#include "platpc/ui/windowRecord.h"
#include "tran/primitiveTable.h"

namespace {

// ---- Lines and polygons ----

RECT boxAround(std::span<const POINT> points) {
  if (points.empty()) return {};
  RECT box = rectAt(points.front(), {});
  for (const POINT point : points) {
    box = {std::min(box.left, point.x), std::min(box.top, point.y), std::max(box.right, point.x),
           std::max(box.bottom, point.y)};
  }
  return box;
}

using Outliner = decltype(&Polyline);

bool trace(GcInfo& info, std::span<const POINT> points, Outliner outliner) {
  outliner(info.dc(), points.data(), points.size());
  info.narrowTo(boxAround(points));
  return true;
}

// Windows leaves out a line's last pixel.
POINT onePixelFurther(POINT start, POINT end) {
  const POINT delta = end - start;
  const auto step = [](LONG along, LONG across) -> LONG {
    if (along == 0 || std::abs(along) < std::abs(across)) return 0;
    return along > 0 ? 1 : -1;
  };
  return end + POINT{step(delta.x, delta.y), step(delta.y, delta.x)};
}

Oop primDisplayLine(Oop gc, Oop startPoint, Oop endPoint) {
  const auto start = pointOf(startPoint);
  const auto end = pointOf(endPoint);
  if (!start || !end) return fail(Failure::general, 2);
  const auto draw = [from = *start, to = *end](GcInfo& info) {
    POINT ends[] = {from + info.offset(), to + info.offset()};
    if (!fits16Bits(ends[0]) || !fits16Bits(ends[1])) return false;
    if (info.hasPlainPen()) ends[1] = onePixelFurther(ends[0], ends[1]);
    return trace(info, ends, Polyline);
  };
  return answerIf(drawWith(gc, Use::stroke, draw), gc, 2);
}

Oop displayPoints(Oop gc, Oop points, Oop offsetOrNil, Use use, Outliner outliner) {
  const auto offset = isNil(offsetOrNil) ? POINT{} : pointOf(offsetOrNil);
  if (!offset) return fail(Failure::general, 2);
  const auto draw = [=, shift = *offset](GcInfo& info) {
    const Buffer<POINT> shifted = buildPoints(points, shift + info.offset());
    return shifted && trace(info, shifted.span(), outliner);
  };
  return answerIf(drawWith(gc, use, draw), gc, 2);
}

Oop primDisplayPolyLine(Oop gc, Oop points, Oop offset) {
  return displayPoints(gc, points, offset, Use::stroke, Polyline);
}

Oop primDisplayPolygon(Oop gc, Oop points, Oop offset) {
  return displayPoints(gc, points, offset, Use::shape, Polygon);
}

// ---- Shapes in a box ----

// Calls draw(info, box) with the box in the DC's coordinates. A box with a negative side holds
// nothing, which is no error.
template <typename Draw>
bool drawInBox(Oop gc, Use use, Oop originPoint, std::optional<SIZE> extent, Draw draw) {
  const auto origin = pointOf(originPoint);
  if (!origin || !extent) return false;
  return drawWith(gc, use, [&, corner = *origin, size = *extent](GcInfo& info) {
    const bool isVoid = size.cx < 0 || size.cy < 0;
    const RECT box = isVoid ? RECT{} : rectAt(corner + info.offset(), size);
    info.narrowTo(box);
    return isVoid || (fits16Bits(originOf(box)) && draw(info.dc(), box));
  });
}

Oop primDisplayRectangle(Oop gc, Oop origin, Oop extent) {
  const auto draw = [](HDC dc, const RECT& box) {
    PatBlt(dc, box.left, box.top, sizeOf(box).cx, sizeOf(box).cy, PATCOPY);
    return true;
  };
  return answerIf(drawInBox(gc, Use::fill, origin, extentOf(extent), draw), gc, 2);
}

Oop primDisplayRectangularBorder(Oop gc, Oop origin, Oop extent) {
  const auto draw = [](HDC dc, const RECT& box) {
    if (!fits16Bits(sizeOf(box))) return false;
    const auto corners = outlineOf(box);
    Polyline(dc, corners.data(), corners.size());
    return true;
  };
  return answerIf(drawInBox(gc, Use::stroke, origin, extentOf(extent), draw), gc, 2);
}

// A monochrome display shows 1-bits as black, and so do its masks.
Oop primDisplayMask(Oop gc, Oop maskObject, Oop origin) {
  const auto mask = bGetMask(maskObject);
  if (!mask || !fits16Bits(mask->size)) return fail(Failure::general, 2);
  const auto draw = [bitmap = mask->bitmap](HDC dc, const RECT& box) {
    const SourceBitmap source(bitmap);
    if (!source.exists()) return false;
    setMonochromeColors(dc);
    blit(dc, box, source, {},
         colorDepth >= 2 ? kRopPaintWhereSourceIsWhite : kRopPaintWhereSourceIsBlack);
    return true;
  };
  return answerIf(drawInBox(gc, Use::fill, origin, mask->size, draw), gc, 2);
}

// ---- Arcs and wedges; angles are in degrees, clockwise from three o'clock ----

constexpr int kFullTurn = 360;
constexpr int kHalfTurn = kFullTurn / 2;
constexpr double kRadiansPerDegree = 3.14159 / kHalfTurn;

template <typename Real>
bool isKindOfReal(Oop oop) {
  return isBytes(oop) && byteSizeOf(oop) == sizeof(Real) &&
         isKindOf(oop, registry(kRealClass<Real>));
}

// Adds half a degree away from zero and then `bias`, and truncates.
std::optional<int> wholeDegrees(Oop angle, double bias) {
  double degrees = 0;
  if (isSmallInteger(angle)) {
    degrees = intValue(angle);
  } else if (isKindOfReal<float>(angle)) {
    degrees = *bodyOf<float>(angle);
  } else if (isKindOfReal<double>(angle)) {
    std::copy_n(bodyOf<Byte>(angle), sizeof degrees, reinterpret_cast<Byte*>(&degrees));
  } else {
    return std::nullopt;
  }
  const double whole = std::trunc(degrees + (degrees < 0 ? -0.5 : 0.5) + bias);
  if (whole >= INT16_MIN && whole <= INT16_MAX) return whole;
  return std::nullopt;
}

POINT calcArcPoint(const RECT& box, int degrees) {
  const double theta = (kFullTurn + degrees) * kRadiansPerDegree;
  const SIZE size = sizeOf(box);
  return originOf(box) + POINT{static_cast<LONG>(size.cx * (std::cos(theta) + 1) / 2),
                               static_cast<LONG>(size.cy * (std::sin(theta) + 1) / 2)};
}

void drawPartOfEllipse(HDC dc, const RECT& box, int start, int sweep, Use use) {
  if (std::abs(sweep) >= kFullTurn) {
    std::optional<Selected> hollow;
    if (use == Use::stroke) hollow.emplace(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    return;
  }
  // Windows goes anticlockwise, and all the way round when the two ends are one.
  const POINT first = calcArcPoint(box, std::max(start, start + sweep));
  const POINT second = calcArcPoint(box, std::min(start, start + sweep));
  if (first == second && std::abs(sweep) < kHalfTurn) return;
  const auto draw = use == Use::stroke ? Arc : Pie;
  draw(dc, box.left, box.top, box.right, box.bottom, first.x, first.y, second.x, second.y);
}

Oop displayEllipse(Oop gc, Oop origin, Oop extent, Oop startAngle, Oop sweepAngle, Use use) {
  const auto start = wholeDegrees(startAngle, 0);
  const auto sweep = wholeDegrees(sweepAngle, 0.5);
  if (!start || !sweep) return fail(Failure::general, 4);
  const auto draw = [use, from = *start, by = *sweep](HDC dc, const RECT& box) {
    if (!fits16Bits(sizeOf(box))) return false;
    drawPartOfEllipse(dc, box, from, by, use);
    return true;
  };
  return answerIf(drawInBox(gc, use, origin, extentOf(extent), draw), gc, 4);
}

Oop primDisplayArc(Oop gc, Oop origin, Oop extent, Oop start, Oop sweep) {
  return displayEllipse(gc, origin, extent, start, sweep, Use::stroke);
}

Oop primDisplayWedge(Oop gc, Oop origin, Oop extent, Oop start, Oop sweep) {
  return displayEllipse(gc, origin, extent, start, sweep, Use::shape);
}

// ---- Copies ----

// Calls copy(targetDC, area, sourceDC, from). What other windows hide of a source window cannot be
// copied; the answer lists that part of the target, for the image to redraw.
template <typename Copy>
Oop copyArea(Oop targetGc, SIZE size, Oop sourceGc, Oop sourceOrigin, Oop targetOrigin, Copy copy) {
  const auto sourcePoint = pointOf(sourceOrigin);
  const auto targetPoint = pointOf(targetOrigin);
  GcInfo source;
  if (!sourcePoint || !targetPoint || !source.bInstallGraphicsState(sourceGc, Use::surface)) {
    return Oop::none;
  }
  GcInfo target;
  if (!target.bInstallGraphicsState(targetGc, Use::surface)) return Oop::none;
  const POINT from = *sourcePoint + source.offset();
  const POINT to = *targetPoint + target.offset();
  if (!fits16Bits(from) || !fits16Bits(to)) return Oop::none;

  if (source.window() != nullptr) {
    const SIZE client = clientSize(source.window());
    size = {std::min(size.cx, client.cx - from.x), std::min(size.cy, client.cy - from.y)};
  }
  if (size.cx <= 0 || size.cy <= 0) return newRectangleList({});

  RECT missed = source.window() ? obscuredPartOf(source.window(), rectAt(from, size)) : RECT{};
  if (!IsRectEmpty(&missed)) {
    OffsetRect(&missed, to.x - from.x, to.y - from.y);
    ExcludeClipRect(target.dc(), missed.left, missed.top, missed.right, missed.bottom);
    OffsetRect(&missed, -target.offset().x, -target.offset().y);
  }
  if (!copy(target.dc(), rectAt(to, size), source.dc(), from)) return Oop::none;
  return newRectangleList(missed);
}

Oop primCopyRectangularArea(Oop gc, Oop extent, Oop sourceGc, Oop sourceOrigin, Oop origin) {
  const auto size = extentOf(extent);
  if (!size) return fail(Failure::general, 4);
  const auto copy = [](HDC target, const RECT& area, HDC source, POINT from) {
    blit(target, area, source, from);
    return true;
  };
  return answerOrFail(copyArea(gc, *size, sourceGc, sourceOrigin, origin, copy), 4);
}

// The result is put together off the screen, so that the target changes once and does not flicker.
Oop primCopyMaskedArea(Oop gc, Oop maskObject, Oop sourceGc, Oop sourceOrigin, Oop origin) {
  const auto mask = bGetMask(maskObject);
  if (!mask || !fits16Bits(mask->size)) return fail(Failure::general, 4);
  const auto copy = [bitmap = mask->bitmap](HDC target, const RECT& area, HDC source, POINT from) {
    const RECT whole = rectAt({}, sizeOf(area));
    const SourceBitmap stencil(bitmap);
    const ScratchBitmap inside(target, sizeOf(area), systemPalette());
    const ScratchBitmap result(target, sizeOf(area), systemPalette());
    if (!stencil.exists() || !inside.exists() || !result.exists()) return false;
    blit(inside, whole, source, from);
    blit(inside, whole, stencil, {}, SRCAND);
    blit(result, whole, stencil, {});
    blit(result, whole, target, originOf(area), SRCERASE);
    blit(result, whole, inside, {}, SRCPAINT);
    blit(target, area, result, {});
    return true;
  };
  return answerOrFail(copyArea(gc, mask->size, sourceGc, sourceOrigin, origin, copy), 4);
}

Oop primIdentifierString(Oop /*receiver*/) { return answerOrFail(STString("MS-Windows"), 0); }

}  // namespace

void initNTGCPrims() {
  hdcGlobal = CreateCompatibleDC(nullptr);
  addCPrimitives({
      {985, primDisplayLine},
      {986, primDisplayPolyLine},
      {987, primDisplayPolygon},
      {988, primDisplayRectangle},
      {989, primDisplayRectangularBorder},
      {990, primDisplayArc},
      {991, primDisplayWedge},
      {992, primDisplayMask},
      {994, primCopyRectangularArea},
      {995, primCopyMaskedArea},
      {949, primIdentifierString},
      {1225, primDisplayLine},
      {1226, primDisplayPolyLine},
      {1227, primDisplayPolygon},
      {1228, primDisplayRectangle},
      {1229, primDisplayRectangularBorder},
      {1230, primDisplayArc},
      {1231, primDisplayWedge},
      {1232, primDisplayMask},
  });
}
