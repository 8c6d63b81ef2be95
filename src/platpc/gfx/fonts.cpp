#include "platpc/gfx/fonts.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/text.h"
#include "ext/primUtils.h"
#include "platpc/gfx/media.h"
#include "platpc/gfx/textDrawing.h"
#include "tran/primitiveTable.h"

namespace {

// ---- Keys ----

using KeyBuffer = std::array<char, 128>;

struct Charset {
  std::string_view name;
  BYTE number;
};

constexpr Charset kNamedCharsets[] = {
    {"ansi", ANSI_CHARSET},
    {"symbol", SYMBOL_CHARSET},
    {"kanji", SHIFTJIS_CHARSET},
    {"oem", OEM_CHARSET},
};

BYTE charsetNumber(const char* name) {
  const auto* found = std::ranges::find(kNamedCharsets, name, &Charset::name);
  if (found != std::end(kNamedCharsets)) return found->number;
  int number = 0;
  std::sscanf(name, "special%d", &number);
  return number;
}

std::string charsetName(BYTE number) {
  const auto* found = std::ranges::find(kNamedCharsets, number, &Charset::number);
  if (found != std::end(kNamedCharsets)) return std::string(found->name);
  return Text::format("special%d", number).cString();
}

// Fields that the key leaves out are 0.
LOGFONTA parseKey(const KeyBuffer& key) {
  LOGFONTA font{};
  KeyBuffer face{};
  KeyBuffer charset{};
  int italic = 0;
  int underline = 0;
  int strikeOut = 0;
  std::sscanf(key.data(), "%127[^~]~%li~%li~%i~%i~%i~%127[^~]~%*i~%li~%li~%li", face.data(),
              &font.lfHeight, &font.lfWeight, &italic, &underline, &strikeOut, charset.data(),
              &font.lfWidth, &font.lfEscapement, &font.lfOrientation);
  font.lfItalic = italic;
  font.lfUnderline = underline;
  font.lfStrikeOut = strikeOut;
  font.lfCharSet = charsetNumber(charset.data());
  std::copy_n(face.begin(), LF_FACESIZE - 1, font.lfFaceName);
  return font;
}

std::string keyOf(const LOGFONTA& font, LONG height, DWORD type) {
  return Text::format("%.*s~%li~%li~%i~%i~%i~%s~%lu", LF_FACESIZE, font.lfFaceName, height,
                      font.lfWeight, font.lfItalic, font.lfUnderline, font.lfStrikeOut,
                      charsetName(font.lfCharSet).c_str(), type)
      .cString();
}

// ---- Opening and measuring ----

// The byte object that stands for a font. The DC is optional, and null for the screen.
struct FontHandle {
  HFONT font;
  HDC dc;
};

// A font in a DC, for measuring.
class Ruler {
 public:
  Ruler(HDC dc, HFONT font) : dc(dc), selection(dc, font) { GetTextMetricsA(dc, &metrics); }

  Oop ascent() const { return smallInteger(metrics.tmAscent + metrics.tmExternalLeading); }
  Oop descent() const { return smallInteger(metrics.tmDescent); }

  int widthOf(WORD code) const {
    return textExtent(dc, CodeBytes(code).text()).cx - metrics.tmOverhang;
  }

  // Printer drivers answer nonsense for the codes that a font lacks.
  Oop widthArray(FontDevice device) const {
    std::array<int, UCHAR_MAX + 1> widths{};
    if (hasOption(Option::useGetCharWidth32)) {
      GetCharWidth32A(dc, 0, UCHAR_MAX, widths.data());
    } else {
      for (WORD code = 0; code != widths.size(); ++code) widths[code] = widthOf(code);
    }
    return collectArray(widths.size(), [&](Word code) {
      const bool isMissing = code < metrics.tmFirstChar || code > metrics.tmLastChar;
      const bool isReplaced = isMissing && device == FontDevice::printer;
      return smallInteger(widths[isReplaced ? metrics.tmDefaultChar : code]);
    });
  }

