#include "platpc/ui/packedBitmap.h"

#include <algorithm>

#include "platpc/gfx/palette.h"

namespace {

constexpr WORD kBitmapSignature = 0x4D42;  // "BM"
constexpr Word kBitFieldMasks = 3;

bool hasKnownFormat(const BITMAPINFOHEADER& header) {
  const WORD depth = header.biBitCount;
  switch (header.biCompression) {
    case BI_RGB:
      return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
    case BI_RLE4: return depth == 4 && header.biHeight > 0;
    case BI_RLE8: return depth == 8 && header.biHeight > 0;
    case BI_BITFIELDS: return depth == 16 || depth == 32;
    default: return false;
  }
}

// A negative height means that the top row comes first.
bool isSound(const BITMAPINFOHEADER& header) {
  return header.biSize == sizeof header && header.biPlanes == 1 && hasKnownFormat(header) &&
         header.biWidth > 0 && header.biHeight != 0 &&
         fits16Bits(POINT{header.biWidth, header.biHeight}) && header.biClrUsed <= kPaletteSize;
}

Word colorCount(const BITMAPINFOHEADER& header) {
  if (header.biClrUsed != 0 || header.biBitCount > kMaxPaletteDepth) return header.biClrUsed;
  return 1U << header.biBitCount;
}

std::uint64_t pixelBytes(const BITMAPINFOHEADER& header) {
  if (header.biCompression == BI_RLE4 || header.biCompression == BI_RLE8) return header.biSizeImage;
  return std::uint64_t{dibRowBytes(header.biWidth, header.biBitCount)} * std::abs(header.biHeight);
}

std::optional<PackedBitmap> parse(std::span<const Byte> bytes, std::optional<Word> pixelOffset) {
  if (bytes.size() < sizeof(BITMAPINFOHEADER)) return std::nullopt;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(bytes.data());
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (!isSound(header)) return std::nullopt;

  const Word masks = header.biCompression == BI_BITFIELDS ? kBitFieldMasks : 0;
  const Word tableStart = sizeof header + masks * sizeof(DWORD);
  const Word tableEnd = tableStart + colorCount(header) * sizeof(RGBQUAD);
  const Word pixelStart = pixelOffset.value_or(tableEnd);
  const std::uint64_t needed = pixelBytes(header);
  if (pixelStart < tableEnd || needed == 0 || pixelStart + needed > bytes.size()) {
    return std::nullopt;
  }
  const auto* colors = reinterpret_cast<const RGBQUAD*>(&bytes[tableStart]);
  return PackedBitmap{info, {colors, colorCount(header)}, &bytes[pixelStart]};
}

}  // namespace

std::optional<PackedBitmap> parseBitmapResource(std::span<const Byte> bytes) {
  return parse(bytes, std::nullopt);
}

std::optional<PackedBitmap> parseBitmapFile(const BITMAPFILEHEADER& header,
                                            std::span<const Byte> rest) {
  if (header.bfType != kBitmapSignature || header.bfOffBits < sizeof header ||
      header.bfSize < header.bfOffBits || header.bfSize - sizeof header > rest.size()) {
    return std::nullopt;
  }
  return parse(rest.first(header.bfSize - sizeof header), header.bfOffBits - sizeof header);
}

// Null for a bitmap without a colour table, which then shows in the DC's default palette.
Owned<HPALETTE> MakeDIBPalette(const PackedBitmap& bitmap) {
  if (bitmap.colors.empty()) return nullptr;
  LogicalPalette palette;
  palette.count = bitmap.colors.size();
  std::ranges::transform(bitmap.colors, palette.entries.begin(), [](RGBQUAD color) {
    return PALETTEENTRY{color.rgbRed, color.rgbGreen, color.rgbBlue, 0};
  });
  return palette.create();
}
