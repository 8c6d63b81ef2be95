// A device-independent bitmap in one piece of memory: header, colour table, pixels. Its bytes may
// come from any file, and Windows trusts a header, so one is believed only after every size and
// offset in it has been checked against the bytes that are there.
#pragma once

#include <optional>

#include "base/oop.h"
#include "platpc/gfx/gdi.h"

struct PackedBitmap {
  const BITMAPINFO* info;
  std::span<const RGBQUAD> colors;
  const Byte* pixels;

  SIZE size() const { return {info->bmiHeader.biWidth, std::abs(info->bmiHeader.biHeight)}; }
};

// Both answer a view of the bytes. In a resource the pixels follow the colour table directly.
std::optional<PackedBitmap> parseBitmapResource(std::span<const Byte> bytes);

// `rest` is what follows the file's header, and must be aligned for a BITMAPINFO.
std::optional<PackedBitmap> parseBitmapFile(const BITMAPFILEHEADER& header,
                                            std::span<const Byte> rest);

Owned<HPALETTE> MakeDIBPalette(const PackedBitmap& bitmap);