 private:
  HDC dc;
  Selected selection;
  TEXTMETRICA metrics{};
};

// A registered font, or null.
HFONT hfWinQueryFont(Oop key) {
  KeyBuffer text{};
  if (!copyToCString(key, text)) return nullptr;
  const LOGFONTA description = parseKey(text);
  Owned<HFONT> font(CreateFontIndirectA(&description));
  if (!font || registerHandle(font.get(), HandleKind::font) == kNoKey) return nullptr;
  return font.release();
}

// ---- Listing ----

constexpr std::size_t kMaxFaces = 512;

struct FontListing {
  std::vector<std::string> faces;
  std::vector<std::string> keys;
  std::string keyForAnySize;  // of the face being listed
  bool foundScalable = false;
};

int CALLBACK collectFace(const LOGFONTA* font, const TEXTMETRICA* /*metrics*/, DWORD /*type*/,
                         LPARAM context) {
  auto& faces = pointerAt<FontListing>(context)->faces;
  if (faces.size() == kMaxFaces) return FALSE;
  const std::string_view face = font->lfFaceName;
  if (face != faces.front() && face != faces.back()) faces.emplace_back(face);
  return TRUE;
}

int CALLBACK fontFunc(const LOGFONTA* font, const TEXTMETRICA* /*metrics*/, DWORD type,
                      LPARAM context) {
  FontListing& listing = *pointerAt<FontListing>(context);
  const bool isScalable = (type & RASTER_FONTTYPE) == 0;
  listing.foundScalable |= isScalable;
  listing.keyForAnySize = keyOf(*font, 0, type);
  const std::string key = isScalable ? listing.keyForAnySize : keyOf(*font, font->lfHeight, type);
  if (listing.keys.empty() || key != listing.keys.back()) listing.keys.push_back(key);
  return TRUE;
}

std::string firstFace(FontDevice device, HDC dc) {
  if (device == FontDevice::screen) return "System";
  std::array<char, LF_FACESIZE + 1> face{};
  GetTextFaceA(dc, LF_FACESIZE, face.data());
  return face.data();
}

// Windows stretches a raster font to any size, so a face that has no other also gets a key of
// height 0.
std::vector<std::string> iWinEnumFonts(FontDevice device, HDC dc) {
  FontListing listing;
  listing.faces.push_back(firstFace(device, dc));
  EnumFontsA(dc, nullptr, collectFace, addressOf(&listing));
  for (const std::string& face : listing.faces) {
    listing.foundScalable = false;
    listing.keyForAnySize.clear();
    EnumFontsA(dc, face.c_str(), fontFunc, addressOf(&listing));
    if (!listing.foundScalable && !listing.keyForAnySize.empty()) {
      listing.keys.push_back(listing.keyForAnySize);
    }
  }
  return std::move(listing.keys);
}

// ---- Primitives ----

Oop primOpenFont(Oop screen, Oop key) {
  if (!hasHostHandle(screen)) return fail(Failure::general, 1);
  const Oop answer = openFontWithWidths(FontDevice::screen, WindowDC(), key);
  return answerOrFail(answer, 1);
}

Oop primOpenFontOnly(Oop screen, Oop key) {
  if (!hasHostHandle(screen)) return fail(Failure::general, 1);
  const Oop answer = openFontOnly(FontDevice::screen, WindowDC(), key);
  return answer != Oop::none ? answerServingRequests(answer) : fail(Failure::general, 1);
}

Oop primListFonts(Oop screen) {
  if (!hasHostHandle(screen)) return fail(Failure::general, 0);
  const Oop keys = listFonts(FontDevice::screen, WindowDC());
  return answerOrFail(keys, 0);
}

void measureInto(std::span<Oop> widths, FontHandle handle, WORD firstCode) {
  const WindowDC screen;
  const Ruler ruler(handle.dc != nullptr ? handle.dc : screen, handle.font);
  WORD code = firstCode;
  for (Oop& width : widths) width = smallInteger(ruler.widthOf(code++));  // needs no store check
}

Oop primGetFontWidths(Oop receiver, Oop firstCode, Oop widths) {
  if (!hasHostHandle(receiver, sizeof(HFONT))) return fail(Failure::badReceiver, 2);
  if (!isSmallInteger(firstCode) || !isPointers(widths)) return fail(Failure::badArgument, 2);
  measureInto(indexedSlotsOf(widths), recordIn<FontHandle>(receiver), intValue(firstCode));
  return answerServingRequests(receiver);
}

Oop primUnLoadFont(Oop receiver) {
  if (!hasHostHandle(receiver, sizeof(HFONT))) return fail(Failure::general, 0);
  HFONT font = recordIn<FontHandle>(receiver).font;
  if (!isRegistered(font, HandleKind::font)) return fail(Failure::general, 0);
  unRegisterHandle(font, HandleKind::font);
  DeleteObject(font);
  return receiver;
}

}  // namespace

Oop openFontWithWidths(FontDevice device, HDC dc, Oop key) {
  HFONT font = hfWinQueryFont(key);
  if (font == nullptr) return Oop::none;
  const Ruler ruler(dc, font);
  const Oop handle = newByteArray(&font, sizeof(HFONT));
  return newArrayOf({handle, ruler.ascent(), ruler.descent(), ruler.widthArray(device)});
}

Oop openFontOnly(FontDevice device, HDC dc, Oop key) {
  const FontHandle handle = {hfWinQueryFont(key), device == FontDevice::printer ? dc : nullptr};
  if (handle.font == nullptr) return Oop::none;
  const Ruler ruler(dc, handle.font);
  return newArrayOf({recordObject(handle), ruler.ascent(), ruler.descent()});
}

Oop listFonts(FontDevice device, HDC dc) {
  const std::vector<std::string> keys = iWinEnumFonts(device, dc);
  return collectArray(keys.size(), [&](Word index) { return STString(keys[index]); });
}

void initNTFontPrims() {
  addCPrimitives({
      {903, primOpenFont},
      {908, primOpenFontOnly},
      {916, primGetFontWidths},
      {977, primListFonts},
      {980, primUnLoadFont},
  });
  initTextDrawingPrims();
}
