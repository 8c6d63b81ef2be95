// Colour on displays of every depth. At 8 bits or fewer the engine has one logical palette, which
// every DC that it draws on selects, and the image names colours by their index in it. On any
// display a negative colour value is a negated COLORREF.
#pragma once

#include <array>

#include "base/oop.h"
#include "platpc/gfx/gdi.h"

constexpr int kMaxPaletteDepth = 8;
constexpr Word kPaletteSize = 256;

// A LOGPALETTE with room for every entry.
struct LogicalPalette {
  WORD version = 0x300;
  WORD count = 0;
  std::array<PALETTEENTRY, kPaletteSize> entries{};

  Owned<HPALETTE> create() const {
    return Owned<HPALETTE>(CreatePalette(reinterpret_cast<const LOGPALETTE*>(this)));
  }
};

static_assert(offsetof(LogicalPalette, entries) == offsetof(LOGPALETTE, palPalEntry));

struct PaletteInfo {
  Owned<HPALETTE> palette;  // null above 8 bits
  LogicalPalette logPalette;
  int bitsPerPixel = 0;
};

// Empty until the display is opened.
inline PaletteInfo gblpaletteSystem;

inline HPALETTE systemPalette() { return gblpaletteSystem.palette.get(); }

inline int colorDepth = 0;        // the significant bits of a pixel on the screen
inline int gbliBitsPerPixel = 0;  // of the pixels that the image reads back
inline bool usePalette = false;

// What a window does when another program changes the screen's palette.
enum class ColorUpdate { remap = 1, repaint = 2 };

inline ColorUpdate colorsUpdated = ColorUpdate::remap;

inline COLORREF colorRefOf(std::int32_t value, bool isIndex) {
  if (value < 0) return -static_cast<COLORREF>(value);
  return isIndex ? PALETTEINDEX(value) : value;
}

using ColorTable = std::array<COLORREF, kPaletteSize>;

// A palette of the colours that the device shows now. Given a table, a device with 256 colours
// keeps only the system's twenty.
PaletteInfo BuildPalette(HDC dc, const ColorTable* table);

// How the image is to read pixels of this depth. Oop::none for a strange depth, or without room.
Oop CreateColorMapOop(const PaletteInfo& info);

void readColorProfile();
void InitPalette();
void InitScreen();
void TermPalette();
void initNTColorPrims();
