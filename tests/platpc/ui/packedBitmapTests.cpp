/*
 * Checks that a bitmap file is parsed only if its headers agree with the bytes that are there. A
 * small sound file is built in memory, with its headers, colours, gap and pixels laid out as on
 * disk. One test parses it as it is, and the other spoils one statement at a time in a fresh copy
 * and expects no result.
 */
#include <gtest/gtest.h>

#include "platpc/ui/packedBitmap.h"

namespace {

// Four by two pixels in two colours, with a gap before the pixels.
struct BitmapFile {
  // The sizes are 40 + 8 + 12 + 8, so the file claims 82 bytes with its pixels at 74.
  BITMAPFILEHEADER file = {0x4D42, 14 + sizeof(Rest), 0, 0, 14 + offsetof(Rest, pixels)};
  struct Rest {
    BITMAPINFOHEADER info = {40, 4, 2, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
    RGBQUAD colors[2] = {};
    Byte gap[12] = {};
    Byte pixels[8] = {};
  } rest;

  std::optional<PackedBitmap> parse() const {
    return parseBitmapFile(file, {reinterpret_cast<const Byte*>(&rest), sizeof rest});
  }
};

TEST(PackedBitmap, FindsThePixelsBehindAGap) {
  const BitmapFile bitmap;
  const auto parsed = bitmap.parse();
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->pixels, bitmap.rest.pixels);
  EXPECT_EQ(parsed->colors.size(), 2U);
}

TEST(PackedBitmap, BelievesNoSizeCountOrOffset) {
  // Some values are chosen to wrap in 32 bits: 0x40000001 colours of 4 bytes would seem to need
  // only 4, and INT32_MIN has no positive counterpart. A width of 5 pads each row to 8 bytes, so
  // two rows need 16 where 8 remain.
  void (*const damages[])(BitmapFile&) = {
      [](BitmapFile& b) { b.file.bfType = 0; },
      [](BitmapFile& b) { b.file.bfSize += 1; },
      [](BitmapFile& b) { b.file.bfSize = b.file.bfOffBits = 20; },
      [](BitmapFile& b) { b.file.bfOffBits = 3; },
      [](BitmapFile& b) { b.file.bfOffBits = 14 + 44; },
      [](BitmapFile& b) { b.file.bfOffBits += 1; },
      [](BitmapFile& b) { b.rest.info.biSize = 12; },
      [](BitmapFile& b) { b.rest.info.biWidth = 5; },
      [](BitmapFile& b) { b.rest.info.biWidth = 0x20000000; },
      [](BitmapFile& b) { b.rest.info.biHeight = -3; },
      [](BitmapFile& b) { b.rest.info.biHeight = INT32_MIN; },
      [](BitmapFile& b) { b.rest.info.biBitCount = 7; },
      [](BitmapFile& b) { b.rest.info.biClrUsed = 0; },
      [](BitmapFile& b) { b.rest.info.biClrUsed = 0x40000001; },
      [](BitmapFile& b) {
        b.rest.info.biCompression = BI_RLE8;
        // Compressed pixels have no size that follows from the width and height, so the stated one
        // counts: 9 is one more than there is.
        b.rest.info.biSizeImage = 9;
      },
  };
  for (const auto& damage : damages) {
    BitmapFile bitmap;
    damage(bitmap);
    EXPECT_FALSE(bitmap.parse()) << "damage " << &damage - damages;
  }
}

}  // namespace
