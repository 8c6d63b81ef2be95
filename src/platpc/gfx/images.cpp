#include "platpc/gfx/images.h"

#include <numeric>

#include "mman/boxing.h"
#include "platpc/gfx/graphicsState.h"
#include "platpc/gfx/palette.h"
#include "platpc/os/platform.h"
#include "tran/primitiveTable.h"

namespace {

struct ImageField {
  enum : Word { bits, width, height, bitsPerPixel, depth, count };
};

constexpr int kMaxBitsPerPixel = 255;

// Some display drivers get the length of a row wrong unless they are given one row at a time.
bool fixupDIBStrideBug = false;

template <typename Color>
Owned<HBITMAP> bitmapFromDib(const Image& image, DibInfo<Color>& dib) {
  const UINT usage = std::is_same_v<Color, WORD> ? DIB_PAL_COLORS : DIB_RGB_COLORS;
  const SIZE size = image.size;
  Owned<HBITMAP> bitmap(CreateCompatibleBitmap(WindowDC(), dib.header.biWidth, size.cy));
  if (!bitmap || image.pixels.empty()) return bitmap;
  const OwnedDC dc(CreateCompatibleDC(nullptr));
  const RealizedPalette palette(dc.get(), systemPalette());

  if (!fixupDIBStrideBug) {
    const int rowsSet = withRowsReversed(image, [&] {
      return SetDIBits(dc.get(), bitmap.get(), 0, size.cy, image.pixels.data(), dib, usage);
    });
    return rowsSet != 0 ? std::move(bitmap) : nullptr;
  }
  const Selected selection(dc.get(), bitmap.get());
  dib.header.biHeight = 1;
  dib.header.biSizeImage = image.rowBytes();
  for (LONG y = 0; y != size.cy; ++y) {
    StretchDIBits(dc.get(), 0, y, size.cx, 1, 0, 0, size.cx, 1, &image.pixels[y * image.rowBytes()],
                  dib, usage, SRCCOPY);
  }
  return bitmap;
}

Owned<HBITMAP> monochromeBitmap(const Image& image) {
  const SIZE padded = image.paddedSize();
  Owned<HBITMAP> bitmap(CreateBitmap(padded.cx, padded.cy, 1, 1, image.pixels.data()));
  if (bitmap || !isWin32s()) return bitmap;
  DibInfo<RGBQUAD> dib(padded, 1);  // Win32s passes no more than 64 KB of plain bits
  dib.colors[1] = {UCHAR_MAX, UCHAR_MAX, UCHAR_MAX, 0};
  return bitmapFromDib(image, dib);
}

// A monochrome image takes the two colours; any other ignores them.
bool displayImage(Oop gc, Oop imageObject, Oop point, COLORREF zeros, COLORREF ones) {
  const auto image = imageOf(imageObject);
  const auto origin = pointOf(point);
  if (!image || !origin) return false;
  const Owned<HBITMAP> bitmap = hbmCreateImage(*image);
  if (!bitmap) return false;
  return drawWith(gc, Use::surface, [&, corner = *origin, size = image->size](GcInfo& info) {
    RECT area = rectAt(corner + info.offset(), size);
    if (info.window() != nullptr) {
      const SIZE client = clientSize(info.window());
      area.right = std::min(area.right, client.cx);
      area.bottom = std::min(area.bottom, client.cy);
    }
    if (IsRectEmpty(&area)) return true;
    const SourceBitmap source(bitmap.get());
    setMonochromeColors(info.dc(), zeros, ones);
    return source.exists() && blit(info.dc(), area, source, {});
  });
}

Oop primDisplayImage(Oop gc, Oop image, Oop point) {
  return answerIf(displayImage(gc, image, point, kBlack, kWhite), gc, 2);
}

std::optional<COLORREF> monochromeColorOf(Oop color) {
  const auto value = colorValueOf(color);
  if (!value) return std::nullopt;
  if (!usePalette) return colorRefOf(*value, false);
  if (*value < 0 || *value >= gblpaletteSystem.logPalette.count) return std::nullopt;
  return PALETTEINDEX(*value);
}

Oop primDisplayMonoImage(Oop gc, Oop image, Oop colorForOnes, Oop colorForZeros, Oop point) {
  const auto ones = monochromeColorOf(colorForOnes);
  const auto zeros = monochromeColorOf(colorForZeros);
  return answerIf(ones && zeros && displayImage(gc, image, point, *zeros, *ones), gc, 4);
}

}  // namespace

std::optional<Image> imageOf(Oop object) {
  if (!hasSlots(object, ImageField::count)) return std::nullopt;
  const auto fields = slotsOf(object);
  const auto size = extentOf(fields[ImageField::width], fields[ImageField::height]);
  if (!isBytes(fields[ImageField::bits]) || !size || !fits16Bits(*size) ||
      !isSmallIntegerIn(fields[ImageField::bitsPerPixel], 1, kMaxBitsPerPixel) ||
      !isSmallIntegerIn(fields[ImageField::depth], 1, kMaxBitsPerPixel)) {
    return std::nullopt;
  }
  Image image = {bytesOf(fields[ImageField::bits]), *size,
                 intValue(fields[ImageField::bitsPerPixel]), intValue(fields[ImageField::depth])};
  const std::uint64_t needed = std::uint64_t{image.rowBytes()} * size->cy;
  if (needed > image.pixels.size()) return std::nullopt;
  image.pixels = image.pixels.first(needed);
  return image;
}

Owned<HBITMAP> hbmCreateImage(const Image& image) {
  if (image.isMonochrome()) return monochromeBitmap(image);
  const bool canBeShown = image.depth == 4 || image.depth == 8 || image.depth == 24;
  if (!canBeShown || image.depth != image.bitsPerPixel) return nullptr;
  DibInfo<WORD> dib(image.paddedSize(), image.depth);
  std::iota(dib.colors.begin(), dib.colors.begin() + kPaletteSize, 0);
  return bitmapFromDib(image, dib);
}

std::optional<std::int32_t> colorValueOf(Oop color) {
  if (const auto large = oopLPIntVal(color)) return static_cast<std::int32_t>(*large);
  return signedValue(color);
}

void initNTImagePrims() {
  fixupDIBStrideBug = profileInt("ImageSingleScans", 0) != 0;
  addCPrimitives({{993, primDisplayImage}, {998, primDisplayMonoImage}});
}
