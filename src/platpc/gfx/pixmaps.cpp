#include "platpc/gfx/pixmaps.h"

#include "platpc/gfx/graphicsState.h"
#include "platpc/gfx/palette.h"
#include "platpc/ui/windowRecord.h"
#include "tran/primitiveTable.h"

namespace {

// ---- Making and destroying ----

// Windows answers one shared bitmap for every empty size, and the registry needs a handle apiece.
HBITMAP createBitmap(SIZE wanted, MediumKind kind) {
  const bool isEmpty = wanted.cx == 0 || wanted.cy == 0;
  const SIZE size = isEmpty ? SIZE{1, 1} : wanted;
  if (kind == MediumKind::pixmap) return CreateCompatibleBitmap(WindowDC(), size.cx, size.cy);
  HBITMAP mask = CreateBitmap(size.cx, size.cy, 1, 1, nullptr);
  const Selected selection(hdcGlobal, mask);
  if (selection) PatBlt(hdcGlobal, 0, 0, size.cx, size.cy, WHITENESS);
  return mask;
}

Oop newMedium(Oop screen, Oop extent, MediumKind kind) {
  if (!hasHostHandle(screen)) return fail(Failure::badReceiver, 1);
  const auto size = extentOf(extent);
  if (!size || size->cx < 0 || size->cy < 0) return fail(Failure::badArgument, 1);
  HBITMAP bitmap = createBitmap(*size, kind);
  if (bitmap == nullptr) return fail(Failure::hostObjectNotCreated, 1);
  const Oop record = adoptBitmap(Owned<HBITMAP>(bitmap), kind);
  return answerAllocated(record, 1);
}

Oop primNewPixmap(Oop screen, Oop extent) { return newMedium(screen, extent, MediumKind::pixmap); }
Oop primNewMask(Oop screen, Oop extent) { return newMedium(screen, extent, MediumKind::mask); }

Oop primDestroyPixmap(Oop receiver) {
  const auto record = handleRecordOf(receiver);
  if (!record || !isLive(record->key, record->handle, HandleKind::bitmap)) {
    return fail(Failure::general, 0);
  }
  unRegisterHandle(record->handle, HandleKind::bitmap);
  DeleteObject(record->handle);
  return receiver;
}

// ---- Reading back ----

constexpr int kTrueColorBits = 24;
constexpr int kNibbleBits = 4;
constexpr Byte kNibbleMask = 0xF;

struct ReadRequest {
  RECT area;
  std::span<Byte> room;

