/*
 * Installs a GC on the DC of its medium for one primitive and takes it down again. An install
 * reads the transform and medium from the GC, finds or opens a DC, then sets scale, clipping,
 * paint, pen and font in that order, as later steps read what earlier ones set. Live states form a
 * stack, through which a nested state or a copy source finds a bitmap that is already selected.
 * With a tile as paint, drawing goes to a stencil, and finish() must run before destruction for it
 * to reach the medium.
 */
#include "platpc/gfx/graphicsState.h"

#include <cmath>

#include "mman/boxing.h"
#include "platpc/gfx/palette.h"
#include "platpc/os/platform.h"
#include "platpc/ui/windowRecord.h"

namespace {

constexpr COLORREF kColorBits = 0xFFFFFF;

// Clips away everything on an icon.
constexpr RECT kFarAwayPixel = {4095, 4095, 4096, 4096};

// Head of the chain of live states, linked through `outer`. Destruction simply puts `outer` back,
// so states must end in the reverse order of their creation.
GcInfo* innermost = nullptr;

// Outlives the state that filled it, so clipping and selections left in this DC are still there at
// the next install.
struct {
  HWND window;
  HDC dc;
} wndCachedDC;

// Truncates; a quotient too big for a SmallInteger is off every surface anyway.
LONG unscaled(LONG value, float scale) {
  // The clamp comes before the conversion to LONG, as an out-of-range double has no defined
  // conversion. The scale divides: 100 at scale 0.5 gives 200. Callers rule out a scale of 0 or
  // NaN.
  return std::clamp<double>(value / double{scale}, kMinSmallInteger, kMaxSmallInteger);
}

std::optional<POINT> pairAt(Oop gc, Word firstField) {
  return pointOf(slotAt(gc, firstField), slotAt(gc, firstField + 1));
}

void prepareForText(HDC dc) {
  SetTextAlign(dc, TA_BASELINE);
  SetBkMode(dc, TRANSPARENT);
  setMonochromeColors(dc);
}

// On a mask any positive value means white, so 1 does not become a nearly black colour there.
COLORREF colorOn(MediumKind kind, std::int32_t value) {
  if (kind == MediumKind::mask && value > 0) return kWhite;
  return colorRefOf(value, usePalette && kind != MediumKind::printer && kind != MediumKind::mask);
}

// Fills `size` from one tile in the corner, doubling what is there with each copy.
void spreadTile(HDC dc, SIZE tile, SIZE size) {
  // With a tile 8 wide and a size of 30, copies land at 8 and 16 and the loop stops at 32; the
  // bitmap's edge cuts off the excess. A tile extent of 0 would never end the loop, which is why
  // installTile refuses one.
  for (LONG done = tile.cx; done < size.cx; done *= 2) {
    blit(dc, rectAt({done, 0}, {done, tile.cy}), dc, {});
  }
  // The top strip now has its full width, so whole rows are doubled downwards.
  for (LONG done = tile.cy; done < size.cy; done *= 2) {
    blit(dc, rectAt({0, done}, {size.cx, done}), dc, {});
  }
}

}  // namespace

std::optional<GcTransform> transformOf(Oop gc) {
  if (!hasSlots(gc, GcField::count)) return std::nullopt;
  float scaleX = 1;
  float scaleY = 1;
  // Both scales must be present as floats, otherwise both stay 1.
  if (hasSlots(gc, GcField::scaleY + 1) && isReal<float>(slotAt(gc, GcField::scaleX)) &&
      isReal<float>(slotAt(gc, GcField::scaleY))) {
    scaleX = realValue<float>(slotAt(gc, GcField::scaleX));
    scaleY = realValue<float>(slotAt(gc, GcField::scaleY));
  }
  const auto offset = pairAt(gc, GcField::offsetX);
  const auto divides = [](float scale) { return scale != 0 && !std::isnan(scale); };
  if (!offset || !divides(scaleX) || !divides(scaleY)) return std::nullopt;
  return GcTransform{scaleX, scaleY, {unscaled(offset->x, scaleX), unscaled(offset->y, scaleY)}};
}

