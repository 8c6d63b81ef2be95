#include "platpc/gfx/palette.h"

#include <cstdio>

#include "mman/boxing.h"
#include "platpc/gfx/graphicsState.h"
#include "platpc/gfx/media.h"
#include "platpc/os/platform.h"
#include "tran/primitiveTable.h"

namespace {

// Windows keeps so many entries at each end of a full palette.
constexpr Word kStaticColors = 10;

struct ColorLevels {
  std::array<Byte, 14> greys;
  std::array<Byte, 6> redsAndGreens;
  std::array<Byte, 5> blues;
  COLORREF unused;
};

constexpr bool isExtreme(Byte level) { return level == 0 || level == UCHAR_MAX; }

// The greys, then a colour cube without its corners, which are among the system's colours.
constexpr ColorTable colorTable(const ColorLevels& levels) {
  ColorTable table{};
  table.fill(levels.unused);
  Word next = kStaticColors;
  for (const Byte grey : levels.greys) table[next++] = RGB(grey, grey, grey);
  for (const Byte green : levels.redsAndGreens) {
    for (const Byte red : levels.redsAndGreens) {
      for (const Byte blue : levels.blues) {
        if (isExtreme(red) && isExtreme(green) && isExtreme(blue)) continue;
        table[next++] = RGB(red, green, blue);
      }
    }
  }
  return table;
}

constexpr ColorTable uncorrected8Bit = colorTable({
    .greys = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE},
    .redsAndGreens = {0x00, 0x33, 0x66, 0x99, 0xCC, 0xFF},
    .blues = {0x00, 0x40, 0x80, 0xBF, 0xFF},
    .unused = kWhite,
});

constexpr ColorTable corrected8Bit = colorTable({
    .greys = {0x4A, 0x66, 0x7B, 0x8C, 0x9B, 0xA8, 0xB4, 0xC0, 0xCA, 0xD4, 0xDD, 0xE6, 0xEF, 0xF7},
    .redsAndGreens = {0x00, 0x7B, 0xA8, 0xCA, 0xE6, 0xFF},
    .blues = {0x00, 0x88, 0xBA, 0xE0, 0xFF},
    .unused = kBlack,
});

bool gammaCorrection = false;

PALETTEENTRY entryOf(COLORREF color) {
  return {GetRValue(color), GetGValue(color), GetBValue(color), 0};
}

// A palette of explicit entries names the device's own entries by index.
void readDeviceColors(HDC dc, LogicalPalette& palette) {
  for (WORD index = 0; index != palette.count; ++index) {
    palette.entries[index] = {LOBYTE(index), HIBYTE(index), 0, PC_EXPLICIT};
  }
  const Owned<HPALETTE> explicitPalette = palette.create();
  const RealizedPalette realized(dc, explicitPalette.get());
  for (WORD index = 0; index != palette.count; ++index) {
    palette.entries[index] = entryOf(GetNearestColor(dc, PALETTEINDEX(index)));
  }
}

void complainOfDepth() { std::printf("Invalid color depth for display\n"); }

// ---- The colour map: {kind, data} ----

enum class ColorMapKind { indexed, direct };

Oop colorMap(ColorMapKind kind, Oop data) {
  return newArrayOf({smallInteger(static_cast<int>(kind)), data});
}

// A shift and a mask for each byte of a 24-bit pixel, of which the top bits are significant.
Oop directColorMap(LONG significantBits) {
  const LONG shift = CHAR_BIT - significantBits;
  const LONG mask = (1 << significantBits) - 1;
  return colorMap(ColorMapKind::direct, newIntegerArray({shift, mask, shift + CHAR_BIT, mask,
                                                         shift + 2 * CHAR_BIT, mask}));
}

Oop indexedColorMap(const PaletteInfo& info) {
  constexpr Byte kUnusedEntry = 0xFF;
  const auto intensity = [](Byte level) {
    return realObject(static_cast<float>(level * (1.0 / UCHAR_MAX)));
  };
  const Oop colors = collectArray(1U << info.bitsPerPixel, [&](Word index) {
    const PALETTEENTRY entry = info.logPalette.entries[index];
    if (entry.peFlags == kUnusedEntry) return nilOop();
    return newArrayOf({intensity(entry.peRed), intensity(entry.peGreen), intensity(entry.peBlue)});
  });
  return colorMap(ColorMapKind::indexed, colors);
}

Oop primDeviceColormap(Oop receiver) {
  if (!hasHostHandle(receiver)) return fail(Failure::general, 0);
  return answerOrFail(CreateColorMapOop(gblpaletteSystem), 0);
}

}  // namespace

PaletteInfo BuildPalette(HDC dc, const ColorTable* table) {
  PaletteInfo info;
  info.bitsPerPixel = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  if (info.bitsPerPixel > kMaxPaletteDepth) return info;

  const bool isPaletteDevice = (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0;
  const Word colours = GetDeviceCaps(dc, isPaletteDevice ? SIZEPALETTE : NUMCOLORS);
  LogicalPalette& palette = info.logPalette;
  palette.count = std::min(colours, kPaletteSize);
  if (palette.count <= 2) {
    palette.entries = {entryOf(kBlack), entryOf(kWhite)};
  } else {
    readDeviceColors(dc, palette);
  }
  if (table != nullptr && palette.count == kPaletteSize) {
    std::transform(table->begin() + kStaticColors, table->end() - kStaticColors,
                   &palette.entries[kStaticColors], entryOf);
  }
  info.palette = palette.create();
  return info;
}

Oop CreateColorMapOop(const PaletteInfo& info) {
  switch (info.bitsPerPixel) {
    case 1:
    case 2:
    case 4:
    case 8: return indexedColorMap(info);
    case 15:
    case 16: return directColorMap(5);
    case 24:
    case 32: return directColorMap(8);
    default: complainOfDepth(); return Oop::none;
  }
}

void readColorProfile() {
  colorsUpdated = ColorUpdate{profileInt("UpdateColors", static_cast<int>(ColorUpdate::remap))};
  gammaCorrection = profileInt("GammaCorrection", 0) != 0;
}

void InitPalette() {
  flushWindowCachedDC();  // it may hold the palette of an earlier opening
  gblpaletteSystem = BuildPalette(WindowDC(), gammaCorrection ? &corrected8Bit : &uncorrected8Bit);
}

void TermPalette() { gblpaletteSystem = {}; }

void InitScreen() {
  const auto setDepths = [](int significant, int readBack, bool indexed) {
    colorDepth = significant;
    gbliBitsPerPixel = readBack;
    usePalette = indexed;
  };
  const int depth = gblpaletteSystem.bitsPerPixel;
  switch (depth) {
    case 2: setDepths(2, 4, true); break;
    case 4:
    case 8: setDepths(depth, depth, true); break;
    case 15:
    case 16: setDepths(15, 24, false); break;
    case 24:
    case 32: setDepths(24, 24, false); break;
    default: setDepths(depth, depth, true); complainOfDepth();
  }
}

void initNTColorPrims() { addCPrimitives({{996, primDeviceColormap}}); }
