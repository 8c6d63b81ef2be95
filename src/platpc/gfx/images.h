// Image objects: raw pixels on the object heap, top row first, each row padded to 32 bits. Pixels
// of 4 and 8 bits index the engine's palette; those of 24 bits are blue, green and red. Windows
// wants the bottom row first, so the rows are reversed in place for the length of one call.
#pragma once

#include <optional>

#include "base/oop.h"
#include "platpc/gfx/gdi.h"

// Good until the next allocation.
struct Image {
  std::span<Byte> pixels;  // exactly its rows
  SIZE size;
  int bitsPerPixel;
  int depth;

  bool isMonochrome() const { return bitsPerPixel == 1 && depth == 1; }
  Word rowBytes() const { return dibRowBytes(size.cx, depth); }

  // With the padding counted as pixels.
  SIZE paddedSize() const { return {static_cast<LONG>(rowBytes() * CHAR_BIT / depth), size.cy}; }
};

// Takes any oop.
std::optional<Image> imageOf(Oop object);

// Answers use(), which finds the image's bottom row first.
template <typename Use>
auto withRowsReversed(const Image& image, Use use) {
  reverseRows(image.pixels, image.rowBytes());
  const auto result = use();
  reverseRows(image.pixels, image.rowBytes());
  return result;
}

// A bitmap for the screen, at least as wide as the image; null for a depth that cannot be shown.
Owned<HBITMAP> hbmCreateImage(const Image& image);

// A SmallInteger or a LargeInteger of 32 bits.
std::optional<std::int32_t> colorValueOf(Oop color);

void initNTImagePrims();