SIZE sizeInPoints(HDC dc) {
  // 210 mm gives 210 * 720 / 254 = 595 points. Multiplying first keeps the precision that integer
  // division would lose.
  const auto points = [](LONG millimetres) {
    return millimetres * kPointsInTenInches / kMillimetresInTenInches;
  };
  return {points(GetDeviceCaps(dc, HORZSIZE)), points(GetDeviceCaps(dc, VERTSIZE))};
}

bool applyScale(HDC dc, float scaleX, float scaleY) {
  const SIZE size = sizeInPoints(dc);
  // A surface 595 points wide at scale 2 gets an extent of 297, so a unit covers about two points.
  // Windows ignores the extent in a DC whose mapping mode is MM_TEXT.
  return SetWindowExtEx(dc, unscaled(size.cx, scaleX), unscaled(size.cy, scaleY), nullptr);
}

void flushWindowCachedDC() {
  if (wndCachedDC.dc == nullptr) return;
  SelectObject(wndCachedDC.dc, GetStockObject(WHITE_BRUSH));
  ReleaseDC(wndCachedDC.window, wndCachedDC.dc);
  wndCachedDC = {};
}

// A bitmap held by an installed state is read through that state's DC. Otherwise it occupies
// hdcGlobal until this object ends, so a second one made meanwhile may displace it there.
SourceBitmap::SourceBitmap(HBITMAP bitmap) : dc(GcInfo::dcHolding(bitmap)) {
  if (dc != nullptr || !selection.emplace(hdcGlobal, bitmap)) return;
  palette.emplace(hdcGlobal, systemPalette());
  dc = hdcGlobal;
}

// ---- Installing ----

GcInfo::GcInfo() : outer(innermost) { innermost = this; }

GcInfo::~GcInfo() {
  innermost = outer;
  const bool keepsItsDC = medium.kind == MediumKind::printer || medium.kind == MediumKind::otherDC;
  // A printer's record holds the very DC that openDevice reads, so it must survive. A non-null
  // mediumDC also implies that recordObject was set.
  if (mediumDC != nullptr && !keepsItsDC) bodyOf<HandleRecord>(recordObject)->dc = nullptr;
}

HDC GcInfo::dcHolding(HBITMAP bitmap) {
  for (const GcInfo* info = innermost; info != nullptr; info = info->outer) {
    // Only the state that made the memory DC matches; one that borrowed it has no memoryDC of its
    // own.
    if (info->memoryDC && info->medium.bitmap() == bitmap) return info->memoryDC.get();
  }
  return nullptr;
}

bool GcInfo::bInstallGraphicsState(Oop gc, Use use) {
  const auto gcTransform = transformOf(gc);
  if (!gcTransform) return false;
  const auto gcMedium = mediumOf(slotAt(gc, GcField::medium));
  if (!gcMedium || !isSmallInteger(slotAt(gc, GcField::mode)) || !pairAt(gc, GcField::tilePhaseX)) {
    return false;
  }
  recordObject = hostHandleOf(slotAt(gc, GcField::medium));
  medium = *gcMedium;
  transform = *gcTransform;
  mode = intValue(slotAt(gc, GcField::mode));
  // Checked before any DC is opened, so a refusal leaves the medium untouched.
  if (use == Use::stroke && lineWidth() > 1) return false;

  if (!extractPort()) return false;
  prepareForText(mediumDC);
  if (!applyScale(mediumDC, transform.scaleX, transform.scaleY)) return false;
  if (!bInstallClippingRegion(gc)) return false;
  if (use == Use::surface) return true;
  // Paint goes before pen and font: it settles the colour for the pen, and a tile redirects dc()
  // to the stencil, where both must be selected.
  return installPaint(gc) && installPen(use) &&
         (use != Use::text || installFont(slotAt(gc, GcField::font)));
}

bool GcInfo::extractPort() {
  switch (medium.kind) {
    case MediumKind::mask:
    case MediumKind::pixmap: return openBitmap();
    case MediumKind::window: return openWindow();
    case MediumKind::printer:
    case MediumKind::otherDC: return openDevice();
    default: return false;
  }
}

