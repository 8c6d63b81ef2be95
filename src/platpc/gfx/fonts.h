// Fonts of the screen and of printers. The image names one by a key:
//
//   face~height~weight~italic~underline~strikeout~charset~type[~width~escapement~orientation]
//
// A listing gives a scalable font the height 0. An opened font lives until the image unloads it.
#pragma once

#include <string_view>

#include "base/oop.h"
#include "platpc/gfx/gdi.h"

enum class FontDevice { screen, printer };

// {font handle, ascent, descent, the widths of the 256 codes}, or Oop::none.
Oop openFontWithWidths(FontDevice device, HDC dc, Oop key);

// {font handle, ascent, descent}, or Oop::none. The handle remembers which DC measures the font.
Oop openFontOnly(FontDevice device, HDC dc, Oop key);

// An Array of keys, or Oop::none.
Oop listFonts(FontDevice device, HDC dc);

// A character code as Windows reads it: one above 255 is a lead byte and a trail byte.
class CodeBytes {
 public:
  explicit CodeBytes(WORD code)
      : bytes{static_cast<char>(HIBYTE(code)), static_cast<char>(LOBYTE(code))} {}

  std::string_view text() const {
    return std::string_view(bytes.data(), bytes.size()).substr(bytes[0] == 0 ? 1 : 0);
  }

 private:
  std::array<char, 2> bytes;
};

inline SIZE textExtent(HDC dc, std::string_view text) {
  SIZE extent{};
  GetTextExtentPointA(dc, text.data(), text.size(), &extent);
  return extent;
}

void initNTFontPrims();
