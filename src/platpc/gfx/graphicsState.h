// A graphics context (GC) is an object of the image that names a medium and says how to draw on it.
// For the length of one primitive it is installed: the medium gets a DC with the GC's clipping,
// paint, pen and font. Nothing stays installed between primitives, except that one window's DC is
// kept until the next input synchronisation.
//
// Windows has no brush for a tile of any size. So with a tile as its paint a primitive draws, in
// black, on a white stencil, and the tile is put through the stencil when the state is taken down.
#pragma once

#include <optional>

#include "platpc/gfx/media.h"

struct GcField {
  enum : Word {
    medium,
    clipX,  // nil: no clipping
    clipY,
    clipWidth,
    clipHeight,
    mode,
    font = 8,
    paint,  // a colour value or a pixmap
    offsetX,
    offsetY,
    tilePhaseX,
    tilePhaseY,
    count,
    scaleX = count,  // these two are optional
    scaleY,
  };
};

// Where a GC puts the origin, and how big it makes a unit.
struct GcTransform {
  float scaleX;
  float scaleY;
  POINT offset;  // in the DC's units
};

// Nothing for an object that is no GC, or whose scale is 0.
std::optional<GcTransform> transformOf(Oop gc);

// Makes a unit of a printer's DC so many points. Other DCs keep counting in pixels.
bool applyScale(HDC dc, float scaleX, float scaleY);

constexpr LONG kPointsInTenInches = 720;
constexpr LONG kMillimetresInTenInches = 254;

// The size of a device's drawing surface in points.
SIZE sizeInPoints(HDC dc);

// The parts of a GC that a primitive needs.
enum class Use {
  surface,  // no more than the medium, its offset and its clipping
  fill,     // the paint as a brush
  shape,    // the same with no pen, so that Windows draws no outline
  stroke,   // the paint as a pen; wide lines are refused, as the image makes those from polygons
  text,     // the paint and the font
};

// An installed GC. A copy nests two of them, which end in reverse order.
class GcInfo {
 public:
  GcInfo();
  GcInfo(const GcInfo&) = delete;
  ~GcInfo();

  // After a failure the state is only good for destruction.
  bool bInstallGraphicsState(Oop gc, Use use);

  // Makes what was drawn final.
  bool finish();

  // What to draw on.
  HDC dc() const { return tiling ? tiling->stencilDC.get() : mediumDC; }

  HWND window() const { return medium.kind == MediumKind::window ? medium.window() : nullptr; }
  POINT offset() const { return transform.offset; }
  bool hasPlainPen() const { return mode == 1; }
  bool isTiling() const { return tiling.has_value(); }

  // Says where the drawing lies, which spares a tile the rest of the clip box.
  void narrowTo(RECT shape);
  void limitTo(POINT corner);

  // The DC of an installed state that has this bitmap selected, or null.
  static HDC dcHolding(HBITMAP bitmap);

 private:
  struct Tiling {
    Pixmap tile;
    POINT phase;
    RECT bounds;
    Owned<HBITMAP> stencil;
    OwnedDC stencilDC;
  };

  LONG lineWidth() const { return LOWORD(mode); }

  bool extractPort();
  bool openBitmap();
  bool openWindow();
  bool openDevice();
  bool bInstallClippingRegion(Oop gc) const;
  bool installPaint(Oop gc);
  bool installTile(Oop gc);
  bool installPen(Use use);
  bool installFont(Oop font);

  GcInfo* outer;
  Oop recordObject = Oop::none;
  HandleRecord medium{};
  GcTransform transform{};
  std::int32_t mode = 0;
  COLORREF color = kBlack;
  HDC mediumDC = nullptr;

  // In the order that lets each be undone before what it depends on.
  OwnedDC memoryDC;
  std::optional<WindowDC> uncachedDC;
  std::optional<Selected> selectedBitmap;
  std::optional<RealizedPalette> palette;
  std::optional<Tiling> tiling;
  Owned<HBRUSH> brush;
  Owned<HPEN> pen;
  std::optional<Selected> selectedBrush;
  std::optional<Selected> selectedPen;
  std::optional<Selected> selectedFont;
};

// Installs the GC and calls draw(GcInfo&), which answers whether its arguments were good.
template <typename Draw>
bool drawWith(Oop gc, Use use, Draw draw) {
  GcInfo info;
  return info.bInstallGraphicsState(gc, use) && draw(info) && info.finish();
}

// A memory DC like the screen, for whoever needs to read a bitmap for a moment.
inline HDC hdcGlobal = nullptr;

// A bitmap in a DC to copy from. A bitmap can be in one DC only, so this is hdcGlobal unless the
// bitmap is being drawn on.
class SourceBitmap {
 public:
  explicit SourceBitmap(HBITMAP bitmap);

  bool exists() const { return dc != nullptr; }
  operator HDC() const { return dc; }

 private:
  HDC dc;
  std::optional<Selected> selection;
  std::optional<RealizedPalette> palette;
};

void flushWindowCachedDC();

// Win32s printer drivers clip reliably only against a region that covers the page, and some not at
// all.
inline HRGN hPageRgn = nullptr;
inline bool NoClippingOnWin32s = false;