bool GcInfo::openBitmap() {
  mediumDC = dcHolding(medium.bitmap());
  if (mediumDC != nullptr) return true;
  memoryDC.reset(CreateCompatibleDC(nullptr));
  if (!selectedBitmap.emplace(memoryDC.get(), medium.bitmap())) return false;
  mediumDC = memoryDC.get();
  palette.emplace(mediumDC, systemPalette());
  return true;
}

// An inner state leaves the cache alone, as the outer one may be reading from the DC in it.
bool GcInfo::openWindow() {
  if (wndCachedDC.dc != nullptr && wndCachedDC.window == medium.window()) {
    mediumDC = wndCachedDC.dc;
  } else if (outer != nullptr) {
    mediumDC = uncachedDC.emplace(medium.window());
    palette.emplace(mediumDC, paletteOf(medium.window()));
  } else {
    flushWindowCachedDC();
    wndCachedDC = {medium.window(), GetDC(medium.window())};
    mediumDC = wndCachedDC.dc;
    // Selected without a guard, because the palette has to stay in the cached DC after this state
    // ends.
    if (HPALETTE windowPalette = paletteOf(medium.window())) {
      SelectPalette(mediumDC, windowPalette, FALSE);
      RealizePalette(mediumDC);
    }
  }
  return mediumDC != nullptr;
}

bool GcInfo::openDevice() {
  if (outer == nullptr) flushWindowCachedDC();
  mediumDC = medium.dc;
  if (systemPalette() != nullptr) palette.emplace(mediumDC, paletteOf(medium.window()));
  return mediumDC != nullptr;
}

// The clip rectangle is scaled, but not moved by the GC's offset.
bool GcInfo::bInstallClippingRegion(Oop gc) const {
  const auto clipTo = [this](const RECT& area) {
    IntersectClipRect(mediumDC, area.left, area.top, area.right, area.bottom);
  };
  const bool isPrinter = medium.kind == MediumKind::printer;
  // Drops the clipping of an earlier primitive first, since IntersectClipRect can only shrink what
  // is there.
  SelectClipRgn(mediumDC, isPrinter && isWin32s() ? hPageRgn : nullptr);
  if (window() != nullptr && IsIconic(window())) {
    clipTo(kFarAwayPixel);
    return true;
  }
  if (isNil(slotAt(gc, GcField::clipX))) return true;

  const auto origin = pairAt(gc, GcField::clipX);
  const auto extent = pairAt(gc, GcField::clipWidth);
  if (!origin || !extent) return false;
  if (isPrinter && NoClippingOnWin32s) return true;
  // A negative extent becomes 0, which clips away everything rather than turning the rectangle
  // inside out.
  clipTo(rectAt({unscaled(origin->x, transform.scaleX), unscaled(origin->y, transform.scaleY)},
                {std::max(unscaled(extent->x, transform.scaleX), 0L),
                 std::max(unscaled(extent->y, transform.scaleY), 0L)}));
  return true;
}

bool GcInfo::installPaint(Oop gc) {
  const Oop paint = slotAt(gc, GcField::paint);
  if (isSmallInteger(paint)) {
    color = colorOn(medium.kind, intValue(paint));
  } else if (!installTile(gc)) {
    return false;
  }
  // The high byte of a COLORREF holds flags, so 0x02000000 still counts as black and takes the
  // stock brush. A tile leaves `color` at black, as the stencil needs.
  if ((color & kColorBits) != 0) {
    brush.reset(CreateSolidBrush(color));
    if (!brush) return false;
  }
  SetBrushOrgEx(dc(), 0, 0, nullptr);
  selectedBrush.emplace(dc(), brush ? brush.get() : GetStockObject(BLACK_BRUSH));
  SetTextColor(dc(), color);
  return true;
}