  bool liesWithin(SIZE surface) const {
    return area.left >= 0 && area.top >= 0 && area.right <= surface.cx && area.bottom <= surface.cy;
  }
};

std::optional<ReadRequest> readRequestOf(Oop x, Oop y, Oop width, Oop height, Oop bytes,
                                         Oop startIndex) {
  const auto origin = pointOf(x, y);
  const auto size = extentOf(width, height);
  if (!origin || !size || !fits16Bits(*origin) || !fits16Bits(*size) || !isBytes(bytes) ||
      !isSmallIntegerIn(startIndex, 1, byteSizeOf(bytes) + 1)) {
    return std::nullopt;
  }
  return ReadRequest{rectAt(*origin, *size), bytesOf(bytes).subspan(intValue(startIndex) - 1)};
}

// Windows answers indices into a colour table of its own choice, which in turn indexes the palette.
void mapToPaletteIndices(std::span<Byte> pixels, int bitsPerPixel, std::span<const WORD> table) {
  for (Byte& pixel : pixels) {
    if (bitsPerPixel == kNibbleBits) {
      pixel =
          table[pixel >> kNibbleBits] << kNibbleBits | (table[pixel & kNibbleMask] & kNibbleMask);
    } else {
      pixel = table[pixel];
    }
  }
}

// The bitmap must not be in a DC.
bool getDrawableContentsInto(HBITMAP bitmap, HPALETTE palette, std::span<Byte> room) {
  const BITMAP format = formatOf(bitmap);
  const int depth = format.bmPlanes * format.bmBitsPixel;
  const int bitsPerPixel = depth <= kMaxPaletteDepth ? depth : kTrueColorBits;
  const Word rowBytes = dibRowBytes(format.bmWidth, bitsPerPixel);
  const LONG rows = format.bmHeight;
  if (rows == 0 || std::uint64_t{rowBytes} * rows > room.size()) return false;

  const auto pixels = room.first(rowBytes * rows);
  const RealizedPalette realized(hdcGlobal, palette);
  DibInfo<WORD> dib({format.bmWidth, rows}, bitsPerPixel);
  if (GetDIBits(hdcGlobal, bitmap, 0, rows, pixels.data(), dib, DIB_PAL_COLORS) != rows) {
    return false;
  }
  reverseRows(pixels, rowBytes);
  if (bitsPerPixel == kNibbleBits || bitsPerPixel == CHAR_BIT) {
    mapToPaletteIndices(pixels, bitsPerPixel, dib.colors);
  }
  return true;
}

bool readArea(HDC source, const ReadRequest& request, HPALETTE palette) {
  if (IsRectEmpty(&request.area)) return true;
  const Owned<HBITMAP> copy = copyOfArea(source, request.area, palette);
  return copy && getDrawableContentsInto(copy.get(), palette, request.room);
}

Oop readBitmap(const HandleRecord& medium, const ReadRequest& request) {
  HBITMAP bitmap = medium.bitmap();
  const BITMAP format = formatOf(bitmap);
  const SIZE size = {format.bmWidth, format.bmHeight};
  if (format.bmHeight == 0 || !request.liesWithin(size)) return Oop::none;
  const RECT whole = rectAt({}, size);
  const bool wasRead = EqualRect(&request.area, &whole)
                           ? getDrawableContentsInto(bitmap, systemPalette(), request.room)
                           : readArea(SourceBitmap(bitmap), request, systemPalette());
  return wasRead ? newArrayOf({newRectangleList({}), nilOop()}) : Oop::none;
}

Oop readWindow(const HandleRecord& medium, const ReadRequest& request) {
  HWND window = medium.window();
  if (!IsWindow(window) || !request.liesWithin(clientSize(window)) ||
      !readArea(WindowDC(window), request, systemPalette())) {
    return Oop::none;
  }
  return newArrayOf({newRectangleList(obscuredPartOf(window, request.area)), nilOop()});
}

// Other programs' colours are on the screen too, so its pixels come with a colour map of their own.
Oop readScreen(const ReadRequest& request) {
  if (!request.liesWithin(screenSize())) return Oop::none;
  const WindowDC screen;
  const PaletteInfo colors = BuildPalette(screen, nullptr);
  if (!readArea(screen, request, colors.palette.get())) return Oop::none;
  return newArrayOf({newRectangleList({}), CreateColorMapOop(colors)});
}

template <Oop (*read)(const HandleRecord&, const ReadRequest&)>
Oop mediumContentsInto(Oop receiver, Oop x, Oop y, Oop width, Oop height, Oop bytes,
                       Oop startIndex) {
  const auto medium = mediumOf(receiver);
  const auto request = readRequestOf(x, y, width, height, bytes, startIndex);
  if (!medium || !request) return fail(Failure::general, 6);
  return answerOrFail(read(*medium, *request), 6);
}

constexpr auto primPixmapMaskContentsInto = mediumContentsInto<readBitmap>;
constexpr auto primWindowContentsInto = mediumContentsInto<readWindow>;

Oop primScreenContentsInto(Oop receiver, Oop x, Oop y, Oop width, Oop height, Oop bytes,
                           Oop startIndex) {
  const auto request = readRequestOf(x, y, width, height, bytes, startIndex);
  if (!hasHostHandle(receiver) || !request) return fail(Failure::general, 6);
  return answerOrFail(readScreen(*request), 6);
}

// ---- Depths and colours ----

Oop primColorScreenDepthAndBitsPerPixel(Oop /*receiver*/) {
  return answerOrFail(newIntegerArray({gbliBitsPerPixel, gbliBitsPerPixel}), 0);
}

Oop primCoverageScreenDepthAndBitsPerPixel(Oop /*receiver*/) {
  return answerOrFail(newIntegerArray({1, 1}), 0);
}

// One row for each kind of widget, one column for each role of a colour in it. An entry is a system
// colour's index, one of these two, or a colour value as it stands.
constexpr int kNoColor = -1;
constexpr int kColorZero = -2;

using WidgetColors = std::array<int, 13>;

constexpr WidgetColors widgetColors(int text, int face, int secondFace) {
  return {text,
          face,
          COLOR_HIGHLIGHTTEXT,
          COLOR_HIGHLIGHT,
          COLOR_GRAYTEXT,
          secondFace,
          COLOR_GRAYTEXT,
          COLOR_HIGHLIGHT,
          COLOR_WINDOWFRAME,
          COLOR_BTNHIGHLIGHT,
          COLOR_BTNSHADOW,
          kNoColor,
          COLOR_WINDOWFRAME};
}

constexpr WidgetColors greyWidgetColors() {
  constexpr int kLightGrey = -0xC0C0C0;
  WidgetColors colors = widgetColors(kColorZero, kLightGrey, kLightGrey);
  std::ranges::replace(colors, COLOR_BTNHIGHLIGHT, -0xFFFFFF);
  std::ranges::replace(colors, COLOR_BTNSHADOW, -0x808080);
  return colors;
}

constexpr WidgetColors kWindowColors = widgetColors(COLOR_WINDOWTEXT, COLOR_WINDOW, COLOR_WINDOW);
constexpr WidgetColors kButtonColors = widgetColors(COLOR_BTNTEXT, COLOR_BTNFACE, COLOR_BTNFACE);
constexpr WidgetColors kBarColors = widgetColors(COLOR_WINDOWTEXT, COLOR_SCROLLBAR, COLOR_WINDOW);
constexpr WidgetColors kMenuColors = widgetColors(COLOR_MENUTEXT, COLOR_MENU, COLOR_MENU);

constexpr std::array iHostColors = {
    kWindowColors,      kWindowColors, kWindowColors, kWindowColors, kButtonColors, kButtonColors,
    greyWidgetColors(), kButtonColors, kBarColors,    kMenuColors,   kMenuColors,
};

constexpr int kHostColorsVersion = 4;

Oop primHostColors(Oop /*receiver*/, Oop row, Oop column, Oop version) {
  if (!isSmallIntegerIn(row, 0, iHostColors.size() - 1) ||
      !isSmallIntegerIn(column, 0, kWindowColors.size() - 1) || !isSmallInteger(version)) {
    return fail(Failure::badArgument, 3);
  }
  const int entry = iHostColors[intValue(row)][intValue(column)];
  if (intValue(version) != kHostColorsVersion || entry == kNoColor) return nilOop();
  if (entry == kColorZero) return smallInteger(0);
  return smallInteger(entry < 0 ? entry : -static_cast<int>(GetSysColor(entry)));
}

}  // namespace

void initPixmapPrims() {
  addCPrimitives({
      {900, primNewPixmap},
      {901, primNewMask},
      {971, primDestroyPixmap},
      {1100, primPixmapMaskContentsInto},
      {1101, primPixmapMaskContentsInto},
      {1102, primWindowContentsInto},
      {1103, primScreenContentsInto},
      {1104, primColorScreenDepthAndBitsPerPixel},
      {1105, primCoverageScreenDepthAndBitsPerPixel},
      {1120, primHostColors},
  });
}