bool GcInfo::installTile(Oop gc) {
  const auto tile = bGetMask(slotAt(gc, GcField::paint));
  const auto phase = pairAt(gc, GcField::tilePhaseX);
  if (!phase || !tile || tile->size.cx == 0 || tile->size.cy == 0) return false;
  RECT box{};
  GetClipBox(mediumDC, &box);
  // An empty clip box still gets a 1 by 1 stencil, so the primitive can draw as usual; finish()
  // then sees empty bounds and copies nothing.
  const SIZE size = {std::max(sizeOf(box).cx, 1L), std::max(sizeOf(box).cy, 1L)};
  // From this line on dc() answers the stencil's DC, while mediumDC remains the target.
  const Tiling& state = tiling.emplace(
      Tiling{*tile, *phase, box, Owned<HBITMAP>(CreateBitmap(size.cx, size.cy, 1, 1, nullptr)),
             OwnedDC(CreateCompatibleDC(nullptr))});
  if (SelectObject(dc(), state.stencil.get()) == nullptr) return false;
  PatBlt(dc(), 0, 0, size.cx, size.cy, WHITENESS);
  prepareForText(dc());
  // Lets the primitive keep the medium's coordinates: with box.left at 40, x = 45 lands in column
  // 5 of the stencil. The whitening above comes first because it counts from the bitmap's corner.
  SetViewportOrgEx(dc(), -box.left, -box.top, nullptr);
  return true;
}

bool GcInfo::installPen(Use use) {
  if (use == Use::shape) {
    selectedPen.emplace(dc(), GetStockObject(NULL_PEN));
  } else if (use == Use::stroke && color == kBlack && hasPlainPen()) {
    selectedPen.emplace(dc(), GetStockObject(BLACK_PEN));
  } else if (use == Use::stroke) {
    pen.reset(CreatePen(PS_SOLID, lineWidth(), color));
    if (!pen) return false;
    selectedPen.emplace(dc(), pen.get());
  }
  return true;
}

bool GcInfo::installFont(Oop font) {
  if (isNil(font)) return true;
  if (!isBytes(font) || byteSizeOf(font) < sizeof(HFONT)) return false;
  // After a snapshot the handle may be that of a bitmap, which must not replace the medium's.
  HFONT handle = *bodyOf<HFONT>(font);
  if (GetObjectType(handle) != OBJ_BITMAP) selectedFont.emplace(dc(), handle);
  return true;
}

// ---- Finishing ----

void GcInfo::narrowTo(RECT shape) {
  if (!tiling) return;
  // Room for the part of a line outside the shape: width 3 gives a margin of 2. Bounds are only
  // ever reduced, so repeated calls are harmless to the clip box.
  const LONG margin = lineWidth() / 2 + 1;
  InflateRect(&shape, margin, margin);
  IntersectRect(&tiling->bounds, &tiling->bounds, &shape);
}

void GcInfo::limitTo(POINT corner) {
  if (!tiling) return;
  tiling->bounds.right = std::min(tiling->bounds.right, corner.x);
  tiling->bounds.bottom = std::min(tiling->bounds.bottom, corner.y);
}

bool GcInfo::finish() {
  if (!tiling || IsRectEmpty(&tiling->bounds)) return true;
  const RECT& bounds = tiling->bounds;
  const SIZE tile = tiling->tile.size;
  // The place in the tile where the bounds begin. Left 10 with phase 3 and a tile 8 wide gives 5;
  // floorMod keeps it from 0 to 7 even when the sum is negative.
  const POINT start = {floorMod(bounds.left + tiling->phase.x, tile.cx),
                       floorMod(bounds.top + tiling->phase.y, tile.cy)};
  const RECT used = rectAt(start, sizeOf(bounds));
  // Includes the lead-in before `start`, so that the pattern can be laid from a whole tile at its
  // corner.
  const SIZE size = {used.right, used.bottom};

  const ScratchBitmap pattern(mediumDC, size, systemPalette());
  const SourceBitmap source(tiling->tile.bitmap);
  if (!pattern.exists() || !source.exists()) return false;
  blit(pattern, rectAt({}, tile), source, {});
  spreadTile(pattern, tile, size);
  // The stencil is black where the primitive drew. This blackens the pattern everywhere else, the
  // next step blackens the drawn shape on the medium, and the OR joins the two. The steps need
  // 0-bits to read as black and 1-bits as white, which prepareForText set on the medium.
  blit(pattern, used, dc(), originOf(bounds), kRopKeepWhereSourceIsBlack);
  blit(mediumDC, bounds, dc(), originOf(bounds), SRCAND);
  blit(mediumDC, bounds, pattern, start, SRCPAINT);
  return true;
}
